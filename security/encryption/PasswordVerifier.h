#pragma once
// The data-encryption password as settings row 6 keeps it. Older versions
// stored ComputePasswordDigest there, which is also the AES key of every
// encrypted file; row 6 now holds a salted, slow verifier instead:
//   pbkdf2-sha256$<iterations>$<salt, 32 hex>$<key, 64 hex>
// (PBKDF2-HMAC-SHA256 of the password's UTF-16LE code units), which cannot be
// taken for a 32-character digest. Any thread; no window code.
#include "core/security/WipeText.h"

#include <cstddef>
#include <cstdint>
#include <string>

constexpr std::uint32_t kVerifierIterations = 100000;
constexpr std::uint32_t kVerifierMaxIterations = 10000000;   // a larger stored count is not read
constexpr std::size_t kVerifierSaltBytes = 16;
constexpr std::size_t kVerifierKeyBytes = 32;

// MD5 of the password's UTF-16LE code units (no terminator) as 32 lowercase
// hex characters. It is the key of the encrypted files: never store or show
// it, and wipe the result (WipeText) once compared.
std::wstring ComputePasswordDigest(const wchar_t* password);

// A verifier of the password with a fresh random salt and kVerifierIterations;
// empty when the system's random numbers or PBKDF2 failed.
std::wstring MakePasswordVerifier(const wchar_t* password);
// The same with a given salt and count.
std::wstring MakePasswordVerifier(const wchar_t* password, const std::uint8_t (&salt)[kVerifierSaltBytes],
                                  std::uint32_t iterations);

enum class StoredPasswordForm {
    Empty,
    LegacyDigest,   // 32 lowercase hex characters
    Verifier,
    Unreadable,     // anything else: no password matches it
};
StoredPasswordForm ClassifyStoredPassword(const std::wstring& stored);

// True when the non-empty password matches a stored legacy digest or
// verifier; false for an empty password or stored text and for every
// unreadable one. The final comparison takes the same time wherever the
// texts differ.
bool PasswordMatchesStored(const wchar_t* password, const std::wstring& stored);

