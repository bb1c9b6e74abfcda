#pragma once
// The progress contract of every long operation: workers on any thread report
// through IProgress (and IProgressDouble for a second bar); the thread that
// started them runs the dialog through IProgressDlg.
#include <windows.h>

class IProgress {
public:
    virtual void BeginProgress(UINT total) = 0;
    virtual void EndProgress(BOOL success) = 0;
    virtual void StepProgress(int delta) = 0;
    virtual void ReportSystemError(DWORD windowsCode) = 0;
    // printf-style arguments fill the text of ownCode.
    virtual void ReportError(int ownCode, DWORD windowsCode, ...) = 0;
    virtual void RequestReplug() = 0;

    virtual ~IProgress() = default;
};

class IProgressDouble : public virtual IProgress {
public:
    virtual void BeginSubProgress(UINT total) = 0;
    virtual void EndSubProgress(UINT unused) = 0;
    virtual void StepSubProgress(int delta) = 0;
};

class IProgressDlg : public virtual IProgressDouble {
public:
    virtual void SetLine1Text(LPCWSTR text) = 0;
    virtual void SetLine2Text(LPCWSTR text) = 0;
    virtual void SetLine3Text(LPCWSTR text) = 0;
    virtual void SetTitle(LPCWSTR text) = 0;
    virtual void SetWaitForWindow() = 0;
    // Runs the dialog on the calling thread, then waits for waitHandle (may be
    // null) and resets it when resetAfter is set (for an event).
    virtual int RunModal(HANDLE waitHandle, BOOL resetAfter) = 0;
    virtual void ClearWaitForWindow() = 0;
    virtual bool HasFailed() = 0;
    virtual void SetCancelable(BOOL cancelable) = 0;
    virtual bool IsCancelable() = 0;
    virtual bool IsCancelled() = 0;
    virtual void SetSubProgressVisible(BOOL visible) = 0;
    virtual bool IsSubProgressVisible() = 0;
};
