/*
 * Offers the launcher's options in a modal dialog and stores each change at the click, so OK has
 * nothing left to save. ShowIfWanted opens it while the stored VerboseStart flag is on.
 * OnInitDialog attaches the controls and lays them out in two passes, and Refresh later loads the
 * option states whenever the dialog is shown or activated. The check box and its label are two
 * ways to change one choice, kept in step through m_dontShow.
 */
#include "app/CLaunchSettingsDlg.h"

#include "app/DialogHelpers.h"
#include "core/language/CMultilangSupport.h"
#include "resources/app/AppRes.h"
#include "resources/skin/SkinIds.h"
#include "ui/host/AppUiHost.h"
#include "ui/skin/PlumeSkinManager.h"

namespace {

// The whole dialog (512 x 418), before the One Touch Sync group is taken out.
constexpr ControlPlacement kPlacements[] = {
    {IDC_LAUNCH_INTRO, 24, 40, 464, 30},
    {IDC_LAUNCH_AUTORUN_GROUP, 24, 78, 464, 100},
    {IDC_LAUNCH_AUTORUN_LABEL, 38, 100, 310, 64},
    {IDC_LAUNCH_AUTORUN, 362, 112, 108, 24},
    {IDC_LAUNCH_ONE_TOUCH_GROUP, 24, 190, 464, 116},
    {IDC_LAUNCH_ONE_TOUCH_LABEL, 38, 212, 310, 86},
    {IDC_LAUNCH_ONE_TOUCH, 362, 236, 108, 24},
    {IDC_LAUNCH_DONT_SHOW, 38, 336, 24, 20},
    {IDC_LAUNCH_DONT_SHOW_LABEL, 58, 338, 405, 26},
    {IDOK, 201, 374, 108, 24},
};

// Without the One Touch Sync group (512 x 303).
constexpr ControlPlacement kShortPlacements[] = {
    {IDOK, 201, 259, 108, 24},
    {IDC_LAUNCH_DONT_SHOW, 38, 221, 24, 20},
    {IDC_LAUNCH_DONT_SHOW_LABEL, 58, 223, 405, 26},
};

} // namespace

// The label has its own click entry so that clicking the words works like clicking the box. A
// standard static control sends STN_CLICKED only when it has the SS_NOTIFY style.
FW_BEGIN_MESSAGE_MAP(CLaunchSettingsDlg, PlumeDialog)
    FW_ON(WM_SHOWWINDOW, OnShowWindow)
    FW_ON(WM_ACTIVATE, OnActivate)
    FW_ON(WM_DESTROY, OnDestroy)
    FW_COMMAND(IDC_LAUNCH_AUTORUN, OnAutoRun)
    FW_COMMAND(IDC_LAUNCH_ONE_TOUCH, OnOneTouchSync)
    FW_COMMAND(IDC_LAUNCH_DONT_SHOW, OnDontShow)
    FW_COMMAND_CODE(IDC_LAUNCH_DONT_SHOW_LABEL, STN_CLICKED, OnDontShowLabel)
FW_END_MESSAGE_MAP()

CLaunchSettingsDlg::CLaunchSettingsDlg(HWND parent) : PlumeDialog(IDD_LAUNCH_SETTINGS, parent)
{
    AddDialogStyle(kStyleEraseBackground | kStyleBorder | kStyleRoundedCorners | kStyleCaptionBar |
                   kStyleCloseButton);
    HINSTANCE module = ::GetModuleHandleW(nullptr);
    // LoadIconW returns a shared icon that must not be destroyed. The small one is loaded without
    // LR_SHARED, so this object owns it and the destructor frees it.
    m_bigIcon = ::LoadIconW(module, MAKEINTRESOURCEW(IDI_APP));
    m_smallIcon = static_cast<HICON>(::LoadImageW(module, MAKEINTRESOURCEW(IDI_APP), IMAGE_ICON, 16, 16, LR_VGACOLOR));
    CMultilangSupport::Instance().AddListener(this);
}

CLaunchSettingsDlg::~CLaunchSettingsDlg()
{
    CMultilangSupport::Instance().RemoveListener(this);
    if (m_smallIcon)
        ::DestroyIcon(m_smallIcon);
}

int CLaunchSettingsDlg::ShowIfWanted()
{
    // With the flag off no window is created and the caller gets 0 without waiting.
    if (!m_settings.IsVerboseStart())
        return 0;
    return static_cast<int>(DoModal());
}

bool CLaunchSettingsDlg::OnInitDialog()
{
    PlumeDialog::OnInitDialog();
    // Pairs with OnTrackedDialogDestroy in OnDestroy; keep the two together.
    AppUiHost().PushDialog(m_hwnd);
    SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_bigIcon));
    SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_smallIcon));
    SetWindowText(L"Zentavo");
    m_autoRun.SetToggle(TRUE);
    m_oneTouch.SetToggle(TRUE);
    for (PlumeLabel* label : {&m_intro, &m_autoRunLabel, &m_oneTouchLabel, &m_dontShowLabel})
        label->SetBackColor(m_background);
    m_intro.SubclassDlgItem(IDC_LAUNCH_INTRO, m_hwnd);
    m_autoRunLabel.SubclassDlgItem(IDC_LAUNCH_AUTORUN_LABEL, m_hwnd);
    m_oneTouchLabel.SubclassDlgItem(IDC_LAUNCH_ONE_TOUCH_LABEL, m_hwnd);
    m_dontShowLabel.SubclassDlgItem(IDC_LAUNCH_DONT_SHOW_LABEL, m_hwnd);
    m_autoRunGroup.SubclassDlgItem(IDC_LAUNCH_AUTORUN_GROUP, m_hwnd);
    m_oneTouchGroup.SubclassDlgItem(IDC_LAUNCH_ONE_TOUCH_GROUP, m_hwnd);
    m_ok.SubclassDlgItem(IDOK, m_hwnd);
    m_autoRun.SubclassDlgItem(IDC_LAUNCH_AUTORUN, m_hwnd);
    m_oneTouch.SubclassDlgItem(IDC_LAUNCH_ONE_TOUCH, m_hwnd);
    m_dontShowBox.SubclassDlgItem(IDC_LAUNCH_DONT_SHOW, m_hwnd);
    GetPlumeSkinManager()->ApplySkin(&m_ok, 0);
    GetPlumeSkinManager()->ApplySkin(&m_autoRun, 5);
    GetPlumeSkinManager()->ApplySkin(&m_oneTouch, 5);
    GetPlumeSkinManager()->ApplySkin(&m_dontShowBox, 4);
    for (PlumeButton* button : {&m_ok, &m_autoRun, &m_oneTouch, &m_dontShowBox})
        button->SetBackColor(m_background);

    // The first pass places every control at the full height. The second pass moves only three of
    // them, so the others depend on this one for their positions.
    SetWindowRect(0, 0, 512, 418, TRUE);
    PlaceControls(m_hwnd, kPlacements);
    // One Touch Sync is switched from the device's button, not offered here.
    for (UINT id : {IDC_LAUNCH_ONE_TOUCH_GROUP, IDC_LAUNCH_ONE_TOUCH_LABEL, IDC_LAUNCH_ONE_TOUCH})
        ::ShowWindow(GetDlgItem(id), SW_HIDE);
    // The window loses 115 pixels of height (418 - 303), and the controls under the hidden group
    // move up by the same amount: OK from 374 to 259, the check box from 336 to 221 and its label
    // from 338 to 223. A change to one height must be carried through all of these.
    SetWindowRect(0, 0, 512, 303, TRUE);
    PlaceControls(m_hwnd, kShortPlacements);
    Relabel();
    return true;
}

void CLaunchSettingsDlg::Relabel()
{
    // The constructor adds this object as a listener before there is a window to label.
    if (!m_hwnd)
        return;
    CMultilangSupport& language = CMultilangSupport::Instance();
    language.SetTargetWindow(m_hwnd);
    language.SetItemText(IDC_LAUNCH_INTRO, 604)
        .SetItemText(IDC_LAUNCH_DONT_SHOW_LABEL, 605)
        .SetItemText(IDC_LAUNCH_AUTORUN_GROUP, 504)
        .SetItemText(IDC_LAUNCH_AUTORUN_LABEL, 505)
        .SetItemText(IDC_LAUNCH_ONE_TOUCH_GROUP, 508)
        .SetItemText(IDC_LAUNCH_ONE_TOUCH_LABEL, 509);
    // The option buttons get their texts from a helper instead of a fixed id, and Refresh calls it
    // again after changing their check marks.
    SetOptionButtonText(m_autoRun);
    SetOptionButtonText(m_oneTouch);
}

void CLaunchSettingsDlg::Refresh()
{
    // Check marks are set before the texts, which are rewritten for the new state. The "do not
    // show" box is not touched here, so a tick made in this dialog survives a change of
    // activation.
    m_oneTouch.SendMessage(BM_SETCHECK, m_settings.IsOneTouchSync() ? BST_CHECKED : BST_UNCHECKED);
    m_autoRun.SendMessage(BM_SETCHECK, m_settings.IsAutoRun() ? BST_CHECKED : BST_UNCHECKED);
    SetOptionButtonText(m_autoRun);
    SetOptionButtonText(m_oneTouch);
}

void CLaunchSettingsDlg::OnShowWindow(bool show, UINT)
{
    Default();
    if (show)
        Refresh();
}

void CLaunchSettingsDlg::OnActivate(UINT state, HWND, bool)
{
    Default();
    // Regaining activation reads the settings again, which picks up a change made elsewhere while
    // another window was in front.
    if (state != WA_INACTIVE)
        Refresh();
}

void CLaunchSettingsDlg::OnAutoRun()
{
    // The helper works out the wanted state and receives the setter's result through the lambda.
    SwitchOptionButton(m_autoRun, [this](bool on) { return m_settings.SetAutoRun(on); });
}

void CLaunchSettingsDlg::OnOneTouchSync()
{
    SwitchOptionButton(m_oneTouch, [this](bool on) { return m_settings.SetOneTouchSync(on); });
}

void CLaunchSettingsDlg::OnDontShow()
{
    // The box is read after its click. The stored flag has the opposite sense: a ticked box gives
    // m_dontShow true and VerboseStart false, so ShowIfWanted returns 0 next time.
    m_dontShow = m_dontShowBox.IsChecked();
    m_settings.SetVerboseStart(!m_dontShow);
}

void CLaunchSettingsDlg::OnDontShowLabel()
{
    // A click on the label does not change the box, so the flag is flipped here and sent to it.
    // BM_SETCHECK raises no click notification, so OnDontShow does not run and the setting has to
    // be stored here too. From false, one click gives true, a ticked box and VerboseStart false.
    m_dontShow = !m_dontShow;
    m_dontShowBox.SendMessage(BM_SETCHECK, m_dontShow ? BST_CHECKED : BST_UNCHECKED);
    m_settings.SetVerboseStart(!m_dontShow);
}

void CLaunchSettingsDlg::OnDestroy()
{
    OnTrackedDialogDestroy(m_hwnd);
    Default();
}
