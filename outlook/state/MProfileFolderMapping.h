#pragma once
// A profile pairing (which computer profile is synchronised with which
// device profile, folder by folder) and the list of one computer's
// pairings, as privpmstg.ppi holds them.
#include "outlook/state/MFolderMapping.h"

#include <memory>
#include <string>
#include <vector>

class MProfileFolderMapping {
public:
    MProfileFolderMapping() : MProfileFolderMapping(std::wstring(), std::wstring()) {}
    MProfileFolderMapping(std::wstring computerProfile, std::wstring deviceProfile);
    MProfileFolderMapping(const MProfileFolderMapping&) = delete;
    MProfileFolderMapping& operator=(const MProfileFolderMapping&) = delete;
    virtual ~MProfileFolderMapping() = default;

    const std::wstring& GetComputerProfile() const { return m_computerProfile; }
    const std::wstring& GetDeviceProfile() const { return m_deviceProfile; }
    int GetMappingCount() const { return static_cast<int>(m_mappings.size()); }
    // Null when the index is out of range.
    MFolderMapping* GetMapping(int index) const;

    void AddMapping(std::unique_ptr<MFolderMapping> mapping);
    // -3 when the index is out of range; otherwise 0, and the mapping leaves
    // the list into removed (the caller deletes it).
    int RemoveMapping(int index, std::unique_ptr<MFolderMapping>& removed);
    // The mapping of the computer folder to the device folder: an existing
    // one when both identifiers match; mappings of that computer folder to
    // another device folder are deleted with their item pairs; otherwise a
    // new one with copies of the identifiers.
    MFolderMapping* FindOrAddMapping(const std::wstring& computerPath, const MEntryID* computerId,
                                     const std::wstring& devicePath, const MEntryID* deviceId);
    void Clear() { m_mappings.clear(); }

    int Read(MMPrivateStream& stream);
    int Write(MMPrivateStream& stream) const;

private:
    std::wstring m_computerProfile;
    std::wstring m_deviceProfile;
    std::vector<std::unique_ptr<MFolderMapping>> m_mappings;
    int m_reserveStep = 20;
};

class MProfileFolderMappingList {
public:
    MProfileFolderMappingList() = default;
    MProfileFolderMappingList(const MProfileFolderMappingList&) = delete;
    MProfileFolderMappingList& operator=(const MProfileFolderMappingList&) = delete;
    virtual ~MProfileFolderMappingList() { Clear(); }

    int GetCount() const { return static_cast<int>(m_mappings.size()); }
    MProfileFolderMapping* GetAt(int index) const;
    void Add(std::unique_ptr<MProfileFolderMapping> mapping) { m_mappings.push_back(std::move(mapping)); }
    // Deletes every profile mapping, last first.
    void Clear();
    // Removes and deletes every pairing of the device profile (names
    // compared without regard to case) and every empty entry; 0.
    int RemoveByDeviceProfile(const std::wstring& deviceProfile);

    int Read(MMPrivateStream& stream);
    int Write(MMPrivateStream& stream) const;

private:
    std::vector<std::unique_ptr<MProfileFolderMapping>> m_mappings;
};
