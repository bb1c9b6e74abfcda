/*
 * Turns MAPI property values into entries of the export file and back. AppendProperty chooses the
 * value bytes by the tag's type and passes them to AppendEntry, for lists by way of AppendList.
 * DecodedValue::Decode rebuilds an SPropValue from such bytes and checks list counts and lengths
 * against the entry's size. The value points into the object's own buffers, so it holds only until
 * the next Decode or the object's end.
 */
#include "mailbackup/addressbook/WabExportFile.h"

#include <cstring>

namespace WabExportFile {
namespace {

void AppendU32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void AppendBytes(std::vector<std::uint8_t>& out, const void* data, size_t size)
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    out.insert(out.end(), bytes, bytes + size);
}

// The text "Al" under tag 0x3001001F becomes 1F 00 01 30, 04 00 00 00, 41 00 6C 00: twelve bytes,
// without a terminator.
void AppendEntry(std::vector<std::uint8_t>& out, ULONG tag, const void* data, size_t size)
{
    AppendU32(out, tag);
    AppendU32(out, static_cast<std::uint32_t>(size));
    AppendBytes(out, data, size);
}

// A null text counts as empty, and the terminator is left out; Decode adds it again.
template <class Char>
size_t TextBytes(const Char* text)
{
    size_t chars = 0;
    if (text) {
        while (text[chars])
            ++chars;
    }
    return chars * sizeof(Char);
}

// The body is built apart because its size comes before it in the entry. One UTF-16 text "a@b"
// takes 4 + 4 + 6 = 14 bytes. An empty list still has its 4-byte count, so Import does not pass
// over it as an entry of size 0.
template <class Char>
void AppendList(std::vector<std::uint8_t>& out, ULONG tag, ULONG count, Char* const* items)
{
    std::vector<std::uint8_t> body;
    AppendU32(body, count);
    for (ULONG i = 0; i < count; ++i) {
        const Char* text = items ? items[i] : nullptr;
        const size_t size = TextBytes(text);
        AppendU32(body, static_cast<std::uint32_t>(size));
        AppendBytes(body, text, size);
    }
    AppendEntry(out, tag, body.data(), body.size());
}

std::uint32_t ReadU32(const std::uint8_t* bytes)
{
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}

} // namespace

void AppendProperty(std::vector<std::uint8_t>& out, const SPropValue& value)
{
    const ULONG tag = value.ulPropTag;
    switch (PROP_TYPE(tag)) {
    case PT_I2:
        AppendEntry(out, tag, &value.Value.i, 2);
        break;
    case PT_LONG: {
        // The value and four zero bytes: the entry keeps its size of 8.
        std::uint8_t bytes[8] = {};
        std::memcpy(bytes, &value.Value.l, 4);
        AppendEntry(out, tag, bytes, sizeof(bytes));
        break;
    }
    // Low half first, as FILETIME lies in memory, because Decode copies these bytes straight back
    // into the value.
    case PT_SYSTIME: {
        std::uint8_t bytes[8];
        std::memcpy(bytes, &value.Value.ft.dwLowDateTime, 4);
        std::memcpy(bytes + 4, &value.Value.ft.dwHighDateTime, 4);
        AppendEntry(out, tag, bytes, sizeof(bytes));
        break;
    }
    case PT_UNICODE:
        AppendEntry(out, tag, value.Value.lpszW, TextBytes(value.Value.lpszW));
        break;
    case PT_STRING8:
        AppendEntry(out, tag, value.Value.lpszA, TextBytes(value.Value.lpszA));
        break;
    case PT_BINARY:
        // A null pointer is written as size 0 whatever cb says, so no bytes are read through it.
        AppendEntry(out, tag, value.Value.bin.lpb, value.Value.bin.lpb ? value.Value.bin.cb : 0);
        break;
    case PT_MV_UNICODE:
        AppendList(out, tag, value.Value.MVszW.cValues, value.Value.MVszW.lppszW);
        break;
    case PT_MV_STRING8:
        AppendList(out, tag, value.Value.MVszA.cValues, value.Value.MVszA.lppszA);
        break;
    default:
        // The tag is written even without a value: the record's count is already fixed, and a
        // missing entry would shift all that follows.
        AppendEntry(out, tag, nullptr, 0);
        break;
    }
}

bool DecodedValue::Decode(ULONG tag, const std::uint8_t* bytes, std::uint32_t size, bool& skipped)
{
    skipped = false;
    m_value = SPropValue{};
    m_value.ulPropTag = tag;
    m_bytes.clear();
    m_strings.clear();
    m_list.clear();
    const ULONG type = PROP_TYPE(tag);
    switch (type) {
    case PT_UNICODE:
    case PT_STRING8:
        // The text and a terminator of the type's width (one byte more for
        // an odd UTF-16 length, which only a damaged file has).
        m_bytes.assign(bytes, bytes + size);
        // Three zero bytes suffice for an odd size too: 5 bytes become 8, and the last two form a
        // whole zero character.
        m_bytes.resize(size + (type == PT_UNICODE ? 3 : 1), 0);
        if (type == PT_UNICODE)
            m_value.Value.lpszW = reinterpret_cast<LPWSTR>(m_bytes.data());
        else
            m_value.Value.lpszA = reinterpret_cast<LPSTR>(m_bytes.data());
        return true;
    case PT_BINARY:
        m_bytes.assign(bytes, bytes + size);
        m_value.Value.bin.cb = size;
        m_value.Value.bin.lpb = m_bytes.data();
        return true;
    case PT_MV_UNICODE:
    case PT_MV_STRING8: {
        // Every count and length is checked against the bytes of the entry
        // before anything is allocated for it.
        if (size < 4)
            return false;
        const std::uint32_t count = ReadU32(bytes);
        std::uint32_t pos = 4;
        // Each text needs at least its 4-byte length, so an entry of 20 bytes holds at most (20 -
        // 4) / 4 = 4 texts. Dividing avoids the overflow that count * 4 could have.
        if (count > (size - pos) / 4)
            return false;
        const size_t terminator = type == PT_MV_UNICODE ? 3 : 1;
        m_strings.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            if (size - pos < 4)
                return false;
            const std::uint32_t length = ReadU32(bytes + pos);
            pos += 4;
            // pos never passes size, so the unsigned difference cannot wrap; pos + length could.
            if (length > size - pos)
                return false;
            m_strings.emplace_back(bytes + pos, bytes + pos + length);
            m_strings.back().resize(length + terminator, 0);
            pos += length;
        }
        // Pointers are taken once the texts have their terminators, since resize may move a text's
        // bytes.
        for (auto& text : m_strings)
            m_list.push_back(text.data());
        // MVszA has the same layout, a count and a pointer to pointers, so this assignment serves
        // both list types.
        m_value.Value.MVszW.cValues = count;
        m_value.Value.MVszW.lppszW = reinterpret_cast<LPWSTR*>(m_list.data());
        return true;
    }
    default:
        if (size > 8) {
            skipped = true;
            return true;
        }
        // The value was zeroed above, so an entry shorter than 8 bytes, such as the 2 of PT_I2,
        // leaves the rest zero.
        std::memcpy(&m_value.Value, bytes, size);
        return true;
    }
}

} // namespace WabExportFile
