#pragma once
// One folder pair of a profile pairing: the computer folder and the device
// folder (paths and entry identifiers), the sync rule, the item pairs that
// the two sides already share, and child mappings keyed by their computer
// folder path. The mapping owns everything it holds.
#include "outlook/state/MEntryID.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// One side of an item pair: the message's entry identifier and what it
// looked like when the pair was recorded.
struct SyncItemId {
    std::unique_ptr<MEntryID> id;
    std::uint32_t modificationTimeLow = 0;    // PR_LAST_MODIFICATION_TIME
    std::uint32_t modificationTimeHigh = 0;
    std::uint32_t readFlag = 0;               // 1 when MSGFLAG_READ was set
};

class MFolderMapping {
public:
    struct ItemPair {
        std::unique_ptr<SyncItemId> computer;
        std::unique_ptr<SyncItemId> device;
    };
    using ChildMap = std::map<std::wstring, std::unique_ptr<MFolderMapping>>;
    // The smallest record in a file: two empty strings (6 bytes each), two
    // empty identifiers and three counts or values.
    static constexpr std::int64_t kMinRecordBytes = 6 + 4 + 6 + 4 + 4 + 4 + 4;

    MFolderMapping() = default;
    MFolderMapping(std::wstring computerPath, std::unique_ptr<MEntryID> computerId, std::wstring devicePath,
                   std::unique_ptr<MEntryID> deviceId);
    MFolderMapping(const MFolderMapping&) = delete;
    MFolderMapping& operator=(const MFolderMapping&) = delete;
    virtual ~MFolderMapping() = default;

    // The identifiers handed back stay the mapping's (null when absent).
    void GetComputerFolder(std::wstring& path, MEntryID** id) const;
    void GetDeviceFolder(std::wstring& path, MEntryID** id) const;
    void SetDeviceFolder(const std::wstring& path, std::unique_ptr<MEntryID> id);
    const MEntryID* GetComputerId() const { return m_computerId.get(); }
    const MEntryID* GetDeviceId() const { return m_deviceId.get(); }
    int GetSyncRule() const { return m_syncRule; }
    void SetSyncRule(int rule) { m_syncRule = rule; }
    bool HasChildMappings() const { return m_hasChildMappings; }
    void SetHasChildMappings(bool has) { m_hasChildMappings = has; }

    void AddItemPair(SyncItemId computer, SyncItemId device);
    // The device item of the first pair whose computer item has an equal
    // identifier; null for a null identifier or when none matches.
    SyncItemId* FindDeviceItem(const MEntryID* id) const;
    SyncItemId* FindComputerItem(const MEntryID* id) const;
    // Remove the first pair whose item on that side is equal; always 0.
    int RemoveByComputerItem(const MEntryID* id);
    int RemoveByDeviceItem(const MEntryID* id);
    void ClearItemPairs() { m_pairs.clear(); }
    const std::vector<ItemPair>& GetItemPairs() const { return m_pairs; }

    // Files the child under its computer folder path, in place of one filed
    // there before; a child without a path or computer identifier is deleted.
    void AddChild(std::unique_ptr<MFolderMapping> child);
    void ClearChildren() { m_children.clear(); }
    const ChildMap& GetChildren() const { return m_children; }

    void Reset();
    // Child mappings nest at most this deep in a file; a deeper one is
    // damage (a reader that followed it would run out of stack).
    static constexpr int kMaxNesting = 64;

    // The folder mapping record of privpmstg.ppi, children included; -1
    // for a short record or children nested deeper than kMaxNesting.
    int Read(MMPrivateStream& stream);
    int Write(MMPrivateStream& stream) const;

private:
    int ReadAtDepth(MMPrivateStream& stream, int depth);
    // The index of the first pair whose item on that side is equal; the
    // number of pairs when none is.
    std::size_t FindPair(const MEntryID* id, bool computerSide) const;

    ChildMap m_children;
    std::vector<ItemPair> m_pairs;
    std::unique_ptr<MEntryID> m_computerId;
    std::unique_ptr<MEntryID> m_deviceId;
    std::wstring m_computerPath;
    std::wstring m_devicePath;
    std::int32_t m_syncRule = 0;
    bool m_hasChildMappings = false;
};
