// The one execution path of every command, against the simulated stick:
// sense mapping, the unit-attention retries, the write-protection question,
// vendor success, and what a vanished device or a driver time-out leaves.
#include "device/scsi/GenericUSBManager.h"
#include "device/scsi/InfoManager.h"
#include "device/tests/scsi/SimulatedStick.h"

#include <gtest/gtest.h>

namespace {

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
        StickUnderTest<ProbeManager> t("EXEC0001", "family=generic capacity=1M");
        HANDLE& handle = t.handle;
        const HANDLE opened = handle;
        ProbeManager& manager = t.manager;
        RecordingNotifier& notifier = t.notifier;
        notifier.answers = c.answers;
        notifier.always = c.alwaysRetry;
        std::string rest = c.inject;
        for (size_t at; !rest.empty(); rest = at == std::string::npos ? "" : rest.substr(at + 1)) {
            at = rest.find(';');
            t.Control(rest.substr(0, at));
        }
        t.Control("clearlog");

        bool ok = false;
        if (c.silent || std::string(c.name) == "refused vendor command")
            ok = manager.SendUnknown(c.silent);
        else if (c.write)
            ok = manager.WriteBufferedSectors(0, 1);
        else
            ok = manager.ReadBufferedSectors(0, 1);

        EXPECT_EQ(ok, c.succeeds);
        EXPECT_EQ(manager.LastResult(), c.lastResult);
        EXPECT_EQ(t.Sends(), c.sends) << t.Control("log");
        EXPECT_EQ(Joined(notifier.errors), c.errors);
        EXPECT_EQ(handle != nullptr, c.handleKept);
        EXPECT_EQ(t.sleeper.waits, c.waits);
        if (!c.handleKept) {
            // The owner's variable is cleared; the next command fails at once.
            EXPECT_EQ(handle, nullptr);
            EXPECT_FALSE(manager.ReadBufferedSectors(0, 1));
            EXPECT_EQ(GetLastError(), DWORD(ERROR_DEV_NOT_EXIST));
            EXPECT_EQ(t.Sends(), c.sends);
            // A time-out closed the handle; a vanished device left it to its owner.
            EXPECT_EQ(t.sticks.Port().Close(opened) != FALSE, std::string(c.inject) == "devnotexist 1");
        } else if (std::string(c.inject) == "semtimeout 1") {
            EXPECT_TRUE(manager.ReadBufferedSectors(0, 1));
        }
    }
}

TEST(ScsiExecutor, WithoutHandleNothingIsSent)
{
    StickUnderTest<> t("EXEC0002", "family=generic capacity=1M");
    t.manager.DetachDeviceHandle();
    EXPECT_FALSE(t.manager.ReadBufferedSectors(0, 1));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_DEV_NOT_EXIST));
    HANDLE none = nullptr;
    t.manager.AttachDeviceHandle(&none);
    EXPECT_FALSE(t.manager.ReadBufferedSectors(0, 1));
    EXPECT_EQ(t.Sends(), 0u);
    EXPECT_TRUE(t.notifier.errors.empty());
    t.manager.AttachDeviceHandle(&t.handle);
    EXPECT_TRUE(t.manager.ReadBufferedSectors(0, 1));
}

// Volume control through the port: a refused lock, a sharing violation at
// the open, the flush, and no handle at all.
TEST(ScsiExecutor, VolumeLockFlushAndOpen)
{
    StickUnderTest<> t("EXEC0004", "family=generic capacity=1M");
    GenericUSBManager& manager = t.manager;
    manager.DetachDeviceHandle();
    EXPECT_FALSE(manager.LockVolume());
    EXPECT_EQ(GetLastError(), DWORD(ERROR_DEV_NOT_EXIST));
    EXPECT_FALSE(manager.FlushVolume());
    EXPECT_EQ(GetLastError(), DWORD(ERROR_DEV_NOT_EXIST));
    manager.AttachDeviceHandle(&t.handle);
    EXPECT_TRUE(manager.LockVolume());
    EXPECT_TRUE(manager.FlushVolume());
    t.Control("refuselock 1");
    EXPECT_FALSE(manager.LockVolume());
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_NE(t.Control("log").find("lock refused"), std::string::npos);
    t.Control("sharing 1");
    EXPECT_EQ(t.sticks.Port().OpenPath(L"\\\\.\\P:", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
    EXPECT_NE(t.Control("dump").find("locked=1"), std::string::npos);
}

// WaitReady: up to 25 silent reads of sector 0, a pause after each failure.
TEST(ScsiExecutor, WaitReady)
{
    StickUnderTest<> t("EXEC0005", "family=generic capacity=1M");
    EXPECT_TRUE(t.manager.WaitReady());
    EXPECT_TRUE(t.sleeper.waits.empty());
    t.Control("nomedium 1");
    t.Control("clearlog");
    EXPECT_FALSE(t.manager.WaitReady());
    EXPECT_EQ(t.Sends(), 25u);
    EXPECT_EQ(t.sleeper.waits, std::vector<DWORD>(25, 200));
    EXPECT_TRUE(t.notifier.errors.empty());
}

// Sector I/O moves the data both ways in both forms, and the LBA and count
// reach the device big-endian.
TEST(ScsiExecutor, SectorTransfersRoundTrip)
{
    StickUnderTest<> t("EXEC0003", "family=generic capacity=40M");
    GenericUSBManager& manager = t.manager;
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
    EXPECT_NE(t.Control("log").find("2A 00 00 01 23 48 00 00 01"), std::string::npos);
    EXPECT_TRUE(t.notifier.errors.empty());
    // Past the end: refused by the device and reported.
    uint32_t lastLba = 0, block = 0;
    ASSERT_TRUE(manager.ReadCapacity(lastLba, block));
    EXPECT_EQ(lastLba, 40u * 2048 - 1);
    EXPECT_EQ(block, 512u);
    EXPECT_FALSE(manager.ReadSectors(lastLba, 2, in.data()));
    EXPECT_EQ(Joined(t.notifier.errors), "1:65535");
}

}  // namespace
