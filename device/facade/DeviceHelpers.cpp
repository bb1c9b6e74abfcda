/*
 * Converts device data between raw and readable forms: it parses hexadecimal ids out of instance
 * paths, swaps byte order, prints bytes and GUIDs as upper-case hex, and works out a CRC and a
 * transfer size. The formatters build on one another, from byte to word to GUID, and write into
 * buffers the caller supplies. Nothing is kept between calls except the CRC table.
 */
#include "device/facade/DeviceHelpers.h"

#include <cwctype>
#include <string>

namespace {

int HexDigit(wchar_t c)
{
    if (c >= L'0' && c <= L'9')
        return c - L'0';
    if (c >= L'A' && c <= L'F')
        return c - L'A' + 10;
    return -1;
}

// The second prefix is searched only when the first is absent; a first prefix followed by bad
// digits gives -1 at once. "VID_12AB" gives 0x12AB, or 4779.
int ParseId(const wchar_t* path, const wchar_t* first, const wchar_t* second)
{
    if (!path)
        return -1;
    std::wstring upper(path);
    for (wchar_t& c : upper)
        c = static_cast<wchar_t>(std::towupper(c));
    size_t at = upper.find(first);
    if (at == std::wstring::npos)
        at = upper.find(second);
    if (at == std::wstring::npos)
        return -1;
    // Skips the prefix: all four that the callers pass are four characters long.
    at += 4;
    if (upper.size() < at + 4)
        return -1;
    int value = 0;
    for (size_t i = at; i < at + 4; ++i) {
        const int digit = HexDigit(upper[i]);
        if (digit < 0)
            return -1;
        value = value * 16 + digit;
    }
    return value;
}

const wchar_t kHex[] = L"0123456789ABCDEF";

} // namespace

int ParseVendorId(const wchar_t* instancePath)
{
    return ParseId(instancePath, L"VEN_", L"VID_");
}

int ParseProductId(const wchar_t* instancePath)
{
    return ParseId(instancePath, L"DEV_", L"PID_");
}

uint16_t ByteSwap16(uint16_t value)
{
    return static_cast<uint16_t>((value >> 8) | (value << 8));
}

uint32_t ByteSwap32(uint32_t value)
{
    return (value >> 24) | ((value >> 8) & 0xFF00u) | ((value << 8) & 0xFF0000u) | (value << 24);
}

uint64_t ByteSwap64(uint32_t low, uint32_t high)
{
    // Reverses all eight bytes of the value high:low, so the swapped low half ends up on top: low
    // 0x03020100 and high 0x07060504 give 0x0001020304050607.
    return (static_cast<uint64_t>(ByteSwap32(low)) << 32) | ByteSwap32(high);
}

void FormatHexByte(uint8_t value, wchar_t out[2])
{
    out[0] = kHex[value >> 4];
    out[1] = kHex[value & 0xF];
}

void FormatHexWord(uint16_t value, wchar_t out[4])
{
    FormatHexByte(static_cast<uint8_t>(value >> 8), out);
    FormatHexByte(static_cast<uint8_t>(value), out + 2);
}

void FormatHexBytes(const uint8_t* bytes, wchar_t* out, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        FormatHexByte(bytes[i], out + 2 * i);
}

void FormatGuidHex(const GUID& guid, wchar_t out[33])
{
    // Data1 to Data3 are printed by value, high digits first, so the text does not follow their
    // little-endian memory order; Data4 is a byte array and goes out as stored.
    FormatHexWord(static_cast<uint16_t>(guid.Data1 >> 16), out);
    FormatHexWord(static_cast<uint16_t>(guid.Data1), out + 4);
    FormatHexWord(guid.Data2, out + 8);
    FormatHexWord(guid.Data3, out + 12);
    FormatHexBytes(guid.Data4, out + 16, 8);
    out[32] = 0;
}

uint16_t Crc16(const uint8_t* bytes, size_t count)
{
    // Built once, on the first call. Entry i is the CRC of the single byte i, for example 0x8005
    // for 1.
    static const auto table = [] {
        struct Table { uint16_t v[256]; } t{};
        for (unsigned i = 0; i < 256; ++i) {
            uint16_t crc = static_cast<uint16_t>(i << 8);
            for (int bit = 0; bit < 8; ++bit)
                crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x8005 : crc << 1);
            t.v[i] = crc;
        }
        return t;
    }();
    uint16_t crc = 0;
    for (size_t i = 0; i < count; ++i)
        crc = static_cast<uint16_t>(table.v[((crc >> 8) ^ bytes[i]) & 0xFF] ^ (crc << 8));
    return crc;
}

uint32_t VendorTransferSize(uint16_t value, uint8_t flags, uint8_t kind)
{
    if (flags & 0x08) {
        // Flag 0x10 lets flag 0x20 alone pick the size, and value and kind are ignored: flags 0x38
        // give 4096, flags 0x14 give 512 further down.
        if (flags & 0x10)
            return (flags & 0x20) ? 4096 : 2048;
        if ((kind >> 4) == 7) {
            switch (kind & 0xF) {
            case 2: case 3: return value == 0x20 ? 4096 : 2048;
            case 4: return value == 0x40 ? 4096 : 2048;
            case 5: case 6: return value == 0x80 ? 4096 : 2048;
            default: return 512;
            }
        }
        return (value == 0x200 || value == 0x40) ? 4096 : 2048;
    }
    if (flags & 0x04) {
        if (flags & 0x10)
            return (flags & 0x20) ? 1024 : 512;
        return value == 0x40 ? 1024 : 512;
    }
    return 512;
}

wchar_t TakeLowestDriveLetter(uint32_t& mask)
{
    // Repeated calls walk the letters upwards: mask 0x0C returns C and leaves 0x08, then D and 0.
    // Bits 26 and up stay untouched.
    for (int i = 0; i < 26; ++i) {
        if (mask & (1u << i)) {
            mask &= ~(1u << i);
            return static_cast<wchar_t>(L'A' + i);
        }
    }
    return 0;
}
