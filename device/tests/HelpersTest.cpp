/*
 * Pins the pure device helpers and the device record to exact values, with no device, registry or
 * window involved. Path parsing, serial and letter bookkeeping, checksum, transfer size, hex text
 * and byte order each get ordinary input and edge cases. Where a helper changes its state or
 * argument, the checks run in sequence and depend on the calls before them.
 */
#include "device/facade/DeviceHelpers.h"
#include "device/facade/USBDeviceRecord.h"

#include <gtest/gtest.h>

#include <string>

TEST(DeviceHelpers, IdsFromInstancePaths)
{
    struct Case { const wchar_t* path; int vendor; int product; };
    const Case cases[] = {
        {L"USB\\VID_1307&PID_0163\\00000000000000", 0x1307, 0x0163},
        {L"usb\\vid_0781&pid_5567\\4C53", 0x0781, 0x5567},            // lower-case prefixes
        {L"PCI\\VEN_8086&DEV_1C2D&VID_1111&PID_2222", 0x8086, 0x1C2D},  // VEN_/DEV_ win over VID_/PID_
        {L"STORAGE\\Volume\\1", -1, -1},                               // neither prefix
        {L"USB\\VID_13", -1, -1},                                      // digits cut off by the end
        {L"USB\\VID_12G4&PID_00", -1, -1},                             // not hexadecimal, too short
        {L"", -1, -1},
        {nullptr, -1, -1},
    };
    for (const Case& c : cases) {
        // A path without a complete four-digit id answers -1 rather than a partial number; the
        // null path also needs its own text for the failure message.
        EXPECT_EQ(ParseVendorId(c.path), c.vendor) << (c.path ? c.path : L"(null)");
        EXPECT_EQ(ParseProductId(c.path), c.product) << (c.path ? c.path : L"(null)");
    }
}

TEST(DeviceHelpers, RecordSerialAndLetters)
{
    USBDeviceRecord record;
    record.SetInstanceId(L"USB\\VID_1307&PID_0163\\00000000000000");
    EXPECT_EQ(record.GetVendorId(), 0x1307);
    EXPECT_EQ(record.GetProductId(), 0x0163);
    EXPECT_EQ(record.GetSerial(), L"00000000000000");
    EXPECT_EQ(record.GetControllerType(), 2);

    // The prefix is 4 + 8 + 1 + 8 + 1 = 22 characters, so the serial starts at index 22. A path of
    // just that length has an empty serial, and one more character is already a serial.
    const std::wstring exactly22 = L"USB\\VID_1307&PID_0163\\";
    ASSERT_EQ(exactly22.size(), 22u);
    record.SetInstanceId(exactly22);
    EXPECT_EQ(record.GetSerial(), L"");
    record.SetInstanceId(exactly22 + L"7");
    EXPECT_EQ(record.GetSerial(), L"7");

    EXPECT_TRUE(record.SetLetterName(L"\\\\?\\Volume{f}", L'F'));
    EXPECT_TRUE(record.SetLetterName(L"\\\\?\\Volume{e}", L'E'));
    // False means the letter was already there, yet the new volume name replaces the old one, as
    // {e2} below shows.
    EXPECT_FALSE(record.SetLetterName(L"\\\\?\\Volume{e2}", L'E'));
    EXPECT_EQ(record.LetterCount(), 2u);
    EXPECT_NE(record.InstanceIdIfHasLetter(L'E'), nullptr);
    EXPECT_EQ(record.InstanceIdIfHasLetter(L'G'), nullptr);

    // The cursor walks in letter order, not insertion order: F was added first but E comes out
    // first. Letter 0 marks the end.
    record.ResetLetterCursor();
    auto first = record.NextLetter();
    EXPECT_EQ(first.first, L'E');
    EXPECT_EQ(first.second, L"\\\\?\\Volume{e2}");
    EXPECT_EQ(record.NextLetter().first, L'F');
    EXPECT_EQ(record.NextLetter().first, 0);

    // 0 is an unknown letter, 1 a removal that leaves others, 2 the removal of the last one.
    EXPECT_EQ(record.RemoveLetter(L'G'), 0);
    EXPECT_EQ(record.RemoveLetter(L'E'), 1);
    EXPECT_EQ(record.RemoveLetter(L'F'), 2);
}

TEST(DeviceHelpers, Crc16)
{
    const char* check = "123456789";
    // Polynomial 0x8005, start value 0, high bit first. The single byte 0x01 below reaches the top
    // bit after seven shifts, and the eighth leaves just the polynomial.
    EXPECT_EQ(Crc16(reinterpret_cast<const uint8_t*>(check), 9), 0xFEE8);
    EXPECT_EQ(Crc16(nullptr, 0), 0);
    const uint8_t one = 0x01;
    EXPECT_EQ(Crc16(&one, 1), 0x8005);
}

TEST(DeviceHelpers, VendorTransferSize)
{
    struct Case { uint16_t value; uint8_t flags; uint8_t kind; uint32_t size; };
    // Neighbouring values matter: with flags 0x04, 0x40 gives 1024 but 0x41 gives 512. With flags
    // 0x08 the kind can change the result too: 0x80 gives 4096 for kind 0x75 and 512 for 0x77.
    const Case cases[] = {
        {0x40, 0x04, 0, 1024}, {0x41, 0x04, 0, 512},   {0x00, 0x14, 0, 512},  {0x00, 0x34, 0, 1024},
        {0x80, 0x08, 0x75, 4096}, {0x80, 0x08, 0x77, 512}, {0x20, 0x08, 0x72, 4096}, {0x21, 0x08, 0x73, 2048},
        {0x40, 0x08, 0x74, 4096}, {0x200, 0x08, 0x10, 4096}, {0x40, 0x08, 0x00, 4096}, {0x41, 0x08, 0, 2048},
        {0x00, 0x18, 0, 2048}, {0x00, 0x38, 0, 4096},  {0x40, 0x00, 0, 512},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VendorTransferSize(c.value, c.flags, c.kind), c.size)
            << std::hex << c.value << " " << int(c.flags) << " " << int(c.kind);
}

TEST(DeviceHelpers, HexTextByteOrderAndLetters)
{
    wchar_t word[5] = {};
    FormatHexWord(0x0A1F, word);
    EXPECT_STREQ(word, L"0A1F");
    const GUID guid = {0x53f56307, 0xb6bf, 0x11d0, {0x94, 0xf2, 0x00, 0xa0, 0xc9, 0x1e, 0xfb, 0x8b}};
    // 32 digits and the terminating null.
    wchar_t text[33];
    FormatGuidHex(guid, text);
    EXPECT_STREQ(text, L"53F56307B6BF11D094F200A0C91EFB8B");
    EXPECT_EQ(ByteSwap16(0x1234), 0x3412);
    EXPECT_EQ(ByteSwap32(0x12345678u), 0x78563412u);
    // Each argument is swapped by itself, and the first one fills the upper half of the result.
    EXPECT_EQ(ByteSwap64(0x01020304u, 0x05060708u), 0x0403020108070605ull);

    // 0x14 has bits 2 and 4 set, C and E. Each call clears the bit it answers, so the mask counts
    // down to 0.
    uint32_t mask = 0x14;
    EXPECT_EQ(TakeLowestDriveLetter(mask), L'C');
    EXPECT_EQ(mask, 0x10u);
    EXPECT_EQ(TakeLowestDriveLetter(mask), L'E');
    EXPECT_EQ(mask, 0u);
    EXPECT_EQ(TakeLowestDriveLetter(mask), 0);
    // Bit 25 is Z, so bit 26 names no drive and the answer is 0.
    uint32_t high = 1u << 26;
    EXPECT_EQ(TakeLowestDriveLetter(high), 0);
}
