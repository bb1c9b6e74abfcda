#include "security/device/CLoginDlg.h"

#include "core/CMultilangSupport.h"
#include "security/device/DeviceJob.h"
#include "security/device/LoginDlgRes.h"
#include "ui/AppUiHost.h"
#include "ui/IoProgressDlg.h"
#include "ui/PlumeSkinManager.h"

#include <vector>

namespace {

constexpr UINT kStringLogin = 6;
constexpr UINT kStringPasswordHint = 248;
constexpr UINT kStringCaption = 249;

struct Placement {
    UINT id;
    int x, y, cx, cy;
};

// Client pixels of the 423 x 187 window; the picture and the separator keep
// their template places.
constexpr Placement kPlacements[] = {
    {IDC_LOGIN_INTRO, 6, 41, 411, 13},          {IDC_LOGIN_PASSWORD, 60, 83, 150, 20},
    {IDC_LOGIN_PASSWORD_CAPTION, 213, 83, 204, 20}, {IDC_LOGIN_OK, 309, 67, 108, 24},
    {IDC_LOGIN_CANCEL, 309, 94, 108, 24},       {IDC_LOGIN_HINT_LINE, 6, 130, 411, 13},
    {IDC_LOGIN_REMINDER, 213, 130, 204, 13},    {IDC_LOGIN_SETTINGS_LINE, 6, 164, 207, 13},
    {IDC_LOGIN_SETTINGS_LINK, 213, 164, 204, 13},
};

constexpr std::pair<UINT, UINT> kLabels[] = {
    {IDC_LOGIN_INTRO, 232},         {IDC_LOGIN_PASSWORD_CAPTION, 234}, {IDC_LOGIN_OK, 240},
    {IDC_LOGIN_CANCEL, 62},         {IDC_LOGIN_HINT_LINE, 236},        {IDC_LOGIN_REMINDER, 237},
    {IDC_LOGIN_SETTINGS_LINE, 238}, {IDC_LOGIN_SETTINGS_LINK, 239},
};

} // namespace

FW_BEGIN_MESSAGE_MAP(CLoginDlg, PlumeDialog)
    FW_COMMAND(IDC_LOGIN_OK, OnLogin)
    FW_COMMAND(IDC_LOGIN_CANCEL, OnCancelButton)
    FW_COMMAND(IDC_LOGIN_REMINDER, OnPasswordReminder)
    FW_COMMAND(IDC_LOGIN_SETTINGS_LINK, OnSecuritySettings)
    FW_COMMAND_CODE(IDC_LOGIN_PASSWORD, EN_CHANGE, OnPasswordChange)
    FW_ON(WM_DESTROY, OnDestroy)
FW_END_MESSAGE_MAP()

CLoginDlg::CLoginDlg(HWND parent) : PlumeDialog(IDD_LOGIN_DLG, parent)
{
    AddDialogStyle(kStyleEraseBackground | kStyleBorder | kStyleRoundedCorners | kStyleCaptionBar |
                   kStyleCloseButton);
    HINSTANCE module = ::GetModuleHandleW(nullptr);
    m_bigIcon = ::LoadIconW(module, MAKEINTRESOURCEW(IDI_LOGIN_ICON));
    m_smallIcon =
        static_cast<HICON>(::LoadImageW(module, MAKEINTRESOURCEW(IDI_LOGIN_ICON), IMAGE_ICON, 16, 16, 0));
    CMultilangSupport::Instance().AddListener(this);
}

CLoginDlg::~CLoginDlg()
{
    CMultilangSupport::Instance().RemoveListener(this);
    if (m_smallIcon)
        ::DestroyIcon(m_smallIcon);
}

bool CLoginDlg::OnInitDialog()
{
    PlumeDialog::OnInitDialog();
    AppUiHost().PushDialog(m_hwnd);
    SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_bigIcon));
    SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_smallIcon));
    SetWindowRect(0, 0, 423, 187, TRUE);
    for (const Placement& p : kPlacements)
        ::MoveWindow(GetDlgItem(p.id), p.x, p.y, p.cx, p.cy, FALSE);
    BindControls();
    SendMessage(DM_SETDEFID, IDC_LOGIN_OK, 0);
    m_hasText = false;
    m_login.EnableWindow(false);
    IUSBAdapter* adapter = m_device.GetAdapter();
    const uint32_t capabilities = adapter ? adapter->GetCapabilities() : 0;
    if (adapter && adapter->GetMaxPasswordLength() > 0)
        ::SendMessageW(m_password, EM_LIMITTEXT, static_cast<WPARAM>(adapter->GetMaxPasswordLength()), 0);
    ::SetFocus(m_password);
    if (!(capabilities & kCapPasswordHint)) {
        m_hintLine.ShowWindow(SW_HIDE);
        m_reminder.ShowWindow(SW_HIDE);
    }
    if (!(capabilities & kCapPasswordOnSecurityPage)) {
        m_settingsLink.ShowWindow(SW_HIDE);
        m_settingsLine.ShowWindow(SW_HIDE);
    }
    Relabel();
    return false;
}

void CLoginDlg::BindControls()
{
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
}

void CLoginDlg::Relabel()
{
    if (!m_hwnd)
        return;
    CMultilangSupport& language = CMultilangSupport::Instance();
    language.SetTargetWindow(m_hwnd);
    for (const auto& [control, text] : kLabels)
        language.SetItemText(control, text);
    SetWindowText(language.GetString(kStringCaption));
}

void CLoginDlg::OnPasswordChange()
{
    const bool hasText = ::GetWindowTextLengthW(m_password) > 0;
    if (hasText == m_hasText)
        return;
    m_hasText = hasText;
    m_login.EnableWindow(hasText);
}

void CLoginDlg::OnLogin()
{
    IUSBAdapter* adapter = m_device.GetAdapter();
    if (!adapter) {
        EndDialog(kCancelled);
        return;
    }
    // The typed text lies only in this buffer, wiped before it is left.
    std::vector<wchar_t> typed(static_cast<size_t>(::GetWindowTextLengthW(m_password)) + 1, L'\0');
    ::GetWindowTextW(m_password, typed.data(), static_cast<int>(typed.size()));
    m_login.EnableWindow(false);
    m_cancel.EnableWindow(false);
    bool loggedIn = false;
    {
        IoProgressDlg progress;
        loggedIn = RunDeviceJob(progress, (adapter->GetCapabilities() & kCapAsyncLogin) != 0, kStringLogin,
                                [&] { return adapter->Login(typed.data()); });
    }
    ::SecureZeroMemory(typed.data(), typed.size() * sizeof(wchar_t));
    m_login.EnableWindow(m_hasText);
    m_cancel.EnableWindow(true);
    if (!adapter->HasDevice()) {
        EndDialog(kCancelled);
        return;
    }
    if (loggedIn) {
        EndDialog(kLoggedIn);
        return;
    }
    m_password.SetWindowText(L"");
    ::SetFocus(m_password);
}

void CLoginDlg::OnPasswordReminder()
{
    m_reminder.ShowWindow(SW_HIDE);
    IUSBAdapter* adapter = m_device.GetAdapter();
    const wchar_t* hint = adapter ? adapter->GetHint() : nullptr;
    m_hintLine.SetWindowText(CMultilangSupport::Instance().GetString(kStringPasswordHint) + (hint ? hint : L""));
}

void CLoginDlg::OnDestroy()
{
    AppUiHost().RemoveDialog(m_hwnd);
    Default();
}
