#include "security/encryption/EncryptionPasswordSettings.h"

#include "core/AppConfiguration.h"
#include "security/encryption/PasswordVerifier.h"

namespace {
constexpr int kRowHint = 5;
constexpr int kRowPassword = 6;
constexpr int kRowEncryptionOn = 12;
} // namespace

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
        if (accepted && ClassifyStoredPassword(stored) == StoredPasswordForm::LegacyDigest)
            StoreVerifier(typed);
    }
    WipeText(stored);
    return accepted;
}

bool EncryptionPasswordSettings::StoreVerifier(const wchar_t* password)
{
    const std::wstring verifier = MakePasswordVerifier(password);
    return !verifier.empty() && m_settings.WriteSetting(kRowPassword, verifier.c_str()) != FALSE;
}
