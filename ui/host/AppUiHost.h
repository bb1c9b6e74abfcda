#pragma once
// What the control kit needs from the application around it: the UI
// thread's call queue that runs message boxes for worker threads, the open-dialog stack,
// the splash, the main window and the language texts. The application
// installs its start-up window as the host; until then a host with no
// windows and English texts answers.
#include <windows.h>

#include <cstdarg>
#include <string>

class IAppUiHost {
public:
    virtual ~IAppUiHost() = default;

    // The target of the UI thread's fw::ThreadQueue (its Target()), which
    // runs the message boxes of worker threads; NULL when none exists.
    virtual HWND GetUiCallTarget() { return nullptr; }
    // The thread that runs every window of the program; 0 when unknown.
    virtual DWORD GetUiThreadId() { return 0; }
    virtual HWND GetMainWindow() { return nullptr; }

    // The open-dialog stack. Called on any thread.
    virtual void PushDialog(HWND) {}
    virtual void RemoveDialog(HWND) {}
    virtual HWND GetTopDialog() { return nullptr; }

    // Whether the splash was shown before it was hidden / whether showing did anything.
    virtual bool HideSplash() { return false; }
    virtual bool ShowSplash() { return false; }
    // True once the main window's tray menu exists (dialogs then get the tray button).
    virtual bool HasTrayMenu() { return false; }
    // True while Sync All runs: the sync progress dialog then closes itself.
    virtual bool IsSyncAllMode() const { return false; }

    // Text of a string number in the current language; callable from any thread.
    virtual std::wstring GetString(UINT stringId);
    // The error texts of the language service: the text of ownCode filled
    // with args, then the line for windowsCode; empty when both are 0.
    virtual std::wstring FormatError(UINT ownCode, DWORD windowsCode, va_list args);
    virtual std::wstring SystemErrorText(DWORD windowsCode);
    // The program's registered message ("Vrokmar QvX message").
    virtual UINT GetAppRegisteredMessage();
};

// The installed host, or the built-in one. Install before any window opens;
// the host must outlive every window and worker of the control kit.
IAppUiHost& AppUiHost();
void SetAppUiHost(IAppUiHost* host);
