#pragma once
// No-trace browsing for Firefox: Firefox runs on a whole profile kept on the
// device ("Mozilla\profile.default" of the "Safe browsing" folder), named by
// XRE_PROFILE_PATH in this program's environment and in the user's
// environment in the registry; running programs are told of the change. The
// device profile's bookmarks come from the favourites archive at the start
// and go back into it at the end, and the PC's proxy preferences are copied
// into it so that it works on this PC's network.
//
// "SafeFirefox.ini" holds "Enabled" and the user's own XRE_PROFILE_PATH;
// without one of the user's, the key is absent and the end deletes the
// registry value.
#include "browser/safe/SafeInternet.h"

#include <string>
#include <utility>

class FirefoxSafeInternet : public ISafeInternet {
public:
    FirefoxSafeInternet();
    ~FirefoxSafeInternet() override;

    void SetPaths(const wchar_t* programFolder, const wchar_t* outputFolder) override;
    bool IsBrowserInstalled() override;
    bool StartBrowser(const wchar_t* arguments) override;
    bool DeleteTraces(int mask) override;
    bool Enable() override;
    // False also when the bookmarks could not be merged into the archive:
    // they then stay in the device profile, marked for the next session
    // (which keeps them and merges them at its end), and the PC is back all
    // the same.
    bool Disable() override;
    void Recover() override;
    bool LoadSettings() override;

    // Both run on the engine's worker under the progress dialog; 109 steps
    // for RestoreEnvironment, 115 of the start's 135 for ApplyEnvironment.
    bool ApplyEnvironment(const std::wstring& profileFolder);
    bool RestoreEnvironment();
    // Never fails visibly: a missing file reads as empty, a failed write is
    // left alone.
    void CopyHostProxyPreferences();

    // [start, end) of the proxy preferences in a prefs.js text (sorted by
    // name as Firefox writes it); start == end when it holds none.
    static std::pair<size_t, size_t> FindPreferenceBlock(const std::string& text);
    static bool ReadWholeFile(const std::wstring& path, std::string& text);
    static bool WriteWholeFile(const std::wstring& path, const std::string& text);
    static const char* EmptyBookmarkFile();

    static constexpr const wchar_t* kStateSection = L"Safe Mozilla";
    // In the device profile while it holds bookmarks that a session's end
    // could not merge into the archive.
    static constexpr const wchar_t* kUnmergedMark = L"bookmarks.unmerged";

private:
    static DWORD WINAPI EnableMain(void* self);
    static DWORD WINAPI DisableMain(void* self);
    static unsigned DeleteTracesMain(void* self);
    DWORD RunEnable();
    // The archive's bookmarks into the device profile: in place of the
    // profile's, or added to them while the mark says they are unmerged.
    // Without a readable archive, or with unmerged bookmarks that cannot be
    // read, the profile stays as it is. Throws when writing the profile fails.
    void ImportArchive();
    DWORD RunDisable();
    unsigned RunDeleteTraces();
    bool BroadcastWithProgress();
    bool DeleteCookies(const std::wstring& profile);
    void DeleteCache(const std::wstring& profile);
    bool DeleteHistory(const std::wstring& profile);
    bool ResetBookmarks(const std::wstring& profile);

    // XRE_PROFILE_PATH of this process when the engine was made.
    std::wstring m_processProfile;
};
