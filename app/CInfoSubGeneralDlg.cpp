/*
 * Keeps a settings page in step with the launcher's stored options rather than holding option
 * values of its own. Showing or activating the page leads to RefreshLauncherOptions, which reads
 * the settings, sets both check marks, takes or gives up the hot key and rewrites the button
 * texts. A click travels the other way, through SwitchOptionButton into LauncherSettings, while
 * the hot key message goes to the owner given by SetOwner. m_hotKeyRegistered is shared by refresh
 * and destruction.
 */
#include "app/CInfoSubGeneralDlg.h"

#include "app/DialogHelpers.h"
#include "core/language/CMultilangSupport.h"
#include "resources/app/AppRes.h"
#include "sync/syncall/CInfoSubSyncallDlg.h"
#include "ui/skin/PlumeColorTable.h"
#include "ui/skin/PlumeSkinManager.h"

namespace {

// The two groups overlap here: the Autorun group runs from y 73 to 195 (73 + 122), while the One
// Touch group starts at 158. This works because OnInitDialog hides the One Touch controls; showing
// them again needs new positions.
constexpr ControlPlacement kPlacements[] = {
    {IDC_LAUNCH_ONE_TOUCH_GROUP, 24, 158, 464, 122}, {IDC_LAUNCH_ONE_TOUCH_LABEL, 39, 176, 434, 57},
    {IDC_LAUNCH_ONE_TOUCH, 39, 244, 146, 24},         {IDC_LAUNCH_AUTORUN_GROUP, 24, 73, 464, 122},
    {IDC_LAUNCH_AUTORUN_LABEL, 39, 93, 434, 57},      {IDC_LAUNCH_AUTORUN, 39, 154, 146, 24},
};

constexpr int kOptionButtonSkin = 5;
constexpr int kGroupTextColor = 26;

} // namespace

FW_BEGIN_MESSAGE_MAP(CInfoSubGeneralDlg, PlumeDialogTab)
    FW_COMMAND(IDC_LAUNCH_AUTORUN, OnAutoRun)
    FW_ON(WM_SHOWWINDOW, OnShowWindow)
    FW_ON(WM_ACTIVATE, OnActivate)
    FW_MESSAGE(WM_HOTKEY, OnHotKey)
    FW_ON(WM_ERASEBKGND, OnEraseBkgnd)
    FW_ON(WM_DESTROY, OnDestroy)
FW_END_MESSAGE_MAP()

CInfoSubGeneralDlg::CInfoSubGeneralDlg(HWND parent) : PlumeDialogTab(IDD_GENERAL_SETTINGS_PAGE, parent)
{
    CMultilangSupport::Instance().AddListener(this);
}

CInfoSubGeneralDlg::~CInfoSubGeneralDlg()
{
    CMultilangSupport::Instance().RemoveListener(this);
}

bool CInfoSubGeneralDlg::OnInitDialog()
{
    PlumeDialogTab::OnInitDialog();
    SetWindowRect(0, 0, 513, 670, FALSE);
    PlaceControls(m_hwnd, kPlacements);
    // One Touch Sync is switched from the device's button; the hot key still
    // follows the option.
    for (UINT id : {IDC_LAUNCH_ONE_TOUCH_GROUP, IDC_LAUNCH_ONE_TOUCH_LABEL, IDC_LAUNCH_ONE_TOUCH})
        ::ShowWindow(GetDlgItem(id), SW_HIDE);

    m_autoRun.SetToggle(TRUE);
    m_oneTouch.SetToggle(TRUE);
    for (PlumeLabel* label : {&m_autoRunLabel, &m_oneTouchLabel})
        label->SetBackColor(m_background);
    m_autoRunLabel.SubclassDlgItem(IDC_LAUNCH_AUTORUN_LABEL, m_hwnd);
    m_oneTouchLabel.SubclassDlgItem(IDC_LAUNCH_ONE_TOUCH_LABEL, m_hwnd);
    for (auto [group, id] : {std::pair{&m_autoRunGroup, IDC_LAUNCH_AUTORUN_GROUP},
                             std::pair{&m_oneTouchGroup, IDC_LAUNCH_ONE_TOUCH_GROUP}}) {
        group->SubclassDlgItem(id, m_hwnd);
        group->SetNormalFont();
        group->SetTextColor(GetPlumeColorTable().GetColor(kGroupTextColor));
    }
    m_autoRun.SubclassDlgItem(IDC_LAUNCH_AUTORUN, m_hwnd);
    m_oneTouch.SubclassDlgItem(IDC_LAUNCH_ONE_TOUCH, m_hwnd);
    for (PlumeButton* button : {&m_autoRun, &m_oneTouch}) {
        SetButtonSkin(button, kOptionButtonSkin);
        button->SetBackColor(m_background);
    }
    // The check marks are not set here. They are read from the settings when the page is shown.
    Relabel();
    return true;
}

void CInfoSubGeneralDlg::Relabel()
{
    // The object is a listener from its constructor on, so a call can come before the window is
    // created.
    if (!m_hwnd)
        return;
    CMultilangSupport& language = CMultilangSupport::Instance();
    language.SetTargetWindow(m_hwnd);
    language.SetItemText(IDC_LAUNCH_AUTORUN_GROUP, 504)
        .SetItemText(IDC_LAUNCH_AUTORUN_LABEL, 505)
        .SetItemText(IDC_LAUNCH_ONE_TOUCH_GROUP, 508)
        .SetItemText(IDC_LAUNCH_ONE_TOUCH_LABEL, 509);
    // The language object is shared by the whole program, so the target is cleared to keep later
    // texts from going to this page.
    language.SetTargetWindow(nullptr);
    SetOptionButtonText(m_autoRun);
    SetOptionButtonText(m_oneTouch);
}

void CInfoSubGeneralDlg::RefreshLauncherOptions()
{
    const bool oneTouch = m_settings.IsOneTouchSync();
    m_oneTouch.SendMessage(BM_SETCHECK, oneTouch ? BST_CHECKED : BST_UNCHECKED);
    // Acts only when the option and the flag differ, so repeated refreshes with an unchanged
    // option neither register the key twice nor release it twice.
    if (oneTouch && !m_hotKeyRegistered) {
        // A key another program holds is not reported: Ctrl+F11 then does nothing.
        ::RegisterHotKey(m_hwnd, kHotKeyId, MOD_CONTROL, VK_F11);
        m_hotKeyRegistered = true;
    } else if (!oneTouch && m_hotKeyRegistered) {
        ::UnregisterHotKey(m_hwnd, kHotKeyId);
        m_hotKeyRegistered = false;
    }
    m_autoRun.SendMessage(BM_SETCHECK, m_settings.IsAutoRun() ? BST_CHECKED : BST_UNCHECKED);
    // The texts come after both BM_SETCHECK messages because they are rewritten for the state just
    // set.
    SetOptionButtonText(m_oneTouch);
    SetOptionButtonText(m_autoRun);
}

void CInfoSubGeneralDlg::OnAutoRun()
{
    SwitchOptionButton(m_autoRun, [this](bool on) { return m_settings.SetAutoRun(on); });
}

void CInfoSubGeneralDlg::OnShowWindow(bool show, UINT)
{
    Default();
    if (show)
        RefreshLauncherOptions();
}

void CInfoSubGeneralDlg::OnActivate(UINT state, HWND, bool)
{
    Default();
    if (state != WA_INACTIVE)
        RefreshLauncherOptions();
}

LRESULT CInfoSubGeneralDlg::OnHotKey(WPARAM id, LPARAM)
{
    // Without an owner the key press is swallowed. The true argument asks for a report of the run.
    if (static_cast<int>(id) == kHotKeyId && m_owner)
        m_owner->RunSyncAll(true);
    return 0;
}

void CInfoSubGeneralDlg::OnDestroy()
{
    // The registration belongs to this window, so it is given up while m_hwnd is still valid.
    // Clearing the flag lets a window created later register again.
    if (m_hotKeyRegistered) {
        ::UnregisterHotKey(m_hwnd, kHotKeyId);
        m_hotKeyRegistered = false;
    }
    Default();
}
