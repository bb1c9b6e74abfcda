/*
 * Hands buffers from a producer to one writing thread through a queue guarded by m_mutex. A single
 * condition variable signals new work, finished writes and the stop request, so each waiter checks
 * its own condition.
 */
#include "storage/BackgroundWriter.h"

// m_thread is declared last in the class, so the state Loop uses is initialized before the thread
// starts.
BackgroundWriter::BackgroundWriter(const Writer& write, std::size_t maxPending)
    : m_write(write), m_maxPending(maxPending), m_thread([this] { Loop(); })
{
}

BackgroundWriter::~BackgroundWriter()
{
    Wait();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

HRESULT BackgroundWriter::Wait()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_pending == 0; });
    return m_result;
}

HRESULT BackgroundWriter::Submit(const BYTE* data, DWORD count)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_pending < m_maxPending || FAILED(m_result); });
    if (FAILED(m_result))
        return m_result;
    m_queue.push_back({data, count});
    ++m_pending;
    lock.unlock();
    m_changed.notify_all();
    return S_OK;
}

void BackgroundWriter::Loop()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return !m_queue.empty() || m_stop; });
        if (m_queue.empty())
            return;
        const auto [data, count] = m_queue.front();
        m_queue.pop_front();
        // After a failure the queue is still emptied, without writing, so that m_pending reaches 0
        // and Wait returns.
        HRESULT hr = m_result;
        if (SUCCEEDED(hr)) {
            lock.unlock();
            hr = m_write(data, count);
            lock.lock();
        }
        m_result = hr;
        // Counted down only after the write: with 6 buffers and a limit of 5, the next buffer in
        // turn is free once Submit returns.
        --m_pending;
        m_changed.notify_all();
    }
}
