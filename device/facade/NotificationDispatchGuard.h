#pragma once
// Keeps subscriber lists still while notifications are delivered, one per
// process. A broadcast brackets its walk with Enter/Leave; subscribing and
// unsubscribing call WaitIdle first, which waits until no other thread is
// dispatching. A thread that is itself dispatching (a callback subscribing
// or unsubscribing) is let through at once, so it never waits for its own
// dispatch; the lists it changes tolerate that (SubscriberList).
#include <condition_variable>
#include <mutex>

class NotificationDispatchGuard {
public:
    static NotificationDispatchGuard& Instance();

    void Enter();
    void Leave();
    void WaitIdle();

    // Enter on construction, Leave on destruction (also when a callback throws).
    class Scope {
    public:
        explicit Scope(NotificationDispatchGuard& guard) : m_guard(guard) { m_guard.Enter(); }
        ~Scope() { m_guard.Leave(); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        NotificationDispatchGuard& m_guard;
    };

private:
    std::mutex m_lock;
    std::condition_variable m_idle;
    int m_active = 0;
};
