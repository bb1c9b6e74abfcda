/*
 * Runs a tray launcher as a hidden window whose messages drive the work. Run takes the
 * single-instance mutex, registers the window class, creates the window and adds the tray icon, in
 * that order, then pumps messages until WM_QUIT. LauncherWndProc finds the object through the
 * window's extra bytes and passes messages to OnMessage, which routes volume arrivals to the
 * program start and menu commands or toggle messages to the option handlers. Options live in the
 * settings file and are read when needed. Exit and a successful Uninstall post WM_CLOSE, which
 * leads through WM_DESTROY to the end of the loop.
 */
#include "launcher/LaunchTray.h"

#include "core/files/FileUtils.h"
#include "launcher/ControllerLibraries.h"
#include "launcher/LauncherRes.h"
#include "platform/win32/RegKey.h"

#include <dbt.h>
#include <shlobj.h>

#include <cwchar>

namespace {

// Marks m_iniPath as not yet computed; GetIniPath compares against it and overwrites it once the
// application data folder is known.
constexpr wchar_t kUndefinedPath[] = L"<undefined>";
constexpr wchar_t kUninstallFailed[] = L"Failed to uninstall " ZENTAVO_LAUNCH_PRODUCT L"Launch.";
constexpr wchar_t kAboutText[] =
    ZENTAVO_LAUNCH_PRODUCT L" Launcher\n"
    L"\n"
    L"This service launches " ZENTAVO_LAUNCH_PRODUCT L" automatically\n"
    L"when the portable storage device is connected\n"
    L"to this PC.\n"
    L"\n"
    L"Web site: www.vrokmar.com\n"
    L"Online help: www.vrokmar.com/support";

// The lowest drive letter left in the unit mask, taken out of it; 0 when none is left.
wchar_t NextDriveLetter(DWORD& mask)
{
    // With mask 0x14 (bits 2 and 4) the first call returns C and leaves 0x10, the second returns E
    // and leaves 0, and the third returns 0, which ends the caller's loop. Bits 26 and up stand
    // for no letter and are ignored.
    for (int drive = 0; drive < 26; ++drive) {
        const DWORD bit = 1u << drive;
        if (mask & bit) {
            mask &= ~bit;
            return static_cast<wchar_t>(L'A' + drive);
        }
    }
    return 0;
}

} // namespace

LaunchTray::LaunchTray() : m_controllerCalls(&kControllerLibraryCalls)
{
    wcscpy_s(m_iniPath, kUndefinedPath);
}

LaunchTray::~LaunchTray()
{
    Cleanup();
}

// Runs at the end of Run and again from the destructor, so the handle is cleared once closed. When
// Run returns early, the destructor alone releases the mutex.
void LaunchTray::Cleanup()
{
    if (m_mutex) {
        CloseHandle(m_mutex);
        m_mutex = nullptr;
    }
    WipeCredentials();
}

int LaunchTray::Run(HINSTANCE instance)
{
    m_instance = instance;
    if (HANDLE running = OpenMutexW(MUTEX_ALL_ACCESS, FALSE, launch::kMutexName)) {
        CloseHandle(running);
        return 0;
    }
    // A launcher started at the same moment may have created the mutex
    // between the two calls: the handle then comes with ERROR_ALREADY_EXISTS.
    m_mutex = CreateMutexW(nullptr, FALSE, launch::kMutexName);
    // The last error has to be read before any other API call can overwrite it.
    if (!m_mutex || GetLastError() == ERROR_ALREADY_EXISTS)
        return 0;
    if (!RegisterWindowClass() || !CreateMainWindow())
        return 0;
    SetupTray();

    MSG message{};
    // GetMessageW returns 0 for WM_QUIT and -1 for an error; the loop ends on both.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    Cleanup();
    return static_cast<int>(message.wParam);
}

bool LaunchTray::RegisterWindowClass()
{
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = LauncherWndProc;
    // Room for one LaunchTray pointer, kept at offset 0 by LauncherWndProc.
    windowClass.cbWndExtra = sizeof(LaunchTray*);
    windowClass.hInstance = m_instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    windowClass.lpszClassName = launch::kWindowClass;
    return RegisterClassExW(&windowClass) != 0;
}

// The window has no WS_VISIBLE and is not shown, yet it must be a real top-level window: a
// message-only window would not receive broadcasts such as WM_DEVICECHANGE. The last argument
// hands this object to LauncherWndProc in WM_NCCREATE.
bool LaunchTray::CreateMainWindow()
{
    m_window = CreateWindowExW(0, launch::kWindowClass, launch::kWindowTitle, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, m_instance, this);
    return m_window != nullptr;
}

void LaunchTray::SetupTray()
{
    m_menu = LoadMenuW(m_instance, MAKEINTRESOURCEW(IDR_TRAY_MENU));
    // One-touch sync cannot be switched on from here: its entry goes, and the
    // option's toggle only ever switches it off.
    DeleteMenu(m_menu, ID_TRAY_ONE_TOUCH_SYNC, MF_BYCOMMAND);
    // A missing AutoRun key reads as 0, so the entry starts unchecked.
    CheckMenuItem(m_menu, ID_TRAY_AUTORUN,
                  MF_BYCOMMAND | (ReadOption(launch::kAutoRunKey) != 0 ? MF_CHECKED : MF_UNCHECKED));

    m_tray.cbSize = sizeof(NOTIFYICONDATAW);
    m_tray.hWnd = m_window;
    // The window and this number together identify the icon; OnDestroy removes it with the same
    // structure.
    m_tray.uID = 1;
    m_tray.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    m_tray.uCallbackMessage = launch::kTrayCallbackMessage;
    m_tray.hIcon = LoadIconW(m_instance, MAKEINTRESOURCEW(IDI_LAUNCHER));
    wcscpy_s(m_tray.szTip, launch::kTrayTip);
    Shell_NotifyIconW(NIM_ADD, &m_tray);
}

void LaunchTray::OnDestroy()
{
    Shell_NotifyIconW(NIM_DELETE, &m_tray);
    if (m_menu) {
        DestroyMenu(m_menu);
        m_menu = nullptr;
    }
    if (m_tray.hIcon) {
        DestroyIcon(m_tray.hIcon);
        m_tray.hIcon = nullptr;
    }
    // Ends the loop in Run; the 0 arrives there as wParam and becomes the exit code.
    PostQuitMessage(0);
}

void LaunchTray::OnDeviceChange(WPARAM event, LPARAM data)
{
    const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(data);
    // Other device events may come without data, and only a volume header may be read as
    // DEV_BROADCAST_VOLUME, so both are checked before the cast.
    if (event != DBT_DEVICEARRIVAL || !header || header->dbch_devicetype != DBT_DEVTYP_VOLUME)
        return;
    // A local copy, because NextDriveLetter clears the bits it has used. One arrival can name
    // several drives.
    DWORD mask = reinterpret_cast<const DEV_BROADCAST_VOLUME*>(header)->dbcv_unitmask;
    while (const wchar_t letter = NextDriveLetter(mask))
        OnDriveArrived(letter);
}

void LaunchTray::OnDriveArrived(wchar_t letter)
{
    // Read at each arrival: the main program writes AutoRun without telling us.
    if (ReadOption(launch::kAutoRunKey) == 0)
        return;
    // For letter E this is E:\, which serves both as the prefix of the program's path and as its
    // working directory.
    const wchar_t root[] = {letter, L':', L'\\', 0};
    wchar_t file[MAX_PATH];
    swprintf(file, MAX_PATH, L"%ls%ls", root, launch::kProgramFile);
    StartProgram(file, root);
}

void LaunchTray::StartProgram(const wchar_t* file, const wchar_t* folder)
{
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    // The full path is given as the application name, so no search path is tried. On a volume
    // without the program the call fails and nothing is shown. Closing the two handles does not
    // end the started process.
    if (CreateProcessW(file, nullptr, nullptr, nullptr, FALSE, 0, nullptr, folder, &startup, &process)) {
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
}

void LaunchTray::ShowTrayMenu()
{
    POINT cursor{};
    GetCursorPos(&cursor);
    // Without the foreground, the menu would stay open when the user clicks elsewhere.
    SetForegroundWindow(m_window);
    TrackPopupMenu(GetSubMenu(m_menu, 0), TPM_BOTTOMALIGN | TPM_RIGHTBUTTON, cursor.x, cursor.y, 0, m_window,
                   nullptr);
}

bool LaunchTray::ToggleAutoRun()
{
    // The new state is the opposite of the menu mark, not of the value in the file: a checked
    // entry becomes unchecked and writes 0.
    const bool on = (GetMenuState(m_menu, ID_TRAY_AUTORUN, MF_BYCOMMAND) & MF_CHECKED) == 0;
    CheckMenuItem(m_menu, ID_TRAY_AUTORUN, MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED));
    WriteOption(launch::kAutoRunKey, on);
    return true;
}

bool LaunchTray::ToggleOneTouchSync()
{
    // The option's menu entry is gone, so its mark reads as on and the toggle
    // switches the option off, whatever the caller meant.
    WriteOption(launch::kOneTouchSyncKey, false);
    return true;
}

bool LaunchTray::Uninstall()
{
    // The options go off first, so they stay off even if the Run value cannot be removed and the
    // launcher keeps running.
    WriteOption(launch::kAutoRunKey, false);
    WriteOption(launch::kOneTouchSyncKey, false);
    CheckMenuItem(m_menu, ID_TRAY_AUTORUN, MF_BYCOMMAND | MF_UNCHECKED);

    win32::RegKey run;
    // A Run value that is already absent counts as removed; a key that cannot be opened does not.
    const bool removed = run.Open(HKEY_CURRENT_USER, launch::kRunKey, KEY_ALL_ACCESS) &&
                         (run.DeleteValue(launch::kRunValue) || GetLastError() == ERROR_FILE_NOT_FOUND);
    run.Close();
    if (!removed) {
        MessageBoxW(m_window, kUninstallFailed, launch::kWindowTitle, MB_OK);
        return false;
    }
    // A failed removal keeps PLIoctlInstalled, so a later uninstall tries again.
    if (ReadOption(launch::kIoctlInstalledKey) != 0 && RunIoctlSetup(false))
        WriteOption(launch::kIoctlInstalledKey, false);
    // Posted rather than sent, so the current command finishes before the window is destroyed.
    PostMessageW(m_window, WM_CLOSE, 0, 0);
    return true;
}

void LaunchTray::ShowAbout()
{
    MessageBoxW(m_window, kAboutText, launch::kWindowTitle, MB_OK);
}

void LaunchTray::Exit()
{
    PostMessageW(m_window, WM_CLOSE, 0, 0);
}

const wchar_t* LaunchTray::GetIniPath()
{
    if (wcscmp(m_iniPath, kUndefinedPath) != 0)
        return m_iniPath;
    wchar_t path[MAX_PATH] = {};
    // On failure the marker stays in place, so the next call tries again.
    if (!SHGetSpecialFolderPathW(nullptr, path, CSIDL_APPDATA, FALSE))
        return m_iniPath;
    wchar_t maker[64] = {};
    MultiByteToWideChar(CP_ACP, 0, launch::kMakerFolder, -1, maker, 64);
    wchar_t folder[MAX_PATH];
    swprintf(folder, MAX_PATH, L"%ls\\%ls", path, maker);
    // CreateDirectoryW makes only the last level of a path, so the maker's folder must come before
    // the product's. The results are ignored because the folders usually exist already.
    CreateDirectoryW(folder, nullptr);
    wcscat_s(folder, L"\\");
    wcscat_s(folder, launch::kProduct);
    CreateDirectoryW(folder, nullptr);
    swprintf(m_iniPath, MAX_PATH, L"%ls\\%ls", folder, launch::kIniFileName);
    return m_iniPath;
}

int LaunchTray::ReadOption(const wchar_t* key)
{
    return static_cast<int>(GetPrivateProfileIntW(launch::kServiceSection, key, 0, GetIniPath()));
}

void LaunchTray::WriteOption(const wchar_t* key, bool on)
{
    WriteIniString(launch::kServiceSection, key, on ? L"1" : L"0", GetIniPath());
}

LRESULT LaunchTray::OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    bool succeeded = true;
    switch (message) {
    case WM_DESTROY:
        OnDestroy();
        break;
    case WM_DEVICECHANGE:
        OnDeviceChange(wParam, lParam);
        break;
    case launch::kTrayCallbackMessage:
        // For the tray callback, lParam holds the mouse message that hit the icon.
        switch (lParam) {
        case WM_CONTEXTMENU:
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONDBLCLK:
            ShowTrayMenu();
            break;
        }
        break;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case ID_TRAY_ABOUT:
            ShowAbout();
            break;
        case ID_TRAY_AUTORUN:
            succeeded = ToggleAutoRun();
            break;
        case ID_TRAY_ONE_TOUCH_SYNC:
            succeeded = ToggleOneTouchSync();
            break;
        case ID_TRAY_UNINSTALL:
            succeeded = Uninstall();
            break;
        case ID_TRAY_EXIT:
            Exit();
            break;
        }
        break;
    case launch::kToggleAutoRunMessage:
        succeeded = ToggleAutoRun();
        break;
    case launch::kToggleOneTouchSyncMessage:
        succeeded = ToggleOneTouchSync();
        break;
    default:
        // Messages of no concern here get the system's own answer (a flat 1
        // would answer WM_GETICON and WM_GETTEXTLENGTH wrongly).
        return DefWindowProcW(window, message, wParam, lParam);
    }
    // A failed command answers -1 and skips the default processing that handled messages otherwise
    // still get.
    if (!succeeded)
        return kFailed;
    DefWindowProcW(window, message, wParam, lParam);
    return kHandled;
}

LRESULT CALLBACK LauncherWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // WM_NCCREATE carries the pointer given to CreateWindowExW. Messages that arrive before it,
    // such as WM_GETMINMAXINFO, find the extra bytes still zero and take the default path below.
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, 0, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* tray = reinterpret_cast<LaunchTray*>(GetWindowLongPtrW(window, 0));
    if (!tray)
        return DefWindowProcW(window, message, wParam, lParam);
    // An exception must not travel through the system code that called this procedure, so it
    // becomes the failure answer.
    try {
        return tray->OnMessage(window, message, wParam, lParam);
    } catch (...) {
        return LaunchTray::kFailed;
    }
}
