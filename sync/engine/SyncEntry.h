#pragma once
// One file or folder of a folder pair as the two listings saw it: side 0 is
// the computer, side 1 the device. Entries form a tree that owns its
// children, kept sorted by name case-insensitively (_wcsicmp order); the
// root stands for the two root folders and has no name and no parent. The
// sync thread builds and walks one tree at a time; nothing here locks.
#include "sync/engine/SyncSpaceStats.h"

#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class SyncEntry {
public:
    enum TimeIndex { kCreation = 0, kLastAccess = 1, kLastWrite = 2 };
    using Children = std::vector<std::unique_ptr<SyncEntry>>;

    explicit SyncEntry(SyncEntry* parent = nullptr) noexcept : m_parent(parent) {}
    SyncEntry(const SyncEntry&) = delete;
    SyncEntry& operator=(const SyncEntry&) = delete;
    ~SyncEntry() = default;

    // Takes side's times, size (the record went through MakeFindDataSize64),
    // attributes and presence bit from the record, and its name: the side
    // filled last decides the spelling. False when memory for the name ran
    // out (the entry is then as it was).
    bool Fill(int side, const WIN32_FIND_DATAW& record);
    // The child of the record's name, filled for the side: a new entry in its
    // sorted place, or the existing one now listed on both sides. Updates the
    // space counters. Null when memory ran out (nothing changed then).
    SyncEntry* AddChild(int side, const WIN32_FIND_DATAW& record, SyncSpaceStats& stats);
    // The position of the child with that name in GetChildren.
    std::optional<std::size_t> FindChild(const wchar_t* name) const;
    void ClearChildren() noexcept { m_children.clear(); }

    const Children& GetChildren() const { return m_children; }
    SyncEntry* GetParent() const { return m_parent; }
    std::uint32_t GetPresence() const { return m_presence; }
    const wchar_t* GetName() const { return m_name ? m_name.get() : L""; }
    // Cut at MAX_PATH - 1 characters; false when memory ran out (the name
    // is then as it was).
    bool SetName(const wchar_t* name);
    // The three times of the side: creation, last access, last write (UTC).
    const FILETIME* GetTimes(int side) const { return m_times[side]; }
    std::uint64_t GetSize(int side) const { return m_size[side]; }
    DWORD GetAttributes(int side) const { return m_attributes[side]; }
    // Empty for the root; otherwise the parent's path, a backslash and the name.
    std::wstring GetRelativePath() const;

    bool WriteTimesEqual() const;
    bool SizesEqual() const { return m_size[0] == m_size[1]; }
    bool SizeDiffers(int side, std::uint64_t size) const { return m_size[side] != size; }
    // Side 0's last-write time is the earlier, as unsigned 64-bit numbers.
    bool IsComputerOlder() const;
    bool IsFolder() const;
    bool KindsDiffer() const;

    // Rounds side from's times in place the way the files will keep them
    // (creation to hundredths, last write to the 16-second step below,
    // last access to 21:00 of its UTC date) and copies them to side to.
    void AdoptTimes(int from, int to);

private:
    // A tree holds one entry per item of both listings: the name takes its
    // own length, not MAX_PATH characters.
    std::uint32_t m_presence = 0;
    DWORD m_attributes[2] = {};
    FILETIME m_times[2][3] = {};
    std::uint64_t m_size[2] = {};
    std::unique_ptr<wchar_t[]> m_name;
    Children m_children;
    SyncEntry* m_parent;
};
