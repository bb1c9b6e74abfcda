/*
 * Runs the settings page of the workstation lock: it fills the controls from the settings store,
 * writes a changed lock time or hint straight back, and arms or disarms the lock through the
 * controller. Start/Stop and Shut Down share Arm, whose result goes into m_armed; Relabel then
 * picks the captions from that flag. Text the page itself puts into the hint edit is kept out of
 * the store by m_quiet. The power-off calls run through a replaceable table.
 */
#include "security/lock/DeskboltDlg.h"

#include "core/settings/AppConfiguration.h"
#include "core/environment/AppEnvironment.h"
#include "core/language/CMultilangSupport.h"
#include "security/lock/CDeskboltConfig.h"
#include "security/lock/ControlPlacement.h"
#include "security/lock/DeskboltController.h"
#include "security/lock/DeskboltHost.h"
#include "security/lock/LockRes.h"
#include "ui/messagebox/MessageBoxService.h"
#include "ui/skin/PlumeSkinManager.h"

namespace {

constexpr UINT kComboValue = 503;
constexpr UINT kBanner = 562;
constexpr UINT kStringRunning = 740;
constexpr UINT kStringNoSerial = 3002;
constexpr UINT kStringRunValueFailed = 3003;

// Hours, spelled exactly as row 33 stores them. The index in the combo box is used as the index
// here, so both must keep the same order.
constexpr const wchar_t* kLockTimes[] = {L"0.5", L"1", L"2", L"4", L"8", L"12", L"24", L"72", L"168"};

constexpr ControlPlacement kPlacements[] = {
    {IDC_DESKBOLT_BANNER, 6, 44, 500, 109},          {IDC_DESKBOLT_GROUP, 21, 166, 305, 104},
    {IDC_DESKBOLT_LOCKTIME_CAPTION, 32, 189, 84, 28}, {IDC_DESKBOLT_HOURS, 204, 189, 47, 20},
    {IDC_DESKBOLT_HINT_CAPTION, 32, 228, 62, 20},    {IDC_DESKBOLT_HINT, 101, 226, 215, 20},
    {IDC_DESKBOLT_START_STOP, 101, 257, 146, 24},    {IDC_DESKBOLT_STATUS, 33, 293, 132, 20},
    {IDC_DESKBOLT_ADD_PICTURE, 347, 172, 146, 24},   {IDC_DESKBOLT_SHUT_DOWN, 347, 208, 146, 24},
};

// Paired by index with m_labels. The status label must stay third, because StatusText reads
// m_labels[2].
constexpr UINT kLabelIds[] = {IDC_DESKBOLT_HOURS, IDC_DESKBOLT_HINT_CAPTION, IDC_DESKBOLT_STATUS,
                              IDC_DESKBOLT_LOCKTIME_CAPTION};
// Paired by index with m_buttons; the loop in OnInitDialog runs over m_buttons, so the two need
// the same length.
constexpr UINT kButtonIds[] = {IDC_DESKBOLT_ADD_PICTURE, IDC_DESKBOLT_FONT, IDC_DESKBOLT_SHUT_DOWN,
                               IDC_DESKBOLT_START_STOP};

// ExitWindowsEx needs this privilege, which a process token normally holds disabled.
bool EnableShutdownPrivilege()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token))
        return false;
    TOKEN_PRIVILEGES privileges{};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    bool ok = LookupPrivilegeValueW(nullptr, SE_SHUTDOWN_NAME, &privileges.Privileges[0].Luid) != FALSE;
    if (ok) {
        // The call can return success without having granted the privilege; only the last error
        // tells (ERROR_NOT_ALL_ASSIGNED). It has to be read before CloseHandle can change it.
        AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
        ok = GetLastError() == ERROR_SUCCESS;
    }
    CloseHandle(token);
    return ok;
}

bool SystemExitWindows(UINT flags, DWORD reason)
{
    return ExitWindowsEx(flags, reason) != FALSE;
}

constexpr DeskboltPowerCalls kSystemPowerCalls{EnableShutdownPrivilege, SystemExitWindows};
// Only the pointer is kept, so a table given to SetDeskboltPowerCalls must live until it is
// replaced.
const DeskboltPowerCalls* g_powerCalls = &kSystemPowerCalls;

} // namespace

void SetDeskboltPowerCalls(const DeskboltPowerCalls* calls)
{
    g_powerCalls = calls ? calls : &kSystemPowerCalls;
}

FW_BEGIN_MESSAGE_MAP(DeskboltDlg, PlumeDialogTab)
    FW_COMMAND(IDC_DESKBOLT_START_STOP, OnStartStop)
    FW_COMMAND(IDC_DESKBOLT_SHUT_DOWN, OnShutDown)
    FW_COMMAND(IDC_DESKBOLT_ADD_PICTURE, OnAddPicture)
    FW_COMMAND_CODE(IDC_DESKBOLT_LOCKTIME, CBN_SELCHANGE, OnLockTimeChange)
    FW_COMMAND_CODE(IDC_DESKBOLT_HINT, EN_CHANGE, OnHintChange)
FW_END_MESSAGE_MAP()

DeskboltDlg::DeskboltDlg(HWND parent, DeskboltController* controller, AppConfiguration* settings)
    : PlumeDialogTab(IDD_DESKBOLT_PAGE, parent), m_controller(controller), m_settings(settings)
{
    // The registration lasts as long as the object, not the window, so a language change can
    // arrive without a window; Relabel returns early then.
    CMultilangSupport::Instance().AddListener(this);
}

DeskboltDlg::~DeskboltDlg()
{
    CMultilangSupport::Instance().RemoveListener(this);
}

bool DeskboltDlg::OnInitDialog()
{
    PlumeDialogTab::OnInitDialog();
    // Filling the hint edit raises EN_CHANGE; without the flag OnHintChange would store the
    // default hint in row 37 as if the user had typed it.
    m_quiet = true;
    m_banner.SubclassDlgItem(IDC_DESKBOLT_BANNER, m_hwnd);
    m_banner.SetBitmapId(kBanner);
    m_banner.EnableWindow(true);
    PlumeRect combo{142, 184, 60, 150};
    m_lockTime.CreateControl(&combo, m_hwnd, kComboValue, IDC_DESKBOLT_LOCKTIME);

    for (size_t i = 0; i < m_buttons.size(); ++i) {
        m_buttons[i].SubclassDlgItem(kButtonIds[i], m_hwnd);
        GetPlumeSkinManager()->ApplySkin(&m_buttons[i], 1);
    }
    SetWindowRect(0, 0, 513, 340, FALSE);
    PlaceControls(m_hwnd, kPlacements);
    m_hintEdit.SubclassDlgItem(IDC_DESKBOLT_HINT, m_hwnd);
    m_hintEdit.LimitText(40);
    ::ShowWindow(GetDlgItem(IDC_DESKBOLT_FONT), SW_HIDE);

    std::wstring lockTime = L"1";
    if (m_settings) {
        m_armed = m_settings->ReadSettingInt(DeskboltController::kRowArmed, 0) != 0;
        lockTime = m_settings->ReadSettingString(DeskboltController::kRowLockHours, L"1");
        m_hint = m_settings->ReadSettingString(DeskboltController::kRowHint, L"");
    }
    if (m_hint.empty())
        m_hint = CMultilangSupport::Instance().GetString(kStringRunning);

    // Index 1, one hour, stays selected when the stored text matches no entry. The comparison is
    // by text: "24" selects index 6, while "24.0" falls back to one hour.
    int selected = 1;
    for (int i = 0; i < int(std::size(kLockTimes)); ++i) {
        m_lockTime.AddString(kLockTimes[i]);
        if (lockTime == kLockTimes[i])
            selected = i;
    }
    m_lockTime.SelectItem(selected);

    for (size_t i = 0; i < m_labels.size(); ++i) {
        m_labels[i].AddLabelStyle(PlumeLabel::kTransparent);
        m_labels[i].SubclassDlgItem(kLabelIds[i], m_hwnd);
    }
    // Has to come before Relabel, which reads the edit back into m_hint and would otherwise
    // replace the stored hint.
    m_hintEdit.SetWindowText(m_hint);
    Relabel();
    m_quiet = false;
    return false;
}

void DeskboltDlg::Relabel()
{
    if (!m_hwnd)
        return;
    // The former value is put back at the end, so a call from OnInitDialog does not end that
    // method's quiet phase.
    const bool quiet = m_quiet;
    m_quiet = true;
    CMultilangSupport& language = CMultilangSupport::Instance();
    language.SetTargetWindow(m_hwnd);
    language.SetItemText(IDC_DESKBOLT_ADD_PICTURE, 739);
    language.SetItemText(IDC_DESKBOLT_FONT, 738);
    language.SetItemText(IDC_DESKBOLT_SHUT_DOWN, 745);
    language.SetItemText(IDC_DESKBOLT_START_STOP, m_armed ? 743 : 742);
    language.SetItemText(IDC_DESKBOLT_HINT_CAPTION, 746);
    // String 740 serves twice: as the status of an armed lock and as the default hint.
    language.SetItemText(IDC_DESKBOLT_STATUS, m_armed ? 740 : 741);
    language.SetItemText(IDC_DESKBOLT_LOCKTIME_CAPTION, 737);
    language.SetItemText(IDC_DESKBOLT_HOURS, 611);
    // A hint the user typed stays; the default one follows the language.
    language.SetTargetWindow(::GetParent(m_hintEdit.Hwnd()));
    language.SetItemTextIfDefault(IDC_DESKBOLT_HINT, kStringRunning);
    // The edit may just have changed language while OnHintChange was muted, so the copy is
    // refreshed here. Row 37 is not written.
    m_hint = m_hintEdit.GetWindowText();
    m_quiet = quiet;
}

void DeskboltDlg::OnLockTimeChange()
{
    // No selection comes back as CB_ERR, which is -1 as an int and is turned away by the range
    // check.
    const int index = static_cast<int>(m_lockTime.GetCurSel());
    if (index < 0 || index >= int(std::size(kLockTimes)) || !m_settings)
        return;
    m_settings->WriteSetting(DeskboltController::kRowLockHours, kLockTimes[index]);
}

void DeskboltDlg::OnHintChange()
{
    if (m_quiet)
        return;
    m_hint = m_hintEdit.GetWindowText();
    if (m_settings)
        m_settings->WriteSetting(DeskboltController::kRowHint, m_hint.c_str());
}

void DeskboltDlg::Tell(UINT stringId)
{
    // The request holds a bare pointer into this string, so the string must live until Show
    // returns.
    const std::wstring text = CMultilangSupport::Instance().GetString(stringId);
    MessageBoxRequest request{nullptr, text.c_str(), MB_BTN_OK, 0, 0, nullptr, 0};
    MessageBoxService::Instance().Show(request);
}

// The serial number is checked before anything is changed, and row 32 becomes 1 only after the Run
// value is written. A null controller is reported like a missing serial number.
bool DeskboltDlg::Arm()
{
    // A device without serial number could never unlock the PC again.
    if (!m_controller || !m_controller->HasUnlockSerial()) {
        Tell(kStringNoSerial);
        return false;
    }
    if (!m_controller->SetRunValue(true)) {
        // Both the Run value and row 32 are set back, so that a failed attempt does not leave the
        // settings saying armed.
        m_controller->SetRunValue(false);
        if (m_settings)
            m_settings->WriteSetting(DeskboltController::kRowArmed, L"0");
        Tell(kStringRunValueFailed);
        return false;
    }
    if (m_settings)
        m_settings->WriteSetting(DeskboltController::kRowArmed, L"1");
    return true;
}

void DeskboltDlg::Disarm()
{
    if (m_settings)
        m_settings->WriteSetting(DeskboltController::kRowArmed, L"0");
    if (m_controller)
        m_controller->SetRunValue(false);
}

void DeskboltDlg::OnStartStop()
{
    if (m_armed) {
        Disarm();
        m_armed = false;
    } else {
        // A failed Arm has already told the reason; the page simply stays disarmed.
        m_armed = Arm();
    }
    Relabel();
}

// Arms first, even when already armed, and gives up the power-off if that fails, since the PC
// would otherwise start again without the lock. If only the privilege is refused, the lock stays
// armed and the page shows it.
void DeskboltDlg::OnShutDown()
{
    if (!Arm()) {
        m_armed = false;
        Relabel();
        return;
    }
    // The page shows what the next logon finds: the lock armed.
    m_armed = true;
    Relabel();
    if (!g_powerCalls->enableShutdownPrivilege())
        return;
    // Programs with unsaved work are asked; only hung ones are ended.
    g_powerCalls->exitWindows(kPowerOffFlags, 0);
}

std::wstring DeskboltDlg::Folder(const wchar_t* variable) const
{
    // Without a controller there is no host to ask, so the program-wide variables answer.
    return m_controller ? m_controller->Host().GetEnvVariable(variable) : GetAppEnvVariable(variable);
}

void DeskboltDlg::OnAddPicture()
{
    CDeskboltConfig dialog(m_hwnd, Folder(L"QVX_HOST_EXEC_PATH"), Folder(L"QVX_DEVICE_DATA_PATH"));
    dialog.DoModal();
}
