#pragma once
// Loads and saves the device state files: privpstg.ppi (the device
// profiles) and privpmstg.ppi (one computer's pairings and mappings),
// decrypted before they are touched and encrypted again when the explorer
// goes.
#include "outlook/mapi/MProfileList.h"
#include "outlook/state/MProfileFolderMapping.h"

#include <memory>
#include <string>

class MDeviceStorage;

inline constexpr wchar_t kCorruptedSuffix[] = L".corrupted";

class MPrivateProfileExplorer {
public:
    MPrivateProfileExplorer(const wchar_t* profilesFolder, MDeviceStorage* storage, int outlookVersion);
    MPrivateProfileExplorer(const MPrivateProfileExplorer&) = delete;
    MPrivateProfileExplorer& operator=(const MPrivateProfileExplorer&) = delete;
    virtual ~MPrivateProfileExplorer();

    // 0 with a new, perhaps empty, list; -1 without a list when the storage
    // cannot decrypt the file, also when it was encrypted with another
    // password (an unreadable list is never taken for an empty one).
    // A missing file is an empty list; a damaged one gives kStateFileDamaged
    // without a list and stays as it lies.
    int LoadProfiles(IQJOlkProfileList** out);
    // 0, -1 (not written, or the file cannot be decrypted) or the first
    // record's error; the old file stays whole unless 0.
    int SaveProfiles(IQJOlkProfileList* list);
    // 0 with the list, kStateFileMissing without one; kStateFileDamaged
    // without one when the file was damaged: it then lies under its name
    // followed by kCorruptedSuffix (-1 when it could not be moved there).
    int LoadMappings(const wchar_t* folder, MProfileFolderMappingList** out);
    int SaveMappings(const wchar_t* folder, MProfileFolderMappingList* list);

    std::wstring ProfilesPath() const;

private:
    bool Decrypt(const std::wstring& path);

    std::wstring m_profilesFolder;
    std::wstring m_mappingsFolder;
    MDeviceStorage* m_storage;
    int m_outlookVersion;
};
