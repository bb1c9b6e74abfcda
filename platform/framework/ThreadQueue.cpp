/*
 * Runs functions on the thread that owns a message-only window, each posted as a heap pointer in
 * lParam. PostTo owns the function until PostMessageW succeeds; after that the sink's handler
 * frees it, or the destructor does, which drops queued functions without running them.
 */
#include "platform/framework/ThreadQueue.h"

#include "platform/framework/Window.h"

namespace fw {

namespace {

constexpr UINT kRunMessage = WM_USER + 0x7F0;

} // namespace

class ThreadQueue::Sink : public Window {
    LRESULT OnRun(WPARAM, LPARAM lParam)
    {
        // Owned before the call, so the function is freed even if it throws.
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
    if (m_sink->CreateEx(0, nullptr, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr))
        m_target = m_sink->Hwnd();
}

ThreadQueue::~ThreadQueue()
{
    if (m_target == nullptr)
        return;
    MSG msg{};
    while (::PeekMessageW(&msg, m_target, kRunMessage, kRunMessage, PM_REMOVE))
        delete reinterpret_cast<std::function<void()>*>(msg.lParam);
}

bool ThreadQueue::PostTo(HWND target, std::function<void()> fn)
{
    auto* heap = new std::function<void()>(std::move(fn));
    if (target != nullptr && ::PostMessageW(target, kRunMessage, 0, reinterpret_cast<LPARAM>(heap)))
        return true;
    // Read before the delete, which may change the last error.
    DWORD error = ::GetLastError();
    delete heap;
    ::SetLastError(target == nullptr ? ERROR_INVALID_WINDOW_HANDLE : error);
    return false;
}

} // namespace fw
