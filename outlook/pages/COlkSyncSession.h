#pragma once
// The open Outlook synchronisation of the Virudavo Rododir page: the sync
// manager behind its worker proxy, the Outlook profiles of this computer
// and those kept on the device, which device profile backs which computer
// profile, and the message filters. Built by COlkMainDlg::OpenSession,
// deleted by COlkMainDlg::CloseSession. UI thread only, except the profile
// load's worker (while the UI thread holds the modal progress dialog) and
// the sync itself (the proxy's worker).
#include "outlook/manager/IQJOlkSyncManager.h"
#include "outlook/manager/IQJOlkSyncProgress.h"

#include <windows.h>

#include <functional>
#include <map>

class AppConfiguration;

// The message filters. Without a manager: all 0, dateMode 1.
struct OlkFilterSettings {
    DWORD maxMessageBytes = 0;     // 0: no size filter
    DWORD maxAttachmentBytes = 0;  // 0: no attachment filter
    FILETIME date{};               // 0: no date filter
    BYTE dateMode = 1;             // 1: keep messages after the date, 0: before
};

class COlkSyncSession {
public:
    // Computer profile -> its device profile, null when it has no backup.
    using StoreMap = std::map<IQJOlkProfile*, IQJOlkProfile*>;

    // What the session needs of the program around it. settings: the
    // settings rows (row 12, data encryption on); setBusy: the main
    // window's busy mark while profiles load; owner: the parent of the
    // session's message boxes (may be null).
    struct Host {
        AppConfiguration* settings = nullptr;
        std::function<void(bool)> setBusy;
        HWND owner = nullptr;
    };

    // Opens the session: the manager proxy, the device's Outlook folder
    // (path variable g_szOlkPath) with its per-computer folder, the
    // profiles, the store map and the filters. IsOpen tells whether every
    // step succeeded; a session that did not open must be deleted, and
    // FailedStep tells which step failed.
    explicit COlkSyncSession(Host host);
    ~COlkSyncSession();
    COlkSyncSession(const COlkSyncSession&) = delete;
    COlkSyncSession& operator=(const COlkSyncSession&) = delete;

    enum class Step { kNone, kManager, kDeviceFolder, kProfiles };
    bool IsOpen() const { return m_failedStep == Step::kNone; }
    Step FailedStep() const { return m_failedStep; }
    // True when the last load of the profiles met a damaged profiles file.
    bool ProfilesDamaged() const { return m_profilesDamaged; }

    // The steps of the opening, also called again by the sub-pages after
    // they change device profiles (LoadProfiles, BuildStoreMap).
    int OpenDeviceFolder(const wchar_t* path);
    int LoadProfiles();
    void BuildStoreMap();
    void LoadFilters();

    StoreMap& GetStoreMap() { return m_storeMap; }
    const StoreMap& GetStoreMap() const { return m_storeMap; }
    IQJOlkProfile* FindDeviceProfile(IQJOlkProfile* computerProfile) const;
    IQJOlkProfile* FindComputerProfile(IQJOlkProfile* deviceProfile) const;

    const OlkFilterSettings& GetFilters() const { return m_filters; }
    void SetFilters(const OlkFilterSettings& filters);

    // 0 when the device profiles were saved.
    int SaveDeviceProfiles();
    // The manager's result; a finished or cancelled (-5) run saves the
    // device profiles (text 450 when that fails), and a finished one gives
    // a device profile without accounts copies of the computer profile's.
    int SyncProfilePair(IQJOlkProfile* computerProfile, IQJOlkProfile* deviceProfile);

    bool IsEncryptOnClose() const { return m_encryptOnClose; }

    IQJOlkSyncManager* GetManager() const { return m_manager; }
    IQJOlkProfileList* GetComputerProfiles() const { return m_computerProfiles; }
    IQJOlkProfileList* GetDeviceProfiles() const { return m_deviceProfiles; }

private:
    static unsigned LoadProfilesWorker(void* self);
    void ReleaseLists();

    Host m_host;
    IQJOlkSyncManager* m_manager = nullptr;
    IQJOlkProfileList* m_computerProfiles = nullptr;
    IQJOlkProfileList* m_deviceProfiles = nullptr;
    StoreMap m_storeMap;
    OlkFilterSettings m_filters;
    bool m_encryptOnClose = false;
    Step m_failedStep = Step::kNone;
    bool m_profilesDamaged = false;
};
