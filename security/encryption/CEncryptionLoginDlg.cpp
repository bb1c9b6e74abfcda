#include "security/encryption/CEncryptionLoginDlg.h"

#include "core/CMultilangSupport.h"
#include "core/DataEncryptionPassword.h"
#include "core/EnvironmentMap.h"
#include "security/device/LoginDlgRes.h"
#include "ui/AppUiHost.h"
#include "ui/MessageBoxService.h"
#include "ui/PlumeSkinManager.h"

#include <cwchar>

namespace {

constexpr UINT kStringError = 102;
constexpr UINT kStringWrongPassword = 203;
constexpr UINT kStringPasswordHint = 248;
constexpr UINT kStringCaption = 249;
constexpr UINT kPictureError = 331;

struct Placement {
    UINT id;
    int x, y, cx, cy;
};

// Client pixels of the 423 x 187 window.
constexpr Placement kPlacements[] = {
    {IDC_LOGIN_OK, 309, 67, 108, 24},
    {IDC_LOGIN_CANCEL, 309, 94, 108, 24},
    {IDC_LOGIN_PASSWORD, 60, 83, 150, 20},
    {IDC_LOGIN_REMINDER, 213, 130, 204, 13},
    {IDC_LOGIN_SETTINGS_LINK, 213, 164, 204, 13},
    {IDC_LOGIN_INTRO, 6, 41, 411, 13},
    {IDC_LOGIN_HINT_LINE, 6, 130, 411, 13},
    {IDC_LOGIN_SETTINGS_LINE, 6, 164, 207, 13},
    {IDC_LOGIN_PASSWORD_CAPTION, 213, 83, 204, 20},
    {IDC_LOGIN_PICTURE, 23, 76, 32, 32},
};

struct Label {
    UINT id;
    UINT stringId;
};

constexpr Label kLabels[] = {
    {IDC_LOGIN_INTRO, 232},         {IDC_LOGIN_PASSWORD_CAPTION, 234}, {IDC_LOGIN_OK, 240},
    {IDC_LOGIN_CANCEL, 62},         {IDC_LOGIN_HINT_LINE, 236},        {IDC_LOGIN_REMINDER, 237},
    {IDC_LOGIN_SETTINGS_LINE, 238}, {IDC_LOGIN_SETTINGS_LINK, 239},
};

std::wstring Text(UINT stringId)
{
    return CMultilangSupport::Instance().GetString(stringId);
}

} // namespace

FW_BEGIN_MESSAGE_MAP(CEncryptionLoginDlg, PlumeDialog)
    FW_COMMAND(IDC_LOGIN_OK, OnLogin)
    FW_COMMAND(IDC_LOGIN_REMINDER, OnPasswordReminder)
    FW_COMMAND(IDC_LOGIN_CANCEL, OnCancelButton)
    FW_ON(WM_DESTROY, OnDestroy)
FW_END_MESSAGE_MAP()

CEncryptionLoginDlg::CEncryptionLoginDlg(HWND parent, AppConfiguration& settings, EnvironmentMap& environment)
    : PlumeDialog(IDD_LOGIN_DLG, parent), m_passwords(settings), m_environment(environment)
{
    AddDialogStyle(kStyleEraseBackground | kStyleBorder | kStyleRoundedCorners | kStyleCaptionBar |
                   kStyleCloseButton);
    HINSTANCE module = ::GetModuleHandleW(nullptr);
    m_bigIcon = ::LoadIconW(module, MAKEINTRESOURCEW(IDI_LOGIN_ICON));
    m_smallIcon =
        static_cast<HICON>(::LoadImageW(module, MAKEINTRESOURCEW(IDI_LOGIN_ICON), IMAGE_ICON, 16, 16, 0));
    CMultilangSupport::Instance().AddListener(this);
}

CEncryptionLoginDlg::~CEncryptionLoginDlg()
{
    CMultilangSupport::Instance().RemoveListener(this);
    if (m_smallIcon)
        ::DestroyIcon(m_smallIcon);
}

bool CEncryptionLoginDlg::OnInitDialog()
{
    PlumeDialog::OnInitDialog();
    AppUiHost().PushDialog(m_hwnd);
    SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_bigIcon));
    SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_smallIcon));
    SetWindowRect(0, 0, 423, 187, TRUE);
    PlaceControls();
    BindControls();
    SendMessage(DM_SETDEFID, IDC_LOGIN_OK, 0);
    ::SetFocus(m_password);
    ShortenWindow();
    Relabel();
    return false;
}

void CEncryptionLoginDlg::PlaceControls()
{
    for (const Placement& p : kPlacements)
        ::MoveWindow(GetDlgItem(p.id), p.x, p.y, p.cx, p.cy, FALSE);
}

void CEncryptionLoginDlg::BindControls()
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

// Keeps below the hint line the margin that was below the settings line,
// which goes away with the settings link and the separator.
void CEncryptionLoginDlg::ShortenWindow()
{
    RECT window{}, hint{}, settings{};
    ::GetWindowRect(m_hwnd, &window);
    ::GetWindowRect(m_hintLine, &hint);
    ::GetWindowRect(m_settingsLine, &settings);
    const int height = hint.bottom + window.bottom - settings.bottom - window.top;
    SetWindowPos(nullptr, 0, 0, window.right - window.left, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    ::ShowWindow(GetDlgItem(IDC_LOGIN_SEPARATOR), SW_HIDE);
    m_settingsLine.ShowWindow(SW_HIDE);
    m_settingsLink.ShowWindow(SW_HIDE);
}

void CEncryptionLoginDlg::Relabel()
{
    if (!m_hwnd)
        return;
    CMultilangSupport& language = CMultilangSupport::Instance();
    language.SetTargetWindow(m_hwnd);
    for (const Label& label : kLabels)
        language.SetItemText(label.id, label.stringId);
    SetWindowText(Text(kStringCaption));
}

void CEncryptionLoginDlg::OnLogin()
{
    // The typed text only ever lies in this buffer, wiped before it is left.
    wchar_t typed[kDataEncryptionPasswordChars] = {};
    bool accepted = false;
    if (::GetWindowTextLengthW(m_password) < static_cast<int>(kDataEncryptionPasswordChars)) {
        ::GetWindowTextW(m_password, typed, static_cast<int>(kDataEncryptionPasswordChars));
        accepted = m_passwords.CheckPassword(typed) && SetDataEncryptionPassword(typed);
    }
    ::SecureZeroMemory(typed, sizeof(typed));
    m_password.SetWindowText(L"");
    if (accepted) {
        EndDialog(kAccepted);
        return;
    }
    const bool deviceGone = !IsDeviceAvailable();
    ShowAppMessageBox(Text(kStringError).c_str(), Text(kStringWrongPassword).c_str(), MB_BTN_OK, kPictureError, 0,
                      nullptr, 0);
    if (deviceGone)
        EndDialog(kEnded);
    else
        ::SetFocus(m_password);
}

void CEncryptionLoginDlg::OnPasswordReminder()
{
    m_reminder.ShowWindow(SW_HIDE);
    m_hintLine.SetWindowText(Text(kStringPasswordHint) + m_passwords.ReadHint());
}

void CEncryptionLoginDlg::OnDestroy()
{
    AppUiHost().RemoveDialog(m_hwnd);
    Default();
}

bool CEncryptionLoginDlg::IsDeviceAvailable()
{
    std::wstring available;
    m_environment.Get(available, L"QVX_IS_DEVICE_AVAILABLE");
    return _wcsicmp(available.c_str(), L"true") == 0;
}

LRESULT CEncryptionLoginDlg::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == AppUiHost().GetAppRegisteredMessage() && wParam == 1) {
        EndDialog(kQuit);
        return 1;
    }
    return PlumeDialog::WindowProc(msg, wParam, lParam);
}
