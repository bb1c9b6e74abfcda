#pragma once
// The rule of a folder pair and what it makes of each situation the
// comparison finds. The codes are those stored in a profile's "SyncRule".
#include <cstdint>

enum class SyncRuleCode : std::int32_t {
    BothWays = 0,           // the newer last-write time wins
    DeviceToComputer = 1,   // items only on the computer are left alone
    ComputerToDevice = 2,   // items only on the device are left alone
    MirrorToComputer = 3,   // items only on the computer are deleted
    MirrorToDevice = 4,     // items only on the device are deleted
};

// One numbering for the situation of an entry and the action made of it.
enum class SyncAction : std::int32_t {
    None = 0,
    CopyNewToDevice = 1,     // situation: listed only on the computer
    CopyNewToComputer = 2,   // situation: listed only on the device
    FolderOnBoth = 3,
    UpdateComputer = 4,      // situation: the device's file is newer
    UpdateDevice = 5,        // situation: the computer's file is newer
    DeleteOnDevice = 6,      // action only
    DeleteOnComputer = 7,    // action only
    Failed = 8,
};

class CSyncRule {
public:
    virtual ~CSyncRule() = default;

    // Any code is kept; one outside 0..4 acts as no rule at all.
    void SetRule(std::int32_t code) { m_rule = code; }
    std::int32_t GetRule() const { return m_rule; }
    // The action for a situation (a SyncAction value); a situation the table
    // does not hold, and every situation under a code outside 0..4, comes
    // back unchanged.
    std::int32_t MapAction(std::int32_t situation) const;

private:
    std::int32_t m_rule = 0;
};
