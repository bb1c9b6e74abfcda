// The launcher's side of the controller's IOCTL service: the service check
// and the runs of IoctlSetup.exe, elevated by the shell from Windows Vista on
// and, on older Windows, started directly for an administrator or under an
// administrator account the user types.
#include "launcher/LaunchTray.h"

#include "launcher/LauncherRes.h"
#include "platform/win32/Handle.h"
#include "platform/win32/ModulePath.h"

#include <string>
#include <vector>

namespace {

constexpr wchar_t kServiceStopped[] = L"PLFlash DeviceIoControl Service - is currently stopped.";
constexpr wchar_t kInstallFailed[] = L"Failed to install IoctlSvc.";
// IsAdministrator opens this key only to see whether full access is granted; no value in it is
// read.
constexpr wchar_t kAdministratorTestKey[] = L"System\\CurrentControlSet\\Control\\Session Manager\\Environment";

} // namespace

// Answers ERROR_SUCCESS or the Windows error of the step that failed. Both flags are cleared
// first, so an early return leaves them defined; if only the status query fails, exists is already
// true while running stays false.
DWORD LaunchTray::CheckIoctlService(bool& exists, bool& running)
{
    exists = false;
    running = false;
    win32::ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ENUMERATE_SERVICE));
    if (!manager)
        return GetLastError();
    win32::ServiceHandle service(OpenServiceW(manager.Get(), launch::kIoctlServiceName, SERVICE_QUERY_STATUS));
    if (!service)
        return GetLastError();
    exists = true;
    SERVICE_STATUS_PROCESS status{};
    DWORD needed = 0;
    if (!QueryServiceStatusEx(service.Get(), SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status), sizeof(status),
                              &needed))
        return GetLastError();
    // A service that is starting or resuming counts as running; one that is paused, stopping or
    // stopped does not.
    running = status.dwCurrentState == SERVICE_START_PENDING || status.dwCurrentState == SERVICE_RUNNING ||
              status.dwCurrentState == SERVICE_CONTINUE_PENDING;
    return ERROR_SUCCESS;
}

// Installing is skipped when the service already exists, and the answer is then whether it runs;
// removal makes no such check. Otherwise the call blocks until the setup program ends and answers
// true only for its exit code 0.
bool LaunchTray::RunIoctlSetup(bool install)
{
    if (install) {
        bool exists = false;
        bool running = false;
        CheckIoctlService(exists, running);
        if (exists) {
            if (!running)
                MessageBoxW(nullptr, kServiceStopped, nullptr, MB_OK);
            return running;
        }
    }
    const std::wstring installer = win32::ProgramFolder() + launch::kIoctlInstaller;
    // The leading space separates the parameter from the closing quote when the direct start below
    // joins them, as in "IoctlSetup.exe" -i.
    const wchar_t* parameter = install ? L" -i" : L" -u";

    // Starts as a failure, so an exit code that cannot be fetched is not taken for success.
    DWORD exitCode = 1;
    if (IsVistaOrLater()) {
        SHELLEXECUTEINFOW execute{};
        execute.cbSize = sizeof(execute);
        // Keeps the process handle open for the wait below. The shell can succeed without handing
        // one back, which is why hProcess is tested as well.
        execute.fMask = SEE_MASK_NOCLOSEPROCESS;
        execute.lpVerb = L"open";
        execute.lpFile = installer.c_str();
        execute.lpParameters = parameter;
        execute.nShow = SW_HIDE;
        if (!ShellExecuteExW(&execute) || !execute.hProcess) {
            MessageBoxW(nullptr, kInstallFailed, nullptr, MB_OK);
            return false;
        }
        win32::KernelHandle process(execute.hProcess);
        WaitForSingleObject(process.Get(), INFINITE);
        GetExitCodeProcess(process.Get(), &exitCode);
    } else {
        std::wstring text = L"\"" + installer + L"\"" + parameter;
        // CreateProcessW may write into its command line, so it gets a modifiable, null-terminated
        // copy.
        std::vector<wchar_t> commandLine(text.begin(), text.end());
        commandLine.push_back(L'\0');
        PROCESS_INFORMATION started{};
        if (IsAdministrator()) {
            STARTUPINFOW startup{};
            startup.cb = sizeof(startup);
            if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                &started)) {
                ShowLastError();
                return false;
            }
        } else {
            // The dialog receives this object and fills its user name and password members before
            // it closes with IDOK.
            const INT_PTR answer = DialogBoxParamW(m_instance, MAKEINTRESOURCEW(IDD_IOCTL_CREDENTIALS), nullptr,
                                                   IoctlCredentialsDlgProc, reinterpret_cast<LPARAM>(this));
            if (answer != IDOK) {
                WipeCredentials();
                return false;
            }
            const BOOL ok = StartWithLogon(commandLine.data(), started);
            // The error is saved before the wipe and put back afterwards, because ShowLastError
            // reads the thread's last error itself.
            const DWORD error = GetLastError();
            WipeCredentials();
            if (!ok) {
                SetLastError(error);
                ShowLastError();
                return false;
            }
        }
        win32::KernelHandle process(started.hProcess);
        win32::KernelHandle thread(started.hThread);
        WaitForSingleObject(process.Get(), INFINITE);
        GetExitCodeProcess(process.Get(), &exitCode);
    }
    // IoctlSetup reports failure as -1, which arrives in this unsigned value as 4294967295, so the
    // test is for anything but 0.
    if (exitCode != 0) {
        MessageBoxW(nullptr, kInstallFailed, nullptr, MB_OK);
        return false;
    }
    return true;
}

bool LaunchTray::IsVistaOrLater()
{
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof(version);
    // Windows XP reports major version 5 and Vista 6. If the query fails the answer is false,
    // which selects the direct start.
    return GetVersionExW(&version) && version.dwMajorVersion > 5;
}

// Call it before anything else can change the thread's last error.
void LaunchTray::ShowLastError()
{
    wchar_t* text = nullptr;
    // With the allocate flag the system stores a buffer address in text, hence the cast, and
    // LocalFree must release it. If no message is found, text stays null and the box is empty.
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, GetLastError(), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<wchar_t*>(&text),
                   0, nullptr);
    MessageBoxW(nullptr, text ? text : L"", nullptr, MB_OK);
    LocalFree(text);
}

// Decides by trying: full access to a machine-wide key is normally granted only to administrators.
bool LaunchTray::IsAdministrator()
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kAdministratorTestKey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// On success the caller owns both handles in process. The credentials must still be in the members
// here, so wiping comes after this call.
BOOL LaunchTray::StartWithLogon(wchar_t* commandLine, PROCESS_INFORMATION& process)
{
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    return CreateProcessWithLogonW(m_userName, nullptr, m_password, LOGON_WITH_PROFILE, nullptr, commandLine,
                                   CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &startup, &process);
}

void LaunchTray::WipeCredentials()
{
    // SecureZeroMemory is used because a compiler may drop an ordinary clearing of memory that is
    // not read again.
    SecureZeroMemory(m_userName, sizeof(m_userName));
    SecureZeroMemory(m_password, sizeof(m_password));
}

INT_PTR CALLBACK IoctlCredentialsDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        // Keeps the LaunchTray pointer with the window, since later messages do not carry it; the
        // OK branch depends on it.
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        SetWindowTextW(dialog, launch::kCredentialsTitle);
        SetForegroundWindow(dialog);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) {
            auto* tray = reinterpret_cast<LaunchTray*>(GetWindowLongPtrW(dialog, DWLP_USER));
            // Both fields are copied while the dialog still exists; each is cut to MAX_PATH - 1
            // characters plus the terminator.
            GetDlgItemTextW(dialog, IDC_IOCTL_USER_NAME, tray->m_userName, MAX_PATH);
            GetDlgItemTextW(dialog, IDC_IOCTL_PASSWORD, tray->m_password, MAX_PATH);
            EndDialog(dialog, IDOK);
            return TRUE;
        }
        if (LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        break;
    }
    return FALSE;
}
