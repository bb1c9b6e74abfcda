// The Lexar family against its simulated controller: the block CRC both
// sides check, the hint and password limits, the logout's progress and the
// re-partition with and without a secure area.
#include "device/chipsets/SpecificUSBChipsetLexar.h"
#include "device/scsi/InfoManager.h"
#include "device/tests/scsi/SimulatedStick.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace controller_type;
using Lexar = StickUnderTest<SpecificUSBChipsetLexar>;

// One megabyte is 2,048 sectors of 512 bytes, the unit of the area lists below: 2 * kMb shows up
// there as 4096.
constexpr uint64_t kMb = 1 << 20;

// One raw D0 command of 512 data bytes; the SCSI status.
int RawCommand(Lexar& s, uint8_t op, bool dataIn, uint8_t* data)
{
    ScsiCommandBlock block{};
    // The header is a reference into the block, and the same block goes in and comes back, so
    // ScsiStatus can be read through it after the call.
    SCSI_PASS_THROUGH& h = block.header.buffered;
    h.Length = sizeof(SCSI_PASS_THROUGH);
    h.CdbLength = 10;
    h.SenseInfoLength = 18;
    h.DataIn = dataIn ? SCSI_IOCTL_DATA_IN : SCSI_IOCTL_DATA_OUT;
    h.DataTransferLength = 512;
    h.TimeOutValue = 10;
    // In the buffered form the data and sense bytes travel in the same buffer as the header, and
    // both offsets count from the start of the block.
    h.DataBufferOffset = offsetof(ScsiCommandBlock, data);
    h.SenseInfoOffset = offsetof(ScsiCommandBlock, sense);
    h.Cdb[0] = 0xD0;
    h.Cdb[1] = op;
    if (!dataIn)
        std::memcpy(block.data, data, 512);
    DWORD returned = 0;
    // Success here means only that the request was carried out. A refusal by the controller
    // arrives in ScsiStatus, such as 2 (CHECK CONDITION) for a block with a wrong CRC.
    EXPECT_TRUE(s.sticks.Port().Control(s.handle, IOCTL_SCSI_PASS_THROUGH, &block, sizeof(block), &block,
                                        sizeof(block), &returned));
    if (dataIn)
        std::memcpy(data, block.data, 512);
    return h.ScsiStatus;
}

TEST(LexarChipset, BlockCrcLeavesTheHintOutAndTheControllerChecksIt)
{
    uint8_t zeros[512] = {};
    EXPECT_EQ(SpecificUSBChipsetLexar::BlockCrc(zeros), 0);
    // Fills bytes 288 to 321, the full 34 characters a hint may have.
    std::memset(zeros + 288, 'h', 34);
    EXPECT_EQ(SpecificUSBChipsetLexar::BlockCrc(zeros), 0) << "the hint lies outside the checked bytes";

    Lexar s("LEXR0001", "family=lexar capacity=4M", kLexar);
    uint8_t block[512];
    ASSERT_EQ(RawCommand(s, 0x20, true, block), 0);
    // The CRC is stored low byte first: 0x1234 would be 34 at byte 510 and 12 at byte 511.
    EXPECT_EQ(block[510] | block[511] << 8, SpecificUSBChipsetLexar::BlockCrc(block));
    block[73] = 'x';   // inside the checked range, CRC not recomputed
    EXPECT_EQ(RawCommand(s, 0x21, false, block), 2);
    const uint16_t crc = SpecificUSBChipsetLexar::BlockCrc(block);
    // The CRC is taken after the change and put back in the same byte order; the write refused
    // above then passes with the changed byte still in place.
    block[510] = uint8_t(crc);
    block[511] = uint8_t(crc >> 8);
    EXPECT_EQ(RawCommand(s, 0x21, false, block), 0);
}

TEST(LexarChipset, HintAndPasswordLimitsAndTheLogoutProgress)
{
    Lexar s("LEXR0002", "family=lexar capacity=4M", kLexar);
    ASSERT_TRUE(s.manager.Open());
    const std::wstring hint34(34, L'h');
    EXPECT_TRUE(s.manager.SetHint(hint34));
    s.Control("clearlog");
    // One character past the limit on both sides: 35 for the hint gives 274, 12 for a password
    // gives 273. The 11 characters of "open sesame" are accepted further down.
    EXPECT_FALSE(s.manager.SetHint(hint34 + L"x"));
    EXPECT_FALSE(s.manager.SetPassword(std::wstring(12, L'p')));
    EXPECT_EQ(s.manager.Repartition(L"", std::wstring(12, L'p'), L"", kMb, 0, 0), kChipFailed);
    EXPECT_EQ(Joined(s.notifier.errors), "1:274 1:273 1:273");
    EXPECT_EQ(s.Sends(), 0u);
    // A second manager on the same handle has to get the hint from the controller, so this shows
    // what was really stored, and that the refused hint did not replace it.
    SpecificUSBChipsetLexar fresh(*FindChipTraits(kLexar), s.sticks.Port(), s.sleeper);
    fresh.AttachDeviceHandle(&s.handle);
    ASSERT_TRUE(fresh.Open());
    EXPECT_EQ(fresh.GetHint(), hint34);

    s.notifier.progress.clear();
    EXPECT_TRUE(s.manager.Logout(1));
    // One message announces the total of 256 and 256 single steps follow, which makes 257.
    ASSERT_EQ(s.notifier.progress.size(), 257u);
    EXPECT_EQ(s.notifier.progress.front(), "0:256");
    EXPECT_EQ(s.notifier.progress.back(), "1:1");
    // The parentheses matter: they make 256 entries of 3, where braces would make a list of two.
    // The waits were not cleared before, so the exact match also shows that the earlier calls did
    // not wait.
    EXPECT_EQ(s.sleeper.waits, std::vector<DWORD>(256, 3));
}

TEST(LexarChipset, RepartitionLaysThePublicAreaFirstAndLogsInWithTheNewPassword)
{
    Lexar s("LEXR0003", "family=lexar capacity=8M", kLexar);
    EXPECT_EQ(s.manager.Repartition(L"", L"", L"", 0, 0, 0), kChipDone) << Joined(s.notifier.errors);
    EXPECT_FALSE(s.manager.IsLoggedIn());
    // An area reads as number:start+sectors. Without a secure size, area 1 takes all 16,384
    // sectors of the 8 MB.
    EXPECT_NE(s.Control("dump").find("areas=1:0+16384"), std::string::npos) << s.Control("dump");

    EXPECT_EQ(s.manager.Repartition(L"", L"open sesame", L"a door", 2 * kMb, 0, 0), kChipDone)
        << Joined(s.notifier.errors);
    EXPECT_TRUE(s.manager.IsLoggedIn());
    // The secure area of 2 MB is 4,096 sectors and sits at the end: 16,384 - 4,096 = 12,288, which
    // is both its start and the length of the public area.
    EXPECT_NE(s.Control("dump").find("areas=1:0+12288,2:12288+4096"), std::string::npos) << s.Control("dump");
    // The index is the start sector of the area, not its place in the list.
    EXPECT_EQ(s.manager.AreaToPartitionIndex(kAreaSecure), 12288);

    SpecificUSBChipsetLexar fresh(*FindChipTraits(kLexar), s.sticks.Port(), s.sleeper);
    fresh.AttachDeviceHandle(&s.handle);
    ASSERT_TRUE(fresh.Open());
    EXPECT_EQ(fresh.GetHint(), L"a door");
    s.notifier.errors.clear();
    fresh.SetNotifier(&s.notifier);
    EXPECT_FALSE(fresh.Login(L"wrong", 1));
    EXPECT_EQ(Joined(s.notifier.errors), "1:263");
    EXPECT_TRUE(fresh.Login(L"open sesame", 1));
    // Changing it needs the login, and leaves the new one logged in.
    EXPECT_TRUE(fresh.ChangePassword(L"", L"new one", L"new hint"));
    EXPECT_TRUE(fresh.IsLoggedIn());
}

}  // namespace
