/*
 * Turns a typed password into the data-encryption password in use, or ends the prompt without one.
 * OnLogin copies the edit text into a local buffer, has m_passwords check it and passes it on
 * through SetDataEncryptionPassword, and each way out ends the dialog with one of the Result
 * codes. The dialog is registered with the language singleton from constructor to destructor, and
 * both a language change and OnInitDialog put the texts in place through Relabel.
 */
#include "security/encryption/CEncryptionLoginDlg.h"

#include "core/language/CMultilangSupport.h"
#include "core/security/DataEncryptionPassword.h"
#include "core/environment/EnvironmentMap.h"
#include "security/device/LoginDlgRes.h"
#include "ui/host/AppUiHost.h"
#include "ui/messagebox/MessageBoxService.h"

#include <cwchar>

namespace {

constexpr UINT kStringError = 102;
constexpr UINT kStringWrongPassword = 203;
constexpr UINT kStringPasswordHint = 248;
constexpr UINT kPictureError = 331;

std::wstring Text(UINT stringId)
{
    return CMultilangSupport::Instance().GetString(stringId);
}

} // namespace

FW_BEGIN_MESSAGE_MAP(CEncryptionLoginDlg, CLoginTemplateDlg)
    FW_COMMAND(IDC_LOGIN_OK, OnLogin)
    FW_COMMAND(IDC_LOGIN_REMINDER, OnPasswordReminder)
    FW_COMMAND(IDC_LOGIN_CANCEL, OnCancelButton)
FW_END_MESSAGE_MAP()

CEncryptionLoginDlg::CEncryptionLoginDlg(HWND parent, AppConfiguration& settings, EnvironmentMap& environment)
    : CLoginTemplateDlg(parent), m_passwords(settings), m_environment(environment)
{
    CMultilangSupport::Instance().AddListener(this);
}

CEncryptionLoginDlg::~CEncryptionLoginDlg()
{
    CMultilangSupport::Instance().RemoveListener(this);
}

bool CEncryptionLoginDlg::OnInitDialog()
{
    CLoginTemplateDlg::OnInitDialog();
    ::MoveWindow(GetDlgItem(IDC_LOGIN_PICTURE), 23, 76, 32, 32, FALSE);
    ShortenWindow();
    Relabel();
    return false;
}

// Keeps below the hint line the margin that was below the settings line,
// which goes away with the settings link and the separator.
void CEncryptionLoginDlg::ShortenWindow()
{
    RECT window{}, hint{}, settings{};
    ::GetWindowRect(m_hwnd, &window);
    ::GetWindowRect(m_hintLine, &hint);
    ::GetWindowRect(m_settingsLine, &settings);
    // The result is the old height less the distance from the hint line's bottom to the settings
    // line's bottom. With the window from 100 to 400, the hint ending at 300 and the settings at
    // 360, it gives 300 + 400 - 360 - 100 = 240. The window then ends at 340, still 40 below its
    // last line.
    const int height = hint.bottom + window.bottom - settings.bottom - window.top;
    SetWindowPos(nullptr, 0, 0, window.right - window.left, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    ::ShowWindow(GetDlgItem(IDC_LOGIN_SEPARATOR), SW_HIDE);
    m_settingsLine.ShowWindow(SW_HIDE);
    m_settingsLink.ShowWindow(SW_HIDE);
}

void CEncryptionLoginDlg::Relabel()
{
    RelabelControls();
}

void CEncryptionLoginDlg::OnLogin()
{
    // The typed text only ever lies in this buffer, wiped before it is left.
    wchar_t typed[kDataEncryptionPasswordChars] = {};
    bool accepted = false;
    // The length must stay below the buffer size to leave room for the terminator. GetWindowTextW
    // would cut a longer text silently, and the check would then run on something the user did not
    // type.
    if (::GetWindowTextLengthW(m_password) < static_cast<int>(kDataEncryptionPasswordChars)) {
        ::GetWindowTextW(m_password, typed, static_cast<int>(kDataEncryptionPasswordChars));
        // The order matters: the password is only set once the check has accepted it, and a
        // failure of either call counts as a refusal.
        accepted = m_passwords.CheckPassword(typed) && SetDataEncryptionPassword(typed);
    }
    ::SecureZeroMemory(typed, sizeof(typed));
    m_password.SetWindowText(L"");
    if (accepted) {
        EndDialog(kAccepted);
        return;
    }
    // Read before the message box opens, so the choice below follows the device's state at the
    // failed attempt and not at the moment the box is closed.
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

bool CEncryptionLoginDlg::IsDeviceAvailable()
{
    std::wstring available;
    m_environment.Get(available, L"QVX_IS_DEVICE_AVAILABLE");
    // Case is ignored, and whatever is not "true", an empty text included, counts as the device
    // being gone.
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
