#pragma once
// Runs message boxes for every thread. The UI thread runs a box at once; a
// worker's request is copied into a record of its own (own event, own
// result), handed to the UI thread's call queue (IAppUiHost::GetUiCallTarget)
// and waited for; any loop of the UI thread, a modal dialog's included, runs
// it. When the device goes away or the program quits the start-up window
// calls ReleaseWaitingRequests and posts the registered message (wParam 1)
// to the window it returns.
#include "ui/messagebox/MessageBoxTypes.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

class MessageBoxService {
public:
    // Builds, runs and destroys one box on the UI thread; returns its result.
    using Runner = std::function<int(const MessageBoxRequest&)>;

    static MessageBoxService& Instance();

    // Any thread. A worker blocks until the UI thread answered, the request
    // was released, or the call queue went away with the request still in
    // it; it gets -1 at once when there is no call queue.
    int Show(const MessageBoxRequest& request);

    // Any thread: every waiting worker returns -1 now; a box still open for
    // one of them ends later without touching the worker. Returns the window
    // of the box shown last (to be told to close).
    HWND ReleaseWaitingRequests();

    // The window-handle slot: written when a box's window is created.
    std::atomic<HWND>* HandleSlot() { return &m_lastBox; }
    HWND LastBoxWindow() const { return m_lastBox; }

    // Replaces the box runner (RunMessageBoxDlg by default); for tests.
    void SetRunner(Runner runner);

private:
    struct Pending;
    class Answer;

    MessageBoxService();
    int RunOnUiThread(const MessageBoxRequest& request);
    void Finish(Pending& pending, int result);

    std::mutex m_lock;
    std::map<UINT_PTR, std::shared_ptr<Pending>> m_pending;
    UINT_PTR m_nextId = 1;
    Runner m_runner;
    std::atomic<HWND> m_lastBox{nullptr};
};

// The program's message box; callable from any thread.
int ShowAppMessageBox(LPCWSTR caption, LPCWSTR text, UINT buttons, UINT pictureId, UINT bannerBitmapId,
                      LPCWSTR checkBoxText, UINT extraDialogStyle);
