/*
 * Drives a modal dialog that sets, removes or changes the password of a controller device, or
 * erases it. OnInitDialog binds the controls, picks the starting radio button from the device's
 * secure-area flag and runs that button's click handler, which opens the edit rows the action
 * needs. OnOK copies the four edits into member strings, calls the worker for the checked button,
 * then wipes strings and edits whatever the outcome. A refusal or failure leaves the dialog open
 * for another try. The device can vanish at any moment, so its presence is asked for anew instead
 * of being remembered.
 */
#include "security/device/CDeviceConfiguration.h"

#include "core/language/CMultilangSupport.h"
#include "core/language/LanguageGroups.h"
#include "core/security/WipeText.h"
#include "platform/framework/windows/Module.h"
#include "resources/skin/SkinIds.h"
#include "security/device/DeviceJob.h"
#include "security/device/SecurityPagesRes.h"
#include "ui/host/AppUiHost.h"
#include "ui/messagebox/MessageBoxService.h"
#include "ui/messagebox/MessageBoxTypes.h"
#include "ui/skin/PlumeColorTable.h"
#include "ui/skin/PlumeSkinManager.h"

#include <cwchar>

namespace {

constexpr UINT kSkinStyle = 0x4F;
constexpr UINT kProgramIcon = 100;
constexpr UINT kPicture = IDB_DEVICE_SETTINGS;
constexpr UINT kTextCaption = 64;
constexpr UINT kTextLogin = 6;
constexpr UINT kTextChangePassword = 54;
constexpr UINT kTextNeedPassword = 184;
constexpr UINT kTextMismatch = 175;
constexpr UINT kTextProtected = 179;
constexpr UINT kTextUnprotected = 182;
constexpr UINT kTextChanged = 189;
constexpr UINT kTextWarning = 95;
constexpr UINT kTextEraseWarning = 286;
constexpr int kProtectMode = 1;
constexpr int kHintLimitWithoutHints = 10;
// The GetDeviceIndex value that EnableOldForErase takes for the ST family; with any other index an
// erase leaves the old-password row shut.
constexpr int kStDeviceIndex = 5;
// Length of the first line of a wrapped serial number. WrapSerial breaks only once, so the rest
// goes on the second line whatever its length.
constexpr size_t kSerialLine = 25;

// Position and size in pixels of the dialog's client area, as MoveWindow takes them for a child
// window.
struct Place {
    UINT id;
    int x, y, cx, cy;
};
// Overrides the template's layout, whose dialog units scale with the font, with pixels that suit
// the fixed 558 x 330 window. For example, OK starts at 329 and is 108 wide, so it ends at 437, 6
// pixels before Cancel at 443.
constexpr Place kPlaces[] = {
    {IDC_CFG_GROUP, 21, 41, 189, 146},          {IDC_CFG_NAME_CAPTION, 36, 68, 159, 13},
    {IDC_CFG_NAME, 36, 85, 159, 13},            {IDC_CFG_SIZE_CAPTION, 36, 107, 159, 13},
    {IDC_CFG_SIZE, 36, 124, 159, 13},           {IDC_CFG_SERIAL_CAPTION, 36, 146, 159, 13},
    {IDC_CFG_SERIAL, 36, 163, 159, 13},         {IDC_CFG_PICTURE, 21, 203, 189, 65},
    {IDC_CFG_ERASE, 248, 42, 303, 20},          {IDC_CFG_LOW_LEVEL, 278, 63, 273, 20},
    {IDC_CFG_PROTECT, 248, 83, 303, 20},        {IDC_CFG_NONE, 248, 104, 303, 20},
    {IDC_CFG_CHANGE, 248, 125, 303, 20},        {IDC_CFG_OLD, 248, 174, 120, 20},
    {IDC_CFG_OLD_CAPTION, 375, 174, 176, 20},   {IDC_CFG_NEW, 248, 203, 120, 20},
    {IDC_CFG_NEW_CAPTION, 375, 203, 176, 20},   {IDC_CFG_CONFIRM, 248, 232, 120, 20},
    {IDC_CFG_CONFIRM_CAPTION, 375, 232, 176, 20}, {IDC_CFG_HINT, 248, 262, 120, 20},
    {IDC_CFG_HINT_CAPTION, 375, 262, 176, 20},  {IDOK, 329, 301, 108, 24},
    {IDCANCEL, 443, 301, 108, 24},
};
// Old password, new password, confirmation, hint.
constexpr UINT kEditIds[4] = {IDC_CFG_OLD, IDC_CFG_NEW, IDC_CFG_CONFIRM, IDC_CFG_HINT};
// Same row order as kEditIds, so one index reaches both an edit and its caption.
constexpr UINT kCaptionIds[4] = {IDC_CFG_OLD_CAPTION, IDC_CFG_NEW_CAPTION, IDC_CFG_CONFIRM_CAPTION,
                                 IDC_CFG_HINT_CAPTION};
// Captions stand at even positions and values at odd ones; OnInitDialog chooses the box colour by
// that parity.
constexpr UINT kInfoIds[6] = {IDC_CFG_NAME_CAPTION, IDC_CFG_NAME,   IDC_CFG_SIZE_CAPTION,
                              IDC_CFG_SIZE,         IDC_CFG_SERIAL_CAPTION, IDC_CFG_SERIAL};
// Row numbers for m_edits and m_captions. kEditIds, kCaptionIds and the texts array in OnOK follow
// the same order, so they must be changed together. The password limit is set in a loop from kOld
// to kConfirm, which needs those three to stay adjacent.
enum { kOld, kNew, kConfirm, kHint };

std::wstring Text(UINT id)
{
    return CMultilangSupport::Instance().GetString(id);
}

bool Checked(PlumeButton& button)
{
    return button.SendMessage(BM_GETCHECK, 0, 0) == BST_CHECKED;
}

} // namespace

FW_BEGIN_MESSAGE_MAP(CDeviceConfiguration, PlumeDialog)
    FW_ON(WM_SHOWWINDOW, OnShowWindow)
    FW_COMMAND(IDC_CFG_PROTECT, OnProtectClicked)
    FW_COMMAND(IDC_CFG_NONE, OnRemoveClicked)
    FW_COMMAND(IDC_CFG_CHANGE, OnChangeClicked)
    FW_COMMAND(IDC_CFG_ERASE, OnEraseClicked)
    FW_COMMAND(IDC_CFG_LOW_LEVEL, OnLowLevelClicked)
    FW_COMMAND_CODE(IDC_CFG_LANGUAGE, CBN_SELCHANGE, OnLanguage)
    FW_COMMAND(ID_CFG_SKIP, SkipDialog)
    FW_ON(WM_DESTROY, OnDestroy)
FW_END_MESSAGE_MAP()

CDeviceConfiguration::CDeviceConfiguration(HWND parent) : PlumeDialog(IDD_DEVICE_CONFIGURATION, parent)
{
    AddDialogStyle(kSkinStyle);
    const HINSTANCE module = fw::ResourceModule();
    // Loaded without LR_SHARED, so this object owns both icons and has to destroy them.
    m_bigIcon = static_cast<HICON>(::LoadImageW(module, MAKEINTRESOURCEW(kProgramIcon), IMAGE_ICON, 32, 32, 0));
    m_smallIcon = static_cast<HICON>(::LoadImageW(module, MAKEINTRESOURCEW(kProgramIcon), IMAGE_ICON, 16, 16, 0));
    // From here on a language change can reach Relabel before the window exists, which is why
    // Relabel tests m_hwnd.
    CMultilangSupport::Instance().AddListener(this);
}

// Leaves the listener list first, so that no language change reaches an object being torn down.
// The strings are wiped here as well as in OnOK, so the wipe does not depend on how the dialog
// ended.
CDeviceConfiguration::~CDeviceConfiguration()
{
    CMultilangSupport::Instance().RemoveListener(this);
    for (std::wstring* text : {&m_old, &m_new, &m_confirm, &m_hint})
        WipeText(*text);
    if (m_bigIcon)
        ::DestroyIcon(m_bigIcon);
    if (m_smallIcon)
        ::DestroyIcon(m_smallIcon);
    if (m_picture)
        ::DeleteObject(m_picture);
}

// A serial of exactly 25 characters comes back unchanged; one of 30 becomes 25 characters, CR LF
// and the last 5. OnShowWindow recognises a wrapped serial by its line feed.
std::wstring CDeviceConfiguration::WrapSerial(const std::wstring& serial)
{
    if (serial.size() <= kSerialLine)
        return serial;
    return serial.substr(0, kSerialLine) + L"\r\n" + serial.substr(kSerialLine);
}

// The order matters. Controls are bound before they are enabled, skinned or labelled, and the
// starting action is settled before its click handler runs. The low-level box gets its state after
// that handler, because all three handlers called here switch the box off.
bool CDeviceConfiguration::OnInitDialog()
{
    PlumeDialog::OnInitDialog();
    AppUiHost().PushDialog(m_hwnd);
    SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_bigIcon));
    SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_smallIcon));
    // The system frees an accelerator table loaded from resources when the program ends, so no
    // code here releases it.
    m_accelerators = ::LoadAcceleratorsW(fw::ResourceModule(), MAKEINTRESOURCEW(IDD_DEVICE_CONFIGURATION));

    m_erase.SubclassDlgItem(IDC_CFG_ERASE, m_hwnd);
    m_lowLevel.SubclassDlgItem(IDC_CFG_LOW_LEVEL, m_hwnd);
    m_protect.SubclassDlgItem(IDC_CFG_PROTECT, m_hwnd);
    m_remove.SubclassDlgItem(IDC_CFG_NONE, m_hwnd);
    m_change.SubclassDlgItem(IDC_CFG_CHANGE, m_hwnd);
    m_ok.SubclassDlgItem(IDOK, m_hwnd);
    m_cancel.SubclassDlgItem(IDCANCEL, m_hwnd);
    // Without an adapter this is 0, so each capability test below fails and the matching controls
    // are disabled or hidden.
    const uint32_t capabilities = Capabilities();
    if (!(capabilities & kCapPasswordOnSecurityPage)) {
        m_erase.EnableWindow(false);
        m_protect.EnableWindow(false);
        m_remove.EnableWindow(false);
    }

    SetWindowRect(0, 0, 558, 330, TRUE);
    for (const Place& p : kPlaces)
        ::MoveWindow(GetDlgItem(p.id), p.x, p.y, p.cx, p.cy, FALSE);
    PlumeRect combo{10, 301, 138, 550};
    m_language.CreateControl(&combo, m_hwnd, IDB_COMBO_BUTTON, IDC_CFG_LANGUAGE);
    // The static control only borrows the bitmap, so m_picture keeps the ownership and the
    // destructor deletes it.
    m_picture = static_cast<HBITMAP>(
        ::LoadImageW(fw::ResourceModule(), MAKEINTRESOURCEW(kPicture), IMAGE_BITMAP, 0, 0, 0));
    if (m_picture)
        ::SendDlgItemMessageW(m_hwnd, IDC_CFG_PICTURE, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(m_picture));
    m_group.SubclassDlgItem(IDC_CFG_GROUP, m_hwnd);
    m_group.SetNormalFont();
    for (int i = 0; i < 6; ++i) {
        m_infoLabels[i].AddLabelStyle(PlumeLabel::kRoundLeft | PlumeLabel::kRoundRight);
        m_infoLabels[i].SubclassDlgItem(kInfoIds[i], m_hwnd);
        const COLORREF colour = GetPlumeColorTable().GetColor(i % 2 == 0 ? 56 : 57);
        m_infoLabels[i].SetBoxColor(colour);
    }
    for (int i = 0; i < 4; ++i) {
        m_captions[i].AddLabelStyle(PlumeLabel::kTransparent);
        m_captions[i].SubclassDlgItem(kCaptionIds[i], m_hwnd);
        m_edits[i].SubclassDlgItem(kEditIds[i], m_hwnd);
    }
    for (PlumeButton* radio : {&m_erase, &m_protect, &m_remove, &m_change})
        GetPlumeSkinManager()->ApplySkin(radio, 3);
    GetPlumeSkinManager()->ApplySkin(&m_lowLevel, 4);
    SetButtonSkin(&m_ok, 0);
    SetButtonSkin(&m_cancel, 0);
    Relabel();

    // A present device overrules the value from SetInitialAction. With a secure area the dialog
    // starts on change and shuts protect; without one it starts on protect and shuts change and
    // remove, which would have nothing to act on. If no device is there, the caller's value
    // stands.
    if (DevicePresent()) {
        m_sawDevice = true;
        if (SecurityFlags() & kSecSecureArea) {
            m_action = kChange;
            m_protect.EnableWindow(false);
        } else {
            m_action = kProtect;
            m_change.EnableWindow(false);
            m_remove.EnableWindow(false);
        }
    }
    // BM_SETCHECK sends no click notification, so the handler is called by hand to set up the
    // rows. The default branch treats 0, 1 and any unknown number as protect.
    switch (m_action) {
    case kRemove:
        m_remove.SendMessage(BM_SETCHECK, BST_CHECKED, 0);
        OnRemoveClicked();
        break;
    case kChange:
        m_change.SendMessage(BM_SETCHECK, BST_CHECKED, 0);
        OnChangeClicked();
        break;
    default:
        m_protect.SendMessage(BM_SETCHECK, BST_CHECKED, 0);
        OnProtectClicked();
        break;
    }
    // Action 0 survives to this point only if no device was found, since the block above stores 1
    // or 3 otherwise. With a device the box therefore starts disabled, and choosing erase is what
    // opens it.
    m_lowLevel.EnableWindow(m_action == kProtectFirstUse && (capabilities & kCapConfigOption));

    IUSBAdapter* adapter = Adapter();
    const int passwordLimit = adapter ? adapter->GetMaxPasswordLength() : 0;
    // A limit of 0, from a missing adapter or from one that reports 0, leaves the edits as they
    // are. Sending EM_LIMITTEXT with 0 would set the control's largest size instead.
    for (int i = kOld; i <= kConfirm; ++i)
        if (passwordLimit > 0)
            m_edits[i].SendMessage(EM_LIMITTEXT, static_cast<WPARAM>(passwordLimit), 0);
    // This bit can be set only if Capabilities() found an adapter, so the branch uses the pointer
    // without a null test.
    if (capabilities & kCapPasswordHint) {
        if (adapter->GetMaxHintLength() > 0)
            m_edits[kHint].SendMessage(EM_LIMITTEXT, static_cast<WPARAM>(adapter->GetMaxHintLength()), 0);
    } else {
        m_edits[kHint].SendMessage(EM_LIMITTEXT, kHintLimitWithoutHints, 0);
        m_edits[kHint].ShowWindow(SW_HIDE);
        m_captions[kHint].ShowWindow(SW_HIDE);
    }
    // Takes the combo box's window handle, so it must come after CreateControl. Until it exists,
    // OnLanguage finds a null pointer and ignores the selection.
    m_languages = std::make_unique<ComboLangManager>(
        CMultilangSupport::Instance(), m_language.Hwnd(),
        [](WORD primary, WORD sub) { return IsLanguageGroupInstalled(primary, sub); });
    m_languages->FillLanguageCombo();
    // False leaves the focus where a click handler has put it; true would let the dialog manager
    // choose the control.
    return false;
}

void CDeviceConfiguration::OnShowWindow(bool show, UINT)
{
    Default();
    if (!show)
        return;
    IUSBAdapter* adapter = Adapter();
    const DeviceHandle device = adapter ? adapter->GetCurrentDevice() : 0;
    const wchar_t* name = adapter ? adapter->GetDeviceName(device) : nullptr;
    m_name = name ? name : L"";
    wchar_t size[64] = {};
    // A reported capacity of 1073741824 gives 1024.00 MB. The cast to double keeps the fraction
    // that an integer division would drop.
    std::swprintf(size, 64, L"%.2f MB", adapter ? static_cast<double>(adapter->GetCapacity()) / 1048576.0 : 0.0);
    m_size = size;
    const wchar_t* serial = adapter ? adapter->GetSerialNumber() : nullptr;
    m_serial = WrapSerial(serial ? serial : L"");
    // Two lines need twice the height, so the label grows from 13 pixels to 26. GetWindowRect
    // answers in screen coordinates, which are mapped to the client area because MoveWindow
    // expects those for a child.
    if (m_serial.find(L'\n') != std::wstring::npos) {
        HWND label = GetDlgItem(IDC_CFG_SERIAL);
        RECT r{};
        ::GetWindowRect(label, &r);
        ::MapWindowPoints(nullptr, m_hwnd, reinterpret_cast<POINT*>(&r), 2);
        ::MoveWindow(label, r.left, r.top, r.right - r.left, 2 * (r.bottom - r.top), TRUE);
    }
    ::SetDlgItemTextW(m_hwnd, IDC_CFG_NAME, m_name.c_str());
    ::SetDlgItemTextW(m_hwnd, IDC_CFG_SIZE, m_size.c_str());
    ::SetDlgItemTextW(m_hwnd, IDC_CFG_SERIAL, m_serial.c_str());
}

// Runs once the controls are bound and again through the language listener. Each pair joins a
// control to a string number. The device's name, size and serial are not in the table because
// OnShowWindow writes them from device data.
void CDeviceConfiguration::Relabel()
{
    if (!m_hwnd)
        return;
    const std::pair<UINT, UINT> texts[] = {
        {IDC_CFG_GROUP, 108},         {IDC_CFG_NAME_CAPTION, 59},  {IDC_CFG_SIZE_CAPTION, 60},
        {IDC_CFG_SERIAL_CAPTION, 61}, {IDC_CFG_ERASE, 281},        {IDC_CFG_LOW_LEVEL, 335},
        {IDC_CFG_PROTECT, 52},        {IDC_CFG_NONE, 53},          {IDC_CFG_CHANGE, 54},
        {IDC_CFG_OLD_CAPTION, 55},    {IDC_CFG_NEW_CAPTION, 56},   {IDC_CFG_CONFIRM_CAPTION, 57},
        {IDC_CFG_HINT_CAPTION, 58},   {IDOK, 63},                  {IDCANCEL, 62},
    };
    for (const auto& [id, text] : texts)
        ::SetWindowTextW(GetDlgItem(id), Text(text).c_str());
    SetWindowText(Text(kTextCaption));
    Invalidate();
}

// The accelerators get each key message before the base class, so dialog keyboard handling cannot
// swallow a shortcut. A match becomes a WM_COMMAND to this window, which is how ID_CFG_SKIP can
// arrive without a button.
bool CDeviceConfiguration::PreTranslateMessage(MSG& msg)
{
    if (m_accelerators && msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST
        && ::TranslateAcceleratorW(m_hwnd, m_accelerators, &msg))
        return true;
    return PlumeDialog::PreTranslateMessage(msg);
}

void CDeviceConfiguration::EnableRow(int row, bool enable)
{
    m_edits[row].EnableWindow(enable);
    m_captions[row].EnableWindow(enable);
}

// Protecting uses no old password, so that row is shut and the typing starts at the new one. The
// low-level box belongs to an erase and is switched off.
void CDeviceConfiguration::OnProtectClicked()
{
    EnableRow(kOld, false);
    for (int row : {kNew, kConfirm, kHint})
        EnableRow(row, true);
    m_lowLevel.EnableWindow(false);
    ::SetFocus(m_edits[kNew].Hwnd());
}

// Only the old password is needed, because RemoveProtection logs in with it before it changes the
// areas.
void CDeviceConfiguration::OnRemoveClicked()
{
    EnableRow(kOld, true);
    for (int row : {kNew, kConfirm, kHint})
        EnableRow(row, false);
    m_lowLevel.EnableWindow(false);
}

void CDeviceConfiguration::OnChangeClicked()
{
    for (int row : {kOld, kNew, kConfirm, kHint})
        EnableRow(row, true);
    m_lowLevel.EnableWindow(false);
    ::SetFocus(m_edits[kOld].Hwnd());
}

// Only an ST-family device with a private area may want its password for
// an erase, and a low-level format asks for none.
void CDeviceConfiguration::EnableOldForErase()
{
    // DevicePresent() stands first in the condition, so a null adapter is never used. With index 5
    // and a secure area the row opens, and ticking low-level shuts it again.
    IUSBAdapter* adapter = Adapter();
    const bool st = DevicePresent() && adapter->GetDeviceIndex(adapter->GetCurrentDevice()) == kStDeviceIndex;
    EnableRow(kOld, st && (SecurityFlags() & kSecSecureArea) && !Checked(m_lowLevel));
}

// The one click handler that can open the low-level box, provided the device reports the
// configuration option.
void CDeviceConfiguration::OnEraseClicked()
{
    EnableOldForErase();
    for (int row : {kNew, kConfirm, kHint})
        EnableRow(row, false);
    m_lowLevel.EnableWindow((Capabilities() & kCapConfigOption) != 0);
}

// At first use the box can be open while protect is checked. The old-password row must then stay
// as OnProtectClicked left it, hence the test.
void CDeviceConfiguration::OnLowLevelClicked()
{
    if (Checked(m_erase))
        EnableOldForErase();
}

void CDeviceConfiguration::OnLanguage()
{
    if (m_languages)
        m_languages->OnLanguageSelected(false);
}

// Returns a result of its own so that the caller can tell a skip from Cancel. OnDestroy repeats
// the removal from the dialog stack for ends that do not pass through here.
void CDeviceConfiguration::SkipDialog()
{
    AppUiHost().RemoveDialog(m_hwnd);
    EndDialog(kSkipped);
}

void CDeviceConfiguration::OnCancel()
{
    AppUiHost().RemoveDialog(m_hwnd);
    EndDialog(kCancelled);
}

// WM_DESTROY reaches a parent while its child windows still exist, so the language manager is
// released before the combo box it was given disappears.
void CDeviceConfiguration::OnDestroy()
{
    AppUiHost().RemoveDialog(m_hwnd);
    m_languages.reset();
    Default();
}

// With no callback set there are no letters to read again, and the hook reports success.
bool CDeviceConfiguration::AfterDeviceChange()
{
    return m_refreshLetters ? m_refreshLetters() : true;
}

void CDeviceConfiguration::ShowRefusal(UINT textId)
{
    ShowAppMessageBox(nullptr, Text(textId).c_str(), MB_BTN_OK, IDB_SIGN_ERROR, 0, nullptr, 0);
}

void CDeviceConfiguration::ShowSuccess(UINT textId)
{
    ShowAppMessageBox(nullptr, Text(textId).c_str(), MB_BTN_OK, IDB_SIGN_INFORMATION, 0, nullptr, 0);
}

void CDeviceConfiguration::OnOK()
{
    // A worker can show message boxes or a progress dialog, so another OK may arrive before the
    // first has returned; it is dropped here.
    if (m_running)
        return;
    m_running = true;
    const HCURSOR cursor = ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
    // All four edits are read, including disabled ones, and each worker uses the strings it needs.
    std::wstring* texts[4] = {&m_old, &m_new, &m_confirm, &m_hint};
    for (int i = 0; i < 4; ++i)
        *texts[i] = m_edits[i].GetWindowText();

    // Only a password change still has its message to come, so it gets its own flag. Erase shows
    // its text itself, and the other two workers hand a text number to ChangeAreasKeepingFiles.
    bool done = false;
    bool changed = false;
    if (Checked(m_protect))
        done = Protect();
    else if (Checked(m_remove))
        done = RemoveProtection();
    else if (Checked(m_change))
        changed = ChangePassword();
    else if (Checked(m_erase))
        done = Erase();

    ::SetCursor(cursor);
    // Must follow the worker, which reads the member strings in place. After a failure all four
    // fields are empty and have to be typed again.
    for (int i = 0; i < 4; ++i) {
        WipeText(*texts[i]);
        m_edits[i].SetWindowText(L"");
    }
    if (done || changed) {
        AppUiHost().RemoveDialog(m_hwnd);
        EndDialog(kDone);
    }
    if (changed) {
        // The message comes once the dialog is gone from the screen.
        ShowWindow(SW_HIDE);
        ShowSuccess(kTextChanged);
    }
    m_running = false;
}

// CheckProtect returns 0 if the entries are acceptable, otherwise the number of the text to show.
// It also fills secureKB, which is passed on to ChangeAreasKeepingFiles.
bool CDeviceConfiguration::Protect()
{
    uint32_t secureKB = 0;
    if (const UINT refusal = CheckProtect(m_new, m_confirm, secureKB)) {
        ShowRefusal(refusal);
        return false;
    }
    return DevicePresent() && ChangeAreasKeepingFiles(m_old, m_new, m_hint, secureKB, kProtectMode, kTextProtected);
}

bool CDeviceConfiguration::RemoveProtection()
{
    IUSBAdapter* adapter = Adapter();
    if (!DevicePresent())
        return false;
    const bool loggedIn = ::RunDeviceJob(m_progressDlg, (Capabilities() & kCapAsyncLogin) != 0, kTextLogin,
                                         [&] { return adapter->Login(m_old.c_str()); });
    // The device can be pulled out during the login, so it is looked for again. The two zeros
    // stand where Protect passes secureKB and kProtectMode.
    return loggedIn && DevicePresent() && ChangeAreasKeepingFiles(m_old, m_new, m_hint, 0, 0, kTextUnprotected);
}

// The empty test has to be separate, because an empty new password and an empty confirmation are
// equal and would pass the comparison. The old password is not judged here but handed to the
// adapter with the new one.
bool CDeviceConfiguration::ChangePassword()
{
    if (m_new.empty()) {
        ShowRefusal(kTextNeedPassword);
        return false;
    }
    if (m_new != m_confirm) {
        ShowRefusal(kTextMismatch);
        return false;
    }
    IUSBAdapter* adapter = Adapter();
    if (!DevicePresent())
        return false;
    return ::RunDeviceJob(m_progressDlg, (Capabilities() & kCapAsyncLogin) != 0, kTextChangePassword, [&] {
        return adapter->ChangePassword(m_old.c_str(), m_new.c_str(), m_hint.c_str());
    });
}

// Nothing is erased unless the warning is answered with OK; any other answer returns false and
// leaves the dialog open.
bool CDeviceConfiguration::Erase()
{
    const int answer = ShowAppMessageBox(Text(kTextWarning).c_str(), Text(kTextEraseWarning).c_str(),
                                         MB_BTN_OK | MB_BTN_CANCEL, IDB_SIGN_WARNING, 0, nullptr, 0);
    if (!IsMsgBoxOk(answer))
        return false;
    bool done;
    if (Checked(m_lowLevel)) {
        done = ReformatDevice();
    } else {
        // The plain erase passes Configure empty strings and zeros in place of typed values.
        std::wstring none, noneToo;
        done = Configure(none, noneToo, L"", 0, 0, 0, false);
    }
    if (done)
        ShowSuccess(kTextUnprotected);
    return done;
}
