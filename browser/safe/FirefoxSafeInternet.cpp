#include "browser/safe/FirefoxSafeInternet.h"

#include "browser/adapter/FirefoxInternetAdapter.h"
#include "browser/adapter/FirefoxProfileList.h"
#include "browser/sync/SyncBookmark.h"
#include "core/files/FileUtils.h"
#include "core/security/DeviceSecurity.h"
#include "core/threads/ProgressWorker.h"
#include "platform/win32/File.h"
#include "platform/win32/RegKey.h"
#include "platform/win32/Thread.h"
#include "core/progress/IProgress.h"

#include <shlobj.h>

#include <cstdio>
#include <vector>

namespace {

constexpr const wchar_t* kVariable = L"XRE_PROFILE_PATH";
constexpr const wchar_t* kEnvironmentKey = L"Environment";
constexpr DWORD kProcessProfileChars = 260;
constexpr DWORD kRegistryValueBytes = 16384;
constexpr unsigned kEnableSteps = 135, kDisableSteps = 109, kTraceSteps = 50;
constexpr UINT kTextExportFavorites = 300, kTextChangingSettings = 345, kTextExportingFavorites = 379,
               kTextSwitchingProfiles = 381, kTextProfileInfo = 382, kTextSettingUpRegistry = 383,
               kTextStoppingWatcher = 384, kTextSettingUpEnvironment = 385, kTextStartingWatcher = 386;
constexpr const char kFirstProxyKey[] = "network.proxy.autoconfig_retry_interval_max";
constexpr const char kLastProxyKey[] = "network.proxy.type";
constexpr const char kPrefix[] = "user_pref(";

bool SendEnvironmentChange(UINT timeoutMs)
{
    DWORD_PTR result = 0;
    ::SetLastError(0);
    const LRESULT sent = ::SendMessageTimeoutW(HWND_BROADCAST, WM_WININICHANGE, 0,
                                               reinterpret_cast<LPARAM>(kEnvironmentKey), SMTO_BLOCK, timeoutMs,
                                               &result);
    return sent != 0 || ::GetLastError() == 0;
}

DWORD WINAPI RunBroadcastEnvironmentChange(void*)
{
    return SendEnvironmentChange(1000) ? 0 : static_cast<DWORD>(-1);
}

// Writes the user's value back, or deletes it when the state file holds none.
bool PutUserValueBack(win32::RegKey& environment, const std::wstring& saved)
{
    if (!saved.empty())
        return environment.SetString(kVariable, saved);
    return environment.DeleteValue(kVariable) || ::GetLastError() == ERROR_FILE_NOT_FOUND;
}

std::wstring WithoutTrailingBackslash(std::wstring path)
{
    while (path.size() > 3 && path.back() == L'\\')
        path.pop_back();
    return path;
}

std::wstring Join(const std::wstring& folder, const wchar_t* name)
{
    return folder + L"\\" + name;
}

} // namespace

FirefoxSafeInternet::FirefoxSafeInternet()
{
    std::vector<wchar_t> value(kProcessProfileChars + 1, L'\0');
    const DWORD length = ::GetEnvironmentVariableW(kVariable, value.data(), kProcessProfileChars);
    if (length && length < kProcessProfileChars)
        m_processProfile.assign(value.data(), length);
}

FirefoxSafeInternet::~FirefoxSafeInternet()
{
    if (m_enabled)
        Disable();
}

void FirefoxSafeInternet::SetPaths(const wchar_t* programFolder, const wchar_t* outputFolder)
{
    const std::wstring output = StorePaths(programFolder, outputFolder, L"SafeFirefox.ini", kStateSection);
    if (!output.empty())
        m_outputFolder = output + L"\\Mozilla\\profile.default";
    CopyHostProxyPreferences();
}

bool FirefoxSafeInternet::IsBrowserInstalled()
{
    return !FindFirefoxExecutable().empty();
}

bool FirefoxSafeInternet::LoadSettings()
{
    m_browserProgram = FindFirefoxExecutable();
    m_settingsLoaded = false;
    return !m_browserProgram.empty();
}

bool FirefoxSafeInternet::StartBrowser(const wchar_t* arguments)
{
    LoadSettings();
    return m_processControl->LaunchProcess(m_browserProgram.c_str(), arguments ? arguments : L"", true, false);
}

bool FirefoxSafeInternet::BroadcastWithProgress()
{
    win32::Thread broadcast;
    if (!broadcast.Create(&RunBroadcastEnvironmentChange, nullptr, true))
        return false;
    broadcast.Resume();
    // The bar moves a hundredth of what is left every 100 ms, so a slow
    // broadcast never fills it; the rest comes when the broadcast ends.
    double budget = 100, accumulated = 0;
    while (broadcast.Wait(100) == WAIT_TIMEOUT) {
        accumulated += budget / 100;
        if (accumulated >= 1) {
            StepProgress(1);
            budget -= 1;
            accumulated -= 1;
        }
    }
    StepProgress(static_cast<int>(budget));
    DWORD code = 1;
    return broadcast.GetExitCode(code) && code == 0;
}

bool FirefoxSafeInternet::ApplyEnvironment(const std::wstring& profileFolder)
{
    SetProgressLine(kTextSettingUpRegistry);
    // The user's own value (or that there is none) is on record before
    // "Enabled" says that it counts, and both before the value changes.
    win32::RegKey environment;
    bool ok = false;
    if (environment.Open(HKEY_CURRENT_USER, kEnvironmentKey, KEY_QUERY_VALUE | KEY_SET_VALUE)) {
        std::wstring own;
        if (environment.QueryString(kVariable, own)) {
            ok = own.size() * sizeof(wchar_t) < kRegistryValueBytes &&
                 WriteState(m_stateFile, kStateSection, kVariable, own.c_str());
        } else if (::GetLastError() == ERROR_FILE_NOT_FOUND) {
            // No value of the user's own: none of an earlier session may come back.
            ok = WriteState(m_stateFile, kStateSection, kVariable, nullptr);
        }
    }
    WriteState(m_stateFile, kStateSection, L"Enabled", L"1");
    ::SetEnvironmentVariableW(kVariable, profileFolder.c_str());
    StepProgress(2);
    StepProgress(1);
    StepProgress(4);
    if (ok)
        ok = environment.SetString(kVariable, profileFolder);
    environment.Close();
    StepProgress(3);
    SetProgressLine(kTextSettingUpEnvironment);
    if (ok)
        ok = BroadcastWithProgress();
    SetProgressLine(kTextStartingWatcher);
    StepProgress(2);
    StepProgress(3);
    return ok;
}

bool FirefoxSafeInternet::RestoreEnvironment()
{
    SetProgressLine(kTextStoppingWatcher);
    StepProgress(2);
    SetProgressLine(kTextSettingUpRegistry);
    ::SetEnvironmentVariableW(kVariable, m_processProfile.empty() ? nullptr : m_processProfile.c_str());
    win32::RegKey environment;
    bool ok = environment.Open(HKEY_CURRENT_USER, kEnvironmentKey, KEY_QUERY_VALUE | KEY_SET_VALUE);
    StepProgress(2);
    if (ok)
        ok = PutUserValueBack(environment, ReadState(m_stateFile, kStateSection, kVariable));
    StepProgress(1);
    StepProgress(1);
    environment.Close();
    StepProgress(1);
    SetProgressLine(kTextSettingUpEnvironment);
    if (ok) {
        ok = BroadcastWithProgress();
        if (ok)
            WriteState(m_stateFile, kStateSection, L"Enabled", L"0");
    }
    StepProgress(2);
    return ok;
}

bool FirefoxSafeInternet::Enable()
{
    if (m_progress)
        m_progress->SetWaitForWindow();
    win32::Thread worker;
    if (!worker.Create(&FirefoxSafeInternet::EnableMain, this, true))
        return false;
    worker.Resume();
    return WaitForWorker(worker);
}

DWORD WINAPI FirefoxSafeInternet::EnableMain(void* self)
{
    try {
        return static_cast<FirefoxSafeInternet*>(self)->RunEnable();
    } catch (...) {
        return static_cast<DWORD>(-1);
    }
}

DWORD FirefoxSafeInternet::RunEnable()
{
    if (!HasOutputFolder()) {
        if (m_progress) {
            m_progress->BeginProgress(0);
            m_progress->EndProgress(FALSE);
        }
        return static_cast<DWORD>(-1);
    }
    SetProgressTitle(kTextChangingSettings);
    if (m_progress)
        m_progress->BeginProgress(kEnableSteps);
    SetProgressLine(kTextSwitchingProfiles);
    bool ok = ApplyEnvironment(m_outputFolder);
    SetProgressLine(kTextProfileInfo);
    // With the variable set in this process the locator gives the device
    // profile, made from Firefox's defaults on the first session.
    FirefoxProfileList profiles;
    std::wstring profile;
    if (!profiles.GetProfilePath(profile))
        ok = false;
    StepProgress(5);
    if (ok) {
        SetProgressTitle(kTextExportingFavorites);
        try {
            ImportArchive();
        } catch (...) {
            ok = false;
        }
        if (ok)
            m_enabled = true;
    }
    if (!ok)
        RestoreEnvironment();
    if (m_progress)
        m_progress->EndProgress(ok ? TRUE : FALSE);
    return ok ? 0 : static_cast<DWORD>(-1);
}

void FirefoxSafeInternet::ImportArchive()
{
    FirefoxInternetAdapter adapter;
    if (::GetFileAttributesW(Join(m_outputFolder, kUnmergedMark).c_str()) == INVALID_FILE_ATTRIBUTES) {
        if (adapter.LoadArchive(m_favoritesArchive)) {
            StepProgress(7);
            adapter.Write();
            StepProgress(8);
        }
        return;
    }
    // The last session's bookmarks never reached the archive: they stay, and
    // the archive's are added to them, until an end merges them. A profile
    // whose bookmarks cannot be read stays as it is, and so does the mark.
    InternetAdapter::ArchiveState state = InternetAdapter::ArchiveState::Missing;
    const std::unique_ptr<BookmarkFolder> archive = ReadFavouritesArchive(m_favoritesArchive, false, state);
    if (!archive)
        return;
    BookmarkFolder* profile = nullptr;
    try {
        profile = adapter.Load();
    } catch (...) {
        return;
    }
    StepProgress(7);
    SyncBookmark::MarkMatches(*archive, *profile, false);
    SyncBookmark::MergeInto(*archive, *profile);
    adapter.Write();
    StepProgress(8);
}

bool FirefoxSafeInternet::Disable()
{
    if (!m_enabled)
        return true;
    const std::wstring unmerged = Join(m_outputFolder, kUnmergedMark);
    bool merged = false;
    if (!m_favoritesArchive.empty()) {
        SyncBookmark merge(m_progress);
        merge.rule = SyncBookmark::kAddToDevice;
        merge.LoadArchive(m_favoritesArchive);
        FirefoxInternetAdapter adapter;
        SetProgressTitle(kTextExportFavorites);
        if (m_progress)
            m_progress->SetWaitForWindow();
        std::unique_ptr<win32::Thread> worker = merge.Start(&adapter);
        merged = worker && WaitForWorker(*worker);
        adapter.ClearTree();
    }
    // Bookmarks that did not reach the archive stay in the device profile,
    // marked, so that the next start adds the archive's to them instead of
    // replacing them, and the next end merges them.
    if (merged) {
        ::DeleteFileW(unmerged.c_str());
        DeleteFileForce(Join(m_outputFolder, L"bookmarks.html").c_str());
        m_changed = false;
    } else {
        win32::File mark;
        mark.Create(unmerged, GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                    DeviceSecurity::Instance().GetAttributes(unmerged.c_str()));
    }
    DeleteTraces(TRACE_CACHE);
    if (m_progress)
        m_progress->SetWaitForWindow();
    win32::Thread worker;
    if (!worker.Create(&FirefoxSafeInternet::DisableMain, this, true))
        return false;
    worker.Resume();
    if (!WaitForWorker(worker))
        return false;
    ISafeInternet::Disable();
    return merged;
}

DWORD WINAPI FirefoxSafeInternet::DisableMain(void* self)
{
    try {
        return static_cast<FirefoxSafeInternet*>(self)->RunDisable();
    } catch (...) {
        return static_cast<DWORD>(-1);
    }
}

DWORD FirefoxSafeInternet::RunDisable()
{
    SetProgressTitle(kTextChangingSettings);
    SetProgressLine(kTextSwitchingProfiles);
    if (m_progress)
        m_progress->BeginProgress(kDisableSteps);
    const bool ok = RestoreEnvironment();
    if (m_progress)
        m_progress->EndProgress(TRUE);
    return ok ? 0 : static_cast<DWORD>(-1);
}

void FirefoxSafeInternet::Recover()
{
    win32::RegKey environment;
    if (!environment.Open(HKEY_CURRENT_USER, kEnvironmentKey, KEY_QUERY_VALUE | KEY_SET_VALUE))
        return;
    const bool back = PutUserValueBack(environment, ReadState(m_stateFile, kStateSection, kVariable));
    environment.Close();
    if (back && SendEnvironmentChange(3000))
        WriteState(m_stateFile, kStateSection, L"Enabled", L"0");
}

std::pair<size_t, size_t> FirefoxSafeInternet::FindPreferenceBlock(const std::string& text)
{
    const size_t keyOffset = sizeof(kPrefix) - 1 + 1;   // after the parenthesis and the quote
    const auto keyAt = [&](size_t at, size_t length) {
        return at + keyOffset <= text.size() ? text.substr(at + keyOffset, length) : std::string();
    };
    const std::string first(kFirstProxyKey), last(kLastProxyKey);
    size_t start = text.size();
    for (size_t at = text.find(kPrefix); at != std::string::npos; at = text.find(kPrefix, at + 1)) {
        if (keyAt(at, first.size()) > first) {
            start = at;
            break;
        }
    }
    // The first name past the first key is already past the last one: the
    // text holds no proxy preference.
    if (start == text.size() || keyAt(start, last.size()) > last)
        return {start, start};
    size_t end = text.size();
    for (size_t at = text.find(kPrefix, start + 1); at != std::string::npos; at = text.find(kPrefix, at + 1)) {
        if (keyAt(at, last.size()) > last) {
            end = at;
            break;
        }
    }
    return {start, end};
}

bool FirefoxSafeInternet::ReadWholeFile(const std::wstring& path, std::string& text)
{
    text.clear();
    std::FILE* file = _wfopen(path.c_str(), L"rt");
    if (!file)
        return false;
    char buffer[4096];
    size_t read = 0;
    while ((read = std::fread(buffer, 1, sizeof(buffer), file)) > 0)
        text.append(buffer, read);
    const bool ok = !std::ferror(file);
    std::fclose(file);
    return ok;
}

bool FirefoxSafeInternet::WriteWholeFile(const std::wstring& path, const std::string& text)
{
    std::FILE* file = _wfopen(path.c_str(), L"wt");
    if (!file)
        return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && written;
}

void FirefoxSafeInternet::CopyHostProxyPreferences()
{
    try {
        if (!HasOutputFolder())
            return;
        FirefoxProfileList profiles;
        std::wstring pcProfile;
        if (!profiles.GetProfilePath(pcProfile))
            return;
        std::string pcText, deviceText;
        ReadWholeFile(Join(WithoutTrailingBackslash(pcProfile), L"prefs.js"), pcText);
        const std::wstring devicePrefs = Join(m_outputFolder, L"prefs.js");
        ReadWholeFile(devicePrefs, deviceText);
        const auto [start, end] = FindPreferenceBlock(deviceText);
        deviceText.erase(start, end - start);
        const auto [pcStart, pcEnd] = FindPreferenceBlock(pcText);
        deviceText.insert(start, pcText, pcStart, pcEnd - pcStart);
        WriteWholeFile(devicePrefs, deviceText);
    } catch (...) {
        // The proxy preferences are a convenience; the session runs without them.
    }
}

bool FirefoxSafeInternet::DeleteTraces(int mask)
{
    if (!m_progress)
        return false;
    m_traceMask = mask;
    m_progress->SetWaitForWindow();
    ProgressWorker worker(kTraceSteps);
    std::unique_ptr<win32::Thread> thread = worker.Start(&FirefoxSafeInternet::DeleteTracesMain, this, m_progress);
    if (!thread)
        return false;
    return WaitForWorker(*thread);
}

unsigned FirefoxSafeInternet::DeleteTracesMain(void* self)
{
    try {
        return static_cast<FirefoxSafeInternet*>(self)->RunDeleteTraces();
    } catch (...) {
        return static_cast<unsigned>(-1);
    }
}

unsigned FirefoxSafeInternet::RunDeleteTraces()
{
    FirefoxProfileList profiles;
    std::wstring profile;
    if (!profiles.GetProfilePath(profile)) {
        if (m_progress)
            m_progress->ReportSystemError(ERROR_BAD_USER_PROFILE);
        return static_cast<unsigned>(-1);
    }
    profile = WithoutTrailingBackslash(profile);
    bool ok = true;
    if (m_traceMask & TRACE_COOKIES)
        ok = DeleteCookies(profile);
    if (ok && (m_traceMask & TRACE_CACHE))
        DeleteCache(profile);
    if (ok && (m_traceMask & TRACE_HISTORY))
        ok = DeleteHistory(profile);
    if (ok && (m_traceMask & TRACE_FAVORITES))
        ok = ResetBookmarks(profile);
    return ok ? 0 : static_cast<unsigned>(-1);
}

bool FirefoxSafeInternet::DeleteCookies(const std::wstring& profile)
{
    const bool cookies = DeleteFileForce(Join(profile, L"cookies.txt").c_str()) != FALSE;
    const bool logins = DeleteFileForce(Join(profile, L"signons.txt").c_str()) != FALSE;
    return cookies && logins;
}

void FirefoxSafeInternet::DeleteCache(const std::wstring& profile)
{
    DeleteDirectoryTree(Join(profile, L"Cache").c_str(), nullptr, false);
    DeleteDirectoryTree(Join(profile, L"Cache.Trash").c_str(), nullptr, false);
    if (m_enabled)
        return;
    wchar_t local[MAX_PATH] = {};
    if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, local)))
        return;
    const std::wstring name = profile.substr(profile.find_last_of(L'\\') + 1);
    if (!name.empty())
        DeleteDirectoryTree((std::wstring(local) + L"\\Mozilla\\Firefox\\Profiles\\" + name + L"\\Cache").c_str(),
                            nullptr, false);
}

bool FirefoxSafeInternet::DeleteHistory(const std::wstring& profile)
{
    return DeleteFileForce(Join(profile, L"history.dat").c_str()) != FALSE;
}

const char* FirefoxSafeInternet::EmptyBookmarkFile()
{
    return "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n"
           "<!-- This is an automatically generated file.\n"
           "     It will be read and overwritten.\n"
           "     DO NOT EDIT! -->\n"
           "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\n"
           "<TITLE>Bookmarks</TITLE>\n"
           "<H1>Bookmarks</H1>\n"
           "\n"
           "<DL><p>\n"
           "</DL><p>\n";
}

bool FirefoxSafeInternet::ResetBookmarks(const std::wstring& profile)
{
    FirefoxInternetAdapter adapter;
    if (!adapter.ClearProfileBookmarks(profile, true))
        return false;
    // The empty bookmark file, byte for byte with line feeds only.
    const std::wstring path = Join(profile, L"bookmarks.html");
    std::FILE* file = _wfopen(path.c_str(), L"wb");
    if (!file)
        return false;
    const std::string text = EmptyBookmarkFile();
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && written;
}
