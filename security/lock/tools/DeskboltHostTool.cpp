// deskbolt_host: runs the workstation lock the way the start-up window does,
// for the outside checks, and pokes at a running lock from another process.
//
//   deskbolt_host run <program folder> <device data folder> <settings file> <status file> [-p] [--lock] [--exit]
//       Initialize (with -p: started locked, and locks when that succeeded);
//       --device <letter> makes the device of that drive letter the present
//       one; --lock remembers the present device and locks; --exit ends at once;
//       --page shows the Desk-Bolt page at the screen's top left (English);
//       --pictures <choice file> runs the lock-picture dialog, each Add
//       taking the path written in the choice file, and writes
//       "config <left> <top>" when it is shown, "selected <name>" at each
//       change of the selected picture and "closed" when it ends.
//       Otherwise runs until the program is asked to end; the program's
//       registered quit message is ignored while locked. Writes "init N",
//       "lock N" and "end" lines to the status file.
//   deskbolt_host poke      sends the lock window its close message, WM_CLOSE
//                           and the program's quit message from outside.
//   deskbolt_host state     prints "window <visible 0/1> <foreground 0/1> <left> <top> <right> <bottom>".
//   deskbolt_host notepad   prints the text of Notepad's edit control.
#include "core/settings/AppConfiguration.h"
#include "core/language/CMultilangSupport.h"
#include "device/facade/SharedNotifier.h"
#include "device/light/UsbAdapterLight.h"
#include "security/lock/CDeskboltConfig.h"
#include "security/lock/DeskboltController.h"
#include "security/lock/DeskboltHost.h"
#include "security/lock/DeskboltLockWindow.h"
#include "security/lock/DeskboltMainDlg.h"
#include "ui/skin/PlumeSkinManager.h"

#include <windows.h>
#include <ole2.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

UINT QuitMessage()
{
    static const UINT message = RegisterWindowMessageW(L"Vrokmar QvX message");
    return message;
}

class ToolHost : public IDeskboltHost {
public:
    std::map<std::wstring, std::wstring> environment;
    AppConfiguration settings;
    IUSBAdapter* adapter = nullptr;
    HWND window = nullptr;

    std::wstring GetEnvVariable(const wchar_t* name) override
    {
        const auto found = environment.find(name);
        return found == environment.end() ? std::wstring() : found->second;
    }
    IUSBAdapter* GetUsbAdapter() override { return adapter; }
    AppConfiguration* GetConfiguration() override { return &settings; }
    void RequestShutdown() override { PostMessageW(window, QuitMessage(), 1, 0); }
};

DeskboltController* g_controller = nullptr;

LRESULT CALLBACK HostProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == QuitMessage() && wParam == 1) {
        // While locked nobody but the lock itself ends the program.
        if (!g_controller || !g_controller->IsLocked())
            PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

std::wstring g_choiceFile;
std::wstring g_statusFile;

// The open-file dialog of the checks: the path the choice file holds.
BOOL WINAPI ChooseFromFile(OPENFILENAMEW* request)
{
    FILE* file = _wfopen(g_choiceFile.c_str(), L"rb");
    if (!file)
        return FALSE;
    char path[512] = {};
    const size_t read = std::fread(path, 1, sizeof(path) - 1, file);
    std::fclose(file);
    std::string text(path, read);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    if (text.empty())
        return FALSE;
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, request->lpstrFile, static_cast<int>(request->nMaxFile));
    return TRUE;
}

// English texts and the program's skin, as the start-up sets them.
void PrepareWindows()
{
    wchar_t exe[MAX_PATH] = {};
    std::wstring folder(exe, GetModuleFileNameW(nullptr, exe, MAX_PATH));
    folder.resize(folder.find_last_of(L"\\/") + 1);
    CMultilangSupport::Instance().LoadLanguageLibrary(0, (folder + L"LangENG.dll").c_str());
    CMultilangSupport::Instance().SelectLanguage(0, true, true);
    SetDefaultSkinIds(*GetPlumeSkinManager());
    GetPlumeSkinManager()->BuildSkins();
}

void Status(const std::wstring& path, const char* line)
{
    FILE* file = _wfopen(path.c_str(), L"ab");
    if (!file)
        return;
    std::fprintf(file, "%s\n", line);
    std::fclose(file);
}

int Run(int argc, wchar_t** argv)
{
    if (argc < 6)
        return 2;
    bool startedLocked = false;
    bool lock = false;
    bool exitAtOnce = false;
    bool page = false;
    bool pictures = false;
    wchar_t device = 0;
    for (int i = 6; i < argc; ++i) {
        const std::wstring arg = argv[i];
        if (arg == L"--pictures" && i + 1 < argc) {
            pictures = true;
            g_choiceFile = argv[++i];
        }
        if (arg == L"--device" && i + 1 < argc)
            device = argv[++i][0];
        startedLocked |= arg == L"-p";
        lock |= arg == L"--lock";
        exitAtOnce |= arg == L"--exit";
        page |= arg == L"--page";
    }
    const std::wstring status = argv[5];
    g_statusFile = status;
    OleInitialize(nullptr);

    WNDCLASSW wc{};
    wc.lpfnWndProc = HostProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"DeskboltToolHost";
    RegisterClassW(&wc);

    ToolHost host;
    host.window = CreateWindowW(wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    host.environment[L"QVX_HOST_EXEC_PATH"] = argv[2];
    host.environment[L"QVX_DEVICE_DATA_PATH"] = argv[3];
    host.settings.SetDependentFile(argv[4]);
    host.settings.SetIndependentFile(argv[4]);
    SetUseSharedDeviceNotifier(true);
    UsbAdapterLight* adapter = UsbAdapterLight::AcquireInstance();
    adapter->EnumerateDevices(true, nullptr);
    if (device)
        adapter->SelectDevice(device);
    host.adapter = adapter;

    {
        DeskboltController controller(host);
        g_controller = &controller;
        const bool initialized = controller.Initialize(startedLocked);
        Status(status, initialized ? "init 1" : "init 0");
        if (!startedLocked)
            controller.RememberUnlockDevice();
        if ((startedLocked && initialized) || lock)
            Status(status, controller.Lock() ? "lock 1" : "lock 0");
        HWND area = nullptr;
        DeskboltMainDlg* pageHost = nullptr;
        if (pictures) {
            PrepareWindows();
            SetDeskboltOpenFileCall(ChooseFromFile);
            CDeskboltConfig dialog(nullptr, argv[2], argv[3]);
            // Tells where it is once it shows, then every change of the
            // selected picture.
            SetTimer(host.window, 1, 200, [](HWND, UINT, UINT_PTR, DWORD) {
                static bool placed = false;
                static std::wstring selected;
                HWND shown = FindWindowW(nullptr, L"Desk-Bolt Configuration");
                auto* config = dynamic_cast<CDeskboltConfig*>(fw::Window::FromHandle(shown));
                if (!config || !IsWindowVisible(shown))
                    return;
                char line[600];
                if (!placed) {
                    RECT rect;
                    GetWindowRect(shown, &rect);
                    std::snprintf(line, sizeof(line), "config %ld %ld", rect.left, rect.top);
                    Status(g_statusFile, line);
                    placed = true;
                }
                const std::wstring path = config->List().GetSelectedPath();
                if (path != selected) {
                    selected = path;
                    std::snprintf(line, sizeof(line), "selected %ls", path.substr(path.find_last_of(L'\\') + 1).c_str());
                    Status(g_statusFile, line);
                }
            });
            dialog.DoModal();
            Status(status, "closed");
            exitAtOnce = true;
        }
        if (page) {
            PrepareWindows();
            area = CreateWindowExW(WS_EX_TOPMOST, L"Static", L"", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 513, 670,
                                   nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
            pageHost = new DeskboltMainDlg(area, &controller, &host.settings);
            const bool shown = pageHost->Create();
            if (shown)
                pageHost->ShowWindow(SW_SHOW);
            Status(status, shown ? "page 1" : "page 0");
        }
        if (!exitAtOnce) {
            MSG msg;
            while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        }
        if (pageHost)
            fw::Window::DestroyAndDelete(pageHost);
        if (area)
            DestroyWindow(area);
        g_controller = nullptr;
    }
    DestroyWindow(host.window);
    adapter->Release();
    Status(status, "end");
    OleUninitialize();
    return 0;
}

int Poke()
{
    HWND lockWindow = FindWindowW(L"Desk-BoltWindow", nullptr);
    if (lockWindow) {
        DWORD_PTR result = 0;
        SendMessageTimeoutW(lockWindow, DeskboltLockWindow::kCloseMessage, 0, 0, SMTO_ABORTIFHUNG, 5000, &result);
        SendMessageTimeoutW(lockWindow, WM_CLOSE, 0, 0, SMTO_ABORTIFHUNG, 5000, &result);
        SendMessageTimeoutW(lockWindow, WM_SYSCOMMAND, SC_CLOSE, 0, SMTO_ABORTIFHUNG, 5000, &result);
    }
    HWND host = FindWindowExW(HWND_MESSAGE, nullptr, L"DeskboltToolHost", nullptr);
    if (host)
        PostMessageW(host, QuitMessage(), 1, 0);
    PostMessageW(HWND_BROADCAST, QuitMessage(), 1, 0);
    std::printf("poked %d %d\n", lockWindow != nullptr, host != nullptr);
    return 0;
}

int State()
{
    HWND lockWindow = FindWindowW(L"Desk-BoltWindow", nullptr);
    RECT rect{};
    if (lockWindow)
        GetWindowRect(lockWindow, &rect);
    std::printf("window %d %d %ld %ld %ld %ld\n", lockWindow && IsWindowVisible(lockWindow),
                lockWindow && GetForegroundWindow() == lockWindow, rect.left, rect.top, rect.right, rect.bottom);
    return lockWindow ? 0 : 1;
}

int NotepadText()
{
    HWND notepad = FindWindowW(L"Notepad", nullptr);
    HWND edit = notepad ? FindWindowExW(notepad, nullptr, L"Edit", nullptr) : nullptr;
    if (!edit)
        return 1;
    wchar_t text[4096] = {};
    SendMessageTimeoutW(edit, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 5000, nullptr);
    std::printf("text[%ls]\n", text);
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    const std::wstring command = argc > 1 ? argv[1] : L"";
    if (command == L"run")
        return Run(argc, argv);
    if (command == L"poke")
        return Poke();
    if (command == L"state")
        return State();
    if (command == L"notepad")
        return NotepadText();
    std::fprintf(stderr, "usage: deskbolt_host run|poke|state|notepad ...\n");
    return 2;
}
