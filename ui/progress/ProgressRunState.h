#pragma once
// The state that workers and the UI thread share in one run of the progress
// dialog: whether its window exists, which thread owns the bars, the bars,
// the texts and the flags. Every member may be used from any thread; the
// window reads a Snapshot and never the fields themselves.
#include "platform/win32/Sync.h"

#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>

struct ProgressBarModel {
    float maximum = 100.0f;
    float position = 0.0f;
    float step = 1.0f;

    void Begin(UINT total);
    // delta 0 steps by the bar's own step; the position stays within 0 .. maximum.
    void Step(int delta);
    void Fill() { position = maximum; }
};

enum class ProgressText { Line1, Line2, Line3, Title };

class ProgressRunState {
public:
    struct Snapshot {
        std::wstring line1, line2, line3, title;
        ProgressBarModel main, sub;
    };

    ProgressRunState();

    // Window gate. WindowReady when the window is fully initialised;
    // WindowGone when it is destroyed or could not be created.
    void PrepareRun();
    void WindowReady();
    void WindowGone();
    bool IsWindowReady() const;
    // With wait-for-window on, blocks until the window is ready or the run
    // gave up on it; true when the window is ready.
    bool AwaitWindow();
    void SetWaitForWindow(bool on);
    bool WaitsForWindow() const { return m_waitForWindow; }

    // Bar reports. Each answers whether it changed anything; only the owner's count.
    bool Begin(UINT total);
    bool End(BOOL success);
    bool Step(int delta);
    bool BeginSub(UINT total);
    bool EndSub();
    bool StepSub(int delta);
    bool ResetSubPosition();
    bool IsOwner() const { return m_owner == ::GetCurrentThreadId(); }
    DWORD Owner() const { return m_owner; }

    // Ends the run as failed unless it may close already (a worker ended
    // without EndProgress) or always (the device went away). True when it did.
    bool FailUnlessClosing();
    void FailByDevice();

    void SetText(ProgressText which, LPCWSTR text);
    std::wstring Text(ProgressText which) const;
    void ClearTexts();
    Snapshot Take() const;

    void SetCancelled(bool on);
    bool IsCancelled() const;

    std::atomic<bool> failed{false};
    std::atomic<bool> mayClose{false};
    std::atomic<bool> cancelable{false};
    std::atomic<bool> subVisible{false};
    std::atomic<bool> replugRequested{false};

private:
    // Runs change under the bars' lock when the calling thread owns the
    // run; false, nothing changed, for any other thread.
    template <class Change>
    bool ChangeAsOwner(Change change)
    {
        if (!IsOwner())
            return false;
        std::lock_guard<std::mutex> guard(m_lock);
        change();
        return true;
    }

    std::wstring& Slot(ProgressText which);
    const std::wstring& Slot(ProgressText which) const;

    win32::Event m_ready;   // manual reset: the window exists
    win32::Event m_gone;    // manual reset: waiting for the window is pointless
    std::atomic<bool> m_waitForWindow{false};
    std::atomic<DWORD> m_owner{0};

    mutable std::mutex m_lock;       // bars and texts
    ProgressBarModel m_main, m_sub;
    std::wstring m_line1, m_line2, m_line3, m_title;

    mutable std::mutex m_cancelLock;
    bool m_cancelled = false;
};
