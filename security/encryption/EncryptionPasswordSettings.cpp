/*
 * Connects the settings rows with the password verifier. Two factories return checks for callers
 * that hold only a function, one reading row 6 at every call and one keeping a fixed text. The
 * class serves direct checks and also replaces an old digest after a match. All three decide
 * through PasswordMatchesStored.
 */
#include "security/encryption/EncryptionPasswordSettings.h"

#include "core/settings/AppConfiguration.h"
#include "security/encryption/PasswordVerifier.h"

#include <windows.h>
#include <bcrypt.h>

#include <memory>
#include <mutex>

namespace {
constexpr int kRowHint = 5;
constexpr int kRowPassword = 6;
constexpr int kRowEncryptionOn = 12;

// What MakeDataPasswordCheck remembers of the last password it took.
struct TakenPassword {
    std::mutex mutex;
    bool keyed = false;
    std::uint8_t runKey[kVerifierSaltBytes] = {};
    std::wstring stored;   // row 6 when it was taken
    std::wstring digest;   // one round of PBKDF2 under the run's key

    ~TakenPassword()
    {
        ::SecureZeroMemory(runKey, sizeof(runKey));
        WipeText(stored);
        WipeText(digest);
    }

    // Empty when the run's key could not be made.
    std::wstring Digest(const wchar_t* password)
    {
        // A failed attempt leaves keyed false, so the next call tries again; until then no digest
        // can be remembered.
        if (!keyed)
            keyed = BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, runKey, sizeof(runKey), BCRYPT_USE_SYSTEM_PREFERRED_RNG));
        return keyed ? MakePasswordVerifier(password, runKey, 1) : std::wstring();
    }
};

} // namespace

std::function<bool(const wchar_t* password)> MakeDataPasswordCheck(AppConfiguration& settings)
{
    // Shared because std::function needs a copyable callable and a mutex cannot be copied; all
    // copies of the check use one memory.
    auto taken = std::make_shared<TakenPassword>();
    return [&settings, taken](const wchar_t* password) {
        if (!password || !*password)
            return false;
        std::wstring stored = settings.ReadSettingString(kRowPassword, L"");
        // Held during the slow derivation too, so a second thread with the same password waits and
        // then finds the remembered digest.
        const std::lock_guard<std::mutex> lock(taken->mutex);
        std::wstring digest = taken->Digest(password);
        // Empty digests never match each other, and a changed row 6 forces the full check.
        bool ok = !digest.empty() && !taken->digest.empty() && digest == taken->digest && stored == taken->stored;
        // A miss above is no refusal yet. A password refused here leaves the remembered one
        // untouched.
        if (!ok && PasswordMatchesStored(password, stored)) {
            ok = true;
            WipeText(taken->stored);
            WipeText(taken->digest);
            taken->stored = stored;
            taken->digest = digest;
        }
        WipeText(stored);
        WipeText(digest);
        return ok;
    };
}

std::function<bool(const wchar_t* password)> MakeStoredPasswordCheck(std::wstring stored)
{
    return [stored = std::move(stored)](const wchar_t* password) { return PasswordMatchesStored(password, stored); };
}

bool EncryptionPasswordSettings::IsEncryptionOn() const
{
    return m_settings.ReadSettingInt(kRowEncryptionOn, 0) != 0;
}

std::wstring EncryptionPasswordSettings::ReadHint() const
{
    return m_settings.ReadSettingString(kRowHint, L"");
}

bool EncryptionPasswordSettings::CheckPassword(const wchar_t* typed)
{
    std::wstring stored = m_settings.ReadSettingString(kRowPassword, L"");
    bool accepted;
    if (!typed || !*typed) {
        accepted = stored.empty() && !IsEncryptionOn();
    } else {
        accepted = PasswordMatchesStored(typed, stored);
        // Replacing needs the plain password, which is at hand only now. If writing fails, the
        // password is still accepted and the next match tries again.
        if (accepted && ClassifyStoredPassword(stored) == StoredPasswordForm::LegacyDigest)
            StoreVerifier(typed);
    }
    WipeText(stored);
    return accepted;
}

bool EncryptionPasswordSettings::StoreVerifier(const wchar_t* password)
{
    const std::wstring verifier = MakePasswordVerifier(password);
    // An empty verifier means failure and is not written, as it would erase row 6.
    return !verifier.empty() && m_settings.WriteSetting(kRowPassword, verifier.c_str()) != FALSE;
}
