/*
 * Stands in for the progress dialog where nobody watches or cancels: progress, text and error
 * calls are dropped, and the one piece of state is a failure flag, set through EndProgress and
 * read through HasFailed.
 */
#pragma once
#include "core/progress/IProgress.h"

#include <windows.h>

// The progress dialog of a run without a screen: its modal run waits for
// the worker and remembers how the run ended.
class HeadlessDialog : public IProgressDlg {
public:
    void BeginProgress(UINT) override {}
    // A failure sticks: after one FALSE, a later TRUE leaves the flag set.
    void EndProgress(BOOL success) override { m_failed = m_failed || !success; }
    void StepProgress(int) override {}
    void ReportSystemError(DWORD) override {}
    void ReportError(int, DWORD, ...) override {}
    void RequestReplug() override {}
    void BeginSubProgress(UINT) override {}
    void EndSubProgress(UINT) override {}
    void StepSubProgress(int) override {}
    void SetLine1Text(LPCWSTR) override {}
    void SetLine2Text(LPCWSTR) override {}
    void SetLine3Text(LPCWSTR) override {}
    void SetTitle(LPCWSTR) override {}
    void SetWaitForWindow() override {}
    // Blocks with no time limit until the handle is signalled. The result is 0 either way, so
    // success has to be read from HasFailed.
    int RunModal(HANDLE wait, BOOL) override
    {
        ::WaitForSingleObject(wait, INFINITE);
        return 0;
    }
    void ClearWaitForWindow() override {}
    bool HasFailed() override { return m_failed; }
    void SetCancelable(BOOL) override {}
    bool IsCancelable() override { return false; }
    bool IsCancelled() override { return false; }
    void SetSubProgressVisible(BOOL) override {}
    bool IsSubProgressVisible() override { return false; }

private:
    bool m_failed = false;
};

