#pragma once
// An owned MAPI entry identifier: a private copy of its bytes, empty (size
// 0, no data) when there are none. Identifiers are compared byte for byte.
#include "outlook/state/MMPrivateStream.h"

#include <cstdint>
#include <memory>

namespace mmapi_utils {

class MEntryID {
public:
    MEntryID() = default;
    // A count of 0 or less, a null source or a failed allocation give an
    // empty identifier.
    MEntryID(std::int32_t count, const BYTE* bytes);
    MEntryID(const MEntryID& other);
    MEntryID& operator=(const MEntryID&) = delete;
    virtual ~MEntryID() = default;

    const BYTE* GetData() const { return m_data.get(); }
    std::int32_t GetSize() const { return m_size; }

    // An empty identifier equals nothing, not even another empty one.
    bool IsEqual(std::int32_t count, const BYTE* bytes) const;
    bool IsEqual(const MEntryID& other) const { return IsEqual(other.m_size, other.m_data.get()); }
    // Both present and equal.
    static bool Same(const MEntryID* a, const MEntryID* b) { return a && b && a->IsEqual(*b); }

    // The identifier in the device state files: int32 count, then the bytes.
    // A count of 0 or less reads as empty; one beyond the bytes the file has
    // left fails with -1 and leaves the identifier empty.
    int Read(MMPrivateStream& stream);
    int Write(MMPrivateStream& stream) const;

private:
    void Assign(std::int32_t count, const BYTE* bytes);

    std::int32_t m_size = 0;
    std::unique_ptr<BYTE[]> m_data;
};

// Writes an identifier that may be absent as an empty one.
int WriteEntryID(MMPrivateStream& stream, const MEntryID* id);

} // namespace mmapi_utils

using mmapi_utils::MEntryID;
