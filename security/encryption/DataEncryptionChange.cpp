/*
 * Walks the six data areas in number order to encrypt or decrypt them, and keeps the settings rows
 * and g_dataEncryptionPassword in step with the result. Protect and Change store the password
 * before they encrypt, and ClearPassword is left for the moment when no area holds encrypted
 * files. EncryptAll and DecryptAll stop at the first failing area, and the callers turn its number
 * into the six-character state kept in row 52. CryptEngineAreas carries out each run with a newly
 * made engine.
 */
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
constexpr int kRowAreaState = 52;

constexpr unsigned kTextUndoLeftAreas = 3134;
constexpr unsigned kTextOldPasswordKept = 3132;
constexpr unsigned kTextNewPasswordInEffect = 3133;

// The names of the areas, in the order of the area numbers.
constexpr unsigned kAreaNames[kDataAreaCount] = {83, 3135, 136, 3136, 3137, 3138};

// Puts first and then second in place of the next "%s", so "%s / %s" with A and B gives "A / B". A
// pattern with fewer marks drops the values left over. Each search starts at the beginning again,
// so first must not contain "%s" itself.
std::wstring Fill(std::wstring pattern, const std::wstring& first, const std::wstring& second)
{
    for (const std::wstring* value : {&first, &second}) {
        const std::size_t mark = pattern.find(L"%s");
        if (mark == std::wstring::npos)
            break;
        pattern.replace(mark, 2, *value);
    }
    return pattern;
}

} // namespace

CryptEngineAreas::CryptEngineAreas(EngineFactory makeEngine) : m_makeEngine(std::move(makeEngine)) {}

// Defined here because the header only declares CryptEngine, and unique_ptr needs the full type to
// delete it.
CryptEngineAreas::~CryptEngineAreas() = default;

// Replaces the engine of the previous run, which ends the reference handed out before and the
// result text that engine held. The new one stays in m_engine so that ResultText can still ask it
// after the run. The factory must not answer null.
CryptEngine& CryptEngineAreas::Engine()
{
    m_engine = m_makeEngine();
    return *m_engine;
}

// The case numbers are the area numbers used in kAreaNames and in row 52, so all three have to
// keep one order.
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

// The answer splits the areas in three: those below it are done, the one it names may be partly
// done, and those above it were not touched.
int DataEncryptionChange::EncryptAll(const wchar_t* password)
{
    for (int area = 0; area < kDataAreaCount; ++area)
        if (!m_areas.Encrypt(area, password))
            return area;
    return -1;
}

bool DataEncryptionChange::RowsVerify(const wchar_t* password) const
{
    std::wstring stored = m_settings.ReadSettingString(kRowPassword, L"");
    const bool verified = password && *password && PasswordMatchesStored(password, stored);
    WipeText(stored);
    return verified;
}

// A refused password also answers 0, the same as a failure in the first area, so callers see it as
// a failed run.
int DataEncryptionChange::DecryptAll(const wchar_t* password)
{
    // Decrypting under a password the device does not verify would turn
    // every encrypted file into garbage.
    if (!RowsVerify(password))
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

// The steps stop at the first failure and nothing is rolled back here. After false some rows may
// already hold the new values, so the caller has to clear them or store the old password again.
bool DataEncryptionChange::StorePassword(const wchar_t* password, const std::wstring& hint)
{
    // The verifier first: until row 12 says on, no file is encrypted yet.
    EncryptionPasswordSettings rows(m_settings);
    if (!rows.StoreVerifier(password) || !m_settings.WriteSetting(kRowHint, hint.c_str()) ||
        !m_settings.WriteSetting(kRowEncryptionOn, L"1"))
        return false;
    return SetDataEncryptionPassword(password);
}

// A row that is not six characters long reads as all "1", and so does each character other than 0
// and 2. "0x2000" becomes "012000": what is unknown counts as encrypted.
std::string DataEncryptionChange::AreaState() const
{
    std::wstring row = m_settings.ReadSettingString(kRowAreaState, L"");
    std::string state(kDataAreaCount, '1');
    if (row.size() == kDataAreaCount)
        for (int area = 0; area < kDataAreaCount; ++area)
            state[area] = row[area] == L'0' || row[area] == L'2' ? static_cast<char>(row[area]) : '1';
    return state;
}

// The state "111111" is written as an empty row, which AreaState reads back as all "1".
void DataEncryptionChange::StoreAreaState(const std::string& state)
{
    const bool whole = state == std::string(kDataAreaCount, '1');
    const std::wstring row = whole ? std::wstring() : std::wstring(state.begin(), state.end());
    m_settings.WriteSetting(kRowAreaState, row.c_str());
}

// A partly encrypted area counts as holding encrypted files. For "012000" the encrypted list names
// areas 1 and 2, the other list 0, 3, 4 and 5. The state must have six characters.
std::wstring DataEncryptionChange::AreaNames(const std::string& state, bool encrypted)
{
    std::wstring names;
    for (int area = 0; area < kDataAreaCount; ++area) {
        if ((state[area] != '0') != encrypted)
            continue;
        if (!names.empty())
            names += L", ";
        names += CMultilangSupport::Instance().GetString(kAreaNames[area]);
    }
    return names.empty() ? L"-" : names;
}

void DataEncryptionChange::ClearPassword()
{
    // Every area is plain: off first, then the password it named.
    m_settings.WriteSetting(kRowEncryptionOn, L"0");
    m_settings.WriteSetting(kRowAreaState, L"");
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
    const int failed = EncryptAll(password);
    if (failed < 0) {
        StoreAreaState(std::string(kDataAreaCount, '1'));
        return true;
    }
    // Shown before the undo, because each Decrypt below makes a new engine and the text of this
    // failure is lost with the old one.
    ShowError(m_areas.ResultText());
    // The undo: every area this run reached, each one even after another
    // failed, so that as little as possible stays encrypted.
    std::string state(kDataAreaCount, '0');
    const bool verified = RowsVerify(password);
    // The failed area is included because it may hold some encrypted files. If area 2 failed and
    // only area 1 cannot be decrypted again, the state is "020000". Without a verified password no
    // decryption is tried, and the areas reached are all marked "2".
    for (int area = 0; area <= failed; ++area)
        if (!verified || !m_areas.Decrypt(area, password))
            state[area] = '2';
    if (state == std::string(kDataAreaCount, '0')) {
        ClearPassword();
        return false;
    }
    // Some files stay under the new password, which the rows still name;
    // the rows and the message say which areas hold them.
    StoreAreaState(state);
    ShowError(m_areas.ResultText() + L"\n\n" +
              Fill(CMultilangSupport::Instance().GetString(kTextUndoLeftAreas), AreaNames(state, true),
                   AreaNames(state, false)));
    return false;
}

bool DataEncryptionChange::Remove()
{
    if (!CurrentPasswordVerified())
        return false;
    std::wstring password = g_dataEncryptionPassword;
    std::string state = AreaState();
    const int failed = DecryptAll(password.c_str());
    if (failed < 0) {
        ClearPassword();
    } else {
        // Areas before the failed one are plain now and later ones keep their old mark. From
        // "111111" a failure in area 2 gives "002111"; a mark that was already "0" or "2" stays as
        // it is.
        for (int area = 0; area < failed; ++area)
            state[area] = '0';
        if (state[failed] == '1')
            state[failed] = '2';
        StoreAreaState(state);
        ShowError(m_areas.ResultText());
    }
    WipeText(password);
    return failed < 0;
}

bool DataEncryptionChange::Change(const wchar_t* newPassword, const std::wstring& hint)
{
    if (!newPassword || !*newPassword || !CurrentPasswordVerified())
        return false;
    // Copied because StorePassword sets the global password to the new one, while the way back
    // below still needs the old one. Each way out from here wipes the copy.
    std::wstring oldPassword = g_dataEncryptionPassword;
    const std::wstring oldHint = m_settings.ReadSettingString(kRowHint, L"");
    std::string state = AreaState();
    const int undecrypted = DecryptAll(oldPassword.c_str());
    if (undecrypted >= 0) {
        WipeText(oldPassword);
        for (int area = 0; area < undecrypted; ++area)
            state[area] = '0';
        if (state[undecrypted] == '1')
            state[undecrypted] = '2';
        StoreAreaState(state);
        // Files still under the old password: the rows keep naming it.
        ShowError(m_areas.ResultText() + L"\n\n" + CMultilangSupport::Instance().GetString(kTextOldPasswordKept));
        return false;
    }
    // Every area is plain: the new password is named before any file is
    // encrypted under it.
    SetExtensionRow();
    // If the old password can be stored again, encryption stays on with the state "000000",
    // meaning that no area holds encrypted files yet. If that fails too, encryption ends off.
    if (!StorePassword(newPassword, hint)) {
        // Every file is plain: the old password may be named again.
        if (!StorePassword(oldPassword.c_str(), oldHint))
            ClearPassword();
        else
            StoreAreaState(std::string(kDataAreaCount, '0'));
        WipeText(oldPassword);
        ShowError(CMultilangSupport::Instance().GetString(kTextOldPasswordKept));
        return false;
    }
    WipeText(oldPassword);
    const int failed = EncryptAll(newPassword);
    if (failed < 0) {
        StoreAreaState(std::string(kDataAreaCount, '1'));
        return true;
    }
    // Unlike Protect, nothing is undone here: the new password stays in effect for what was
    // encrypted. A failure in area 3 leaves "111200".
    state.assign(kDataAreaCount, '0');
    for (int area = 0; area < failed; ++area)
        state[area] = '1';
    state[failed] = '2';
    StoreAreaState(state);
    ShowError(m_areas.ResultText() + L"\n\n" + CMultilangSupport::Instance().GetString(kTextNewPasswordInEffect));
    return false;
}
