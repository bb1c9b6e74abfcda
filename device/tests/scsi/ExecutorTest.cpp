// The one execution path of every command, against the simulated stick:
// sense mapping, the unit-attention retries, the write-protection question,
// vendor success, and what a vanished device or a driver time-out leaves.
#include "device/scsi/GenericUSBManager.h"
#include "device/scsi/InfoManager.h"
#include "device/tests/scsi/SimulatedStick.h"

#include <gtest/gtest.h>

namespace {

std::string Joined(const std::vector<std::string>& parts)
{
    std::string text;
    for (const std::string& part : parts)
        text += (text.empty() ? "" : " ") + part;
    return text;
}

struct ExecutorCase {
    const char* name;
    const char* inject;            // control lines, ';' between them
    bool write;                    // WRITE(10) instead of READ(10)
    bool silent;                   // a silent probe instead of sector I/O
    std::deque<bool> answers;      // the notifier's answers to error questions
    bool alwaysRetry;              // a notifier that always says retry
    bool succeeds;
    uint32_t lastResult;
    unsigned sends;
    const char* errors;
    bool handleKept;
    std::vector<DWORD> waits;
};

const ExecutorCase kCases[] = {
    {"unit attention seven times", "unitattention 7", false, false, {}, false, false, 260, 7, "", true,
     {80, 80, 80, 80, 80, 80}},
    {"unit attention six times", "unitattention 6", false, false, {}, false, true, 260, 7, "", true,
     {80, 80, 80, 80, 80, 80}},
    {"write protection retried twice", "writeprotect 1", true, false, {true, true, false}, false, false, 262, 3,
     "1:262 1:262 1:262", true, {}},
    {"write protection nobody answers", "writeprotect 1", true, false, {}, true, false, 262, 11,
     "1:262 1:262 1:262 1:262 1:262 1:262 1:262 1:262 1:262 1:262", true, {}},
    {"vendor status 0x90083", "vendorok 1", false, false, {}, false, true, 265, 1, "", true, {}},
    {"status with empty sense", "emptysense 1", false, false, {}, false, false, 256, 1, "1:256", true, {}},
    {"no medium", "nomedium 1", false, false, {}, false, false, 257, 1, "", true, {}},
    {"driver time-out", "semtimeout 1", false, false, {}, false, false, 256, 1, "0:121", false, {}},
    {"device gone", "devnotexist 1", false, false, {}, false, false, 256, 1, "0:55", false, {}},
    {"driver time-out on a silent probe", "semtimeout 1", false, true, {}, false, false, 256, 1, "", true, {}},
    {"refused vendor command", "", false, false, {}, false, false, 258, 1, "1:258", true, {}},
};

class ProbeManager : public GenericUSBManager {
public:
    using GenericUSBManager::GenericUSBManager;
    // A vendor command every family but its own refuses, silent or not.
    bool SendUnknown(bool silent)
    {
        PrepareCommand(true, true);
        Cdb()[0] = 0xD0;
        Cdb()[1] = 0x20;
        return ExecuteCommand(silent, IOCTL_SCSI_PASS_THROUGH);
    }
};

TEST(ScsiExecutor, TableOfOutcomes)
{
    for (const ExecutorCase& c : kCases) {
        SCOPED_TRACE(c.name);
        SimulatedSticks sticks(FlashStickText("EXEC0001", 'P', "family=generic capacity=1M"));
        HANDLE& handle = sticks.Open('P');
        const HANDLE opened = handle;
        FakeSleeper sleeper;
        RecordingNotifier notifier;
        notifier.answers = c.answers;
        notifier.always = c.alwaysRetry;
        ProbeManager manager(*FindChipTraits(controller_type::kUnknown), sticks.Port(), sleeper);
        manager.AttachDeviceHandle(&handle);
        manager.SetNotifier(&notifier);
        std::string rest = c.inject;
        for (size_t at; !rest.empty(); rest = at == std::string::npos ? "" : rest.substr(at + 1)) {
            at = rest.find(';');
            sticks.Control("EXEC0001", rest.substr(0, at));
        }
        sticks.Control("EXEC0001", "clearlog");

        bool ok = false;
        if (c.silent || std::string(c.name) == "refused vendor command")
            ok = manager.SendUnknown(c.silent);
        else if (c.write)
            ok = manager.WriteBufferedSectors(0, 1);
        else
            ok = manager.ReadBufferedSectors(0, 1);

        EXPECT_EQ(ok, c.succeeds);
        EXPECT_EQ(manager.LastResult(), c.lastResult);
        EXPECT_EQ(sticks.Sends("EXEC0001"), c.sends) << sticks.Control("EXEC0001", "log");
        EXPECT_EQ(Joined(notifier.errors), c.errors);
        EXPECT_EQ(handle != nullptr, c.handleKept);
        EXPECT_EQ(sleeper.waits, c.waits);
        if (!c.handleKept) {
            // The owner's variable is cleared; the next command fails at once.
            EXPECT_EQ(handle, nullptr);
            EXPECT_FALSE(manager.ReadBufferedSectors(0, 1));
            EXPECT_EQ(GetLastError(), DWORD(ERROR_DEV_NOT_EXIST));
            EXPECT_EQ(sticks.Sends("EXEC0001"), c.sends);
            // A time-out closed the handle; a vanished device left it to its owner.
            EXPECT_EQ(sticks.Port().Close(opened) != FALSE, std::string(c.inject) == "devnotexist 1");
        } else if (std::string(c.inject) == "semtimeout 1") {
            EXPECT_TRUE(manager.ReadBufferedSectors(0, 1));
        }
    }
}

TEST(ScsiExecutor, WithoutHandleNothingIsSent)
{
    SimulatedSticks sticks(FlashStickText("EXEC0002", 'P', "family=generic capacity=1M"));
    HANDLE& handle = sticks.Open('P');
    FakeSleeper sleeper;
    RecordingNotifier notifier;
    GenericUSBManager manager(*FindChipTraits(controller_type::kUnknown), sticks.Port(), sleeper);
    manager.SetNotifier(&notifier);
    EXPECT_FALSE(manager.ReadBufferedSectors(0, 1));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_DEV_NOT_EXIST));
    HANDLE none = nullptr;
    manager.AttachDeviceHandle(&none);
    EXPECT_FALSE(manager.ReadBufferedSectors(0, 1));
    EXPECT_EQ(sticks.Sends("EXEC0002"), 0u);
    EXPECT_TRUE(notifier.errors.empty());
    manager.AttachDeviceHandle(&handle);
    EXPECT_TRUE(manager.ReadBufferedSectors(0, 1));
}

// Volume control through the port: a refused lock, a sharing violation at
// the open, the flush, and no handle at all.
TEST(ScsiExecutor, VolumeLockFlushAndOpen)
{
    SimulatedSticks sticks(FlashStickText("EXEC0004", 'P', "family=generic capacity=1M"));
    HANDLE& handle = sticks.Open('P');
    FakeSleeper sleeper;
    GenericUSBManager manager(*FindChipTraits(controller_type::kUnknown), sticks.Port(), sleeper);
    EXPECT_FALSE(manager.LockVolume());
    EXPECT_EQ(GetLastError(), DWORD(ERROR_DEV_NOT_EXIST));
    EXPECT_FALSE(manager.FlushVolume());
    EXPECT_EQ(GetLastError(), DWORD(ERROR_DEV_NOT_EXIST));
    manager.AttachDeviceHandle(&handle);
    EXPECT_TRUE(manager.LockVolume());
    EXPECT_TRUE(manager.FlushVolume());
    sticks.Control("EXEC0004", "refuselock 1");
    EXPECT_FALSE(manager.LockVolume());
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_NE(sticks.Control("EXEC0004", "log").find("lock refused"), std::string::npos);
    sticks.Control("EXEC0004", "sharing 1");
    EXPECT_EQ(sticks.Port().OpenPath(L"\\\\.\\P:", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
    EXPECT_NE(sticks.Control("EXEC0004", "dump").find("locked=1"), std::string::npos);
}

// WaitReady: up to 25 silent reads of sector 0, a pause after each failure.
TEST(ScsiExecutor, WaitReady)
{
    SimulatedSticks sticks(FlashStickText("EXEC0005", 'P', "family=generic capacity=1M"));
    HANDLE& handle = sticks.Open('P');
    FakeSleeper sleeper;
    RecordingNotifier notifier;
    GenericUSBManager manager(*FindChipTraits(controller_type::kUnknown), sticks.Port(), sleeper);
    manager.AttachDeviceHandle(&handle);
    manager.SetNotifier(&notifier);
    EXPECT_TRUE(manager.WaitReady());
    EXPECT_TRUE(sleeper.waits.empty());
    sticks.Control("EXEC0005", "nomedium 1");
    sticks.Control("EXEC0005", "clearlog");
    EXPECT_FALSE(manager.WaitReady());
    EXPECT_EQ(sticks.Sends("EXEC0005"), 25u);
    EXPECT_EQ(sleeper.waits, std::vector<DWORD>(25, 200));
    EXPECT_TRUE(notifier.errors.empty());
}

// Sector I/O moves the data both ways in both forms, and the LBA and count
// reach the device big-endian.
TEST(ScsiExecutor, SectorTransfersRoundTrip)
{
    SimulatedSticks sticks(FlashStickText("EXEC0003", 'P', "family=generic capacity=40M"));
    HANDLE& handle = sticks.Open('P');
    FakeSleeper sleeper;
    GenericUSBManager manager(*FindChipTraits(controller_type::kUnknown), sticks.Port(), sleeper);
    manager.AttachDeviceHandle(&handle);
    std::vector<uint8_t> out(3 * 512), in(3 * 512);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = uint8_t(i * 7 + 1);
    const uint32_t lba = 0x012345;
    ASSERT_TRUE(manager.WriteSectors(lba, 3, out.data()));
    ASSERT_TRUE(manager.ReadSectors(lba, 3, in.data()));
    EXPECT_EQ(in, out);
    ASSERT_TRUE(manager.ReadBufferedSectors(lba + 1, 2));
    EXPECT_TRUE(std::equal(out.begin() + 512, out.end(), manager.GetTransferBuffer()));
    std::fill_n(manager.GetTransferBuffer(), 512, uint8_t(0x5A));
    ASSERT_TRUE(manager.WriteBufferedSectors(lba + 3, 1));
    ASSERT_TRUE(manager.ReadSectors(lba + 3, 1, in.data()));
    EXPECT_EQ(in[0], 0x5A);
    EXPECT_EQ(in[511], 0x5A);
    EXPECT_NE(sticks.Control("EXEC0003", "log").find("2A 00 00 01 23 48 00 00 01"), std::string::npos);
    // Past the end: refused by the device and reported.
    RecordingNotifier notifier;
    manager.SetNotifier(&notifier);
    uint32_t lastLba = 0, block = 0;
    ASSERT_TRUE(manager.ReadCapacity(lastLba, block));
    EXPECT_EQ(lastLba, 40u * 2048 - 1);
    EXPECT_EQ(block, 512u);
    EXPECT_FALSE(manager.ReadSectors(lastLba, 2, in.data()));
    EXPECT_EQ(Joined(notifier.errors), "1:65535");
}

}  // namespace
