/*
 * Asks for the device password and logs the device in with it. Login is enabled only while the
 * edit holds text, which OnPasswordChange tracks in m_hasText. OnLogin copies the text into a
 * buffer, runs the adapter's login as a device job and wipes the buffer before it acts on the
 * result. A wrong password keeps the dialog open with an empty edit.
 */
#include "security/device/CLoginDlg.h"

#include "core/language/CMultilangSupport.h"
#include "security/device/DeviceJob.h"
#include "security/device/LoginDlgRes.h"
#include "ui/progress/IoProgressDlg.h"

#include <vector>

namespace {

constexpr UINT kStringLogin = 6;
constexpr UINT kStringPasswordHint = 248;

} // namespace

FW_BEGIN_MESSAGE_MAP(CLoginDlg, CLoginTemplateDlg)
    FW_COMMAND(IDC_LOGIN_OK, OnLogin)
    FW_COMMAND(IDC_LOGIN_CANCEL, OnCancelButton)
    FW_COMMAND(IDC_LOGIN_REMINDER, OnPasswordReminder)
    FW_COMMAND(IDC_LOGIN_SETTINGS_LINK, OnSecuritySettings)
    FW_COMMAND_CODE(IDC_LOGIN_PASSWORD, EN_CHANGE, OnPasswordChange)
FW_END_MESSAGE_MAP()

CLoginDlg::CLoginDlg(HWND parent) : CLoginTemplateDlg(parent)
{
    CMultilangSupport::Instance().AddListener(this);
}

CLoginDlg::~CLoginDlg()
{
    CMultilangSupport::Instance().RemoveListener(this);
}

bool CLoginDlg::OnInitDialog()
{
    CLoginTemplateDlg::OnInitDialog();
    // The flag and the button must start out in agreement, because OnPasswordChange touches the
    // button only when the flag flips.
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

void CLoginDlg::OnPasswordChange()
{
    const bool hasText = ::GetWindowTextLengthW(m_password) > 0;
    // Typing "abc" enables the button at "a"; the next two changes return here.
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
    // Keeps a second login or a cancel from being clicked while the job runs.
    m_login.EnableWindow(false);
    m_cancel.EnableWindow(false);
    bool loggedIn = false;
    {
        // The inner block destroys the progress dialog before the buttons come back and this
        // dialog can end.
        IoProgressDlg progress;
        loggedIn = RunDeviceJob(progress, (adapter->GetCapabilities() & kCapAsyncLogin) != 0, kStringLogin,
                                [&] { return adapter->Login(typed.data()); });
    }
    ::SecureZeroMemory(typed.data(), typed.size() * sizeof(wchar_t));
    m_login.EnableWindow(m_hasText);
    m_cancel.EnableWindow(true);
    // Tested before the result, so a device that has gone counts as cancelled even if the login
    // reported success.
    if (!adapter->HasDevice()) {
        EndDialog(kCancelled);
        return;
    }
    if (loggedIn) {
        EndDialog(kLoggedIn);
        return;
    }
    // Emptying the edit raises EN_CHANGE, through which OnPasswordChange disables Login again.
    m_password.SetWindowText(L"");
    ::SetFocus(m_password);
}

void CLoginDlg::OnPasswordReminder()
{
    // The hint line spans x 6 to 417 and the link starts at 213 in the same row, so the link has
    // to make way for the hint.
    m_reminder.ShowWindow(SW_HIDE);
    IUSBAdapter* adapter = m_device.GetAdapter();
    const wchar_t* hint = adapter ? adapter->GetHint() : nullptr;
    m_hintLine.SetWindowText(CMultilangSupport::Instance().GetString(kStringPasswordHint) + (hint ? hint : L""));
}
