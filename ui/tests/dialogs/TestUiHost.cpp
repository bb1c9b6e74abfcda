/*
 * Installs a host object for the lifetime of a test and gives tests the means to wait for and find
 * windows. Worker threads may read the dialog stack while the UI thread changes it, so a mutex
 * guards it and Stack hands out a copy. PumpUntil keeps the calling thread's windows alive while
 * it waits, whereas WaitForOwnWindow only sleeps and polls, so it suits a thread other than the
 * one that must create the window.
 */
#include "ui/tests/dialogs/TestUiHost.h"

#include "ui/skin/PlumeSkinManager.h"

#include <algorithm>
#include <fstream>
#include <utility>

namespace {

struct FindState {
    std::wstring caption;
    HWND found = nullptr;
};

// Returning TRUE continues the enumeration and FALSE stops it, so the first match is kept.
BOOL CALLBACK FindProc(HWND window, LPARAM lParam)
{
    auto* state = reinterpret_cast<FindState*>(lParam);
    DWORD pid = 0;
    ::GetWindowThreadProcessId(window, &pid);
    if (pid != ::GetCurrentProcessId() || !::IsWindowVisible(window))
        return TRUE;
    if (!state->caption.empty() && WindowText(window) != state->caption)
        return TRUE;
    state->found = window;
    return FALSE;
}

} // namespace

TestUiHost::TestUiHost() : m_thread(::GetCurrentThreadId()), m_uiCalls(std::make_unique<fw::ThreadQueue>())
{
    // A static local is initialised once per process, so later hosts reuse the skins. The ids must
    // be set before the skins are built from them.
    static const bool skinBuilt = [] {
        SetDefaultSkinIds(*GetPlumeSkinManager());
        return GetPlumeSkinManager()->BuildSkins();
    }();
    (void)skinBuilt;
    SetAppUiHost(this);
}

TestUiHost::~TestUiHost()
{
    // The host is withdrawn first, so that code asking for it no longer reaches one whose queue is
    // being destroyed.
    SetAppUiHost(nullptr);
    DestroyUiCalls();
}

void TestUiHost::DestroyUiCalls()
{
    m_uiCalls.reset();
}

void TestUiHost::PushDialog(HWND window)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_stack.push_back(window);
}

void TestUiHost::RemoveDialog(HWND window)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Searches from the top, so of duplicates the latest goes: removing a from [a, b, a] leaves
    // [a, b]. An unknown window changes nothing.
    const auto found = std::find(m_stack.rbegin(), m_stack.rend(), window);
    if (found != m_stack.rend())
        m_stack.erase(std::next(found).base());
}

HWND TestUiHost::GetTopDialog()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_stack.empty() ? nullptr : m_stack.back();
}

std::vector<HWND> TestUiHost::Stack()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_stack;
}

bool TestUiHost::HideSplash()
{
    ++splashHides;
    // Reads and clears the flag in one step, so only the first of two hides returns true.
    return splashShown.exchange(false);
}

bool TestUiHost::ShowSplash()
{
    ++splashShows;
    splashShown = true;
    return true;
}

bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs)
{
    const ULONGLONG end = ::GetTickCount64() + timeoutMs;
    for (;;) {
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
        // Checked after the queue is drained and before the deadline, so even a time-out of 0
        // dispatches pending messages and tests the condition once.
        if (done())
            return true;
        if (::GetTickCount64() >= end)
            return false;
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

void PumpFor(DWORD ms)
{
    PumpUntil([] { return false; }, ms);
}

void OfferWindowToCheck(HWND window, const wchar_t* variable, const std::wstring& name, const RECT* probe)
{
    wchar_t ready[MAX_PATH] = {};
    if (::GetEnvironmentVariableW(variable, ready, MAX_PATH) == 0)
        return;
    const std::wstring file = std::wstring(ready) + L"." + name;
    PumpFor(500);
    RECT rect{};
    ::GetWindowRect(window, &rect);
    {
        // Written under a temporary name and closed before the rename, so a reader waiting for the
        // final name does not find a half-written file.
        std::ofstream out((file + L".part").c_str());
        out << "window " << rect.left << ' ' << rect.top << ' ' << rect.right << ' ' << rect.bottom << '\n';
        if (probe)
            out << "probe " << rect.left + probe->left << ' ' << rect.top + probe->top << ' '
                << rect.left + probe->right << ' ' << rect.top + probe->bottom << '\n';
        out << "end\n";
    }
    ::MoveFileW((file + L".part").c_str(), file.c_str());
    PumpUntil([&] { return ::GetFileAttributesW((file + L".done").c_str()) != INVALID_FILE_ATTRIBUTES; }, 60000);
}

HWND FindOwnWindow(const std::wstring& caption)
{
    FindState state{caption};
    ::EnumWindows(FindProc, reinterpret_cast<LPARAM>(&state));
    return state.found;
}

HWND WaitForOwnWindow(const std::wstring& caption, DWORD timeoutMs)
{
    const ULONGLONG end = ::GetTickCount64() + timeoutMs;
    for (;;) {
        if (HWND found = FindOwnWindow(caption))
            return found;
        if (::GetTickCount64() >= end)
            return nullptr;
        ::Sleep(20);
    }
}

std::wstring WindowText(HWND window)
{
    // Longer captions are cut to 511 characters, which also limits what FindProc can match.
    wchar_t text[512] = L"";
    ::GetWindowTextW(window, text, 512);
    return text;
}
