#include "platform/framework/threads/ThreadQueue.h"

#include "platform/framework/windows/Window.h"

#include <mutex>
#include <unordered_set>

namespace fw {

namespace {

constexpr UINT kRunMessage = WM_USER + 0x7F0;

// Targets of live queues. A post happens under the lock and only to a live
// target, and a queue leaves the set before it drains its messages: so every
// call either lands before the drain (and is dropped there, breaking its
// promise) or fails to post. Nothing can slip in between the drain and the
// window's destruction, where it would be lost with its future never ready.
std::mutex g_liveLock;
std::unordered_set<HWND> g_liveTargets;

} // namespace

class ThreadQueue::Sink : public Window {
    LRESULT OnRun(WPARAM, LPARAM lParam)
    {
        std::unique_ptr<std::function<void()>> fn(reinterpret_cast<std::function<void()>*>(lParam));
        (*fn)();
        return 0;
    }

    FW_DECLARE_MESSAGE_MAP()
};

FW_BEGIN_MESSAGE_MAP(ThreadQueue::Sink, Window)
    FW_MESSAGE(kRunMessage, OnRun)
FW_END_MESSAGE_MAP()

ThreadQueue::ThreadQueue() : m_sink(std::make_unique<Sink>())
{
    if (m_sink->CreateEx(0, nullptr, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr)) {
        m_target = m_sink->Hwnd();
        std::lock_guard lock(g_liveLock);
        g_liveTargets.insert(m_target);
    }
}

ThreadQueue::~ThreadQueue()
{
    if (m_target == nullptr)
        return;
    {
        std::lock_guard lock(g_liveLock);
        g_liveTargets.erase(m_target);
    }
    MSG msg{};
    while (::PeekMessageW(&msg, m_target, kRunMessage, kRunMessage, PM_REMOVE))
        delete reinterpret_cast<std::function<void()>*>(msg.lParam);
}

bool ThreadQueue::PostTo(HWND target, std::function<void()> fn)
{
    auto* heap = new std::function<void()>(std::move(fn));
    DWORD error = ERROR_INVALID_WINDOW_HANDLE;
    {
        std::lock_guard lock(g_liveLock);
        if (target != nullptr && g_liveTargets.count(target) != 0) {
            if (::PostMessageW(target, kRunMessage, 0, reinterpret_cast<LPARAM>(heap)))
                return true;
            error = ::GetLastError();
        }
    }
    delete heap;
    ::SetLastError(error);
    return false;
}

} // namespace fw
