#pragma once
// The drive launcher: a hidden window with a tray icon that starts the main
// program from the root of every volume that arrives while AutoRun is on,
// keeps its options in its settings file and, on Uninstall, removes its Run
// value and the controller's IOCTL service. Everything runs on the one thread
// that calls Run; the installer runs block it until they end.
#include "launcher/LaunchNames.h"

#include <windows.h>
#include <shellapi.h>

struct ControllerLibraryCalls;

class LaunchTray {
public:
    // Answers of the window procedure for the handled messages.
    static constexpr LRESULT kHandled = 1;
    static constexpr LRESULT kFailed = -1;

    LaunchTray();
    virtual ~LaunchTray();
    LaunchTray(const LaunchTray&) = delete;
    LaunchTray& operator=(const LaunchTray&) = delete;

    // The process entry: single instance, hidden window, tray icon, message
    // loop. Returns the exit code (0 for a second instance).
    int Run(HINSTANCE instance);

    // The settings file, computed (and its folders created) at the first call.
    const wchar_t* GetIniPath();

    // The service check: 0 or the Windows error of the step that failed;
    // exists stays true when only the status query failed.
    DWORD CheckIoctlService(bool& exists, bool& running);
    // Runs IoctlSetup.exe beside the launcher with " -i" or " -u"; every
    // failure but a cancelled credentials dialog shows a message box.
    bool RunIoctlSetup(bool install);
    static bool IsVistaOrLater();
    // The system's text for the thread's last error in a message box.
    static void ShowLastError();

    LRESULT OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

protected:
    // The two steps of the older-Windows path that the tests replace (Wine's
    // test key always opens, and its logon start is a stub).
    // The administrator test: the machine's environment key opens for all access.
    virtual bool IsAdministrator();
    // Starts the command line under the typed administrator account; FALSE
    // with the thread's last error.
    virtual BOOL StartWithLogon(wchar_t* commandLine, PROCESS_INFORMATION& process);

    // For the credentials dialog and the tests of what it leaves behind.
    wchar_t* UserName() { return m_userName; }
    wchar_t* Password() { return m_password; }
    void SetInstance(HINSTANCE instance) { m_instance = instance; }

private:
    friend INT_PTR CALLBACK IoctlCredentialsDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

    bool RegisterWindowClass();
    bool CreateMainWindow();
    void SetupTray();
    void OnDestroy();
    void OnDeviceChange(WPARAM event, LPARAM data);
    void OnDriveArrived(wchar_t letter);
    void StartProgram(const wchar_t* file, const wchar_t* folder);
    void ShowTrayMenu();
    bool ToggleAutoRun();
    bool ToggleOneTouchSync();
    bool Uninstall();
    void ShowAbout();
    void Exit();
    int ReadOption(const wchar_t* key);
    void WriteOption(const wchar_t* key, bool on);
    void WipeCredentials();
    void Cleanup();

    HINSTANCE m_instance = nullptr;
    HWND m_window = nullptr;
    HMENU m_menu = nullptr;
    wchar_t m_iniPath[MAX_PATH];
    NOTIFYICONDATAW m_tray{};
    wchar_t m_userName[MAX_PATH] = {};
    wchar_t m_password[MAX_PATH] = {};
    HANDLE m_mutex = nullptr;
    // What the controller-button watchers would call; it links both libraries.
    const ControllerLibraryCalls* m_controllerCalls;
};

LRESULT CALLBACK LauncherWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Dialog 9, which asks for an administrator account; lParam is the LaunchTray.
INT_PTR CALLBACK IoctlCredentialsDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
