/*
 * Builds the common part of the password dialogs: it sizes the window, places and binds the
 * controls, skins the buttons and fills in the translated texts. A derived dialog calls this
 * OnInitDialog first, then adjusts the bound controls and calls RelabelControls itself. The window
 * joins the open-dialog stack at creation and leaves it on WM_DESTROY, so derived classes can
 * simply call EndDialog.
 */
#include "security/device/CLoginTemplateDlg.h"

#include "core/language/CMultilangSupport.h"
#include "security/device/LoginDlgRes.h"
#include "ui/host/AppUiHost.h"
#include "ui/skin/PlumeSkinManager.h"

namespace {

constexpr UINT kStringCaption = 249;

// One control's place; the table leaves out controls that stay where the template puts them.
struct Placement {
    UINT id;
    int x, y, cx, cy;
};

// Client pixels of the 423 x 187 window; the picture and the separator keep
// their template places.
constexpr Placement kPlacements[] = {
    {IDC_LOGIN_INTRO, 6, 41, 411, 13},              {IDC_LOGIN_PASSWORD, 60, 83, 150, 20},
    {IDC_LOGIN_PASSWORD_CAPTION, 213, 83, 204, 20}, {IDC_LOGIN_OK, 309, 67, 108, 24},
    {IDC_LOGIN_CANCEL, 309, 94, 108, 24},           {IDC_LOGIN_HINT_LINE, 6, 130, 411, 13},
    {IDC_LOGIN_REMINDER, 213, 130, 204, 13},        {IDC_LOGIN_SETTINGS_LINE, 6, 164, 207, 13},
    {IDC_LOGIN_SETTINGS_LINK, 213, 164, 204, 13},
};

// Control and string number pairs for RelabelControls; the window caption is set separately.
constexpr std::pair<UINT, UINT> kLabels[] = {
    {IDC_LOGIN_INTRO, 232},         {IDC_LOGIN_PASSWORD_CAPTION, 234}, {IDC_LOGIN_OK, 240},
    {IDC_LOGIN_CANCEL, 62},         {IDC_LOGIN_HINT_LINE, 236},        {IDC_LOGIN_REMINDER, 237},
    {IDC_LOGIN_SETTINGS_LINE, 238}, {IDC_LOGIN_SETTINGS_LINK, 239},
};

} // namespace

FW_BEGIN_MESSAGE_MAP(CLoginTemplateDlg, PlumeDialog)
    FW_ON(WM_DESTROY, OnDestroy)
FW_END_MESSAGE_MAP()

CLoginTemplateDlg::CLoginTemplateDlg(HWND parent) : PlumeDialog(IDD_LOGIN_DLG, parent)
{
    AddDialogStyle(kStyleEraseBackground | kStyleBorder | kStyleRoundedCorners | kStyleCaptionBar |
                   kStyleCloseButton);
    HINSTANCE module = ::GetModuleHandleW(nullptr);
    // LoadIconW returns a shared icon that must not be destroyed, while LoadImageW without
    // LR_SHARED returns one this object owns. That is why the destructor frees only the small
    // icon.
    m_bigIcon = ::LoadIconW(module, MAKEINTRESOURCEW(IDI_LOGIN_ICON));
    m_smallIcon =
        static_cast<HICON>(::LoadImageW(module, MAKEINTRESOURCEW(IDI_LOGIN_ICON), IMAGE_ICON, 16, 16, 0));
}

CLoginTemplateDlg::~CLoginTemplateDlg()
{
    if (m_smallIcon)
        ::DestroyIcon(m_smallIcon);
}

bool CLoginTemplateDlg::OnInitDialog()
{
    PlumeDialog::OnInitDialog();
    AppUiHost().PushDialog(m_hwnd);
    SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_bigIcon));
    SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_smallIcon));
    SetWindowRect(0, 0, 423, 187, TRUE);
    for (const Placement& p : kPlacements)
        ::MoveWindow(GetDlgItem(p.id), p.x, p.y, p.cx, p.cy, FALSE);
    // The transparent style is set before the labels are bound to their windows, so it already
    // holds when they attach.
    for (PlumeLabel* label : {&m_intro, &m_editCaption, &m_hintLine, &m_settingsLine})
        label->AddLabelStyle(PlumeLabel::kTransparent);
    m_intro.SubclassDlgItem(IDC_LOGIN_INTRO, m_hwnd);
    m_editCaption.SubclassDlgItem(IDC_LOGIN_PASSWORD_CAPTION, m_hwnd);
    m_hintLine.SubclassDlgItem(IDC_LOGIN_HINT_LINE, m_hwnd);
    m_settingsLine.SubclassDlgItem(IDC_LOGIN_SETTINGS_LINE, m_hwnd);
    m_reminder.SubclassDlgItem(IDC_LOGIN_REMINDER, m_hwnd);
    m_settingsLink.SubclassDlgItem(IDC_LOGIN_SETTINGS_LINK, m_hwnd);
    m_password.SubclassDlgItem(IDC_LOGIN_PASSWORD, m_hwnd);
    m_password.SetBackColor(m_background);
    m_login.SubclassDlgItem(IDC_LOGIN_OK, m_hwnd);
    m_cancel.SubclassDlgItem(IDC_LOGIN_CANCEL, m_hwnd);
    GetPlumeSkinManager()->ApplySkin(&m_login, 0);
    GetPlumeSkinManager()->ApplySkin(&m_cancel, 0);
    // Makes Enter send IDC_LOGIN_OK instead of the usual IDOK.
    SendMessage(DM_SETDEFID, IDC_LOGIN_OK, 0);
    ::SetFocus(m_password);
    return false;
}

void CLoginTemplateDlg::RelabelControls()
{
    // A derived class may register for language changes in its constructor, as CLoginDlg does, so
    // a call can come before there is a window.
    if (!m_hwnd)
        return;
    CMultilangSupport& language = CMultilangSupport::Instance();
    // SetItemText takes no window, so the target has to be set before the loop.
    language.SetTargetWindow(m_hwnd);
    for (const auto& [control, text] : kLabels)
        language.SetItemText(control, text);
    SetWindowText(language.GetString(kStringCaption));
}

void CLoginTemplateDlg::OnDestroy()
{
    AppUiHost().RemoveDialog(m_hwnd);
    Default();
}
