#pragma once
// Base of the single-task progress dialogs: one text line and one bar. Its
// initialisation starts Run on a worker thread; the dialog ends when the
// worker reports its result (PostResult or SetProgressState kind 2), or
// with -1 when the worker ends without reporting one. Everything the worker
// asks of the window goes through the dialog's call queue, which lives as
// long as the window. RunModal returns only after the worker thread has
// ended.
#include "platform/framework/threads/ThreadQueue.h"
#include "platform/framework/threads/UiThread.h"
#include "ui/progress/ICopyCallback.h"
#include "ui/dialogs/PlumeDialog.h"
#include "ui/progress/PlumeProgressBar.h"
#include "ui/progress/ProgressRunState.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class CProgressDlg : public PlumeDialog, public ICopyCallback {
public:
    explicit CProgressDlg(HWND parent);
    ~CProgressDlg() override;

    // UI thread. Returns the result the worker reported.
    int RunModal();

    // Worker thread (also UI thread).
    void PostResult(WPARAM result);
    // kind 0: bar to 0; 1: bar to value; 2: bar full, and the dialog ends
    // with value before this returns.
    void SetProgressState(int kind, WPARAM value);
    void ResetProgress(UINT unused, UINT range);
    void CompleteProgress();
    void StartMarquee();
    int OnCopyProgress(ULONGLONG total, ULONGLONG copied) override;

    // The line of text; any thread.
    void SetText(LPCWSTR text);
    float BarPosition() const;
    float BarMaximum() const;

protected:
    // The task, on the worker thread. Exceptions that leave it end the
    // dialog like a worker that reported nothing.
    virtual void Run() {}

    // Worker thread: runs `work` on the dialog's thread and waits for it;
    // here when the dialog has no window (any more). What `work` throws
    // comes out of this call.
    void CallOnUiThread(const std::function<void()>& work);
    // Any thread: runs `work` on the dialog's thread later; false (and
    // nothing runs) when the dialog has no window.
    bool PostToUiThread(std::function<void()> work);

    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void OnTimer(UINT_PTR id);
    void OnDestroy();

    FW_DECLARE_MESSAGE_MAP()

private:
    void RunWorker();
    void EndWith(INT_PTR result);
    void OnWorkerEnded();
    void OnRefresh();
    void OnStartMarquee();
    void ChangeBar(void (*change)(ProgressBarModel&, float), float value);
    void StepMarquee();
    void RequestRefresh();
    void JoinWorker();

    // Bytes of the files already copied, shared by every copying dialog.
    static std::atomic<std::uint64_t> s_copiedBytes;

    mutable std::mutex m_lock;
    ProgressBarModel m_bar;
    std::wstring m_text;
    // The window's calls, made and ended on the UI thread with the window;
    // workers reach it through its target.
    std::unique_ptr<fw::ThreadQueue> m_calls;
    std::atomic<HWND> m_callTarget{nullptr};
    std::atomic<bool> m_refreshPosted{false};
    std::atomic<bool> m_resultPosted{false};
    std::atomic<bool> m_marquee{false};
    bool m_mayClose = false;
    UINT_PTR m_marqueeTimer = 0;
    std::unique_ptr<fw::WorkerThread> m_worker;
    PlumeProgressBar m_barControl;
    fw::Window m_textControl;
    HICON m_bigIcon = nullptr, m_smallIcon = nullptr;
};
