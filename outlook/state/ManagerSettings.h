#pragma once
// The sync manager's four user settings (message size and attachment size
// limits, the delivery-date limit with its direction, the conflict mode) and
// their state file mgrsstg.ppi in the manager's device folder: the signature
// "0001QJMGRSTG" and six 32-bit values, 36 bytes. Changes stay in memory
// until SaveManagerState. None of it touches MAPI.
#include "outlook/state/MMPrivateStream.h"

#include <windows.h>

#include <string>

class MDeviceStorage;

inline constexpr wchar_t kManagerStateFileName[] = L"mgrsstg.ppi";

// ConflictMode: what a sync does with an item changed on both sides.
enum ConflictMode : int { kConflictLeaveBoth = 0, kConflictComputerWins = 1, kConflictDeviceWins = 2 };

// True for the mail kinds (OlkFolderKind 1 to 4 and 11), where the filters
// and the read flag apply.
bool IsMailKind(int kind);

class ManagerSettings {
public:
    int SetMaxMessageSize(DWORD bytes);
    int SetMaxAttachmentSize(DWORD bytes);
    int SetDateFilter(DWORD low, DWORD high, BYTE after);
    int SetConflictMode(int mode);
    int GetConflictMode() const { return m_conflictMode; }
    DWORD GetMaxMessageSize() const { return m_maxMessageSize; }
    DWORD GetMaxAttachmentSize() const { return m_maxAttachmentSize; }
    int GetDateFilter(FILETIME* out, BYTE* after) const;

    // The six values in file order, stopping at the first failure; a read
    // stores each value as it comes, so a cut file keeps the values before
    // the cut.
    int WriteFilterState(MMPrivateStream& stream) const;
    int ReadFilterState(MMPrivateStream& stream);

    // deviceFolder ends with a backslash; storage may be null (no encryption).
    // Save: -1 without a device folder, when the storage cannot decrypt the
    // file or the file cannot be written (the old one then stays as it was).
    int SaveManagerState(const std::wstring& deviceFolder, MDeviceStorage* storage) const;
    // Load: -1 when the storage cannot decrypt the file; 0 for a missing or
    // foreign file (values kept); else the first failed read.
    int LoadManagerState(const std::wstring& deviceFolder, MDeviceStorage* storage);

private:
    DWORD m_maxMessageSize = 0;
    DWORD m_maxAttachmentSize = 0;
    FILETIME m_dateFilter{};
    bool m_dateAfter = true;
    int m_conflictMode = kConflictLeaveBoth;
};
