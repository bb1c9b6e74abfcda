/*
 * Encrypts and authenticates stored values, and protects the vault key that does so. Seal produces
 * a prefix followed by Base64 of the IV, the AES-256-CBC ciphertext and an HMAC-SHA256; Open
 * checks that HMAC before it decrypts. The vault key is random and is itself sealed under a key
 * derived from the password, so WrapVaultKey can change the password without touching the sealed
 * values. UnprotectSecret and ProtectSecret stand apart: they use Windows data protection and hex
 * text. Failures come back as false or an empty string, and callers must test for them.
 */
#include "sigilbox/VaultCipher.h"

#include "platform/win32/BCryptHandle.h"
#include "platform/win32/CryptHandle.h"

#include <windows.h>
#include <wincrypt.h>

#include <cstring>
#include <cwchar>

namespace sigilbox {

namespace {

constexpr std::size_t kIvBytes = 16;
constexpr std::size_t kAesKeyBytes = 32;
constexpr std::size_t kMacBytes = 32;
constexpr std::size_t kSaltBytes = 16;
// The subtraction leaves out the literal's terminating null.
constexpr std::size_t kPrefixLength = sizeof(kSealedPrefix) - 1;
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Memory image that CryptImportKey reads for a plaintext key: header, key length, key bytes. The
// assertion below stops the build if padding slips in between.
struct AesKeyBlob {
    BLOBHEADER header;
    DWORD size;
    BYTE key[kAesKeyBytes];
};
static_assert(sizeof(AesKeyBlob) == sizeof(BLOBHEADER) + sizeof(DWORD) + kAesKeyBytes);

bool OpenProvider(win32::CryptProvider& provider)
{
    // CRYPT_VERIFYCONTEXT opens the provider without a stored key container, which is enough for
    // hashing, random bytes and imported session keys.
    return ::CryptAcquireContextW(provider.Receive(), nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT) != FALSE;
}

bool Random(std::uint8_t* data, std::size_t size)
{
    win32::CryptProvider provider;
    return OpenProvider(provider) && ::CryptGenRandom(provider.Get(), static_cast<DWORD>(size), data);
}

// SHA-256 of two pieces one after the other.
bool Sha256(HCRYPTPROV provider, const std::uint8_t* a, std::size_t aSize, const std::uint8_t* b, std::size_t bSize,
            std::uint8_t (&digest)[kMacBytes])
{
    win32::CryptHash hash;
    if (!::CryptCreateHash(provider, CALG_SHA_256, 0, 0, hash.Receive()))
        return false;
    if (!::CryptHashData(hash.Get(), a, static_cast<DWORD>(aSize), 0) ||
        (bSize && !::CryptHashData(hash.Get(), b, static_cast<DWORD>(bSize), 0)))
        return false;
    DWORD length = kMacBytes;
    return ::CryptGetHashParam(hash.Get(), HP_HASHVAL, digest, &length, 0) && length == kMacBytes;
}

// HMAC-SHA256 with a key of 32 bytes (shorter than the hash's 64-byte block).
bool HmacSha256(HCRYPTPROV provider, const std::uint8_t* key, const std::uint8_t* data, std::size_t size,
                std::uint8_t (&mac)[kMacBytes])
{
    // The key fills bytes 0 to 31, and HMAC needs bytes 32 to 63 to be zero before the XOR.
    SecretBytes pad(64);
    std::memcpy(pad.data(), key, kMacBytes);
    for (std::size_t i = 0; i < 64; ++i)
        pad.data()[i] ^= 0x36;
    std::uint8_t inner[kMacBytes];
    if (!Sha256(provider, pad.data(), 64, data, size, inner))
        return false;
    // Each byte already carries 0x36, so XOR with 0x36 ^ 0x5C (0x6A) removes the inner pad and
    // applies the outer one in a single pass, with no second copy of the key.
    for (std::size_t i = 0; i < 64; ++i)
        pad.data()[i] ^= 0x36 ^ 0x5C;
    return Sha256(provider, pad.data(), 64, inner, kMacBytes, mac);
}

// Loads 32 key bytes and sets CBC with the 16-byte IV. Encryption changes the chaining state of
// the handle, so Seal and Open import a new one for each value.
bool ImportAesKey(HCRYPTPROV provider, const std::uint8_t* key, const std::uint8_t* iv, win32::CryptKey& handle)
{
    AesKeyBlob blob{};
    blob.header.bType = PLAINTEXTKEYBLOB;
    blob.header.bVersion = CUR_BLOB_VERSION;
    blob.header.aiKeyAlg = CALG_AES_256;
    blob.size = kAesKeyBytes;
    std::memcpy(blob.key, key, kAesKeyBytes);
    const BOOL imported = ::CryptImportKey(provider, reinterpret_cast<const BYTE*>(&blob), sizeof(blob), 0, 0,
                                           handle.Receive());
    ::SecureZeroMemory(&blob, sizeof(blob));
    // Tested only after the blob is wiped, so the key copy on the stack is cleared on failure too.
    if (!imported)
        return false;
    DWORD mode = CRYPT_MODE_CBC;
    return ::CryptSetKeyParam(handle.Get(), KP_MODE, reinterpret_cast<const BYTE*>(&mode), 0) &&
           ::CryptSetKeyParam(handle.Get(), KP_IV, iv, 0);
}

bool EqualInConstantTime(const std::uint8_t* a, const std::uint8_t* b, std::size_t size)
{
    // Differences are collected over the full length with no early exit, so the time taken does
    // not show where the first mismatch lies.
    std::uint8_t difference = 0;
    for (std::size_t i = 0; i < size; ++i)
        difference |= static_cast<std::uint8_t>(a[i] ^ b[i]);
    return difference == 0;
}

std::string Base64Encode(const std::vector<std::uint8_t>& data)
{
    std::string text;
    text.reserve((data.size() + 2) / 3 * 4);
    // Three bytes become four digits, and missing bytes count as zero and end as '='. The single
    // byte 0x4D gives the group 0x4D0000, digits 19 and 16, and so "TQ==".
    for (std::size_t i = 0; i < data.size(); i += 3) {
        const std::uint32_t group = (std::uint32_t{data[i]} << 16) |
                                    (i + 1 < data.size() ? std::uint32_t{data[i + 1]} << 8 : 0) |
                                    (i + 2 < data.size() ? std::uint32_t{data[i + 2]} : 0);
        text += kBase64[(group >> 18) & 63];
        text += kBase64[(group >> 12) & 63];
        text += i + 1 < data.size() ? kBase64[(group >> 6) & 63] : '=';
        text += i + 2 < data.size() ? kBase64[group & 63] : '=';
    }
    return text;
}

// Strict decoder: no white space, and a length that is a multiple of four. Empty text succeeds
// with no bytes. After a failure data may hold the groups decoded so far.
bool Base64Decode(const char* text, std::size_t length, std::vector<std::uint8_t>& data)
{
    if (length % 4 != 0)
        return false;
    data.clear();
    for (std::size_t i = 0; i < length; i += 4) {
        std::uint32_t group = 0;
        int padding = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            const char c = text[i + j];
            // strchr also finds the terminator of kBase64, so a zero character has to be excluded
            // or it would count as digit 64.
            const char* at = c ? std::strchr(kBase64, c) : nullptr;
            // Padding is accepted only in the last two places of the final group; a digit after it
            // fails the test below. "TQ==" shifts twice for its padding and yields just 0x4D.
            if (c == '=' && i + 4 == length && j >= 2) {
                ++padding;
                group <<= 6;
                continue;
            }
            if (!at || padding)
                return false;
            group = (group << 6) | static_cast<std::uint32_t>(at - kBase64);
        }
        data.push_back(static_cast<std::uint8_t>(group >> 16));
        if (padding < 2)
            data.push_back(static_cast<std::uint8_t>(group >> 8));
        if (padding < 1)
            data.push_back(static_cast<std::uint8_t>(group));
    }
    return true;
}

// PBKDF2 with HMAC-SHA256; the HMAC flag is required for the algorithm handle it uses. The salt
// must hold 16 bytes, and key is replaced only on success.
bool DeriveKey(const SecretBytes& password, const std::uint8_t* salt, std::uint32_t rounds, SecretBytes& key)
{
    win32::BCryptAlgorithm hmac;
    if (!BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(hmac.Receive(), BCRYPT_SHA256_ALGORITHM, nullptr,
                                                      BCRYPT_ALG_HANDLE_HMAC_FLAG)))
        return false;
    SecretBytes derived(kVaultKeyBytes);
    if (!BCRYPT_SUCCESS(::BCryptDeriveKeyPBKDF2(hmac.Get(), const_cast<PUCHAR>(password.data()),
                                                static_cast<ULONG>(password.size()), const_cast<PUCHAR>(salt),
                                                static_cast<ULONG>(kSaltBytes), rounds, derived.data(),
                                                static_cast<ULONG>(derived.size()), 0)))
        return false;
    key = std::move(derived);
    return true;
}

int HexDigit(wchar_t c)
{
    if (c >= L'0' && c <= L'9')
        return c - L'0';
    if (c >= L'a' && c <= L'f')
        return c - L'a' + 10;
    if (c >= L'A' && c <= L'F')
        return c - L'A' + 10;
    return -1;
}

// Takes either letter case and refuses empty text, an odd length or a foreign character. "4d"
// gives 4 * 16 + 13 = 77.
bool HexDecode(const std::wstring& hex, std::vector<std::uint8_t>& bytes)
{
    if (hex.empty() || hex.size() % 2 != 0)
        return false;
    bytes.clear();
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = HexDigit(hex[i]);
        const int low = HexDigit(hex[i + 1]);
        if (high < 0 || low < 0)
            return false;
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return true;
}

template <class Char>
std::basic_string<Char> HexEncode(const std::uint8_t* data, std::size_t size)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::basic_string<Char> text;
    for (std::size_t i = 0; i < size; ++i) {
        text += static_cast<Char>(kDigits[data[i] >> 4]);
        text += static_cast<Char>(kDigits[data[i] & 15]);
    }
    return text;
}

} // namespace

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept
{
    // Without this test a self-assignment would wipe its own bytes. The old content is zeroed
    // before the vector can release its memory.
    if (this != &other) {
        Wipe();
        m_bytes = std::move(other.m_bytes);
    }
    return *this;
}

void SecretBytes::Wipe() noexcept
{
    // Zeroes the bytes but keeps the size, so a wiped object does not become empty.
    if (!m_bytes.empty())
        ::SecureZeroMemory(m_bytes.data(), m_bytes.size());
}

void SecretBytes::Assign(const std::uint8_t* data, std::size_t size)
{
    // Wiping comes first because assign may free the old buffer. For the same reason data must not
    // point into this object.
    Wipe();
    m_bytes.assign(data, data + size);
}

bool IsSealed(const std::string& value)
{
    // A value shorter than the prefix compares unequal. This looks at the prefix alone; whether
    // the rest is genuine is decided in Open.
    return value.compare(0, kPrefixLength, kSealedPrefix) == 0;
}

// The key must hold 64 bytes: the first 32 encrypt, the next 32 authenticate. A new random IV
// makes equal values seal to different texts.
bool Seal(const std::uint8_t* key, const std::uint8_t* data, std::size_t size, std::string& sealed)
{
    win32::CryptProvider provider;
    if (!OpenProvider(provider))
        return false;
    // Block padding adds 1 to 16 bytes, so 16 spare bytes are enough. For 20 bytes of data the
    // blob starts at 84, the ciphertext takes 32, and the resize below leaves 80.
    std::vector<std::uint8_t> blob(kIvBytes + size + 16 + kMacBytes);
    if (!::CryptGenRandom(provider.Get(), kIvBytes, blob.data()))
        return false;
    win32::CryptKey aes;
    if (!ImportAesKey(provider.Get(), key, blob.data(), aes))
        return false;
    std::memcpy(blob.data() + kIvBytes, data, size);
    DWORD length = static_cast<DWORD>(size);
    // Encryption works in place over the copied plaintext, which is why a failure wipes the blob
    // before returning.
    if (!::CryptEncrypt(aes.Get(), 0, TRUE, 0, blob.data() + kIvBytes, &length,
                        static_cast<DWORD>(size + 16))) {
        ::SecureZeroMemory(blob.data(), blob.size());
        return false;
    }
    blob.resize(kIvBytes + length + kMacBytes);
    std::uint8_t mac[kMacBytes];
    // The HMAC covers the IV as well as the ciphertext, so a change to either is detected.
    if (!HmacSha256(provider.Get(), key + kAesKeyBytes, blob.data(), kIvBytes + length, mac))
        return false;
    std::memcpy(blob.data() + kIvBytes + length, mac, kMacBytes);
    sealed = kSealedPrefix + Base64Encode(blob);
    return true;
}

bool Open(const std::uint8_t* key, const std::string& sealed, SecretBytes& data)
{
    std::vector<std::uint8_t> blob;
    if (!IsSealed(sealed) || !Base64Decode(sealed.data() + kPrefixLength, sealed.size() - kPrefixLength, blob))
        return false;
    // The smallest blob is 16 + 16 + 32 = 64 bytes, since even empty data is padded to one block.
    // Testing the minimum first keeps the subtraction from wrapping below zero.
    if (blob.size() < kIvBytes + 16 + kMacBytes || (blob.size() - kIvBytes - kMacBytes) % 16 != 0)
        return false;
    win32::CryptProvider provider;
    if (!OpenProvider(provider))
        return false;
    const std::size_t cipherSize = blob.size() - kIvBytes - kMacBytes;
    std::uint8_t mac[kMacBytes];
    // Must stay ahead of the decryption: altered data or a wrong key is then refused before its
    // padding is ever examined.
    if (!HmacSha256(provider.Get(), key + kAesKeyBytes, blob.data(), kIvBytes + cipherSize, mac) ||
        !EqualInConstantTime(mac, blob.data() + kIvBytes + cipherSize, kMacBytes))
        return false;
    win32::CryptKey aes;
    if (!ImportAesKey(provider.Get(), key, blob.data(), aes))
        return false;
    SecretBytes plain;
    plain.Assign(blob.data() + kIvBytes, cipherSize);
    DWORD length = static_cast<DWORD>(cipherSize);
    // Decrypts in place and lowers length to the size without padding. Only that part goes to
    // data, which stays unchanged on every failure path.
    if (!::CryptDecrypt(aes.Get(), 0, TRUE, 0, plain.data(), &length))
        return false;
    data.Assign(plain.data(), length);
    return true;
}

bool MakeVaultKey(const SecretBytes& password, std::uint32_t rounds, SecretBytes& key, std::string& wrapped)
{
    SecretBytes fresh(kVaultKeyBytes);
    if (!Random(fresh.data(), fresh.size()) || !WrapVaultKey(password, rounds, fresh, wrapped))
        return false;
    // Handed over only once the wrapped form exists, so a caller never receives a key it could not
    // recover from the password later.
    key = std::move(fresh);
    return true;
}

bool WrapVaultKey(const SecretBytes& password, std::uint32_t rounds, const SecretBytes& key, std::string& wrapped)
{
    std::uint8_t salt[kSaltBytes];
    SecretBytes wrappingKey;
    std::string sealed;
    if (key.size() != kVaultKeyBytes || !Random(salt, sizeof(salt)) || !DeriveKey(password, salt, rounds, wrappingKey) ||
        !Seal(wrappingKey.data(), key.data(), key.size(), sealed))
        return false;
    // Rounds and salt are stored in the clear because UnwrapVaultKey needs them to derive the same
    // wrapping key. With 1000 rounds the text is "1000$", 32 hex digits, "$" and the sealed key.
    wrapped = std::to_string(rounds) + "$" + HexEncode<char>(salt, kSaltBytes) + "$" + sealed;
    return true;
}

bool UnwrapVaultKey(const SecretBytes& password, const std::string& wrapped, SecretBytes& key)
{
    const std::size_t first = wrapped.find('$');
    // Nine digits at most keep rounds within 32 bits. For "1000$..." first is 4, the salt spans
    // positions 5 to 36, the second '$' must be at 37 and the sealed key starts at 38. The size
    // test has to precede that access.
    if (first == std::string::npos || first == 0 || first > 9 || wrapped.size() < first + 1 + kSaltBytes * 2 + 1 ||
        wrapped[first + 1 + kSaltBytes * 2] != '$')
        return false;
    std::uint32_t rounds = 0;
    for (std::size_t i = 0; i < first; ++i) {
        if (wrapped[i] < '0' || wrapped[i] > '9')
            return false;
        rounds = rounds * 10 + static_cast<std::uint32_t>(wrapped[i] - '0');
    }
    std::vector<std::uint8_t> salt;
    const std::string saltHex = wrapped.substr(first + 1, kSaltBytes * 2);
    if (rounds == 0 || !HexDecode(std::wstring(saltHex.begin(), saltHex.end()), salt))
        return false;
    SecretBytes wrappingKey;
    SecretBytes opened;
    // A wrong password derives another wrapping key and fails at the HMAC in Open, so it looks the
    // same as damaged text.
    if (!DeriveKey(password, salt.data(), rounds, wrappingKey) ||
        !Open(wrappingKey.data(), wrapped.substr(first + 2 + kSaltBytes * 2), opened) ||
        opened.size() != kVaultKeyBytes)
        return false;
    key = std::move(opened);
    return true;
}

// Succeeds only where Windows can unprotect the data, normally for the user who protected it. With
// UI forbidden, a case that would need a prompt fails.
bool UnprotectSecret(const std::wstring& hex, SecretBytes& secret)
{
    std::vector<std::uint8_t> blob;
    if (!HexDecode(hex, blob))
        return false;
    DATA_BLOB in{static_cast<DWORD>(blob.size()), blob.data()};
    DATA_BLOB out{};
    if (!::CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return false;
    secret.Assign(out.pbData, out.cbData);
    ::SecureZeroMemory(out.pbData, out.cbData);
    ::LocalFree(out.pbData);
    // An empty secret counts as failure, though secret has been replaced by then.
    return !secret.empty();
}

// An empty string means failure. The output is already encrypted, so it is freed without wiping.
std::wstring ProtectSecret(const std::uint8_t* data, std::size_t size)
{
    DATA_BLOB in{static_cast<DWORD>(size), const_cast<BYTE*>(data)};
    DATA_BLOB out{};
    if (!::CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return {};
    std::wstring hex = HexEncode<wchar_t>(out.pbData, out.cbData);
    ::LocalFree(out.pbData);
    return hex;
}

} // namespace sigilbox
