/*
 * Common ground of the browser engines. StorePaths fixes the state file and section that
 * IsSessionClosed reads later, and the process calls load the settings on first use because they
 * need the browser's program. The language and the progress dialog are optional, so the text and
 * progress helpers work without them. A long step ends in WaitForWorker, which turns the dialog's
 * verdict and the thread's exit code into one result.
 */
#include "browser/safe/SafeInternet.h"

#include "core/files/FileUtils.h"
#include "core/language/IMultilang.h"
#include "platform/win32/Thread.h"
#include "core/progress/IProgress.h"

#include <vector>

namespace {

// Counts the closing null, so a longer value comes back cut to 8191 characters.
constexpr DWORD kStateChars = 8192;

} // namespace

ISafeInternet::ISafeInternet() : m_outputFolder(kUndefinedFolder), m_processControl(std::make_unique<ProcessControl>())
{
}

ISafeInternet::~ISafeInternet() = default;

std::wstring ISafeInternet::StorePaths(const wchar_t* programFolder, const wchar_t* outputFolder,
                                       const wchar_t* stateFileName, const wchar_t* section)
{
    m_programFolder = programFolder ? programFolder : L"";
    m_stateFile = m_programFolder + L"\\" + stateFileName;
    // Only the pointer is kept: the section name must outlive the engine, as a string constant
    // does.
    m_stateSection = section;
    // Stays undefined even when a folder was given; only the return value carries that folder, and
    // the engine has to store it itself.
    m_outputFolder = kUndefinedFolder;
    const std::wstring output = outputFolder ? outputFolder : L"";
    return output == kUndefinedFolder ? std::wstring() : output;
}

bool ISafeInternet::IsBrowserRunning()
{
    if (!m_settingsLoaded)
        LoadSettings();
    return m_processControl->IsProcessRunning(m_browserProgram.c_str());
}

bool ISafeInternet::StartBrowser(const wchar_t* arguments)
{
    if (!m_settingsLoaded)
        LoadSettings();
    return m_processControl->LaunchProcess(m_browserProgram.c_str(), arguments ? arguments : L"", true, false);
}

bool ISafeInternet::CloseBrowserProcesses()
{
    if (!m_settingsLoaded)
        LoadSettings();
    return m_processControl->KillProcess(m_browserProgram.c_str());
}

bool ISafeInternet::Enable()
{
    // Marks this object only. "Enabled" in the state file is not touched here, so IsSessionClosed
    // does not follow this flag.
    m_enabled = true;
    return true;
}

bool ISafeInternet::Disable()
{
    m_enabled = false;
    return true;
}

bool ISafeInternet::IsSessionClosed()
{
    return ::GetPrivateProfileIntW(m_stateSection, L"Enabled", 0, m_stateFile.c_str()) == 0;
}

bool ISafeInternet::CloseBrowser()
{
    if (!m_processControl)
        return false;
    if (!m_settingsLoaded)
        LoadSettings();
    return m_processControl->KillProcess(m_browserProgram.c_str());
}

std::wstring ISafeInternet::GetText(UINT stringId) const
{
    return m_language ? m_language->GetString(stringId) : std::wstring();
}

void ISafeInternet::StepProgress(int count)
{
    // A zero or negative count is dropped, so the progress never runs backwards.
    if (m_progress && count > 0)
        m_progress->StepProgress(count);
}

void ISafeInternet::SetProgressTitle(UINT stringId)
{
    if (m_progress)
        m_progress->SetTitle(GetText(stringId).c_str());
}

void ISafeInternet::SetProgressLine(UINT stringId)
{
    if (m_progress)
        m_progress->SetLine1Text(GetText(stringId).c_str());
}

bool ISafeInternet::WaitForWorker(win32::Thread& worker)
{
    bool ok = true;
    if (m_progress) {
        m_progress->RunModal(worker.Get(), FALSE);
        ok = !m_progress->HasFailed();
    }
    // Needed even after the dialog has returned, because the exit code is final only once the
    // thread has ended.
    worker.Wait();
    // Starts as a failure. Exit code 0 under a failed dialog gives false, and so does exit code 1
    // under a dialog without a failure.
    DWORD code = 1;
    return worker.GetExitCode(code) && code == 0 && ok;
}

std::wstring ISafeInternet::ReadState(const std::wstring& file, const wchar_t* section, const wchar_t* key)
{
    std::vector<wchar_t> buffer(kStateChars, L'\0');
    ::GetPrivateProfileStringW(section, key, L"", buffer.data(), kStateChars, file.c_str());
    // A missing file, section or key reads as empty text, just like a value that is present but
    // empty.
    return buffer.data();
}

bool ISafeInternet::WriteState(const std::wstring& file, const wchar_t* section, const wchar_t* key,
                               const wchar_t* value)
{
    return WriteIniString(section, key, value, file.c_str()) != FALSE;
}
