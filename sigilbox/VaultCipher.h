#pragma once
// Password values at rest in the login database. A sealed value is
//   "SBX1:" + base64(IV (16) | AES-256-CBC ciphertext, PKCS#7 padded |
//                    HMAC-SHA256 over IV and ciphertext (32))
// under a 64-byte key: its first 32 bytes are the AES key, the last 32 the
// HMAC key. Each database has its own random vault key, kept in the
// `settings` row "vault_key" sealed under PBKDF2-HMAC-SHA256 of the vault
// password as "<rounds>$<salt, 32 hex>$SBX1:...". The vault password comes
// from sigilbox.ini "Secret": hex of a CryptProtectData blob of the user
// that holds the password's UTF-16LE code units (no terminator); PBKDF2
// takes those bytes as they are.
//
// Ciphers and hashes go through CryptoAPI, PBKDF2 through CNG. Nothing here
// keeps state; buffers that held a secret are wiped.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sigilbox {

inline constexpr char kSealedPrefix[] = "SBX1:";
inline constexpr std::size_t kVaultKeyBytes = 64;
inline constexpr std::uint32_t kVaultKeyRounds = 100000;

// Bytes wiped when the buffer goes.
class SecretBytes {
public:
    SecretBytes() = default;
    explicit SecretBytes(std::size_t size) : m_bytes(size) {}
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    SecretBytes(SecretBytes&& other) noexcept = default;
    SecretBytes& operator=(SecretBytes&& other) noexcept;
    ~SecretBytes() { Wipe(); }

    void Wipe() noexcept;
    void Assign(const std::uint8_t* data, std::size_t size);
    std::uint8_t* data() noexcept { return m_bytes.data(); }
    const std::uint8_t* data() const noexcept { return m_bytes.data(); }
    std::size_t size() const noexcept { return m_bytes.size(); }
    bool empty() const noexcept { return m_bytes.empty(); }

private:
    std::vector<std::uint8_t> m_bytes;
};

bool IsSealed(const std::string& value);

// Both return false when the system's cipher, hash or random numbers fail;
// Open also for a value that is not sealed, was changed or was sealed under
// another key. `key` holds kVaultKeyBytes bytes.
bool Seal(const std::uint8_t* key, const std::uint8_t* data, std::size_t size, std::string& sealed);
bool Open(const std::uint8_t* key, const std::string& sealed, SecretBytes& data);

// A new random vault key sealed under the password; false on a system failure.
bool MakeVaultKey(const SecretBytes& password, std::uint32_t rounds, SecretBytes& key, std::string& wrapped);
// An existing vault key sealed under the password with a new salt.
bool WrapVaultKey(const SecretBytes& password, std::uint32_t rounds, const SecretBytes& key, std::string& wrapped);
// False for a wrong password or a damaged or foreign text.
bool UnwrapVaultKey(const SecretBytes& password, const std::string& wrapped, SecretBytes& key);

// The settings file's "Secret": hex of a CryptProtectData blob of the current
// user, and back. Unprotect is false for empty, malformed or foreign text.
bool UnprotectSecret(const std::wstring& hex, SecretBytes& secret);
std::wstring ProtectSecret(const std::uint8_t* data, std::size_t size);

} // namespace sigilbox
