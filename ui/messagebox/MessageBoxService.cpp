#include "ui/messagebox/MessageBoxService.h"

#include "platform/framework/threads/ThreadQueue.h"
#include "platform/win32/Sync.h"
#include "ui/host/AppUiHost.h"
#include "ui/messagebox/MessageBoxDlg.h"

#include <string>

// A worker's request, copied so that the UI thread never reads the worker's
// stack and a late answer never reaches a worker that was released.
struct MessageBoxService::Pending {
    std::wstring caption, text, checkBoxText;
    MessageBoxRequest request{};
    win32::Event done;
    int result = -1;
    bool finished = false;   // guarded by the service's lock
};

namespace {

MessageBoxService::Runner DefaultRunner()
{
    return [](const MessageBoxRequest& request) { return RunMessageBoxDlg(&request); };
}

} // namespace

MessageBoxService::MessageBoxService() : m_runner(DefaultRunner()) {}

MessageBoxService& MessageBoxService::Instance()
{
    static MessageBoxService service;
    return service;
}

void MessageBoxService::SetRunner(Runner runner)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_runner = runner ? std::move(runner) : DefaultRunner();
}

int MessageBoxService::RunOnUiThread(const MessageBoxRequest& request)
{
    Runner runner;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        runner = m_runner;
    }
    return runner(request);
}

// Travels in the call handed to the UI thread and answers the worker once:
// with the box's result, or with -1 when the call is dropped unrun (its
// queue went away) or the box throws.
class MessageBoxService::Answer {
public:
    Answer(MessageBoxService& service, std::shared_ptr<Pending> pending)
        : m_service(service), m_pending(std::move(pending))
    {
    }
    Answer(const Answer&) = delete;
    Answer& operator=(const Answer&) = delete;
    ~Answer() { Give(-1); }

    // UI thread.
    void Run()
    {
        {
            std::lock_guard<std::mutex> guard(m_service.m_lock);
            if (m_pending->finished)
                return;   // released before the UI thread came to it
        }
        Give(m_service.RunOnUiThread(m_pending->request));
    }

private:
    void Give(int result)
    {
        std::lock_guard<std::mutex> guard(m_service.m_lock);
        m_service.Finish(*m_pending, result);
    }

    MessageBoxService& m_service;
    std::shared_ptr<Pending> m_pending;
};

int MessageBoxService::Show(const MessageBoxRequest& request)
{
    IAppUiHost& host = AppUiHost();
    const DWORD uiThread = host.GetUiThreadId();
    if (uiThread != 0 && uiThread == ::GetCurrentThreadId())
        return RunOnUiThread(request);

    const HWND target = host.GetUiCallTarget();
    if (!target)
        return -1;
    // A host that names no UI thread: a call to this thread's own queue
    // could never run while this thread waits for it.
    if (::GetWindowThreadProcessId(target, nullptr) == ::GetCurrentThreadId())
        return RunOnUiThread(request);

    auto pending = std::make_shared<Pending>();
    pending->caption = request.caption ? request.caption : L"";
    pending->text = request.text ? request.text : L"";
    pending->checkBoxText = request.checkBoxText ? request.checkBoxText : L"";
    pending->request = request;
    pending->request.caption = request.caption ? pending->caption.c_str() : nullptr;
    pending->request.text = pending->text.c_str();
    pending->request.checkBoxText = pending->checkBoxText.c_str();
    if (!pending->done.Create(true, false))
        return -1;

    UINT_PTR id = 0;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        id = m_nextId++;
        m_pending[id] = pending;
    }
    {
        // Not posted: the call is dropped at once and, with this last
        // reference, answers -1.
        auto answer = std::make_shared<Answer>(*this, pending);
        fw::ThreadQueue::PostTo(target, [answer] { answer->Run(); });
    }
    pending->done.Wait(INFINITE);
    std::lock_guard<std::mutex> guard(m_lock);
    m_pending.erase(id);
    return pending->result;
}

void MessageBoxService::Finish(Pending& pending, int result)
{
    if (pending.finished)
        return;
    pending.result = result;
    pending.finished = true;
    pending.done.Set();
}

HWND MessageBoxService::ReleaseWaitingRequests()
{
    std::lock_guard<std::mutex> guard(m_lock);
    for (auto& entry : m_pending)
        Finish(*entry.second, -1);
    return m_lastBox;
}

int ShowAppMessageBox(LPCWSTR caption, LPCWSTR text, UINT buttons, UINT pictureId, UINT bannerBitmapId,
                      LPCWSTR checkBoxText, UINT extraDialogStyle)
{
    const MessageBoxRequest request{caption, text, buttons, pictureId, bannerBitmapId, checkBoxText,
                                    extraDialogStyle};
    return MessageBoxService::Instance().Show(request);
}
