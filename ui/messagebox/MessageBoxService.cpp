#include "ui/messagebox/MessageBoxService.h"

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

int MessageBoxService::Show(const MessageBoxRequest& request)
{
    IAppUiHost& host = AppUiHost();
    const DWORD uiThread = host.GetUiThreadId();
    if (uiThread != 0 && uiThread == ::GetCurrentThreadId())
        return RunOnUiThread(request);

    const HWND target = host.GetRequestWindow();
    if (!target || !::IsWindow(target))
        return -1;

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
    if (!::PostMessageW(target, WM_APP_MESSAGEBOX_REQUEST, id, 0)) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_pending.erase(id);
        return -1;
    }
    const int result = WaitForAnswer(pending, target);
    std::lock_guard<std::mutex> guard(m_lock);
    m_pending.erase(id);
    return result;
}

int MessageBoxService::WaitForAnswer(const std::shared_ptr<Pending>& pending, HWND target)
{
    // The request window may be destroyed with the request still queued;
    // the worker is then released instead of waiting for ever.
    for (;;) {
        const DWORD wait = pending->done.Wait(250);
        std::lock_guard<std::mutex> guard(m_lock);
        if (wait == WAIT_OBJECT_0 || pending->finished)
            return pending->result;
        if (wait != WAIT_TIMEOUT || !::IsWindow(target)) {
            Finish(*pending, -1);
            return -1;
        }
    }
}

void MessageBoxService::Finish(Pending& pending, int result)
{
    if (pending.finished)
        return;
    pending.result = result;
    pending.finished = true;
    pending.done.Set();
}

LRESULT MessageBoxService::HandleRequestMessage(WPARAM wParam)
{
    std::shared_ptr<Pending> pending;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        const auto found = m_pending.find(wParam);
        if (found == m_pending.end() || found->second->finished)
            return 1;
        pending = found->second;
    }
    int result = -1;
    try {
        result = RunOnUiThread(pending->request);
    } catch (...) {
        // The worker must not wait for an answer that will never come.
        std::lock_guard<std::mutex> guard(m_lock);
        Finish(*pending, -1);
        throw;
    }
    std::lock_guard<std::mutex> guard(m_lock);
    Finish(*pending, result);
    return 1;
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
