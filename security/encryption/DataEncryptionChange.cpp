#include "security/encryption/DataEncryptionChange.h"

#include "core/settings/AppConfiguration.h"
#include "core/language/CMultilangSupport.h"
#include "core/security/DataEncryptionPassword.h"
#include "core/security/WipeText.h"
#include "security/encryption/EncryptionPasswordSettings.h"
#include "security/encryption/PasswordVerifier.h"
#include "storage/engine/CryptEngine.h"

namespace {

constexpr int kRowHint = 5;
constexpr int kRowPassword = 6;
constexpr int kRowEncFileExtension = 7;
constexpr int kRowEncryptionOn = 12;

constexpr unsigned kTextUndoFailed = 3131;
constexpr unsigned kTextOldPasswordKept = 3132;
constexpr unsigned kTextNewPasswordInEffect = 3133;

} // namespace

CryptEngineAreas::CryptEngineAreas(EngineFactory makeEngine) : m_makeEngine(std::move(makeEngine)) {}

CryptEngineAreas::~CryptEngineAreas() = default;

CryptEngine& CryptEngineAreas::Engine()
{
    m_engine = m_makeEngine();
    return *m_engine;
}

bool CryptEngineAreas::Encrypt(int area, const wchar_t* password)
{
    CryptEngine& engine = Engine();
    switch (area) {
    case 0: return engine.EncryptMyDocuments(password);
    case 1: return engine.EncryptMyFolders(password);
    case 2: return engine.EncryptNoTraceBrowsing(password);
    case 3: return engine.EncryptOutlookExpress(password);
    case 4: return engine.EncryptWindowsMail(password);
    case 5: return engine.EncryptOutlook(password);
    default: return false;
    }
}

bool CryptEngineAreas::Decrypt(int area, const wchar_t* password)
{
    CryptEngine& engine = Engine();
    switch (area) {
    case 0: return engine.DecryptMyDocuments(password);
    case 1: return engine.DecryptMyFolders(password);
    case 2: return engine.DecryptNoTraceBrowsing(password);
    case 3: return engine.DecryptOutlookExpress(password);
    case 4: return engine.DecryptWindowsMail(password);
    case 5: return engine.DecryptOutlook(password);
    default: return false;
    }
}

std::wstring CryptEngineAreas::ResultText()
{
    if (!m_engine)
        return L"";
    const wchar_t* text = m_engine->GetResultText();
    return text ? text : L"";
}

DataEncryptionChange::DataEncryptionChange(AppConfiguration& settings, IDataAreaCrypt& areas, ErrorSink showError,
                                           ExtensionReload reloadExtension)
    : m_settings(settings), m_areas(areas), m_showError(std::move(showError)),
      m_reloadExtension(std::move(reloadExtension))
{
}

void DataEncryptionChange::ShowError(const std::wstring& text) const
{
    if (m_showError)
        m_showError(text);
}

int DataEncryptionChange::EncryptAll(const wchar_t* password)
{
    for (int area = 0; area < kDataAreaCount; ++area)
        if (!m_areas.Encrypt(area, password))
            return area;
    return -1;
}

int DataEncryptionChange::DecryptAll(const wchar_t* password)
{
    // Decrypting under a password the device does not verify would turn
    // every encrypted file into garbage.
    std::wstring stored = m_settings.ReadSettingString(kRowPassword, L"");
    const bool verified = password && *password && PasswordMatchesStored(password, stored);
    WipeText(stored);
    if (!verified)
        return 0;
    for (int area = 0; area < kDataAreaCount; ++area)
        if (!m_areas.Decrypt(area, password))
            return area;
    return -1;
}

bool DataEncryptionChange::CurrentPasswordVerified() const
{
    std::wstring stored = m_settings.ReadSettingString(kRowPassword, L"");
    const bool verified = g_dataEncryptionPassword[0] && PasswordMatchesStored(g_dataEncryptionPassword, stored);
    WipeText(stored);
    return verified;
}

void DataEncryptionChange::SetExtensionRow()
{
    m_settings.WriteSetting(kRowEncFileExtension, L"1");
    if (m_reloadExtension)
        m_reloadExtension();
}

bool DataEncryptionChange::StorePassword(const wchar_t* password, const std::wstring& hint)
{
    // The verifier first: until row 12 says on, no file is encrypted yet.
    EncryptionPasswordSettings rows(m_settings);
    if (!rows.StoreVerifier(password) || !m_settings.WriteSetting(kRowHint, hint.c_str()) ||
        !m_settings.WriteSetting(kRowEncryptionOn, L"1"))
        return false;
    return SetDataEncryptionPassword(password);
}

void DataEncryptionChange::ClearPassword()
{
    // Every area is plain: off first, then the password it named.
    m_settings.WriteSetting(kRowEncryptionOn, L"0");
    m_settings.WriteSetting(kRowPassword, L"");
    m_settings.WriteSetting(kRowHint, L"");
    ClearDataEncryptionPassword();
}

bool DataEncryptionChange::Protect(const wchar_t* password, const std::wstring& hint)
{
    if (!password || !*password)
        return false;
    SetExtensionRow();
    if (!StorePassword(password, hint)) {
        // Nothing is encrypted yet: the old state (off) stands.
        ClearPassword();
        ShowError(CMultilangSupport::Instance().GetString(kTextOldPasswordKept));
        return false;
    }
    if (EncryptAll(password) < 0)
        return true;
    ShowError(m_areas.ResultText());
    if (DecryptAll(password) < 0) {
        ClearPassword();
        return false;
    }
    // Some files stay under the new password, which the rows still name.
    ShowError(m_areas.ResultText() + L"\n\n" + CMultilangSupport::Instance().GetString(kTextUndoFailed));
    return false;
}

bool DataEncryptionChange::Remove()
{
    if (!CurrentPasswordVerified())
        return false;
    const std::wstring password = g_dataEncryptionPassword;
    const bool done = DecryptAll(password.c_str()) < 0;
    if (done)
        ClearPassword();
    else
        ShowError(m_areas.ResultText());
    std::wstring wipe = password;
    WipeText(wipe);
    return done;
}

bool DataEncryptionChange::Change(const wchar_t* newPassword, const std::wstring& hint)
{
    if (!newPassword || !*newPassword || !CurrentPasswordVerified())
        return false;
    std::wstring oldPassword = g_dataEncryptionPassword;
    const std::wstring oldHint = m_settings.ReadSettingString(kRowHint, L"");
    const bool plain = DecryptAll(oldPassword.c_str()) < 0;
    if (!plain) {
        WipeText(oldPassword);
        // Files still under the old password: the rows keep naming it.
        ShowError(m_areas.ResultText() + L"\n\n" + CMultilangSupport::Instance().GetString(kTextOldPasswordKept));
        return false;
    }
    // Every area is plain: the new password is named before any file is
    // encrypted under it.
    SetExtensionRow();
    if (!StorePassword(newPassword, hint)) {
        // Every file is plain: the old password may be named again.
        if (!StorePassword(oldPassword.c_str(), oldHint))
            ClearPassword();
        WipeText(oldPassword);
        ShowError(CMultilangSupport::Instance().GetString(kTextOldPasswordKept));
        return false;
    }
    WipeText(oldPassword);
    if (EncryptAll(newPassword) < 0)
        return true;
    ShowError(m_areas.ResultText() + L"\n\n" + CMultilangSupport::Instance().GetString(kTextNewPasswordInEffect));
    return false;
}
