/*
 * Runs a profile pair's sync on one long-lived worker so that the caller's thread is free to run
 * the modal progress dialog. A request travels to the worker as a thread message, the worker calls
 * the wrapped manager, and m_doneEvent tells the dialog that the run is over. The result comes
 * back in the OlkProxyRequest itself. Once Create is given a manager it owns it, even when it
 * fails, and the destructor undoes whatever part of the start succeeded.
 */
#include "outlook/proxy/COlkManagerProxy.h"

#include <new>

COlkManagerProxy::COlkManagerProxy(IQJOlkSyncManager* manager)
    : m_manager(manager), m_creatorThreadId(GetCurrentThreadId()), m_progressDialog(nullptr)
{
}

COlkManagerProxy::~COlkManagerProxy()
{
    if (m_manager)
        m_manager->Release();
    if (m_workerThread) {
        // A failed post is retried about every 10 ms. The wait is also the pause, and it ends the
        // loop if the worker has already exited and no post could succeed.
        while (!PostThreadMessageW(m_workerThreadId, WM_QUIT, 0, 0) &&
               WaitForSingleObject(m_workerThread, 10) == WAIT_TIMEOUT) {
        }
        WaitForSingleObject(m_workerThread, INFINITE);
        CloseHandle(m_workerThread);
    }
    if (m_startedEvent)
        CloseHandle(m_startedEvent);
    if (m_doneEvent)
        CloseHandle(m_doneEvent);
}

COlkManagerProxy* COlkManagerProxy::Create(IQJOlkSyncManager* manager, const OlkProxyMakers& makers)
{
    if (!manager)
        return nullptr;
    auto* proxy = new (std::nothrow) COlkManagerProxy(manager);
    // No proxy owns the manager yet, so it is released here; after a failed Start the destructor
    // does it.
    if (!proxy) {
        manager->Release();
        return nullptr;
    }
    if (!proxy->Start(makers)) {
        delete proxy;
        return nullptr;
    }
    return proxy;
}

bool COlkManagerProxy::Start(const OlkProxyMakers& makers)
{
    m_startedEvent = makers.createEvent(nullptr, TRUE, FALSE, nullptr);
    // Manual reset: the dialog looks at the event while it runs, and a look
    // must not take the signal its last wait needs; RunModal resets it.
    m_doneEvent = makers.createEvent(nullptr, TRUE, FALSE, nullptr);
    if (!m_startedEvent || !m_doneEvent)
        return false;
    m_workerThread = makers.createThread(nullptr, 0, WorkerThreadProc, this, 0, &m_workerThreadId);
    if (!m_workerThread)
        return false;
    WaitForSingleObject(m_startedEvent, INFINITE);
    return true;
}

void COlkManagerProxy::Release()
{
    delete this;
}

int COlkManagerProxy::SyncProfilePair(IQJOlkProfile* computerProfile, IQJOlkProfile* deviceProfile,
                                      IQJOlkSyncProgress*)
{
    // The request lives on this stack and the worker writes into it, so this method must not
    // return before the run is over.
    OlkProxyRequest request;
    request.computerProfile = computerProfile;
    request.deviceProfile = deviceProfile;
    request.progress = &m_syncProgress;
    m_progressDialog.SetCancelable(TRUE);
    m_progressDialog.SetSubProgressVisible(TRUE);
    m_progressDialog.SetWaitForWindow();
    PostRequest(&request);
    m_progressDialog.RunModal(m_doneEvent, TRUE);
    DrainDoneNotices();
    return request.result;
}

void COlkManagerProxy::PostRequest(OlkProxyRequest* request)
{
    while (!PostThreadMessageW(m_workerThreadId, WM_OLKPROXY_REQUEST, reinterpret_cast<WPARAM>(request),
                               kOlkProxySyncProfilePair))
        Sleep(10);
}

void COlkManagerProxy::DrainDoneNotices()
{
    MSG message;
    // The handle value -1 selects messages posted to the thread itself, so window messages stay
    // queued.
    while (PeekMessageW(&message, reinterpret_cast<HWND>(-1), WM_OLKPROXY_DONE, WM_OLKPROXY_DONE, PM_REMOVE)) {
    }
}

void COlkManagerProxy::DispatchRequest(WPARAM wParam, LPARAM lParam)
{
    auto* request = reinterpret_cast<OlkProxyRequest*>(wParam);
    if (lParam == kOlkProxySyncProfilePair && request) {
        try {
            // The run's MAPI calls are this thread's: it initialises MAPI
            // for them and ends it again when the run is over.
            MapiThreadScope mapi;
            request->result =
                m_manager->SyncProfilePair(request->computerProfile, request->deviceProfile, request->progress);
        } catch (...) {
            request->result = -1;
        }
        // Set after the MAPI scope has closed and the result is stored, because the caller reads
        // the result once it wakes. An exception has become -1 by now, so the dialog is not left
        // waiting.
        SetEvent(m_doneEvent);
    }
    PostThreadMessageW(m_creatorThreadId, WM_OLKPROXY_DONE, wParam, lParam);
}

DWORD WINAPI COlkManagerProxy::WorkerThreadProc(LPVOID parameter)
{
    auto* proxy = static_cast<COlkManagerProxy*>(parameter);
    MSG message;
    // Peeking makes the system create this thread's message queue. Requests can only be posted
    // once it exists, so this comes before Start is let go on.
    PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    SetEvent(proxy->m_startedEvent);
    BOOL got;
    while ((got = GetMessageW(&message, nullptr, 0, 0)) != 0 && got != -1) {
        // Windows use numbers from WM_USER up for their own messages, so only a message without a
        // window is a request.
        if (message.message == WM_OLKPROXY_REQUEST && !message.hwnd) {
            proxy->DispatchRequest(message.wParam, message.lParam);
        } else {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    return got == -1 ? 1 : 0;
}

int CreateOlkManagerProxy(IQJOlkSyncManager** out)
{
    if (!out)
        return -1;
    *out = nullptr;
    IQJOlkSyncManager* manager = nullptr;
    const int made = CreateMapiManager(&manager);
    if (made != 0 || !manager)
        return made != 0 ? made : -1;
    *out = COlkManagerProxy::Create(manager);
    return *out ? 0 : -1;
}
