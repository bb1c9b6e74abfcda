/*
 * Makes and checks the stored form of a password, "pbkdf2-sha256$<iterations>$<salt>$<key>", with
 * salt and key in lower-case hex. Checking first classifies the stored text, then derives the key
 * again with the salt and count found in it, or computes the old MD5 digest, and compares. Text of
 * any other shape takes no password. Nothing is kept between calls.
 */
#include "security/encryption/PasswordVerifier.h"

#include "platform/win32/BCryptHandle.h"
#include "storage/Md5Digest.h"

#include <windows.h>

#include <cwchar>

namespace {

constexpr wchar_t kPrefix[] = L"pbkdf2-sha256$";
// One less for the terminating null, which leaves the 14 characters that are compared.
constexpr std::size_t kPrefixLength = sizeof(kPrefix) / sizeof(kPrefix[0]) - 1;
constexpr wchar_t kHexDigits[] = L"0123456789abcdef";

struct ParsedVerifier {
    std::uint32_t iterations = 0;
    std::uint8_t salt[kVerifierSaltBytes] = {};
    std::wstring key;   // hex
};

bool IsLowerHex(const std::wstring& text, std::size_t from, std::size_t count)
{
    // Tested before any character is read, so callers may pass a position at or near the end.
    if (from + count > text.size())
        return false;
    // wcschr also finds the terminating null of the digit string, so an embedded null needs its
    // own test.
    for (std::size_t i = from; i < from + count; ++i)
        if (!std::wcschr(kHexDigits, text[i]) || text[i] == L'\0')
            return false;
    return true;
}

int HexValue(wchar_t c)
{
    // Valid only for characters IsLowerHex has accepted: '7' gives 7 and 'c' gives 12.
    return c <= L'9' ? c - L'0' : c - L'a' + 10;
}

std::wstring ToHex(const std::uint8_t* bytes, std::size_t count)
{
    std::wstring hex;
    hex.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        // High half first: 0xA7 becomes "a7", the order ParseVerifier reads back.
        hex.push_back(kHexDigits[bytes[i] >> 4]);
        hex.push_back(kHexDigits[bytes[i] & 0xF]);
    }
    return hex;
}

// Reads "<iterations>$<salt>$<key>" after the prefix.
bool ParseVerifier(const std::wstring& stored, ParsedVerifier& parsed)
{
    if (stored.compare(0, kPrefixLength, kPrefix) != 0)
        return false;
    std::size_t pos = kPrefixLength;
    std::uint64_t iterations = 0;
    const std::size_t digitsStart = pos;
    // At most nine digits are read, so the number stays below one billion and cannot overflow. A
    // tenth digit is left standing and fails the test for '$', unless the limit has refused the
    // number already.
    while (pos < stored.size() && stored[pos] >= L'0' && stored[pos] <= L'9' && pos - digitsStart < 9)
        iterations = iterations * 10 + static_cast<std::uint64_t>(stored[pos++] - L'0');
    // Refusing a leading zero also rules out a count of zero.
    if (pos == digitsStart || stored[digitsStart] == L'0' || iterations > kVerifierMaxIterations)
        return false;
    if (pos >= stored.size() || stored[pos] != L'$' || !IsLowerHex(stored, pos + 1, kVerifierSaltBytes * 2))
        return false;
    // pos is at the '$', so the digits start one further on; "a7" gives 10 * 16 + 7 = 167.
    for (std::size_t i = 0; i < kVerifierSaltBytes; ++i)
        parsed.salt[i] = static_cast<std::uint8_t>(HexValue(stored[pos + 1 + 2 * i]) * 16 +
                                                   HexValue(stored[pos + 2 + 2 * i]));
    pos += 1 + kVerifierSaltBytes * 2;
    // The key must end exactly where the text ends; anything after it makes the whole text
    // unreadable.
    if (pos >= stored.size() || stored[pos] != L'$' || !IsLowerHex(stored, pos + 1, kVerifierKeyBytes * 2) ||
        pos + 1 + kVerifierKeyBytes * 2 != stored.size())
        return false;
    // The salt may already be filled in when a later test fails, so parsed counts only after a
    // true result.
    parsed.iterations = static_cast<std::uint32_t>(iterations);
    parsed.key = stored.substr(pos + 1);
    return true;
}

bool DeriveKey(const wchar_t* password, const std::uint8_t* salt, std::uint32_t iterations,
               std::uint8_t (&key)[kVerifierKeyBytes])
{
    win32::BCryptAlgorithm hmac;
    // PBKDF2 runs on HMAC, so the provider must be opened with the HMAC flag.
    if (!BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(hmac.Receive(), BCRYPT_SHA256_ALGORITHM, nullptr,
                                                      BCRYPT_ALG_HANDLE_HMAC_FLAG)))
        return false;
    // The UTF-16 bytes without the terminating null are hashed. Another encoding would make
    // existing verifiers fail.
    const auto bytes = static_cast<ULONG>(std::wcslen(password) * sizeof(wchar_t));
    return BCRYPT_SUCCESS(::BCryptDeriveKeyPBKDF2(
        hmac.Get(), reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(password)), bytes, const_cast<PUCHAR>(salt),
        static_cast<ULONG>(kVerifierSaltBytes), iterations, key, static_cast<ULONG>(kVerifierKeyBytes), 0));
}

// Same length and characters; every character is looked at.
bool EqualInConstantTime(const std::wstring& a, const std::wstring& b)
{
    if (a.size() != b.size())
        return false;
    // Collects every differing bit: 'a' against 'b' leaves 3, which later equal characters cannot
    // clear.
    wchar_t difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        difference |= static_cast<wchar_t>(a[i] ^ b[i]);
    return difference == 0;
}

} // namespace

std::wstring ComputePasswordDigest(const wchar_t* password)
{
    Md5Digest md5;
    return md5.HexDigest(password, std::wcslen(password) * sizeof(wchar_t));
}

std::wstring MakePasswordVerifier(const wchar_t* password, const std::uint8_t (&salt)[kVerifierSaltBytes],
                                  std::uint32_t iterations)
{
    std::uint8_t key[kVerifierKeyBytes];
    if (!DeriveKey(password, salt, iterations, key))
        return {};
    // Salt and count are written beside the key because the check needs both to derive it again.
    std::wstring verifier = kPrefix + std::to_wstring(iterations) + L"$" + ToHex(salt, kVerifierSaltBytes) + L"$" +
                            ToHex(key, kVerifierKeyBytes);
    ::SecureZeroMemory(key, sizeof(key));
    return verifier;
}

std::wstring MakePasswordVerifier(const wchar_t* password)
{
    std::uint8_t salt[kVerifierSaltBytes];
    // Without random bytes no verifier is made; callers must treat the empty result as failure.
    if (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, salt, sizeof(salt), BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
        return {};
    // The fresh salt gives the same password a different text each time, so two verifiers cannot
    // be compared directly.
    return MakePasswordVerifier(password, salt, kVerifierIterations);
}

StoredPasswordForm ClassifyStoredPassword(const std::wstring& stored)
{
    if (stored.empty())
        return StoredPasswordForm::Empty;
    // This cannot catch a verifier, whose first letter 'p' is no hex digit.
    if (stored.size() == 32 && IsLowerHex(stored, 0, 32))
        return StoredPasswordForm::LegacyDigest;
    ParsedVerifier parsed;
    return ParseVerifier(stored, parsed) ? StoredPasswordForm::Verifier : StoredPasswordForm::Unreadable;
}

bool PasswordMatchesStored(const wchar_t* password, const std::wstring& stored)
{
    if (!password || !*password)
        return false;
    switch (ClassifyStoredPassword(stored)) {
    case StoredPasswordForm::LegacyDigest: {
        std::wstring digest = ComputePasswordDigest(password);
        const bool equal = EqualInConstantTime(digest, stored);
        // The digest alone would match a stored legacy one, so its copy is wiped before returning.
        WipeText(digest);
        return equal;
    }
    case StoredPasswordForm::Verifier: {
        ParsedVerifier parsed;
        // The result is not tested because the classification has just parsed the same text
        // successfully.
        ParseVerifier(stored, parsed);
        std::uint8_t key[kVerifierKeyBytes];
        if (!DeriveKey(password, parsed.salt, parsed.iterations, key))
            return false;
        // Compared as hex, since the parser keeps the stored key as text.
        const std::wstring derived = ToHex(key, kVerifierKeyBytes);
        ::SecureZeroMemory(key, sizeof(key));
        return EqualInConstantTime(derived, parsed.key);
    }
    // Empty and unreadable texts end here and refuse every password.
    default:
        return false;
    }
}
