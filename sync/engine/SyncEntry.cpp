/*
 * Merges two directory listings into one sorted tree and answers how the two sides of an entry
 * compare. AddChild finds a record's place by binary search, then fills the second side of the
 * entry already there or inserts a new one, and passes the sizes on to the space counters. That
 * search and FindChild rely on the children being in CompareNames order. The comparisons read
 * per-side arrays that start as zero and are written by Fill, so their answers mean most once both
 * sides are filled.
 */
#include "sync/engine/SyncEntry.h"

#include "sync/engine/FindDataSize.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <new>

namespace {

std::uint64_t TimeValue(const FILETIME& time)
{
    return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// _wcsicmp's order and equality without its cost: the C library takes and
// drops the thread's locale at every call, which showed in the listing of
// large trees. ASCII letters are folded here (as every locale folds them,
// and as file systems compare names); from the first other character on
// the C library decides.
int CompareNames(const wchar_t* a, const wchar_t* b)
{
    for (;; ++a, ++b) {
        wchar_t x = *a;
        wchar_t y = *b;
        // The characters passed so far are equal, so the comparison can go on from here instead of
        // from the start.
        if (x >= 0x80 || y >= 0x80)
            return _wcsicmp(a, b);
        // Folding goes to lower case, as in _wcsicmp: "_" (0x5F) sorts before "a" (0x61) but would
        // sort after "A" (0x41).
        if (x >= L'A' && x <= L'Z')
            x = static_cast<wchar_t>(x - L'A' + L'a');
        if (y >= L'A' && y <= L'Z')
            y = static_cast<wchar_t>(y - L'A' + L'a');
        if (x != y)
            return x < y ? -1 : 1;
        if (x == 0)
            return 0;
    }
}

bool IsDirectory(DWORD attributes)
{
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Changes the time through its UTC calendar form; a time the system cannot
// convert stays as it is.
template <class Change>
void ChangeCalendarTime(FILETIME& time, Change change)
{
    SYSTEMTIME calendar{};
    if (!::FileTimeToSystemTime(&time, &calendar))
        return;
    change(calendar);
    FILETIME changed{};
    if (::SystemTimeToFileTime(&calendar, &changed))
        time = changed;
}

} // namespace

bool SyncEntry::Fill(int side, const WIN32_FIND_DATAW& record)
{
    // The name is the one step that can fail, so it comes before any other field is written.
    if (!SetName(record.cFileName))
        return false;
    m_times[side][kCreation] = record.ftCreationTime;
    m_times[side][kLastAccess] = record.ftLastAccessTime;
    m_times[side][kLastWrite] = record.ftLastWriteTime;
    m_size[side] = FindDataSize64(record);
    m_attributes[side] = record.dwFileAttributes;
    // Side 0 sets bit value 1 and side 1 sets 2, so an entry listed on both holds 3.
    m_presence |= static_cast<std::uint32_t>(side + 1);
    return true;
}

SyncEntry* SyncEntry::AddChild(int side, const WIN32_FIND_DATAW& record, SyncSpaceStats& stats)
{
    const auto place = std::lower_bound(m_children.begin(), m_children.end(), record.cFileName,
                                        [](const std::unique_ptr<SyncEntry>& child, const wchar_t* name) {
                                            return CompareNames(child->GetName(), name) < 0;
                                        });
    const auto size = static_cast<std::int64_t>(FindDataSize64(record));
    if (place != m_children.end() && CompareNames((*place)->GetName(), record.cFileName) == 0) {
        SyncEntry& child = **place;
        const int other = 1 - side;
        const std::int64_t otherSize = static_cast<std::int64_t>(child.m_size[other]);
        if (!child.Fill(side, record))
            return nullptr;
        // IsComputerOlder compares the times of both sides, so it is asked only after Fill has
        // stored this side's.
        stats.AddSecondSide(side, size, otherSize, child.IsComputerOlder());
        return &child;
    }

    std::unique_ptr<SyncEntry> child(new (std::nothrow) SyncEntry(this));
    if (!child || !child->Fill(side, record))
        return nullptr;
    SyncEntry* added = child.get();
    try {
        m_children.insert(place, std::move(child));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    // Counted only once the entry is in the tree: the failures above leave the counters alone, and
    // the smart pointer frees the entry.
    stats.AddFirstSeen(side, size);
    return added;
}

std::optional<std::size_t> SyncEntry::FindChild(const wchar_t* name) const
{
    for (std::size_t i = 0; i < m_children.size(); ++i) {
        const int order = CompareNames(m_children[i]->GetName(), name);
        if (order == 0)
            return i;
        // The children are sorted, so the first name beyond the wanted one ends the search.
        if (order > 0)
            break;
    }
    return std::nullopt;
}

bool SyncEntry::SetName(const wchar_t* name)
{
    const std::size_t length = name ? wcsnlen(name, MAX_PATH - 1) : 0;
    // The other side's listing mostly spells the name the same way: no new block then.
    if (m_name && std::wcslen(m_name.get()) == length) {
        // With equal lengths the terminator is already in place, and only the characters are
        // overwritten.
        if (length)
            std::memcpy(m_name.get(), name, length * sizeof(wchar_t));
        return true;
    }
    std::unique_ptr<wchar_t[]> copy(new (std::nothrow) wchar_t[length + 1]);
    if (!copy)
        return false;
    if (length)
        std::memcpy(copy.get(), name, length * sizeof(wchar_t));
    copy[length] = L'\0';
    // This frees the old block, so a pointer taken from GetName before the call is no longer
    // valid.
    m_name = std::move(copy);
    return true;
}

std::wstring SyncEntry::GetRelativePath() const
{
    if (!m_parent)
        return GetName();
    // The root contributes an empty string, so item b in top folder a gives "\a\b", with a leading
    // backslash.
    return m_parent->GetRelativePath() + L"\\" + GetName();
}

bool SyncEntry::WriteTimesEqual() const
{
    return TimeValue(m_times[0][kLastWrite]) == TimeValue(m_times[1][kLastWrite]);
}

bool SyncEntry::IsComputerOlder() const
{
    return TimeValue(m_times[0][kLastWrite]) < TimeValue(m_times[1][kLastWrite]);
}

bool SyncEntry::IsFolder() const
{
    return IsDirectory(m_attributes[0]) || IsDirectory(m_attributes[1]);
}

// A folder listed on one side alone also answers true, because the attributes of the unlisted side
// are 0.
bool SyncEntry::KindsDiffer() const
{
    return IsDirectory(m_attributes[0]) != IsDirectory(m_attributes[1]);
}

void SyncEntry::AdoptTimes(int from, int to)
{
    FILETIME* times = m_times[from];
    // 987 milliseconds become 980; the conversion itself also drops everything below a
    // millisecond.
    ChangeCalendarTime(times[kCreation], [](SYSTEMTIME& t) { t.wMilliseconds -= t.wMilliseconds % 10; });
    ChangeCalendarTime(times[kLastWrite], [](SYSTEMTIME& t) {
        // The mask leaves 0, 16, 32 or 48: 59 seconds become 48, and 15 become 0.
        t.wSecond &= 0xF0;
        t.wMilliseconds = 0;
    });
    ChangeCalendarTime(times[kLastAccess], [](SYSTEMTIME& t) {
        t.wHour = 21;
        t.wMinute = 0;
        t.wSecond = 0;
        t.wMilliseconds = 0;
    });
    for (int i = 0; i < 3; ++i)
        m_times[to][i] = times[i];
}
