/*
 * Offers three choices for a device's password protection and carries out the checked one on
 * Apply. UpdateControls reads the security flags, checks the radio that fits and calls SetState,
 * which decides which password rows take input; a click on a radio calls SetState alone. OnApply
 * opens an ApplyScope, which copies the edits into m_old, m_new, m_confirm and m_hint, and then
 * runs the worker of the checked radio. Those strings are filled only while the scope lives, so
 * the workers depend on being called from OnApply.
 */
#include "security/device/CSecuritySettingsDlg.h"

#include "core/language/CMultilangSupport.h"
#include "security/device/DeviceJob.h"
#include "security/device/SecurityPagesRes.h"
#include "ui/skin/PlumeColorTable.h"
#include "ui/skin/PlumeSkinManager.h"

namespace {

constexpr UINT kPageId = IDD_SECURITY_PASSWORD_PAGE;
constexpr UINT kTextNeedPassword = 184;
constexpr UINT kTextMismatch = 175;
constexpr UINT kTextProtected = 179;
constexpr UINT kTextUnprotected = 182;
constexpr UINT kTextChanged = 189;
constexpr UINT kTextChangePassword = 54;
constexpr int kProtectMode = 1;

struct Place {
    UINT id;
    int x, y, cx, cy;
};
constexpr Place kPlaces[] = {
    {IDC_SEC_GROUP_CHANGE, 12, 18, 296, 78},
    {IDC_SEC_RADIO_PROTECT, 27, 35, 266, 20},
    {IDC_SEC_RADIO_NONE, 27, 53, 266, 20},
    {IDC_SEC_RADIO_CHANGE, 27, 71, 266, 20},
};

} // namespace

FW_BEGIN_MESSAGE_MAP(CSecuritySettingsDlg, CDevicePasswordPage)
    FW_COMMAND(IDOK, OnApply)
    FW_COMMAND(IDC_SEC_RADIO_PROTECT, OnProtectClicked)
    FW_COMMAND(IDC_SEC_RADIO_NONE, OnRemoveClicked)
    FW_COMMAND(IDC_SEC_RADIO_CHANGE, OnChangeClicked)
    FW_ON(WM_SHOWWINDOW, OnShowWindow)
FW_END_MESSAGE_MAP()

CSecuritySettingsDlg::CSecuritySettingsDlg(HWND parent, HWND mainWindow, std::function<void(bool)> setBusy)
    : CDevicePasswordPage(kPageId, parent, mainWindow, std::move(setBusy))
{
}

bool CSecuritySettingsDlg::OnInitDialog()
{
    PlumeDialogTab::OnInitDialog();
    SetWindowPos(nullptr, 0, 0, 513, 670, SWP_NOZORDER | SWP_NOACTIVATE);
    for (const Place& p : kPlaces)
        ::MoveWindow(GetDlgItem(p.id), p.x, p.y, p.cx, p.cy, FALSE);
    SetUpPasswordRows();
    m_changeGroup.SubclassDlgItem(IDC_SEC_GROUP_CHANGE, m_hwnd);
    m_changeGroup.SetNormalFont();
    m_changeGroup.SetTextColor(GetPlumeColorTable().GetColor(26));
    m_protect.SubclassDlgItem(IDC_SEC_RADIO_PROTECT, m_hwnd);
    m_remove.SubclassDlgItem(IDC_SEC_RADIO_NONE, m_hwnd);
    m_change.SubclassDlgItem(IDC_SEC_RADIO_CHANGE, m_hwnd);
    for (PlumeButton* radio : {&m_protect, &m_remove, &m_change})
        GetPlumeSkinManager()->ApplySkin(radio, 3);
    if (!(Capabilities() & kCapPasswordOnSecurityPage)) {
        // Only "Change password" is offered, in the place of the second choice.
        m_protect.ShowWindow(SW_HIDE);
        m_remove.ShowWindow(SW_HIDE);
        // The hidden button still has its rectangle. GetWindowRect gives it in screen coordinates,
        // while MoveWindow takes the page's own, hence the mapping; the last choice rises from y
        // 71 to 53.
        RECT second{};
        ::GetWindowRect(m_remove.Hwnd(), &second);
        ::MapWindowPoints(nullptr, m_hwnd, reinterpret_cast<POINT*>(&second), 2);
        ::MoveWindow(m_change.Hwnd(), second.left, second.top, second.right - second.left, second.bottom - second.top,
                     FALSE);
    }
    UpdateControls();
    return false;
}

void CSecuritySettingsDlg::OnShowWindow(bool show, UINT)
{
    Default();
    if (show)
        UpdateControls();
}

void CSecuritySettingsDlg::SetState(State state)
{
    const bool noPassword = (SecurityFlags() & kSecNoPassword) != 0;
    switch (state) {
    case State::kProtect:
        EnableRow(kOld, false);
        break;
    case State::kRemove:
        EnableRow(kOld, !noPassword);
        break;
    case State::kChange:
        // The edit is locked when there is no password to type, but its caption is not greyed with
        // it: EnableRow leaves the caption alone and the next line enables it, undoing what an
        // earlier state did.
        EnableRow(kOld, !noPassword, false);
        m_captions[kOld].EnableWindow(true);
        break;
    }
    const bool fresh = state != State::kRemove;
    for (Row row : {kNew, kConfirm, kHint})
        EnableRow(row, fresh);
}

void CSecuritySettingsDlg::UpdateControls()
{
    if (!m_hwnd)
        return;
    // Without a device the radios and rows keep their last state and only the texts are renewed.
    if (DevicePresent()) {
        const uint32_t flags = SecurityFlags();
        // The low three bits name the areas present. With the public area alone there is no
        // protection to remove or password to change, so protecting is the only choice left
        // enabled.
        const bool publicOnly = (flags & 7) == kSecPublicArea;
        // BM_SETCHECK raises no click, so the matching SetState has to be called by hand below.
        m_protect.SendMessage(BM_SETCHECK, publicOnly ? BST_CHECKED : BST_UNCHECKED, 0);
        m_remove.SendMessage(BM_SETCHECK, BST_UNCHECKED, 0);
        m_change.SendMessage(BM_SETCHECK, publicOnly ? BST_UNCHECKED : BST_CHECKED, 0);
        if (publicOnly) {
            SetState(State::kProtect);
            m_protect.EnableWindow(true);
            m_remove.EnableWindow(false);
            m_change.EnableWindow(false);
            ::SetFocus(m_edits[kNew].Hwnd());
        } else {
            SetState(State::kChange);
            m_protect.EnableWindow(false);
            m_remove.EnableWindow((Capabilities() & kCapPasswordOnSecurityPage) != 0);
            m_change.EnableWindow(true);
            ::SetFocus(m_edits[(flags & kSecNoPassword) ? kNew : kOld].Hwnd());
        }
    }
    Relabel();
}

void CSecuritySettingsDlg::Relabel()
{
    if (!m_hwnd)
        return;
    CMultilangSupport& language = CMultilangSupport::Instance();
    const std::pair<UINT, UINT> texts[] = {
        {IDC_SEC_GROUP_CHANGE, 90},   {IDC_SEC_RADIO_PROTECT, 87},  {IDC_SEC_RADIO_NONE, 88},
        {IDC_SEC_RADIO_CHANGE, 89},   {IDC_SEC_GROUP_CURRENT, 258}, {IDC_SEC_GROUP_PASSWORD, 89},
        {IDC_SEC_OLD_CAPTION, 55},    {IDC_SEC_NEW_CAPTION, 56},    {IDC_SEC_CONFIRM_CAPTION, 57},
        {IDC_SEC_HINT_CAPTION, 58},   {IDOK, 1},
    };
    for (const auto& [id, text] : texts)
        ::SetWindowTextW(GetDlgItem(id), language.GetString(text).c_str());
    SetStateText(false);
    Invalidate();
}

void CSecuritySettingsDlg::OnApply()
{
    // The message boxes and the progress dialog below run their own message loops, so a second
    // Apply could arrive meanwhile; its scope is not engaged and the call ends here. The
    // destructor wipes the strings and empties the edits on every way out.
    ApplyScope apply(*this);
    if (!apply.Engaged())
        return;
    if (m_protect.SendMessage(BM_GETCHECK, 0, 0) == BST_CHECKED)
        Protect();
    else if (m_remove.SendMessage(BM_GETCHECK, 0, 0) == BST_CHECKED)
        RemoveProtection();
    else if (m_change.SendMessage(BM_GETCHECK, 0, 0) == BST_CHECKED)
        ChangePassword();
}

void CSecuritySettingsDlg::Protect()
{
    uint32_t secureKB = 0;
    if (const UINT refusal = CheckProtect(m_new, m_confirm, secureKB)) {
        ShowRefusal(refusal);
        return;
    }
    if (DevicePresent())
        ChangeAreasKeepingFiles(m_old, m_new, m_hint, secureKB, kProtectMode, kTextProtected);
}

void CSecuritySettingsDlg::RemoveProtection()
{
    // The password is checked before files are touched; a private size of 0 leaves no private area
    // on the device.
    if (DevicePresent() && Adapter()->CheckPassword(m_old.c_str()))
        ChangeAreasKeepingFiles(m_old, m_new, m_hint, 0, 0, kTextUnprotected);
}

void CSecuritySettingsDlg::ChangePassword()
{
    // A fingerprint device may keep no password at all.
    if (m_new.empty() && !(Capabilities() & kCapFingerprint)) {
        ShowRefusal(kTextNeedPassword);
        return;
    }
    // With a fingerprint device both fields may be empty, and then they match here.
    if (m_new != m_confirm) {
        ShowRefusal(kTextMismatch);
        return;
    }
    IUSBAdapter* adapter = Adapter();
    if (!DevicePresent() || !adapter->CheckPassword(m_old.c_str()))
        return;
    // With kCapAsyncLogin the adapter only posts the job and the progress dialog waits for its
    // end. The strings passed as pointers outlive it, because the scope in OnApply closes later.
    const bool changed = ::RunDeviceJob(m_progressDlg, (Capabilities() & kCapAsyncLogin) != 0, kTextChangePassword, [&] {
        return adapter->ChangePassword(m_old.c_str(), m_new.c_str(), m_hint.c_str());
    });
    if (!changed)
        return;
    ShowSuccess(kTextChanged);
    UpdateControls();
}
