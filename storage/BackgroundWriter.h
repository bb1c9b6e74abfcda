#pragma once
// Writes the buffers handed to it in order on a thread of its own, so that
// reading and the cipher go on meanwhile (also while a flush waits for the
// disk). The cipher file operations start one for data longer than one read.
#include <windows.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

class BackgroundWriter {
public:
    using Writer = std::function<HRESULT(const BYTE* data, DWORD count)>;

    // write must outlive the object; it runs on the writer's thread, one call
    // at a time, in the order of Submit. Throws std::system_error when no
    // thread can be started.
    BackgroundWriter(const Writer& write, std::size_t maxPending);
    BackgroundWriter(const BackgroundWriter&) = delete;
    BackgroundWriter& operator=(const BackgroundWriter&) = delete;
    // Waits for the writes still queued.
    ~BackgroundWriter();

    // Waits until everything handed over is written; the first failure.
    HRESULT Wait();
    // Queues a write once fewer than maxPending are outstanding (queued or
    // in progress); data stays untouched until then. After a failure
    // nothing more is written and the failure is returned.
    HRESULT Submit(const BYTE* data, DWORD count);

private:
    void Loop();

    const Writer& m_write;
    const std::size_t m_maxPending;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::pair<const BYTE*, DWORD>> m_queue;
    std::size_t m_pending = 0;
    bool m_stop = false;
    HRESULT m_result = S_OK;
    std::thread m_thread;
};
