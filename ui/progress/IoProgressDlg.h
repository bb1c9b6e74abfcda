#pragma once
// The modal progress dialog of worker threads. The caller's thread runs it
// through RunModal; workers on any thread report through IProgressDouble:
// the first thread that begins a run owns the bars, and only its EndProgress
// (or a lost device, or the end of the watched worker) closes the dialog.
// Workers never touch the window: their reports change the shared run state
// and post one refresh to the dialog's call queue, which lives as long as
// the window.
#include "core/progress/DeviceProgressWatch.h"
#include "core/progress/IProgress.h"
#include "platform/framework/threads/ThreadQueue.h"
#include "ui/dialogs/PlumeDialog.h"
#include "ui/buttons/PlumeButton.h"
#include "ui/progress/PlumeProgressBar.h"
#include "ui/progress/ProgressRunState.h"

#include <atomic>
#include <memory>
#include <string>

class IoProgressDlg : public PlumeDialog, public IProgressDlg, public IDeviceProgressListener {
public:
    explicit IoProgressDlg(HWND parent = nullptr);
    ~IoProgressDlg() override;

    // IProgress; any thread.
    void BeginProgress(UINT total) override;
    void EndProgress(BOOL success) override;
    void StepProgress(int delta) override;
    void ReportSystemError(DWORD windowsCode) override;
    void ReportError(int ownCode, DWORD windowsCode, ...) override;
    void ReportErrorV(int ownCode, DWORD windowsCode, va_list args) override;
    void RequestReplug() override;
    // IProgressDouble; any thread, owner only.
    void BeginSubProgress(UINT total) override;
    void EndSubProgress(UINT unused) override;
    void StepSubProgress(int delta) override;
    // IProgressDlg.
    void SetLine1Text(LPCWSTR text) override;
    void SetLine2Text(LPCWSTR text) override;
    void SetLine3Text(LPCWSTR text) override;
    void SetTitle(LPCWSTR text) override;
    void SetWaitForWindow() override;
    // Also ends the dialog as failed within a second once waitHandle is
    // signalled without an EndProgress (the worker ended or died).
    int RunModal(HANDLE waitHandle, BOOL resetAfter) override;
    void ClearWaitForWindow() override;
    bool HasFailed() override { return m_state.failed; }
    void SetCancelable(BOOL cancelable) override { m_state.cancelable = cancelable != FALSE; }
    bool IsCancelable() override { return m_state.cancelable; }
    bool IsCancelled() override { return m_state.IsCancelled(); }
    void SetSubProgressVisible(BOOL visible) override { m_state.subVisible = visible != FALSE; }
    bool IsSubProgressVisible() override { return m_state.subVisible; }

    bool IsReplugRequested() const { return m_state.replugRequested; }

    // The progress of an Outlook profile-pair sync, called on the sync's
    // worker thread by the Outlook layer's progress callbacks. Each answers
    // 0 to go on or kOlkCancelled when the user cancelled.
    static constexpr int kOlkCancelled = -5;
    int OlkBeginProfilePair(const std::wstring& source, const std::wstring& target, UINT folderCount);
    int OlkBeginFolder(const std::wstring& folder);
    int OlkEndFolder(const int counts[8]);
    int OlkEndSync();
    // phase 0: an item read, 1: the folder's mapping done, 2: an item synchronised.
    int OlkItemStep(int phase, const wchar_t* item);
    // The device layer's error report; code 257 of kind 1 (medium gone)
    // closes the dialog as failed. Always true. Any thread.
    bool OnError(DWORD kind, DWORD code);
    bool OnDeviceError(DWORD kind, DWORD code) override { return OnError(kind, code); }
    // Whether the device layer's reports reach this dialog (they do while
    // the device layer watches it; see core/progress/DeviceProgressWatch.h).
    bool IsSubscribed() { return m_deviceWatch && m_deviceWatch->IsSubscribed(); }
    // After a language switch; UI thread.
    void Relabel();

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void OnCancelButton();
    void OnDestroy();
    void OnTimer(UINT_PTR id);
    void ArrangeOptionalControls(BOOL show);

    FW_DECLARE_MESSAGE_MAP()

private:
    void SetText(ProgressText which, LPCWSTR text);
    void RequestRefresh();
    void ApplyState();
    void OnRefresh();
    void CloseFromUiThread();

    ProgressRunState m_state;
    // The window's calls, made and ended on the UI thread with the window;
    // workers reach it through its target.
    std::unique_ptr<fw::ThreadQueue> m_calls;
    std::atomic<HWND> m_callTarget{nullptr};
    std::atomic<bool> m_refreshPosted{false};
    HANDLE m_watched = nullptr;
    std::atomic<int> m_folderItems{0}, m_itemsRead{0}, m_itemsSynced{0};
    HICON m_bigIcon = nullptr, m_smallIcon = nullptr;
    PlumeProgressBar m_mainBar, m_subBar;
    fw::Window m_line1, m_line2, m_line3;
    PlumeButton m_cancel;
    // Last: it ends before anything it reports into.
    std::unique_ptr<IDeviceProgressWatch> m_deviceWatch;
};
