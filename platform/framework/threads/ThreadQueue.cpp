#include "platform/framework/threads/ThreadQueue.h"

#include "platform/framework/windows/Window.h"

#include <deque>
#include <mutex>
#include <unordered_map>

namespace fw {

namespace {

constexpr UINT kRunMessage = WM_USER + 0x7F0;

// The calls of one queue, oldest first.
using Calls = std::deque<std::function<void()>>;

// The calls of live queues by target. A call is queued under the lock and
// only to a live queue, and a queue leaves the map (taking its calls out)
// before its window goes: every call either runs or is dropped with the
// queue, breaking its promise, never lost with its future unready.
std::mutex g_liveLock;
std::unordered_map<HWND, Calls*> g_liveQueues;

} // namespace

// The calls wait in the sink's own list; a message only tells the sink to
// run the oldest one. So a message that did not come from PostTo (another
// process can post to any window) runs nothing it was handed.
class ThreadQueue::Sink : public Window {
public:
    Calls calls;   // guarded by g_liveLock

private:
    LRESULT OnRun(WPARAM, LPARAM);

    FW_DECLARE_MESSAGE_MAP()
};

FW_BEGIN_MESSAGE_MAP(ThreadQueue::Sink, Window)
    FW_MESSAGE(kRunMessage, OnRun)
FW_END_MESSAGE_MAP()

LRESULT ThreadQueue::Sink::OnRun(WPARAM, LPARAM)
{
    std::function<void()> fn;
    {
        std::lock_guard lock(g_liveLock);
        if (calls.empty())
            return 0;
        fn = std::move(calls.front());
        calls.pop_front();
    }
    // One call per message: a call that runs a modal loop (a message box)
    // leaves the others to that loop.
    fn();
    return 0;
}

ThreadQueue::ThreadQueue() : m_sink(std::make_unique<Sink>())
{
    if (m_sink->CreateEx(0, nullptr, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr)) {
        m_target = m_sink->Hwnd();
        std::lock_guard lock(g_liveLock);
        g_liveQueues[m_target] = &m_sink->calls;
    }
}

ThreadQueue::~ThreadQueue()
{
    if (m_target == nullptr)
        return;
    Calls dropped;
    {
        std::lock_guard lock(g_liveLock);
        g_liveQueues.erase(m_target);
        dropped.swap(m_sink->calls);
    }
    // The window goes before its object; its run messages go with it.
    m_sink->DestroyWindow();
    m_target = nullptr;
    // `dropped` breaks the promises of the calls that never ran, outside
    // the lock: a dropped call may post to another queue.
}

bool ThreadQueue::PostTo(HWND target, std::function<void()> fn)
{
    DWORD error = ERROR_INVALID_WINDOW_HANDLE;
    {
        std::lock_guard lock(g_liveLock);
        const auto found = target != nullptr ? g_liveQueues.find(target) : g_liveQueues.end();
        if (found != g_liveQueues.end()) {
            Calls& calls = *found->second;
            calls.push_back(std::move(fn));
            if (::PostMessageW(target, kRunMessage, 0, 0))
                return true;
            error = ::GetLastError();
            fn = std::move(calls.back());
            calls.pop_back();
        }
    }
    fn = nullptr;
    ::SetLastError(error);
    return false;
}

} // namespace fw
