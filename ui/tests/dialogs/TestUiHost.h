#pragma once
// A stand-in for the start-up window: a call queue on the test's main
// thread that runs message boxes for worker threads, an open-dialog stack,
// a main window slot and splash counters. Helpers pump messages while a
// test waits and find the windows of this process.
#include "platform/framework/threads/ThreadQueue.h"
#include "ui/host/AppUiHost.h"

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class TestUiHost : public IAppUiHost {
public:
    TestUiHost();    // installs itself as the process's host
    ~TestUiHost() override;

    HWND GetUiCallTarget() override { return m_uiCalls ? m_uiCalls->Target() : nullptr; }
    DWORD GetUiThreadId() override { return m_thread; }
    HWND GetMainWindow() override { return m_main; }
    void PushDialog(HWND window) override;
    void RemoveDialog(HWND window) override;
    HWND GetTopDialog() override;
    bool HideSplash() override;
    bool ShowSplash() override;

    void SetMainWindow(HWND window) { m_main = window; }
    // Ends the call queue; requests still in it are dropped.
    void DestroyUiCalls();
    std::vector<HWND> Stack();

    std::atomic<int> splashHides{0};
    std::atomic<int> splashShows{0};
    std::atomic<bool> splashShown{false};

private:
    std::unique_ptr<fw::ThreadQueue> m_uiCalls;
    HWND m_main = nullptr;
    DWORD m_thread = 0;
    std::mutex m_lock;
    std::vector<HWND> m_stack;
};

// Dispatches this thread's messages until done() or timeoutMs passed; true when done.
bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs);
void PumpFor(DWORD ms);

// Hands a window to a screen check that subpage_shots.py drives: when the
// environment variable names a ready path, writes "<path>.<name>" with the
// window's screen rectangle (and, when given, the rectangle to probe, in
// the window's coordinates), then pumps until "<path>.<name>.done" exists
// (a minute at most). Nothing without the variable.
void OfferWindowToCheck(HWND window, const wchar_t* variable, const std::wstring& name, const RECT* probe = nullptr);

// The first visible top-level window of this process with that caption
// (any caption when empty), or NULL.
HWND FindOwnWindow(const std::wstring& caption);
// Polls for such a window on the calling thread until timeoutMs passed.
HWND WaitForOwnWindow(const std::wstring& caption, DWORD timeoutMs);
std::wstring WindowText(HWND window);
