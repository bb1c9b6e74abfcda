#include "device/facade/NotificationDispatchGuard.h"

namespace {
thread_local int t_depth = 0;
}

NotificationDispatchGuard& NotificationDispatchGuard::Instance()
{
    static NotificationDispatchGuard guard;
    return guard;
}

void NotificationDispatchGuard::Enter()
{
    std::lock_guard<std::mutex> lock(m_lock);
    ++m_active;
    ++t_depth;
}

void NotificationDispatchGuard::Leave()
{
    std::lock_guard<std::mutex> lock(m_lock);
    --m_active;
    --t_depth;
    if (m_active == 0)
        m_idle.notify_all();
}

void NotificationDispatchGuard::WaitIdle()
{
    if (t_depth > 0)
        return;
    std::unique_lock<std::mutex> lock(m_lock);
    m_idle.wait(lock, [this] { return m_active == 0; });
}
