/*
 * Lays out the encryption page and carries out the choice made on it. OnApply gathers the four
 * texts, checks them, asks the main window for leave and then runs one of the three area
 * operations, which drive a DataEncryptionChange through WithEngine. The vault database is
 * unsealed before a removal or password change and sealed after each operation, so the order of
 * those calls must be kept. RefreshState afterwards sets the radios and fields from the stored
 * setting and the device's presence, not from what was asked for.
 */
#include "security/encryption/CEncryptionSettingsDlg.h"

#include "core/settings/AppConfiguration.h"
#include "core/environment/AppEnvironment.h"
#include "core/language/CMultilangSupport.h"
#include "core/security/DataEncryptionPassword.h"
#include "core/security/WipeText.h"
#include "security/encryption/DataEncryptionChange.h"
#include "security/encryption/EncryptionPagesRes.h"
#include "security/encryption/EncryptionPasswordSettings.h"
#include "security/vault/VaultFiles.h"
#include "storage/engine/CryptEngine.h"
#include "storage/filesystem/EncFileExtensionSetting.h"
#include "ui/progress/IoProgressDlg.h"
#include "ui/messagebox/MessageBoxService.h"
#include "ui/messagebox/MessageBoxTypes.h"
#include "ui/skin/PlumeColorTable.h"
#include "ui/skin/PlumeSkinManager.h"

#include <cwchar>
#include <memory>

namespace {

constexpr UINT kPageId = 150;
constexpr UINT kMsgBeforeEncryptionChange = WM_USER + 14;
constexpr UINT kMsgAfterEncryptionChange = WM_USER + 15;
// 2 MiB, the least free space with which a new password is accepted.
constexpr ULONGLONG kMinFreeBytes = 2097152;
constexpr UINT kPictureWarning = 330;
constexpr UINT kPictureError = 331;
constexpr int kRowEncryptionOn = 12;
constexpr UINT kTextVaultNotPrepared = 3471;
constexpr int kRowAreaState = 52;

struct Place {
    UINT id;
    int x, y, cx, cy;
};
constexpr Place kPlaces[] = {
    {IDC_ENC_GROUP_CHANGE, 12, 18, 296, 78},     {IDC_ENC_RADIO_PROTECT, 27, 31, 266, 20},
    {IDC_ENC_RADIO_NONE, 27, 50, 266, 20},       {IDC_ENC_RADIO_CHANGE, 27, 70, 266, 20},
    {IDC_ENC_GROUP_CURRENT, 320, 18, 180, 78},   {IDC_ENC_STATUS, 335, 50, 150, 13},
    {IDC_ENC_GROUP_PASSWORD, 12, 140, 488, 145}, {IDC_ENC_OLD, 120, 161, 132, 20},
    {IDC_ENC_NEW, 120, 189, 132, 20},            {IDC_ENC_CONFIRM, 120, 216, 132, 20},
    {IDC_ENC_HINT, 120, 244, 132, 20},           {IDC_ENC_OLD_CAPTION, 258, 161, 227, 20},
    {IDC_ENC_NEW_CAPTION, 258, 189, 227, 20},    {IDC_ENC_CONFIRM_CAPTION, 258, 216, 227, 20},
    {IDC_ENC_HINT_CAPTION, 258, 244, 227, 20},   {IDC_ENC_CIPHER, 417, 268, 68, 13},
    {IDOK, 183, 273, 146, 24},
};
constexpr UINT kEditIds[4] = {IDC_ENC_OLD, IDC_ENC_NEW, IDC_ENC_CONFIRM, IDC_ENC_HINT};
constexpr UINT kCaptionIds[4] = {IDC_ENC_OLD_CAPTION, IDC_ENC_NEW_CAPTION, IDC_ENC_CONFIRM_CAPTION,
                                 IDC_ENC_HINT_CAPTION};

std::wstring Text(UINT id)
{
    return CMultilangSupport::Instance().GetString(id);
}

} // namespace

// The checks run in a fixed order and the first failure wins, so a password that is both too long
// and wrongly confirmed reports 175, not 185. limit stays -1 unless a length rule fails: 21
// characters typed the same twice give 185 with limit 20, while 20 characters pass. An empty hint
// is allowed.
UINT CheckNewPasswordRules(bool hasFreeSpace, const std::wstring& password, const std::wstring& confirmation,
                           const std::wstring& hint, int& limit)
{
    limit = -1;
    if (!hasFreeSpace)
        return 404;
    if (password.empty())
        return 184;
    if (password != confirmation)
        return 175;
    if (password.size() > kMaxEncryptionPasswordChars) {
        limit = static_cast<int>(kMaxEncryptionPasswordChars);
        return 185;
    }
    if (hint.size() > kMaxEncryptionHintChars) {
        limit = static_cast<int>(kMaxEncryptionHintChars);
        return 304;
    }
    return 0;
}

FW_BEGIN_MESSAGE_MAP(CEncryptionSettingsDlg, PlumeDialogTab)
    FW_COMMAND(IDOK, OnApply)
    FW_COMMAND(IDC_ENC_RADIO_PROTECT, EnableForProtect)
    FW_COMMAND(IDC_ENC_RADIO_NONE, EnableForUnprotect)
    FW_COMMAND(IDC_ENC_RADIO_CHANGE, EnableForChange)
FW_END_MESSAGE_MAP()

CEncryptionSettingsDlg::CEncryptionSettingsDlg(HWND parent, AppConfiguration& settings, HWND mainWindow,
                                               std::function<void()> reloadExtension,
                                               std::function<void(bool)> setBusy)
    : PlumeDialogTab(IDD_ENCRYPTION_SETTINGS, parent), m_settings(settings), m_mainWindow(mainWindow),
      m_reloadExtension(std::move(reloadExtension)), m_setBusy(std::move(setBusy))
{
    CMultilangSupport::Instance().AddListener(this);
}

CEncryptionSettingsDlg::~CEncryptionSettingsDlg()
{
    // The language singleton holds a pointer to this page and must drop it before the members go.
    CMultilangSupport::Instance().RemoveListener(this);
    for (std::wstring* text : {&m_old, &m_new, &m_confirm, &m_hint})
        WipeText(*text);
}

bool CEncryptionSettingsDlg::OnInitDialog()
{
    PlumeDialogTab::OnInitDialog();
    SetWindowPos(nullptr, 0, 0, 513, 671, SWP_NOZORDER | SWP_NOACTIVATE);
    // The places are indexed by control id and use client pixels, so a control added to the
    // template needs its own entry here to be moved.
    for (const Place& p : kPlaces)
        ::MoveWindow(GetDlgItem(p.id), p.x, p.y, p.cx, p.cy, FALSE);
    m_changeGroup.SubclassDlgItem(IDC_ENC_GROUP_CHANGE, m_hwnd);
    m_currentGroup.SubclassDlgItem(IDC_ENC_GROUP_CURRENT, m_hwnd);
    m_passwordGroup.SubclassDlgItem(IDC_ENC_GROUP_PASSWORD, m_hwnd);
    for (PlumeGroupBox* box : {&m_changeGroup, &m_currentGroup, &m_passwordGroup}) {
        box->SetNormalFont();
        box->SetTextColor(GetPlumeColorTable().GetColor(26));
    }
    for (PlumeLabel* label : {&m_status, &m_cipher, &m_captions[0], &m_captions[1], &m_captions[2], &m_captions[3]})
        label->AddLabelStyle(PlumeLabel::kTransparent);
    m_status.SubclassDlgItem(IDC_ENC_STATUS, m_hwnd);
    m_cipher.SubclassDlgItem(IDC_ENC_CIPHER, m_hwnd);
    for (int i = 0; i < 4; ++i) {
        m_captions[i].SubclassDlgItem(kCaptionIds[i], m_hwnd);
        m_edits[i].SubclassDlgItem(kEditIds[i], m_hwnd);
    }
    // The edit takes up to 50 characters while the rule allows 40, so a hint of 41 to 50 can be
    // typed and is then answered with message 304 on Apply.
    m_edits[3].SendMessage(EM_LIMITTEXT, kHintEditLimit, 0);
    m_protect.SubclassDlgItem(IDC_ENC_RADIO_PROTECT, m_hwnd);
    m_none.SubclassDlgItem(IDC_ENC_RADIO_NONE, m_hwnd);
    m_change.SubclassDlgItem(IDC_ENC_RADIO_CHANGE, m_hwnd);
    m_apply.SubclassDlgItem(IDOK, m_hwnd);
    GetPlumeSkinManager()->ApplySkin(&m_apply, 0);
    for (PlumeButton* radio : {&m_protect, &m_none, &m_change})
        GetPlumeSkinManager()->ApplySkin(radio, 3);
    RefreshState();
    return true;
}

bool CEncryptionSettingsDlg::DeviceAvailable() const
{
    return GetAppEnvVariable(L"QVX_IS_DEVICE_AVAILABLE") == L"true";
}

bool CEncryptionSettingsDlg::IsEncryptionOn()
{
    return m_settings.ReadSettingInt(kRowEncryptionOn, 0) != 0;
}

// Row 52 names the areas a failed change left plain or half done.
UINT CEncryptionSettingsDlg::StatusText()
{
    // A missing device is shown with the same text as encryption switched off. Row 52 is only
    // looked at when encryption is on: any text in it selects 3139, an empty or absent one 125.
    if (!DeviceAvailable() || !IsEncryptionOn())
        return 124;
    const wchar_t* state = m_settings.ReadSettingString(kRowAreaState, L"");
    return state && *state ? 3139 : 125;
}

void CEncryptionSettingsDlg::Relabel()
{
    // The page listens for language changes from its constructor on, so this can be called before
    // the window exists.
    if (!m_hwnd)
        return;
    const std::pair<UINT, UINT> texts[] = {
        {IDC_ENC_GROUP_CHANGE, 90},   {IDC_ENC_RADIO_PROTECT, 87},   {IDC_ENC_RADIO_NONE, 88},
        {IDC_ENC_RADIO_CHANGE, 89},   {IDC_ENC_GROUP_CURRENT, 258},  {IDC_ENC_GROUP_PASSWORD, 89},
        {IDC_ENC_OLD_CAPTION, 55},    {IDC_ENC_NEW_CAPTION, 56},     {IDC_ENC_CONFIRM_CAPTION, 57},
        {IDC_ENC_HINT_CAPTION, 58},   {IDC_ENC_CIPHER, 636},         {IDOK, 1},
        {IDC_ENC_STATUS, StatusText()},
    };
    for (const auto& [id, text] : texts)
        ::SetWindowTextW(GetDlgItem(id), Text(text).c_str());
    Invalidate();
}

void CEncryptionSettingsDlg::EnablePairs(bool oldPair, bool newPairs)
{
    // Index 0 is the old password, 1 to 3 are the new one, its confirmation and the hint. Edits
    // and captions share the index, so kEditIds and kCaptionIds must keep the same order.
    for (int i = 0; i < 4; ++i) {
        const BOOL on = (i == 0 ? oldPair : newPairs) ? TRUE : FALSE;
        ::EnableWindow(GetDlgItem(kEditIds[i]), on);
        ::EnableWindow(GetDlgItem(kCaptionIds[i]), on);
    }
}

void CEncryptionSettingsDlg::EnableForUnprotect()
{
    EnablePairs(true, false);
}

void CEncryptionSettingsDlg::RefreshState()
{
    if (!m_hwnd)
        return;
    // With encryption off, only "protect" is enabled and checked. With it on, "none" and "change"
    // are enabled and "change" is checked, so the fields match the checked radio. Without the
    // device the controls keep their state and just the texts below are renewed, among them the
    // status.
    if (DeviceAvailable()) {
        const bool on = IsEncryptionOn();
        if (on)
            EnableForChange();
        else
            EnableForProtect();
        m_protect.SendMessage(BM_SETCHECK, on ? BST_UNCHECKED : BST_CHECKED, 0);
        m_none.SendMessage(BM_SETCHECK, BST_UNCHECKED, 0);
        m_change.SendMessage(BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
        ::EnableWindow(m_protect.Hwnd(), on ? FALSE : TRUE);
        ::EnableWindow(m_none.Hwnd(), on ? TRUE : FALSE);
        ::EnableWindow(m_change.Hwnd(), on ? TRUE : FALSE);
        ::SetFocus(GetDlgItem(IDC_ENC_OLD));
    }
    Relabel();
}

bool CEncryptionSettingsDlg::HasFreeSpace()
{
    // Only the first character of the variable is used, so both "E" and "E:" lead to the root
    // "E:\". An empty variable counts as no space and makes the new-password check fail with 404.
    const std::wstring letter = GetAppEnvVariable(L"QVX_DEVICE_DATA_LETTER");
    if (letter.empty())
        return false;
    const std::wstring root = std::wstring(1, letter[0]) + L":\\";
    ULARGE_INTEGER available{}, total{}, free{};
    // Compares the bytes available to the calling user, which a disk quota can make smaller than
    // the drive's total free bytes. A failed query counts as no space.
    return ::GetDiskFreeSpaceExW(root.c_str(), &available, &total, &free) && available.QuadPart >= kMinFreeBytes;
}

bool CEncryptionSettingsDlg::BeforeEncryptionChange()
{
    // The warning offers just an OK button, so it cannot be used to decline. The decision lies
    // with the main window, whose reply of zero stops the change, and the device is checked after
    // the box because it may be pulled out while the box is open.
    ShowAppMessageBox(Text(95).c_str(), Text(643).c_str(), MB_BTN_OK, kPictureWarning, 0, nullptr, 0);
    if (!DeviceAvailable() || !m_mainWindow)
        return false;
    return ::SendMessageW(m_mainWindow, kMsgBeforeEncryptionChange, kPageId, 0) != 0;
}

bool CEncryptionSettingsDlg::AfterDeviceChange()
{
    if (!DeviceAvailable())
        return false;
    // The page is brought up to date before the main window is told, so the window's handler
    // already finds it showing the new state.
    RefreshState();
    if (m_mainWindow)
        ::SendMessageW(m_mainWindow, kMsgAfterEncryptionChange, kPageId, 0);
    return true;
}

void CEncryptionSettingsDlg::ShowError(UINT textId, int limit)
{
    std::wstring text = Text(textId);
    // Only texts that contain a number placeholder come with a limit of zero or more. The others
    // are shown as they are and never pass through the formatter.
    if (limit >= 0) {
        wchar_t buffer[512];
        std::swprintf(buffer, 512, text.c_str(), limit);
        text = buffer;
    }
    ShowAppMessageBox(Text(102).c_str(), text.c_str(), MB_BTN_OK, kPictureError, 0, nullptr, 0);
}

template <typename Body> bool CEncryptionSettingsDlg::WithEngine(Body body)
{
    // The areas and the change object live on this stack frame, so body must finish its work
    // before it returns and must not keep the reference it is given. Engines are made on demand by
    // the factory, each with its own source of progress dialogs and the check of the data
    // password.
    AppConfiguration& settings = m_settings;
    CryptEngineAreas areas([&settings] {
        return std::make_unique<CryptEngine>([] { return std::make_unique<IoProgressDlg>(); },
                                             MakeDataPasswordCheck(settings), EncFileExtensionSetting::Get());
    });
    // When the owner passed no reload function, the extension flag is simply set to true.
    DataEncryptionChange change(
        m_settings, areas,
        [](const std::wstring& text) {
            ShowAppMessageBox(Text(102).c_str(), text.c_str(), MB_BTN_OK, kPictureError, 0, nullptr, 0);
        },
        m_reloadExtension ? m_reloadExtension : [] { EncFileExtensionSetting::Set(true); });
    return body(change);
}

bool CEncryptionSettingsDlg::EncryptAllAreas(const std::wstring& password, const std::wstring& hint)
{
    // No unsealing comes first here, unlike in the other two operations, since this one starts
    // with encryption off and UnsealVault would have nothing to do.
    const bool done = WithEngine([&](DataEncryptionChange& change) { return change.Protect(password.c_str(), hint); });
    // Called whatever Protect returned: SealVault looks at the current setting and password itself
    // and does nothing unless both are there.
    SealVault();
    return done;
}

bool CEncryptionSettingsDlg::DecryptAllAreas()
{
    // Must come before Remove, because the vault is opened with the password that is still in
    // effect.
    if (!UnsealVault())
        return false;
    const bool done = WithEngine([&](DataEncryptionChange& change) { return change.Remove(); });
    // After a successful removal encryption is off and this does nothing. If the removal failed
    // and encryption is still on, it seals the vault again, so that it does not stay plain.
    SealVault();
    return done;
}

bool CEncryptionSettingsDlg::ChangeAllAreas(const std::wstring& password, const std::wstring& hint)
{
    if (!UnsealVault())
        return false;
    // The vault was opened with the old password above. SealVault reads the password afresh
    // afterwards, so it uses the new one if the change took effect and the old one if it did not.
    const bool done = WithEngine([&](DataEncryptionChange& change) { return change.Change(password.c_str(), hint); });
    SealVault();
    return done;
}

std::wstring CEncryptionSettingsDlg::VaultDatabasePath()
{
    return GetAppEnvVariable(L"QVX_DEVICE_APP_SETTINGS_PATH") + L"\\sigilbox.db";
}

bool CEncryptionSettingsDlg::UnsealVault()
{
    // With encryption off or no password in memory there is nothing to open, which counts as
    // success and lets the change go on.
    if (!vault::DataEncryptionOn(&m_settings) || !g_dataEncryptionPassword[0])
        return true;
    std::wstring password = g_dataEncryptionPassword;
    std::wstring fallback = vault::DatabasePassword(&m_settings);
    const vault::DecryptResult result = vault::UnsealVaultDatabase(VaultDatabasePath(), password, fallback);
    // Both copies are wiped before the result is looked at, so neither return below can leave them
    // behind.
    WipeText(password);
    WipeText(fallback);
    // A database under neither password cannot be helped by refusing.
    if (result != vault::DecryptResult::kFailed)
        return true;
    ShowError(kTextVaultNotPrepared);
    return false;
}

void CEncryptionSettingsDlg::SealVault()
{
    if (!vault::DataEncryptionOn(&m_settings) || !g_dataEncryptionPassword[0])
        return;
    std::wstring password = g_dataEncryptionPassword;
    std::wstring fallback = vault::DatabasePassword(&m_settings);
    // The result is not passed on: the areas have already been changed by now, and callers report
    // the outcome of that change alone.
    vault::SealVaultDatabase(VaultDatabasePath(), password, fallback);
    WipeText(password);
    WipeText(fallback);
}

void CEncryptionSettingsDlg::OnApply()
{
    // The busy state and the wait cursor span the whole run, message boxes included, and are both
    // undone below on success, refusal and failure alike.
    if (m_setBusy)
        m_setBusy(true);
    HCURSOR cursor = ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
    std::wstring* texts[4] = {&m_old, &m_new, &m_confirm, &m_hint};
    for (int i = 0; i < 4; ++i)
        *texts[i] = m_edits[i].GetWindowText();

    const bool protect = m_protect.SendMessage(BM_GETCHECK, 0, 0) == BST_CHECKED;
    const bool remove = m_none.SendMessage(BM_GETCHECK, 0, 0) == BST_CHECKED;
    const bool change = m_change.SendMessage(BM_GETCHECK, 0, 0) == BST_CHECKED;
    int limit = -1;
    UINT rule = 0;
    // Removing encryption sets no new password, so it skips these rules and with them the
    // free-space check.
    if (protect || change)
        rule = CheckNewPasswordRules(HasFreeSpace(), m_new, m_confirm, m_hint, limit);
    // Compared exactly, case included, with the password held in memory. An earlier rule keeps its
    // place: a change with a wrong old password and a mismatched confirmation reports 175, not
    // 203.
    if (rule == 0 && (remove || change) && m_old != g_dataEncryptionPassword)
        rule = 203;
    if (rule) {
        ShowError(rule, limit);
    } else if ((protect || remove || change) && DeviceAvailable() && BeforeEncryptionChange()) {
        // BeforeEncryptionChange stands last in the condition above because it shows a warning and
        // alerts the main window, which should not happen for input that is going to be refused.
        if (protect)
            EncryptAllAreas(m_new, m_hint);
        else if (remove)
            DecryptAllAreas();
        else
            ChangeAllAreas(m_new, m_hint);
        // Runs after a failed operation too, since that may have changed some of the state the
        // page shows.
        AfterDeviceChange();
    }

    ::SetCursor(cursor);
    if (m_setBusy)
        m_setBusy(false);
    for (int i = 0; i < 4; ++i) {
        // The member copies are wiped and the edits emptied after every attempt, so after a
        // refusal all four fields have to be typed again.
        WipeText(*texts[i]);
        m_edits[i].SetWindowText(L"");
        *texts[i] = m_edits[i].GetWindowText();
    }
}
