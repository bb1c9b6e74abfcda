#pragma once
// The Outlook sync manager: MAPI started once per process, the computer's
// profiles and the device profiles kept in its device folder, this
// computer's pairings in its mapping folder, and the four user settings in
// mgrsstg.ppi, kept encrypted between sessions by its device storage.
#include "outlook/manager/IQJOlkSyncManager.h"
#include "outlook/mapi/MPrivateProfileExplorer.h"
#include "outlook/state/MCrc32.h"
#include "outlook/state/MDeviceStorage.h"
#include "outlook/state/ManagerSettings.h"

#include <mapix.h>

#include <cstdint>
#include <string>
#include <vector>

class MPrivateProfile;
class MFolder;
class MFolderMapping;

namespace mmapi_utils {

// A registry key an activation wrote for one account of the device profile
// (the account stays the profile's).
struct AccountRegistryRecord {
    std::string keyPath;
    IQJOlkAccount* account = nullptr;
};

class MapiManager : public IQJOlkSyncManager {
public:
    MapiManager() = default;
    MapiManager(const MapiManager&) = delete;
    MapiManager& operator=(const MapiManager&) = delete;

    int Initialize(const wchar_t* deviceFolder, const wchar_t* mappingFolder) override;
    bool SetDeviceStorage(const wchar_t* folder, const wchar_t* password, bool strongCipher, bool useExtension,
                          const wchar_t* extension) override;
    int GetOutlookVersion(int* version) override;
    int GetProfiles(IQJOlkProfileList** out) override;
    int GetPrivateProfiles(IQJOlkProfileList** out) override;
    IQJOlkProfile* FindPairedProfile(IQJOlkProfile* deviceProfile, IQJOlkProfileList* computerProfiles) override;
    int PairProfiles(IQJOlkProfile* computerProfile, IQJOlkProfile* deviceProfile) override;
    int SyncProfilePair(IQJOlkProfile* computerProfile, IQJOlkProfile* deviceProfile,
                        IQJOlkSyncProgress* progress) override;
    int SetMaxMessageSize(DWORD bytes) override { return m_settings.SetMaxMessageSize(bytes); }
    int SetMaxAttachmentSize(DWORD bytes) override { return m_settings.SetMaxAttachmentSize(bytes); }
    int SetDateFilter(DWORD low, DWORD high, BYTE after) override { return m_settings.SetDateFilter(low, high, after); }
    IQJOlkProfile* CreatePrivateProfile(const wchar_t* name) override;
    int RemovePrivateProfile(IQJOlkProfile* deviceProfile) override;
    int RemovePrivateStore(IQJOlkMsgStoreInfo** store) override;
    int SavePrivateProfiles(IQJOlkProfileList* deviceProfiles) override;
    int ActivateProfile(IQJOlkProfile* deviceProfile) override;
    int DeactivateProfile() override;
    int Close() override;
    void Release() override;
    int SetConflictMode(int mode) override { return m_settings.SetConflictMode(mode); }
    int GetConflictMode() override { return m_settings.GetConflictMode(); }
    DWORD GetMaxMessageSize() override { return m_settings.GetMaxMessageSize(); }
    DWORD GetMaxAttachmentSize() override { return m_settings.GetMaxAttachmentSize(); }
    int GetDateFilter(FILETIME* out, BYTE* after) override { return m_settings.GetDateFilter(out, after); }

    virtual ~MapiManager();

    bool IsInitialised() const { return m_initialised; }
    bool IsUnicode() const { return m_unicode; }
    int OutlookVersion() const { return m_outlookVersion; }
    const std::string& ImailDisplayName() const { return m_imailDisplayName; }
    const std::wstring& DeviceFolder() const { return m_deviceFolder; }
    const std::wstring& MappingFolder() const { return m_mappingFolder; }
    // This computer's pairings as last loaded or changed; null before.
    MProfileFolderMappingList* Pairings() const { return m_folderMappings; }
    // True when a mail without a partner may be copied: within the size,
    // attachment and date limits (anything unreadable passes).
    bool PassesFilters(IMAPIFolder* folder, const MEntryID* id);

private:
    void SetManagerFolders(const wchar_t* deviceFolder, const wchar_t* mappingFolder);
    // The explorer, made on first use with the current device storage.
    MPrivateProfileExplorer* Explorer();
    // The pairings of the mapping folder, read when none are held: 0 (none
    // held when there is no pairing file), kStateFileDamaged when the file
    // was damaged and set aside (none held, the damage remembered for the
    // next sync to report), -1 when it cannot be read (none held).
    int LoadPairings();
    int SavePairings();
    // The pairing of exactly these two profile names, appended when there
    // is none; null without memory or when the pairing file cannot be read.
    MProfileFolderMapping* PairingFor(IQJOlkProfile* computerProfile, IQJOlkProfile* deviceProfile);

    int AdoptDeviceFolders(IQJOlkFolder* deviceFolder, IQJOlkMsgStoreInfo* computerStore);
    int BuildFolderMappings(IQJOlkFolder* computerFolder, MProfileFolderMapping* pairing,
                            IQJOlkMsgStoreInfo* partnerStore);
    int RunProfilePairSync(IQJOlkProfile* computerProfile, IQJOlkProfile* deviceProfile,
                           IQJOlkSyncProgress* progress);
    int SyncStorePair(IQJOlkMsgStoreInfo* computerStore, IQJOlkMsgStoreInfo* deviceStore,
                      IQJOlkSyncProgress* progress, MProfileFolderMapping* pairing);
    int SyncFolderTree(IQJOlkFolder* computerFolder, IMsgStore* computerStore, IMsgStore* deviceStore,
                       bool longTermIds, IQJOlkSyncProgress* progress, MProfileFolderMapping* pairing);
    int SyncFolderPair(bool longTermIds, int kind, IMAPIFolder* computerFolder, IMAPIFolder* deviceFolder,
                       MFolderMapping* mapping, IQJOlkSyncProgress* progress);
    IQJOlkProfile* ApplyFolderMappings(MProfileFolderMapping* pairing, IQJOlkProfile* computerProfile,
                                       IQJOlkProfile* deviceProfile);

    // Activation: the steps after the profile exists, and the two account
    // schemes (the profile's own key; Outlook 2000's OMI keys and IMAIL
    // services).
    void UndoActivation(IProfAdmin* admin);
    int WriteProfileAccounts(IQJOlkAccountList* accounts);
    int WriteOmiAccounts(IQJOlkAccountList* accounts, IMsgServiceAdmin* serviceAdmin);

    bool m_initialised = false;
    bool m_activated = false;
    std::wstring m_activeProfileName;
    std::wstring m_previousDefaultProfile;
    std::wstring m_deviceFolder;
    std::wstring m_mappingFolder;
    std::string m_imailDisplayName;
    int m_outlookVersion = 0;
    bool m_unicode = false;
    MPrivateProfileExplorer* m_explorer = nullptr;
    MProfileFolderMappingList* m_folderMappings = nullptr;
    bool m_pairingsDamaged = false;
    MCrc32 m_crc;
    ManagerSettings m_settings;
    DWORD m_savedOmiAccountCounter = 0;
    std::vector<AccountRegistryRecord> m_accountKeys;
    MDeviceStorage* m_deviceStorage = nullptr;
};

// The size of an attachment's data (by value, by reference to a file on a
// local drive, embedded or OLE); 0 when there is none to be had.
std::uint64_t GetAttachmentSize(IAttach* attachment, LONG method);

// Outlook's program as its LocalServer32 names it (a buffer of 260 bytes);
// false when there is none.
bool ReadOutlookServerPath(wchar_t path[131]);

// The id of the first running process of that executable name (without
// regard to case); 0 when there is none or no process list.
DWORD FindRunningProcess(const wchar_t* name);
// The 16 bytes before the last 4 of the stream "__CollDataStm" of a
// structured storage file; false unless exactly 16 were read.
bool ReadCollectionId(const std::wstring& path, BYTE out[16]);
// True when an OMI account of that name (without regard to case) exists.
bool OmiAccountNameExists(const std::string& name);
// Copies or moves every file from + prefix + ".*" to the other folder
// (targets overwritten); -1 when one of them failed.
int CopyFilesByPrefix(const std::wstring& from, const std::wstring& prefix, const std::wstring& to);
int MoveFilesByPrefix(const std::wstring& from, const std::wstring& prefix, const std::wstring& to);
// Deletes the same set of files of the folder.
int DeleteFilesByPrefix(const std::wstring& folder, const std::wstring& prefix);

// A computer profile of the layer's own class; a device profile of it, or null.
bool IsComputerProfile(IQJOlkProfile* profile);
MPrivateProfile* AsDeviceProfile(IQJOlkProfile* profile);

// The folder mapping of a computer folder in a pairing: by entry id when
// both are known, else by path without regard to case (an empty path
// matches nothing); null when there is none, *index its place.
MFolderMapping* FindFolderMapping(IQJOlkFolder* folder, MProfileFolderMapping* pairing, int* index);

} // namespace mmapi_utils
