/*
 * Keeps one progress run's state consistent between workers and the window. A worker claims the
 * run with Begin, which stores its thread id as owner; bar changes from another thread are then
 * refused until End or one of the Fail calls clears the owner. Two manual-reset events let workers
 * wait until the window is ready or given up. Bars and texts share one lock, so Take copies them
 * as of one moment.
 */
#include "ui/progress/ProgressRunState.h"

#include <algorithm>

void ProgressBarModel::Begin(UINT total)
{
    maximum = static_cast<float>(total);
    position = 0.0f;
}

void ProgressBarModel::Step(int delta)
{
    const float next = position + (delta != 0 ? static_cast<float>(delta) : step);
    // std::clamp needs low <= high, hence the inner max for a negative maximum. At position 9 of
    // 10, a delta of 3 gives 10 and a delta of -12 gives 0.
    position = std::clamp(next, 0.0f, std::max(maximum, 0.0f));
}

ProgressRunState::ProgressRunState()
{
    m_ready.Create(true, false);
    m_gone.Create(true, false);
}

void ProgressRunState::PrepareRun()
{
    // A new run: whoever owned the last one owns nothing now.
    m_owner = 0;
    m_gone.Reset();
    mayClose = false;
    replugRequested = false;
}

void ProgressRunState::WindowReady()
{
    m_ready.Set();
}

void ProgressRunState::WindowGone()
{
    m_waitForWindow = false;
    // Ready is reset before gone is set: a worker woken in AwaitWindow could otherwise find both
    // set, and the lower index, ready, would win.
    m_ready.Reset();
    m_gone.Set();
}

bool ProgressRunState::IsWindowReady() const
{
    return m_ready.Wait(0) == WAIT_OBJECT_0;
}

bool ProgressRunState::AwaitWindow()
{
    if (IsWindowReady())
        return true;
    if (!m_waitForWindow)
        return false;
    const HANDLE handles[] = {m_ready.Get(), m_gone.Get()};
    return ::WaitForMultipleObjects(2, handles, FALSE, INFINITE) == WAIT_OBJECT_0;
}

void ProgressRunState::SetWaitForWindow(bool on)
{
    if (on)
        m_gone.Reset();
    m_waitForWindow = on;
}

bool ProgressRunState::Begin(UINT total)
{
    DWORD none = 0;
    const DWORD self = ::GetCurrentThreadId();
    // No thread has id 0, so 0 marks a free run. A failed exchange leaves the current owner in
    // none: the owner may begin again and restart the bar, another thread is refused.
    if (!m_owner.compare_exchange_strong(none, self) && none != self)
        return false;
    mayClose = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_main.Begin(total);
    }
    failed = false;
    SetCancelled(false);
    return true;
}

bool ProgressRunState::End(BOOL success)
{
    if (!IsOwner())
        return false;
    failed = !success;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_main.Fill();
    }
    mayClose = true;
    // Released last: once the owner is 0, another thread's Begin may clear mayClose, and setting
    // it after that would let the new run close.
    m_owner = 0;
    return true;
}

bool ProgressRunState::Step(int delta)
{
    return ChangeAsOwner([&] { m_main.Step(delta); });
}

bool ProgressRunState::BeginSub(UINT total)
{
    return ChangeAsOwner([&] { m_sub.Begin(total); });
}

bool ProgressRunState::EndSub()
{
    return ChangeAsOwner([&] { m_sub.Fill(); });
}

bool ProgressRunState::StepSub(int delta)
{
    return ChangeAsOwner([&] { m_sub.Step(delta); });
}

bool ProgressRunState::ResetSubPosition()
{
    return ChangeAsOwner([&] { m_sub.position = 0.0f; });
}

bool ProgressRunState::FailUnlessClosing()
{
    bool closing = false;
    // The exchange lets one caller through; once End has set mayClose, the result it reported
    // stays.
    if (!mayClose.compare_exchange_strong(closing, true))
        return false;
    failed = true;
    m_owner = 0;
    return true;
}

void ProgressRunState::FailByDevice()
{
    failed = true;
    mayClose = true;
    m_owner = 0;
}

std::wstring& ProgressRunState::Slot(ProgressText which)
{
    switch (which) {
    case ProgressText::Line1: return m_line1;
    case ProgressText::Line2: return m_line2;
    case ProgressText::Line3: return m_line3;
    default: return m_title;
    }
}

const std::wstring& ProgressRunState::Slot(ProgressText which) const
{
    return const_cast<ProgressRunState*>(this)->Slot(which);
}

void ProgressRunState::SetText(ProgressText which, LPCWSTR text)
{
    std::lock_guard<std::mutex> guard(m_lock);
    Slot(which) = text ? text : L"";
}

std::wstring ProgressRunState::Text(ProgressText which) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return Slot(which);
}

void ProgressRunState::ClearTexts()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_line1.clear();
    m_line2.clear();
    m_line3.clear();
    m_title.clear();
}

ProgressRunState::Snapshot ProgressRunState::Take() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return Snapshot{m_line1, m_line2, m_line3, m_title, m_main, m_sub};
}

void ProgressRunState::SetCancelled(bool on)
{
    std::lock_guard<std::mutex> guard(m_cancelLock);
    m_cancelled = on;
}

bool ProgressRunState::IsCancelled() const
{
    std::lock_guard<std::mutex> guard(m_cancelLock);
    return m_cancelled;
}
