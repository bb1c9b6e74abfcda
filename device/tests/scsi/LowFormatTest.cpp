// The low-level format's progress and its FAT, the write-protection
// queries, and the pass-through block as a driver checks it.
#include "device/chipsets/UnknownUSBChipset.h"
#include "device/fat/FatFormatter.h"
#include "device/fat/FileManager.h"
#include "device/scsi/InfoManager.h"
#include "device/tests/scsi/SimulatedStick.h"

#include <gtest/gtest.h>

namespace {

using namespace controller_type;

using Formatting = StickUnderTest<UnknownUSBChipset>;

TEST(LowFormat, ProgressOfTheFormatThenTheFat)
{
    Formatting f("LOWF0001", "family=generic capacity=8M");
    // Scripts the progress value that the format reads on its first poll.
    f.Control("formatprogress 32767");
    ASSERT_TRUE(f.manager.LowLevelFormat(true));
    // N: (last LBA x block length) / 512 - 1.
    const uint32_t sectors = 8 * 2048 - 2;
    // This formatter only counts steps, so the expected total comes from the same arithmetic as
    // the real run. The sector count must match too: 16,384 sectors have the last LBA 16,383, and
    // one less is 16,382.
    FatFormatter plan(&f.manager, nullptr);
    const int fatSteps = plan.GetStepCount(sectors);
    ASSERT_GT(fatSteps, 0);
    // Stops the test here if there are too few messages, since the lines below index the list
    // directly.
    ASSERT_GE(f.notifier.progress.size(), 4u);
    EXPECT_EQ(f.notifier.progress[0], "0:" + std::to_string(fatSteps + 200));
    // 32767 of 65535 is 99 steps; 0xFFFF ends the poll at 200.
    EXPECT_EQ(f.notifier.progress[1], "1:99");
    // The messages carry increments, not positions: after 99 steps the poll that ends the format
    // adds the missing 101 to reach 200.
    EXPECT_EQ(f.notifier.progress[2], "1:101");
    EXPECT_EQ(f.notifier.progress.back(), "3:0");
    // The 3 are the total and the two increments of the low-level format. Then comes one message
    // for each FAT step, and 3:0 closes the list.
    EXPECT_EQ(f.notifier.progress.size(), size_t(3 + fatSteps + 1));
    // Two polls, each with a wait of 500. The braces list the two values.
    EXPECT_EQ(f.sleeper.waits, (std::vector<DWORD>{500, 500}));
    EXPECT_TRUE(f.notifier.errors.empty()) << Joined(f.notifier.errors);
    // The boot sector says FAT16 over exactly N sectors.
    uint8_t boot[512];
    ASSERT_TRUE(f.manager.ReadSectors(0, 1, boot));
    EXPECT_EQ(boot[510], 0x55);
    EXPECT_EQ(boot[511], 0xAA);
    // Bytes 19 and 20 hold the 16-bit sector count of a FAT boot sector, low byte first. 16,382
    // fits; a count above 65,535 would go into the 32-bit field at byte 32.
    EXPECT_EQ(boot[19] | boot[20] << 8, int(sectors));
}

TEST(LowFormat, StepTotalOfALargeStickUsesAllOfItsSectors)
{
    // 8 GiB: the last LBA times 512 does not fit 32 bits. A write-protected
    // stick stops the format after the total is announced.
    Formatting f("LOWF0002", "family=generic capacity=8G inject=\"writeprotect 1\"");
    EXPECT_FALSE(f.manager.LowLevelFormat(false));
    FatFormatter plan(&f.manager, nullptr);
    // That is 16,777,214. In 32 bits the product 16,777,215 x 512 would wrap to 4,294,966,784 and
    // give 8,388,606 sectors, about half, and so a total for the wrong size.
    const uint32_t sectors = 8u * 1024 * 2048 - 2;
    ASSERT_FALSE(f.notifier.progress.empty());
    EXPECT_EQ(f.notifier.progress[0], "0:" + std::to_string(plan.GetStepCount(sectors) + 200));
    EXPECT_EQ(Joined(f.notifier.errors), "1:262");
    EXPECT_EQ(f.notifier.progress.size(), 1u) << "no re-plug request without notifyDone";
}

TEST(LowFormat, NotReadyThreeTimesFormatsNothing)
{
    Formatting f("LOWF0003", "family=generic capacity=1M inject=\"nomedium 1\"");
    EXPECT_FALSE(f.manager.LowLevelFormat(true));
    // Three tries and then false, with no error reported: the caller learns of the failure from
    // the return value alone.
    EXPECT_EQ(f.Sends(), 3u);
    EXPECT_TRUE(f.notifier.errors.empty());
}

TEST(LowFormat, HostFilesThatFailToWriteFailTheFormat)
{
    Formatting f("LOWF0004", "family=generic capacity=2M");
    wchar_t folder[MAX_PATH];
    // The path comes back with a trailing backslash, so the file name can be appended directly.
    GetTempPathW(MAX_PATH, folder);
    const std::wstring big = std::wstring(folder) + L"zentavo-lowformat-big.bin";
    HANDLE file = CreateFileW(big.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    LARGE_INTEGER size;
    // 3 MB for a stick of 2 MB: the file cannot fit, so copying it must fail after the FAT itself
    // could be laid.
    size.QuadPart = 3 << 20;
    // Moving the pointer and setting the end there gives the file its length without writing any
    // data.
    SetFilePointerEx(file, size, nullptr, FILE_BEGIN);
    SetEndOfFile(file);
    // The file was opened without sharing, so it has to be closed before the format can open it.
    CloseHandle(file);
    FileManager files(&f.notifier);
    files.SetDevice(&f.manager);
    files.AddFile(big);
    f.manager.SetFileManager(&files);
    EXPECT_FALSE(f.manager.LowLevelFormat(true));
    // The closing message still comes last although the format failed, so it must not be read as
    // success.
    EXPECT_EQ(f.notifier.progress.back(), "3:0");
    DeleteFileW(big.c_str());
}

TEST(WriteProtection, ModeSenseReadsTheDeviceSpecificByte)
{
    // isProtected is the expected flag of IsWriteProtected, query the expected answer of
    // QueryWriteProtection, and querySends the number of commands the latter may send.
    struct Row {
        int type;
        bool protectedStick;
        bool isProtected, query;
        unsigned querySends;
    };
    // A stick answers MODE SENSE with a block descriptor (byte 3 = 8) unless
    // DBD declines it: byte 3 says nothing about protection.
    const Row rows[] = {
        {kUnknown, false, false, false, 0}, {kUnknown, true, true, false, 0},    // no 0x400: nothing sent
        {kOti, false, false, false, 1},     {kOti, true, true, true, 1},
    };
    for (const Row& row : rows) {
        StickUnderTest<> t("WPRO0001", "family=generic capacity=1M", row.type);
        t.Control(row.protectedStick ? "writeprotect 1" : "writeprotect 0");
        // Starts with the opposite of the expected value, so a call that leaves the flag untouched
        // fails the row.
        bool flag = !row.isProtected;
        EXPECT_TRUE(t.manager.IsWriteProtected(flag));
        EXPECT_EQ(flag, row.isProtected) << row.type << " " << row.protectedStick;
        // MODE SENSE(6) with DBD clear, so the block descriptor is not declined, and with room for
        // the 4-byte header only. Protection is the top bit of header byte 2.
        EXPECT_NE(t.Control("log").find("1A 00 00 00 04 00"), std::string::npos);
        t.Control("clearlog");
        // For kUnknown the answer is false even on a protected stick, because nothing was asked.
        // False therefore does not prove that the stick can be written.
        EXPECT_EQ(t.manager.QueryWriteProtection(), row.query) << row.type << " " << row.protectedStick;
        EXPECT_EQ(t.Sends(), row.querySends);
    }
}

TEST(PassThroughBlock, TheDeviceChecksTheX64Layout)
{
    SimulatedSticks sticks(FlashStickText("BLOC0001", 'P', "family=generic capacity=1M"));
    HANDLE& handle = sticks.Open('P');
    struct Row {
        const char* name;
        USHORT length;
        ULONG_PTR dataOffset;
        ULONG senseOffset;
        ULONG transfer;
        DWORD size;
        bool ok;
    };
    // The good buffer is 600 bytes: a header of 56, sense data at 56 and 512 data bytes from 88.
    // One more byte of data would end at 601, and 24 sense bytes at 592 would end at 616. A sense
    // offset of 48 would lie inside the 56-byte header.
    const Row rows[] = {
        {"good", sizeof(SCSI_PASS_THROUGH), 88, 56, 512, 88 + 512, true},
        {"32-bit header length", 44, 88, 56, 512, 88 + 512, false},
        {"32-bit offsets", sizeof(SCSI_PASS_THROUGH), 80, 48, 512, 80 + 512, false},
        {"data past the buffer", sizeof(SCSI_PASS_THROUGH), 88, 56, 513, 88 + 512, false},
        {"sense past the buffer", sizeof(SCSI_PASS_THROUGH), 88, 88 + 512 - 8, 512, 88 + 512, false},
    };
    for (const Row& row : rows) {
        ScsiCommandBlock block{};
        SCSI_PASS_THROUGH& h = block.header.buffered;
        h.Length = row.length;
        h.CdbLength = 10;
        h.SenseInfoLength = 24;
        h.DataIn = SCSI_IOCTL_DATA_IN;
        h.DataTransferLength = row.transfer;
        h.TimeOutValue = 5;
        h.DataBufferOffset = row.dataOffset;
        h.SenseInfoOffset = row.senseOffset;
        // READ(10) of one block at LBA 0; byte 8 is the low byte of the block count.
        h.Cdb[0] = 0x28;
        h.Cdb[8] = 1;
        DWORD returned = 0;
        // Cleared so that an error left by the row before cannot pass for this one's.
        SetLastError(0);
        const BOOL ok = sticks.Port().Control(handle, IOCTL_SCSI_PASS_THROUGH, &block, row.size, &block, row.size,
                                              &returned);
        // A successful BOOL may be any nonzero value, so it is compared with FALSE and not with
        // TRUE.
        EXPECT_EQ(ok != FALSE, row.ok) << row.name;
        if (!row.ok) {
            EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER)) << row.name;
        }
    }
}

TEST(PassThroughBlock, TheRealPortOnAFolderDriveHasNoPassThrough)
{
    std::unique_ptr<IDeviceIoPort> port = MakeWin32DeviceIoPort();
    HANDLE handle = port->OpenPath(L"\\\\.\\C:", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   OPEN_EXISTING, 0);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE) << GetLastError();
    FakeSleeper sleeper;
    RecordingNotifier notifier;
    GenericUSBManager manager(*FindChipTraits(kUnknown), *port, sleeper);
    // The manager gets the address of the handle and could clear the caller's variable; the check
    // for null below relies on that.
    manager.AttachDeviceHandle(&handle);
    manager.SetNotifier(&notifier);
    EXPECT_FALSE(manager.ReadBufferedSectors(0, 1));
    EXPECT_EQ(Joined(notifier.errors), "0:50");
    EXPECT_NE(handle, nullptr) << "only a vanished device or a time-out drops the handle";
    // The handle is still open after the failed read, and the test that opened it has to close it.
    port->Close(handle);
}

}  // namespace
