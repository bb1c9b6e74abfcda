#pragma once
// The no-trace browsing engines: a browser runs on this PC with everything it
// keeps (favourites, history, cookies, temporary files) on the device. Each
// browser has one engine behind ISafeInternet. Before an engine changes the
// PC's browser settings it writes the PC's own values and "Enabled" = "1"
// to its state file in the host working folder; "0" comes only after
// everything is back, so RecoverNoTraceBrowsing puts the PC back after a
// crash, a power cut or a pulled device.
//
// Engines are made and called on the user-interface thread; their long steps
// run on workers while the caller's progress dialog runs modally. None
// throws on a registry, file or thread failure: the result says it.
#include "core/processes/ProcessControl.h"

#include <windows.h>

#include <memory>
#include <string>

class IMultilang;
class IProgressDlg;
namespace win32 {
class Thread;
}

// The kinds of traces DeleteTraces removes; combinable.
enum TraceMask : int { TRACE_COOKIES = 1, TRACE_CACHE = 2, TRACE_HISTORY = 4, TRACE_FAVORITES = 8 };

inline constexpr const wchar_t* kUndefinedFolder = L"<undefined>";

class IFileWatcher {
public:
    virtual void NotifyChanged() = 0;

protected:
    ~IFileWatcher() = default;
};

class ISafeInternet : public IFileWatcher {
public:
    ISafeInternet();
    ISafeInternet(const ISafeInternet&) = delete;
    ISafeInternet& operator=(const ISafeInternet&) = delete;

    void NotifyChanged() override { m_changed = true; }
    // An engine whose session still runs ends it in its own destructor.
    virtual ~ISafeInternet();
    // The host working folder (state file, CleanUp.exe) and the device's
    // "Safe browsing" folder; empty or "<undefined>" when there is no device.
    virtual void SetPaths(const wchar_t* programFolder, const wchar_t* outputFolder) = 0;
    virtual bool IsBrowserInstalled() = 0;
    virtual bool IsBrowserRunning();
    virtual bool StartBrowser(const wchar_t* arguments);
    virtual bool CloseBrowserProcesses();
    // False without a progress dialog.
    virtual bool DeleteTraces(int mask) = 0;
    virtual bool Enable();
    // True at once when no session runs on this object.
    virtual bool Disable();
    // True when the state file's "Enabled" reads 0 (or is missing).
    virtual bool IsSessionClosed();
    // Puts the PC's settings back from the state file alone.
    virtual void Recover() = 0;
    virtual bool LoadSettings() = 0;

    void SetMultilang(const IMultilang* language) { m_language = language; }
    const IMultilang* GetMultilang() const { return m_language; }
    bool CloseBrowser();
    std::wstring GetText(UINT stringId) const;
    void StepProgress(int count);

    void SetProgress(IProgressDlg* progress) { m_progress = progress; }
    IProgressDlg* Progress() const { return m_progress; }
    void SetFavoritesArchive(const std::wstring& path) { m_favoritesArchive = path; }
    bool IsEnabled() const { return m_enabled; }
    bool IsChanged() const { return m_changed; }
    const std::wstring& BrowserProgram() const { return m_browserProgram; }
    const std::wstring& OutputFolder() const { return m_outputFolder; }

protected:
    // Keeps the program folder and the state file's place; answers the given
    // output folder, or empty text when there is no device.
    std::wstring StorePaths(const wchar_t* programFolder, const wchar_t* outputFolder, const wchar_t* stateFileName,
                            const wchar_t* section);
    bool HasOutputFolder() const { return !m_outputFolder.empty() && m_outputFolder != kUndefinedFolder; }
    // Waits for a worker the caller started after SetWaitForWindow: under the
    // progress dialog when there is one (success: the dialog did not fail),
    // else without limit. Either way the worker must have ended with 0.
    bool WaitForWorker(win32::Thread& worker);
    void SetProgressTitle(UINT stringId);
    void SetProgressLine(UINT stringId);

    // The state file's values, read back into buffers of 8192 characters.
    static std::wstring ReadState(const std::wstring& file, const wchar_t* section, const wchar_t* key);
    // A null value removes the key.
    static bool WriteState(const std::wstring& file, const wchar_t* section, const wchar_t* key,
                           const wchar_t* value);

    IProgressDlg* m_progress = nullptr;
    int m_traceMask = 0;
    bool m_enabled = false;
    bool m_settingsLoaded = false;
    bool m_changed = false;
    std::wstring m_browserProgram;
    std::wstring m_favoritesArchive;
    std::wstring m_programFolder;
    std::wstring m_outputFolder;
    std::unique_ptr<ProcessControl> m_processControl;
    const IMultilang* m_language = nullptr;
    // Set by each engine's SetPaths.
    std::wstring m_stateFile;
    const wchar_t* m_stateSection = L"";
};

// After a session that did not end: puts each browser's PC settings back
// whose state file still says "Enabled" = "1". Runs at the start of the exit
// routine and when the no-trace page opens; also with the device gone
// (the steps that write to the device are then left out). UI thread.
void RecoverNoTraceBrowsing();
