/*
 * Runs sync profiles from the command line, either one INI file (ProfileMode) or a whole folder of
 * them (ProfilesMode). The first applies its options in the order given and prints the resulting
 * values; the second turns each ticked profile into a folder pair of one CSyncProfile run and
 * waits for that run, with or without the progress dialog. Both register a local EnvironmentMap
 * through InstallUser before they create a profile, and must unregister it before the map goes out
 * of scope. During a run, PrintingListener prints the events and counts the failures that help
 * decide the exit code.
 */
#include "sync/engine/tools/ProfileModes.h"

#include "core/environment/AppEnvironment.h"
#include "core/language/CMultilangSupport.h"
#include "core/environment/EnvironmentMap.h"
#include "core/language/ErrorText.h"
#include "core/language/LanguageTable.h"
#include "platform/framework/threads/ThreadQueue.h"
#include "security/encryption/CDiskSize.h"
#include "sync/engine/CProfile.h"
#include "sync/engine/run/CSyncProfile.h"
#include "sync/pages/CSyncProgressDlg.h"
#include "ui/host/AppUiHost.h"
#include "ui/skin/PlumeSkinManager.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Strips the line breaks at the end of the system's message, so that each failure stays on one
// output line.
std::wstring SystemText(DWORD error)
{
    std::wstring text = AppUiHost().SystemErrorText(error);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r'))
        text.pop_back();
    return text;
}

std::wstring ProgramFolder()
{
    wchar_t path[MAX_PATH] = {};
    const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    const std::wstring full(path, length);
    // Keeps the trailing separator, so a file name can be appended directly. Without any separator
    // find_last_of gives npos, npos + 1 wraps to 0 and the result is empty.
    return full.substr(0, full.find_last_of(L"\\/") + 1);
}

// The start-up window's part for the dialog: texts from the language
// library beside the program, message boxes for the sync thread, and the
// Sync All flag.
class ToolUiHost : public IAppUiHost {
public:
    // Must be created on the thread that will show the dialog, because the current thread is
    // recorded as the UI thread. Skins and language are loaded first and the host is registered
    // last, so nobody can reach it half prepared.
    explicit ToolUiHost(bool syncAll) : m_syncAll(syncAll), m_thread(::GetCurrentThreadId())
    {
        SetDefaultSkinIds(*GetPlumeSkinManager());
        GetPlumeSkinManager()->BuildSkins();
        CMultilangSupport& language = CMultilangSupport::Instance();
        language.LoadLanguageLibrary(kEnglish, (ProgramFolder() + L"LangENG.dll").c_str());
        language.SelectLanguage(kEnglish, true, true);
        SetAppUiHost(this);
    }
    ~ToolUiHost() override { SetAppUiHost(nullptr); }

    HWND GetUiCallTarget() override { return m_uiCalls.Target(); }
    DWORD GetUiThreadId() override { return m_thread; }
    bool IsSyncAllMode() const override { return m_syncAll; }
    std::wstring GetString(UINT id) override { return CMultilangSupport::Instance().GetString(id); }
    std::wstring FormatError(UINT ownCode, DWORD windowsCode, va_list args) override
    {
        ErrorText text(&CMultilangSupport::Instance());
        return text.Format(ownCode, windowsCode, args);
    }

private:
    bool m_syncAll;
    DWORD m_thread;
    fw::ThreadQueue m_uiCalls;
};

// What the Folder Synchronization page does with a run's calls, printed:
// failures, and each synchronised profile stamped.
class PrintingListener : public ISyncNotification {
public:
    void OnItem(const std::wstring& computer, const std::wstring& device, DWORD error) override
    {
        // Keeps the count and its printed line together when items fail on more than one thread.
        std::lock_guard<std::mutex> lock(m_lock);
        ++failures;
        std::wprintf(L"failed %ls | %ls: %lu %ls\n", computer.c_str(), device.c_str(),
                     static_cast<unsigned long>(error), SystemText(error).c_str());
        // Flushed at once, so the line is visible during the run even when the output goes to a
        // pipe or file.
        std::fflush(stdout);
    }
    void OnProfileSynced(CProfile* profile) override
    {
        // The profile gets its time here, as the run reports it. A failed stamp shows in the text
        // but does not add to failures.
        const bool stamped = profile->StampLastSyncTime();
        std::wprintf(L"synced %ls%ls\n", profile->GetName().c_str(), stamped ? L"" : L" (not stamped)");
        std::fflush(stdout);
    }
    void OnSyncFinished() override
    {
        std::wprintf(L"finished\n");
        std::fflush(stdout);
    }

    // Read without the lock, which is fine only after WaitForThread has returned.
    int failures = 0;

private:
    std::mutex m_lock;
};

bool ParseStamp(const wchar_t* text, SYSTEMTIME& time)
{
    unsigned y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    // All six numbers must be found, as in 2026-12-17T10:15:37; a date alone gives 3 and is
    // refused. Weekday and milliseconds are set to 0.
    if (std::swscanf(text, L"%u-%u-%uT%u:%u:%u", &y, &mo, &d, &h, &mi, &s) != 6)
        return false;
    time = SYSTEMTIME{static_cast<WORD>(y), static_cast<WORD>(mo), 0, static_cast<WORD>(d),
                      static_cast<WORD>(h), static_cast<WORD>(mi), static_cast<WORD>(s), 0};
    return true;
}

// Registers the address of the caller's map, so the map must stay alive until
// SetAppEnvironment(nullptr).
void InstallUser(EnvironmentMap& environment, const std::wstring& user)
{
    environment.Set(L"QVX_UNIQUE_USER_ID", user);
    wchar_t temp[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, temp);
    environment.Set(L"QVX_HOST_TEMP_PATH", temp);
    SetAppEnvironment(&environment);
}

} // namespace

// Returns 0 when all went well, 1 when at least one write failed, and 2 for too few arguments or
// an unknown option.
int ProfileMode(int argc, wchar_t** argv)
{
    // zsync-profile-tool --profile INI [--user ID] [--base FOLDER] then writes in order:
    // --set-path P, --set-rule N, --set-checked 0|1, --set-filters T, --stamp Y-M-DTh:m:s
    if (argc < 3)
        return 2;
    EnvironmentMap environment;
    std::wstring user = L"tool-user";
    // The user is looked up before anything else, wherever it stands, because the environment and
    // the profile's section both need it before the first write. The last --user wins.
    for (int i = 3; i + 1 < argc; ++i)
        if (std::wstring(argv[i]) == L"--user")
            user = argv[i + 1];
    InstallUser(environment, user);
    int result = 0;
    {
        CProfile profile(argv[2]);
        profile.SetUserSection(user);
        // Options are read in pairs of name and value; a last option without a value is ignored.
        for (int i = 3; i + 1 < argc; i += 2) {
            const std::wstring option = argv[i];
            const wchar_t* value = argv[i + 1];
            bool written = true;
            if (option == L"--user") {
            } else if (option == L"--base") {
                profile.SetBaseFolder(value);
            } else if (option == L"--set-path") {
                written = profile.SetPath(value);
            } else if (option == L"--set-rule") {
                written = profile.SetSyncRule(static_cast<int>(std::wcstol(value, nullptr, 10)));
            } else if (option == L"--set-checked") {
                written = profile.SetChecked(std::wcscmp(value, L"0") != 0);
            } else if (option == L"--set-filters") {
                written = profile.SetFilters(value);
            } else if (option == L"--stamp") {
                SYSTEMTIME time{};
                written = ParseStamp(value, time) && profile.StampLastSyncTime(time);
            } else {
                // Writes made by earlier options stay in place. The environment is unregistered
                // here as well, since this return also ends the life of the map.
                SetAppEnvironment(nullptr);
                return 2;
            }
            // A failed write is reported and remembered, but the remaining options are still
            // applied.
            if (!written) {
                std::wprintf(L"write failed: %ls\n", option.c_str());
                result = 1;
            }
        }
        // Printed after the writes, through the getters, so the caller can compare what it set
        // with what the profile now returns.
        std::wprintf(L"name=%ls\nfull=%ls\npath=%ls\nrule=%d\nchecked=%d\nfilters=%ls\ndate=%ls\ntime=%ls\n",
                     profile.GetName().c_str(), profile.GetFullPath().c_str(), profile.GetPath().c_str(),
                     profile.GetSyncRule(), profile.IsChecked() ? 1 : 0, profile.GetFilters().c_str(),
                     profile.GetDate().c_str(), profile.GetTime().c_str());
    }
    SetAppEnvironment(nullptr);
    return result;
}

int ProfilesMode(int argc, wchar_t** argv)
{
    // zsync-profile-tool --profiles FOLDER [--base FOLDER] [--user ID] [--window] [--sync-all]
    if (argc < 3)
        return 2;
    const std::wstring folder = argv[2];
    std::wstring base;
    std::wstring user = L"tool-user";
    bool window = false;
    bool syncAll = false;
    for (int i = 3; i < argc; ++i) {
        const std::wstring option = argv[i];
        if (option == L"--base" && i + 1 < argc)
            base = argv[++i];
        else if (option == L"--user" && i + 1 < argc)
            user = argv[++i];
        else if (option == L"--window")
            window = true;
        else if (option == L"--sync-all")
            syncAll = true;
        else
            return 2;
    }
    EnvironmentMap environment;
    InstallUser(environment, user);

    std::vector<std::wstring> files;
    WIN32_FIND_DATAW found{};
    const std::wstring prefix = folder.empty() || folder.back() == L'\\' ? folder : folder + L'\\';
    HANDLE find = ::FindFirstFileW((prefix + L"*.ini").c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                files.push_back(prefix + found.cFileName);
        } while (::FindNextFileW(find, &found));
        ::FindClose(find);
    }
    // FindNextFileW promises no order; sorting makes the order of the pairs and of the output
    // repeatable.
    std::sort(files.begin(), files.end());

    const std::wstring devicePlace = base.empty() ? prefix : base;
    std::unique_ptr<CDiskSize> tracker;
    // The tracker needs a drive letter: E:\Dev gives E. A network or relative path has no colon in
    // second place, so the run then gets a null tracker.
    if (devicePlace.size() > 1 && devicePlace[1] == L':')
        tracker = std::make_unique<CDiskSize>(devicePlace[0]);
    int code = 2;
    int failures = 0;
    {
        // Declared first in this block and so destroyed last, after the dialog, the run and the
        // profiles that may still ask it for texts.
        std::unique_ptr<ToolUiHost> host;
        if (window)
            host = std::make_unique<ToolUiHost>(syncAll);
        // The profiles outlive the run object that holds their pairs.
        std::vector<std::unique_ptr<CProfile>> profiles;
        CSyncProfile run;
        run.SetDiskSize(tracker.get());
        for (const std::wstring& file : files) {
            // As the Folder Synchronization page: a file whose name cannot
            // name a folder inside My Folders drives no pair.
            if (!CProfile::IsUsableProfileFile(file)) {
                std::wprintf(L"skipped %ls: its name cannot name a device folder\n",
                             file.substr(prefix.size()).c_str());
                continue;
            }
            auto profile = std::make_unique<CProfile>(file);
            profile->SetUserSection(user);
            if (!base.empty())
                profile->SetBaseFolder(base);
            // An unticked profile can be dropped here because the run has not yet been given a
            // pointer to it.
            if (!profile->IsChecked()) {
                std::wprintf(L"profile %ls: not ticked\n", profile->GetName().c_str());
                continue;
            }
            // The run is given one rule and one filter text at a time, so both are set from this
            // profile before its pair is added.
            run.SetRule(profile->GetSyncRule());
            run.SetFilterText(profile->GetFilters());
            const int added = run.AddFolderPair(profile->GetPath(), profile->GetFullPath(), profile.get(),
                                                CSyncFolders::kFolderProfiles, true);
            std::wprintf(L"profile %ls: %ls -> %ls: added %d\n", profile->GetName().c_str(),
                         profile->GetPath().c_str(), profile->GetFullPath().c_str(), added);
            // Moving the unique_ptr does not move the profile itself, so the raw pointer handed to
            // AddFolderPair stays valid.
            profiles.push_back(std::move(profile));
        }
        run.SetKind(CSyncFolders::kFolderProfiles);
        PrintingListener listener;
        // Registered before the run starts, so that no event is missed.
        run.AddListener(&listener, CSyncFolders::kFolderProfiles);
        if (window) {
            // StartThread is called here only in the branch without a window; with one, the run is
            // handed to the dialog.
            CSyncProgressDlg dialog(&run, nullptr);
            const INT_PTR ended = dialog.DoModal();
            std::wprintf(L"dialog %d, rows %d\n", static_cast<int>(ended), dialog.GetFailureCount());
        } else if (!run.StartThread()) {
            std::wprintf(L"no thread\n");
        }
        // The exit code, the failure count and the leftovers below are final only once the thread
        // has ended.
        run.WaitForThread();
        if (!run.GetExitCode(code))
            code = 2;
        failures = listener.failures;
        for (std::size_t i = 0; i < run.GetPairCount(); ++i)
            for (const std::wstring& leftover : run.GetPair(i)->GetRemovedLeftovers())
                std::wprintf(L"removed leftover %ls\n", leftover.c_str());
        // The listener is declared after the run and destroyed before it, so the run must let go
        // of it first.
        run.RemoveListener(&listener);
        std::wprintf(L"exit %d, failed %d\n", code, failures);
        std::fflush(stdout);
    }
    SetAppEnvironment(nullptr);
    // A run code of 0 gives 0, or 1 if any item failed; 1 becomes 3 and the rest 4, including a
    // run that left no exit code. That keeps 2 free for wrong arguments.
    if (code == 0)
        return failures ? 1 : 0;
    return code == 1 ? 3 : 4;
}
