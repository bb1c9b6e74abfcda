#pragma once
// Live update: the About page runs this dialog modally. Its worker fetches
// the version file from the update source, asks the user, prepares the
// device, downloads the new program, checks its signature and replaces the
// program on the device's program drive, then tells the main window to end
// with exit code 900 so that the start-up runs the new program from the
// device. Its messages go through the message box service.
#include "app/LiveUpdateRules.h"
#include "ui/progress/ProgressDlg.h"

#include <urlmon.h>

#include <cstdint>
#include <functional>
#include <string>

class CAppBlindWindow;
class IUSBAdapter;
class CLiveUpdateProgressDlg;

// The download's status callback: one process-wide object; only OnProgress
// works, and only while a live-update dialog is attached. Called by the
// download on the worker thread.
class CCallback final : public IBindStatusCallback {
public:
    static CCallback& Instance();
    void Attach(CLiveUpdateProgressDlg* dialog) { m_dialog = dialog; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE OnStartBinding(DWORD, IBinding*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetPriority(LONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnLowResource(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnProgress(ULONG progress, ULONG progressMax, ULONG status, LPCWSTR text) override;
    HRESULT STDMETHODCALLTYPE OnStopBinding(HRESULT, LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetBindInfo(DWORD*, BINDINFO*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnDataAvailable(DWORD, DWORD, FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnObjectAvailable(REFIID, IUnknown*) override { return E_NOTIMPL; }

private:
    CCallback() = default;
    CLiveUpdateProgressDlg* m_dialog = nullptr;
};

class CLiveUpdateProgressDlg : public CProgressDlg {
public:
    // UI thread: takes the device adapter of the start-up window.
    explicit CLiveUpdateProgressDlg(CAppBlindWindow& startup);
    ~CLiveUpdateProgressDlg() override;

    // The run's result: 1 when the main window was told to end with 900
    // (the download was accepted or refused after it came), 2 otherwise.
    int GetResult() const { return m_result; }

    // The version file at path names a newer release than this build.
    bool IsNewerVersion(const wchar_t* path) const;
    // Whether the target's drive holds source in place of target; shows the
    // space message when not. Worker thread.
    bool HasSpaceFor(const wchar_t* source, const wchar_t* target);
    // The download's percentage (CCallback).
    void OnDownloadProgress(int percent);

    // Tests: stand-ins for the adapter, the main window, the running
    // program whose signer the download must share, the free bytes of a
    // root ("X:\"), and a listener of the download's percentages.
    void UseAdapter(IUSBAdapter* adapter) { m_adapter = adapter; }
    void UseMainWindow(HWND window) { m_mainWindow = window; }
    void UseRunningProgram(const std::wstring& path) { m_runningProgram = path; }
    std::function<std::uint64_t(const std::wstring& root)> freeBytesOf;
    std::function<void(int percent)> percentReported;

protected:
    void Run() override;

private:
    // Steps 1 to 14; true when the main window was told to end with 900.
    bool RunUpdate();
    // Downloads the program and replaces the device's copy when the
    // download passes the signature check; whether the copy was made.
    bool InstallDownload(const std::wstring& folder, wchar_t letter);
    void EndWithoutUpdate();
    void SetTitle(UINT textId);
    int Show(const std::wstring& text, UINT buttons, UINT picture);
    HWND MainWindow() const;
    std::uint64_t FreeBytes(const std::wstring& root) const;

    CAppBlindWindow& m_startup;
    IUSBAdapter* m_adapter = nullptr;
    HWND m_mainWindow = nullptr;
    std::wstring m_runningProgram;
    std::uint32_t m_flags = 0;
    int m_result = 2;
};
