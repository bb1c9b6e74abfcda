/*
 * Runs an Internet Explorer session on folders and registry keys kept on the device, then gives
 * the PC its own back. Enable records the PC's values in the state file, moves the history index
 * and typed address keys aside, loads the device's copies and points the shell folders at the
 * device. Disable merges the favourites into the archive, runs the clean-up tool and calls
 * RecoverHost to undo the switch. The two directions share the "Switch Step" number: it rises as
 * the switch advances and falls as the recovery undoes it, so an interrupted run can be picked up
 * from the state file alone. Each step must therefore be recorded after the work it stands for.
 */
#include "browser/safe/InternetExplorerSafeInternet.h"

#include "browser/adapter/InternetExplorerAdapter.h"
#include "browser/sync/SyncBookmark.h"
#include "core/security/DeviceSecurity.h"
#include "core/files/FileUtils.h"
#include "core/processes/ProcessEnvironment.h"
#include "core/threads/ProgressWorker.h"
#include "core/environment/ShellFolders.h"
#include "mailbackup/registry/RegistrySnapshot.h"
#include "platform/win32/RegKey.h"
#include "platform/win32/Thread.h"
#include "core/progress/IProgress.h"

#include <shlwapi.h>

#include <map>
#include <vector>

// One HKEY_CURRENT_USER key that the session replaces. The live key is copied to the backup, then
// refilled from the device file; RestoreKey goes the other way.
struct InternetExplorerSafeInternet::SwappedKey {
    const wchar_t* live;
    const wchar_t* backup;
    // Starts with a backslash because it is handed to DevicePath as a suffix.
    const wchar_t* deviceFile;
    // "1" when the PC had the key, "0" when it had none.
    const wchar_t* existedName;
    // Recorded once the backup is complete. Below this step RestoreKey leaves the live key alone
    // and throws the backup away.
    int backedUpStep;
    // Recorded once the live key holds the session's entries. From this step on RestoreKey exports
    // the live key to the device before it puts the PC's back.
    int swappedStep;
};

namespace {

constexpr const wchar_t* kMainKey = L"Software\\Microsoft\\Internet Explorer\\Main";
constexpr const wchar_t* kAppPath = L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\IEXPLORE.EXE";
constexpr const wchar_t* kBlankPage = L"about:blank";
// Counted in bytes: 1000 bytes are 500 two-byte characters.
constexpr DWORD kStartPageFileBytes = 1000;
constexpr unsigned kTraceSteps = 200;
constexpr UINT kTextFavoritesSync = 79, kTextExportFavorites = 300;

const InternetExplorerSafeInternet::SwappedKey kHistoryIndex = {
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\5.0\\Cache\\Extensible Cache",
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\5.0\\Cache\\Extensible Cache Backup",
    L"\\History.reg2", L"History Key", InternetExplorerSafeInternet::kHistoryBackedUp,
    InternetExplorerSafeInternet::kHistorySwapped};
const InternetExplorerSafeInternet::SwappedKey kTypedAddresses = {
    L"Software\\Microsoft\\Internet Explorer\\TypedURLs", L"Software\\Microsoft\\Internet Explorer\\TypedURLs Backup",
    L"\\Visited.reg2", L"TypedURLs Key", InternetExplorerSafeInternet::kTypedBackedUp,
    InternetExplorerSafeInternet::kTypedSwapped};

// A key that is already gone counts as deleted, so a repeated recovery can run the same deletion
// again without failing.
bool DeleteKeyTree(const wchar_t* subKey)
{
    const DWORD status = ::SHDeleteKeyW(HKEY_CURRENT_USER, subKey);
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

// 1 the key exists, 0 it does not, -1 it could not be told.
int KeyExists(const wchar_t* subKey)
{
    win32::RegKey key;
    if (key.Open(HKEY_CURRENT_USER, subKey, KEY_READ))
        return 1;
    // Reads the error left by the failed Open, so no other call may come between the two.
    return ::GetLastError() == ERROR_FILE_NOT_FOUND ? 0 : -1;
}

// Adds to whatever the target already holds, so callers delete the target first to get an exact
// copy. The flush puts the copy on disk before the caller records a step or deletes the source.
bool CopyKeyInto(const wchar_t* from, const wchar_t* to)
{
    win32::RegKey target;
    if (!target.Create(HKEY_CURRENT_USER, to, KEY_ALL_ACCESS))
        return false;
    const bool copied = ::SHCopyKeyW(HKEY_CURRENT_USER, from, target.Get(), 0) == ERROR_SUCCESS;
    ::RegFlushKey(target.Get());
    return copied;
}

// The result is ignored because an existing folder also makes CreateDirectoryW fail, which is the
// normal case after the first session.
void CreateFolder(const std::wstring& path)
{
    ::CreateDirectoryW(path.c_str(), DeviceSecurity::Instance().GetAttributes(path.c_str()));
}

} // namespace

// Disable waits for worker threads and reports to m_progress, so the progress object has to
// outlive this one while a session is on.
InternetExplorerSafeInternet::~InternetExplorerSafeInternet()
{
    if (m_enabled)
        Disable();
}

void InternetExplorerSafeInternet::SetPaths(const wchar_t* programFolder, const wchar_t* outputFolder)
{
    const std::wstring output = StorePaths(programFolder, outputFolder, L"SafeIE.ini", kStateSection);
    if (output.empty())
        return;
    m_outputFolder = output + L"\\IExplore";
    // The first session on a device also makes "Safe browsing" itself.
    CreateFolder(output);
    // CreateDirectoryW makes one level at a time, so the parent has to come first.
    CreateFolder(m_outputFolder);
}

// The program path is the default value of the App Paths key. On failure the earlier path and flag
// stay unchanged.
bool InternetExplorerSafeInternet::LoadSettings()
{
    win32::RegKey key;
    std::wstring program;
    if (!key.Open(HKEY_LOCAL_MACHINE, kAppPath, KEY_READ) || !key.QueryString(nullptr, program))
        return false;
    m_browserProgram = program;
    m_settingsLoaded = true;
    return true;
}

// Must run while the registry still holds the PC's values. The result depends on the shell folders
// alone: a missing start page becomes about:blank, and an empty saved title later makes
// RestoreHostSettings delete the value.
bool InternetExplorerSafeInternet::CaptureHostSettings()
{
    win32::RegKey main;
    if (main.Create(HKEY_CURRENT_USER, kMainKey, KEY_ALL_ACCESS)) {
        std::wstring value;
        if (main.QueryString(L"Window Title", value))
            m_savedWindowTitle = value;
        m_savedStartPage = main.QueryString(L"Start Page", value) ? value : kBlankPage;
    }
    return GetIeShellFolders(m_savedFavorites, m_savedHistory, m_savedCookies, m_savedCache);
}

void InternetExplorerSafeInternet::WriteStep(int step)
{
    WriteState(m_stateFile, kStateSection, L"Switch Step", std::to_wstring(step).c_str());
}

// Called after the step is on record, so a callback that looks at the state file finds the step it
// is told about.
void InternetExplorerSafeInternet::Reached(int step)
{
    if (afterStep)
        afterStep(step);
}

// Copies the live key without changing it. Whether the key existed is recorded before the step,
// since RestoreKey relies on that answer from backedUpStep on.
bool InternetExplorerSafeInternet::BackUpKey(const SwappedKey& key, int backedUpStep)
{
    // A backup key left by a switch that never got this far is incomplete.
    if (!DeleteKeyTree(key.backup))
        return false;
    const int exists = KeyExists(key.live);
    // When it can't be told whether the key exists, stop here: recording "0" would make a later
    // recovery delete a key the PC really had.
    if (exists < 0)
        return false;
    if (!WriteState(m_stateFile, kStateSection, key.existedName, exists ? L"1" : L"0"))
        return false;
    if (exists && !CopyKeyInto(key.live, key.backup))
        return false;
    WriteStep(backedUpStep);
    Reached(backedUpStep);
    return true;
}

// Requires BackUpKey to have succeeded for the same key, because the live key is deleted first. If
// this stops half-way, the recorded step is still the backed-up one, so recovery restores the PC's
// key without exporting the partial one.
bool InternetExplorerSafeInternet::ReplaceKey(const SwappedKey& key, int swappedStep)
{
    if (!DeleteKeyTree(key.live))
        return false;
    win32::RegKey fresh;
    if (!fresh.Create(HKEY_CURRENT_USER, key.live, KEY_ALL_ACCESS))
        return false;
    fresh.Close();
    // The import's result does not decide the outcome: with nothing to import, the session starts
    // with the empty key made above.
    RegistryKey::ImportFromFile(DevicePath(key.deviceFile), HKEY_CURRENT_USER, key.live);
    WriteStep(swappedStep);
    Reached(swappedStep);
    return true;
}

bool InternetExplorerSafeInternet::SwitchToDevice()
{
    if (!HasOutputFolder())
        return false;
    const bool captured = CaptureHostSettings();
    // The values are written even when the capture failed, but "Enabled" is not set until after
    // the check below.
    WriteState(m_stateFile, kStateSection, L"Window Title", m_savedWindowTitle.c_str());
    WriteState(m_stateFile, kStateSection, L"Start Page", m_savedStartPage.c_str());
    WriteState(m_stateFile, kStateSection, L"Favorites", m_savedFavorites.c_str());
    WriteState(m_stateFile, kStateSection, L"History", m_savedHistory.c_str());
    WriteState(m_stateFile, kStateSection, L"Cookies", m_savedCookies.c_str());
    WriteState(m_stateFile, kStateSection, L"Cache", m_savedCache.c_str());
    if (!captured)
        return false;
    // From here on a crash leaves the state for the recovery: the saved
    // values and "Enabled" are on record before the first key changes.
    WriteStep(kNothingSwapped);
    if (!WriteState(m_stateFile, kStateSection, L"Enabled", L"1"))
        return false;
    Reached(kNothingSwapped);
    // The chain stops at the first failure, and RecoverHost then undoes just what the recorded
    // step says was done. For example, if ReplaceKey fails on the typed addresses, the step is
    // kTypedBackedUp: that key comes back from its backup without an export, and the history index
    // is exported and restored.
    const bool switched = BackUpKey(kHistoryIndex, kHistoryBackedUp) && ReplaceKey(kHistoryIndex, kHistorySwapped) &&
                          BackUpKey(kTypedAddresses, kTypedBackedUp) &&
                          ReplaceKey(kTypedAddresses, kTypedSwapped) && ApplyNoTraceSettings();
    if (!switched)
        RecoverHost();
    return switched;
}

// Last part of the switch. The step becomes kOnDevice only after the shell folders are set, so a
// failure there leaves it at kTypedSwapped and RecoverHost does not write the start page to the
// device.
bool InternetExplorerSafeInternet::ApplyNoTraceSettings()
{
    if (!HasOutputFolder())
        return false;
    WriteState(m_stateFile, kStateSection, L"Enabled", L"1");
    win32::RegKey main;
    if (main.Open(HKEY_CURRENT_USER, kMainKey, KEY_ALL_ACCESS)) {
        main.SetString(L"Window Title", kNoTraceTitle, REG_EXPAND_SZ);
        std::wstring startPage = kBlankPage;
        const HANDLE file = ::CreateFileW(DevicePath(L"\\startpage.txt").c_str(), GENERIC_READ, FILE_SHARE_READ,
                                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            // One element more than the read can fill: 1000 / 2 + 1 = 501, with at most 500
            // characters read. A file of 60 bytes gives 30 characters.
            std::vector<wchar_t> text(kStartPageFileBytes / sizeof(wchar_t) + 1, L'\0');
            DWORD read = 0;
            if (::ReadFile(file, text.data(), kStartPageFileBytes, &read, nullptr))
                startPage.assign(text.data(), read / sizeof(wchar_t));
            ::CloseHandle(file);
            // Cuts the text at the first null character, so a terminator stored in the file does
            // not end up inside the registry value.
            startPage = std::wstring(startPage.c_str());
            if (startPage.empty())
                startPage = kBlankPage;
        }
        main.SetString(L"Start Page", startPage);
        ::RegFlushKey(main.Get());
    }
    const std::wstring favorites = DevicePath(L"\\Favorites"), history = DevicePath(L"\\History"),
                       cookies = DevicePath(L"\\Cookies"), cache = DevicePath(L"\\Cache");
    // The folders are made before the shell folders are pointed at them.
    for (const std::wstring* folder : {&favorites, &history, &cookies, &cache})
        CreateFolder(*folder);
    const bool set = SetIeShellFolders(favorites.c_str(), history.c_str(), cookies.c_str(), cache.c_str());
    if (set) {
        WriteStep(kOnDevice);
        Reached(kOnDevice);
    }
    return set;
}

// Success depends on the switch and the base class. An archive that does not load, or favourites
// that are not written, do not stop the session.
bool InternetExplorerSafeInternet::Enable()
{
    if (!HasOutputFolder())
        return false;
    // A session that was never put back keeps the PC's own values in the
    // state file; capturing again would save the session's values over them.
    if (!IsSessionClosed()) {
        RecoverHost();
        if (!IsSessionClosed())
            return false;
    }
    const bool switched = SwitchToDevice();
    m_changed = false;
    ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL);
    InternetExplorerAdapter adapter;
    if (switched && adapter.LoadArchive(m_favoritesArchive)) {
        SetProgressTitle(kTextFavoritesSync);
        adapter.SetProgress(m_progress);
        if (m_progress)
            m_progress->SetWaitForWindow();
        std::unique_ptr<win32::Thread> writer = adapter.StartWriteThread(DevicePath(L"\\Favorites"));
        if (writer)
            WaitForWorker(*writer);
        // Detaches the progress object once the writer has ended, before the tree is cleared.
        adapter.SetProgress(nullptr);
    }
    adapter.ClearTree();
    ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_NORMAL);
    if (!switched)
        return false;
    return ISafeInternet::Enable();
}

bool InternetExplorerSafeInternet::Disable()
{
    if (!m_enabled)
        return true;
    // The browser is closed first, so that it is not still changing the favourites and keys that
    // are about to be merged, exported and replaced.
    CloseBrowserProcesses();
    bool merged = false;
    if (!m_favoritesArchive.empty()) {
        SyncBookmark merge(m_progress);
        merge.rule = SyncBookmark::kAddToDevice;
        merge.LoadArchive(m_favoritesArchive);
        InternetExplorerAdapter adapter(DevicePath(L"\\Favorites"));
        SetProgressTitle(kTextExportFavorites);
        if (m_progress)
            m_progress->SetWaitForWindow();
        std::unique_ptr<win32::Thread> worker = merge.Start(&adapter);
        merged = worker && WaitForWorker(*worker);
        adapter.ClearTree();
    }
    // Favourites that did not reach the archive stay for the next end.
    if (merged) {
        DeleteDirectoryTree(DevicePath(L"\\Favorites").c_str(), nullptr, false);
        m_changed = false;
    }
    // Runs before RecoverHost, while the shell folders still point at the device. Favourites are
    // left out of the mask, since the merge above decides what happens to them.
    DeleteTraces(TRACE_COOKIES | TRACE_CACHE | TRACE_HISTORY);
    // A failed recovery returns before the base class ends the session. A failed merge, by
    // contrast, still gives the PC back and only shows in the result.
    if (!RecoverHost())
        return false;
    ISafeInternet::Disable();
    return merged;
}

// Moves the recorded step downwards only. A target at or above the current step writes nothing and
// does not call the callback, so callers need not check where an interrupted recovery had got to.
void InternetExplorerSafeInternet::Lower(int& step, int to)
{
    if (to >= step)
        return;
    step = to;
    WriteStep(step);
    if (afterRecoveryStep)
        afterRecoveryStep(step);
}

// Undoes one key according to how far the switch got. The step is passed by reference because what
// this key lowers it to decides how the next key is treated.
bool InternetExplorerSafeInternet::RestoreKey(const SwappedKey& key, int& step, bool deviceKnown)
{
    if (step < key.backedUpStep) {
        // The backup was never complete and the PC's key was never touched.
        return DeleteKeyTree(key.backup);
    }
    if (step >= key.swappedStep) {
        // The session's key goes to the device first; the snapshot replaces
        // the last one only once it is complete, and a failure costs the
        // device that session's entries, never the PC its key. Once saved
        // (or given up with the device gone) the step says so before the
        // key changes: a later recovery never saves the PC's key as the
        // session's.
        if (deviceKnown && KeyExists(key.live) == 1)
            RegistryKey::ExportToFile(HKEY_CURRENT_USER, key.live, DevicePath(key.deviceFile));
        Lower(step, key.backedUpStep);
    }
    bool ok = true;
    // The PC had no such key, so whatever is there now came from the session and there is no
    // backup to copy.
    if (ReadState(m_stateFile, kStateSection, key.existedName) == L"0") {
        ok = DeleteKeyTree(key.live);
    } else if (KeyExists(key.backup) == 1) {
        ok = DeleteKeyTree(key.live);
        // The copy is tried even if the deletion failed, but the backup is deleted only when both
        // worked. Until then it is the one full copy of the PC's key.
        ok = CopyKeyInto(key.backup, key.live) && ok;
        if (ok)
            ok = DeleteKeyTree(key.backup);
    }
    // Without a backup the key already came back before the last recovery
    // ended.
    if (ok)
        Lower(step, key.backedUpStep - 1);
    return ok;
}

// Works from the state file rather than from members set during the switch, so it also serves a
// session that an earlier run left open. Without a known device folder the PC's values still come
// back and only the saving to the device is skipped.
bool InternetExplorerSafeInternet::RecoverHost()
{
    const bool deviceKnown = HasOutputFolder();
    const std::wstring stepText = ReadState(m_stateFile, kStateSection, L"Switch Step");
    // Without a recorded step the switch is taken as complete, so every part of it gets undone.
    int step = stepText.empty() ? kOnDevice : _wtoi(stepText.c_str());
    // Below kOnDevice the switch did not finish, so the start page in the registry is not taken as
    // one the user chose during a session.
    if (step >= kOnDevice) {
        win32::RegKey main;
        std::wstring startPage;
        if (deviceKnown && main.Open(HKEY_CURRENT_USER, kMainKey, KEY_ALL_ACCESS) &&
            main.QueryString(L"Start Page", startPage)) {
            const std::wstring path = DevicePath(L"\\startpage.txt");
            const HANDLE file = CreateFileForce(path.c_str(), GENERIC_WRITE, 0,
                                                DeviceSecurity::Instance().GetAttributes(path.c_str()), CREATE_ALWAYS,
                                                FILE_ATTRIBUTE_NORMAL, nullptr);
            if (file != INVALID_HANDLE_VALUE) {
                DWORD written = 0;
                ::WriteFile(file, startPage.data(), static_cast<DWORD>(startPage.size() * sizeof(wchar_t)), &written,
                            nullptr);
                CloseFileForce(file);
            }
        }
        // The start page is the session's no longer once this recovery puts
        // the PC's back.
        Lower(step, kTypedSwapped);
    }
    m_savedWindowTitle = ReadState(m_stateFile, kStateSection, L"Window Title");
    m_savedStartPage = ReadState(m_stateFile, kStateSection, L"Start Page");
    m_savedFavorites = ReadState(m_stateFile, kStateSection, L"Favorites");
    m_savedHistory = ReadState(m_stateFile, kStateSection, L"History");
    m_savedCookies = ReadState(m_stateFile, kStateSection, L"Cookies");
    m_savedCache = ReadState(m_stateFile, kStateSection, L"Cache");
    // The keys come back in the reverse order of the switch, each lowering
    // the step, so that a recovery that stops half-way leaves the next one
    // just what is left; a key that does not come back stops the keys there.
    const bool ok = RestoreKey(kTypedAddresses, step, deviceKnown) && RestoreKey(kHistoryIndex, step, deviceKnown);
    ::RegFlushKey(HKEY_CURRENT_USER);
    // RestoreHostSettings is called first so that the title, start page and folders come back even
    // when a key did not.
    return RestoreHostSettings(ok) && ok;
}

// The result covers the shell folders only; allBack decides whether the session is marked as
// closed.
bool InternetExplorerSafeInternet::RestoreHostSettings(bool allBack)
{
    win32::RegKey main;
    if (main.Open(HKEY_CURRENT_USER, kMainKey, KEY_ALL_ACCESS)) {
        // An empty saved title stands for a PC that had none, so the session's title is deleted
        // instead of being replaced by an empty one.
        if (!m_savedWindowTitle.empty())
            main.SetString(L"Window Title", m_savedWindowTitle, REG_EXPAND_SZ);
        else
            main.DeleteValue(L"Window Title");
        main.SetString(L"Start Page", m_savedStartPage);
        ::RegFlushKey(main.Get());
    }
    const bool set = SetIeShellFolders(m_savedFavorites.c_str(), m_savedHistory.c_str(), m_savedCookies.c_str(),
                                       m_savedCache.c_str());
    // A key that did not come back keeps its backup and the state for the
    // next recovery.
    if (allBack)
        WriteState(m_stateFile, kStateSection, L"Enabled", L"0");
    return set;
}

// Needs a progress object; without one nothing is started and the result is false. The mask is
// stored before the thread starts because RunCleanUpTool reads it there.
bool InternetExplorerSafeInternet::DeleteTraces(int mask)
{
    if (!m_progress)
        return false;
    m_traceMask = mask;
    m_progress->SetWaitForWindow();
    ProgressWorker worker(kTraceSteps);
    std::unique_ptr<win32::Thread> thread = worker.Start(&InternetExplorerSafeInternet::RunCleanUpTool, this,
                                                         m_progress);
    if (!thread)
        return false;
    return WaitForWorker(*thread);
}

// Thread function that returns 0 on success. The tool learns what to delete from environment
// variables: a mask of TRACE_COOKIES | TRACE_CACHE sets those two to "true" and leaves the other
// two out.
unsigned InternetExplorerSafeInternet::RunCleanUpTool(void* self)
{
    const auto* engine = static_cast<InternetExplorerSafeInternet*>(self);
    static constexpr std::pair<int, const wchar_t*> kKinds[] = {
        {TRACE_COOKIES, L"CLEANUP_DELETE_IE_COOKIES"},
        {TRACE_CACHE, L"CLEANUP_DELETE_IE_CACHE"},
        {TRACE_HISTORY, L"CLEANUP_DELETE_IE_HISTORY"},
        {TRACE_FAVORITES, L"CLEANUP_DELETE_IE_FAVORITES"},
    };
    std::map<std::wstring, std::wstring> variables;
    for (const auto& [bit, name] : kKinds) {
        if (engine->m_traceMask & bit)
            variables[name] = L"true";
    }
    const std::wstring program = engine->m_programFolder + L"\\CleanUp.exe";
    return RunProcessWithEnvironment(program.c_str(), variables) ? 0 : static_cast<unsigned>(-1);
}
