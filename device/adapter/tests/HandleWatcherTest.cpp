/*
 * Sends hand-built WM_DEVICECHANGE broadcasts to the watcher's window and compares the answers
 * with what the event log, the counting port and the sleeper recorded. SendMessageW returns only
 * after the window procedure has finished, so effects can be checked on the next line without
 * pumping messages. The window has to exist first, which is why each test starts with
 * CreateNotifyWindow. Volume opens go through the counting port to the described tree, where E
 * opens and K refuses.
 */
#include "device/adapter/DeviceHandleWatcher.h"
#include "device/adapter/tests/AdapterTestSupport.h"
#include "device/light/VolumeWatcher.h"
#include "device/tests/DeviceTestSupport.h"

#include <gtest/gtest.h>

namespace {

// This process's "Bones" window, found as any program would find it.
HWND OwnBonesWindow()
{
    return OwnTopLevelWindow(L"Bones", L"Notify");
}

// The window is looked up for each message, because a second CreateNotifyWindow replaces it and a
// kept handle would go stale.
LRESULT SendToBones(WPARAM event, const void* header)
{
    return SendMessageW(OwnBonesWindow(), WM_DEVICECHANGE, event, reinterpret_cast<LPARAM>(header));
}

LRESULT SendVolume(WPARAM event, DWORD mask)
{
    DEV_BROADCAST_VOLUME volume{};
    volume.dbcv_size = sizeof(volume);
    volume.dbcv_devicetype = DBT_DEVTYP_VOLUME;
    volume.dbcv_unitmask = mask;
    return SendToBones(event, &volume);
}

LRESULT SendHandle(WPARAM event, HANDLE handle)
{
    DEV_BROADCAST_HANDLE header{};
    header.dbch_size = sizeof(header);
    header.dbch_devicetype = DBT_DEVTYP_HANDLE;
    header.dbch_handle = handle;
    return SendToBones(event, &header);
}

// Bit 0 stands for A, so E is bit 4 (16) and G is bit 6 (64). One broadcast with mask 80 names
// both.
constexpr DWORD kE = 1u << ('E' - 'A'), kG = 1u << ('G' - 'A');

// Members are built in the order of their declaration, and the watcher holds on to the port and
// the sleeper, so both must come before it. The log is the last member, which is why it is
// attached in the constructor's body.
class HandleWatcherTest : public ::testing::Test {
protected:
    HandleWatcherTest() : port(OpenDeviceIoPort()), watcher(port, sleeper)
    {
        watcher.SetAdapter(&log);
    }

    DescribedTreeFile tree{kAdapterTree};
    RecordingSleeper sleeper;
    CountingPort port;
    DeviceHandleWatcher watcher;
    EventLog log;
};

} // namespace

TEST_F(HandleWatcherTest, VolumeBroadcastsReachTheAdapterOneLetterAtATimeFromTheLowest)
{
    ASSERT_TRUE(watcher.CreateNotifyWindow());
    ASSERT_EQ(OwnBonesWindow(), watcher.GetWindow());
    ASSERT_TRUE(watcher.CreateNotifyWindow()) << "a second enumeration makes the window again";
    ASSERT_EQ(OwnBonesWindow(), watcher.GetWindow());

    // A removal query or a pending removal for a volume is answered TRUE but does not reach the
    // adapter. Only the handle broadcasts ask for its consent.
    struct Case {
        WPARAM event;
        DWORD mask;
        const char* heard;
    } cases[] = {
        {DBT_DEVICEARRIVAL, kG | kE, "+E +G"},
        {DBT_DEVICEREMOVECOMPLETE, kG | kE, "-E -G"},
        {DBT_DEVICEQUERYREMOVE, kE, ""},
        {DBT_DEVICEREMOVEPENDING, kE, ""},
    };
    for (const Case& c : cases) {
        log.events.clear();
        EXPECT_EQ(SendVolume(c.event, c.mask), TRUE) << c.heard;
        EXPECT_EQ(Joined(log.events), c.heard);
    }

    // An interface arrival has no unit mask, and DBT_DEVNODES_CHANGED comes with no header at all.
    // Both must be answered before anything is read as a volume.
    log.events.clear();
    DEV_BROADCAST_DEVICEINTERFACE_W iface{};
    iface.dbcc_size = sizeof(iface);
    iface.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    EXPECT_EQ(SendMessageW(watcher.GetWindow(), WM_DEVICECHANGE, DBT_DEVICEARRIVAL,
                           reinterpret_cast<LPARAM>(&iface)),
              TRUE);
    EXPECT_EQ(SendMessageW(watcher.GetWindow(), WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0), TRUE);
    EXPECT_TRUE(log.events.empty()) << Joined(log.events);
}

TEST_F(HandleWatcherTest, TheWatchedHandleStaysThroughARefusedQueryAndIsForgottenUnclosedAtRemoval)
{
    ASSERT_TRUE(watcher.CreateNotifyWindow());
    HANDLE* holder = watcher.WatchVolume(L"\\\\.\\E:", false);
    ASSERT_NE(holder, nullptr);
    const HANDLE watched = *holder;
    ASSERT_NE(watched, nullptr) << "the stick opens and its events register";
    EXPECT_EQ(port.lastShare, DWORD(FILE_SHARE_READ | FILE_SHARE_WRITE));
    EXPECT_TRUE(sleeper.waits.empty());

    // The second query pins the number itself, the value Windows defines as BROADCAST_QUERY_DENY,
    // so a wrong constant cannot pass by being compared with itself.
    log.allowRemoval = false;
    EXPECT_EQ(SendHandle(DBT_DEVICEQUERYREMOVE, watched), kBroadcastQueryDeny);
    EXPECT_EQ(SendHandle(DBT_DEVICEQUERYREMOVE, watched), 0x424D5144);
    EXPECT_EQ(*holder, watched) << "a refused removal keeps the watch";
    log.allowRemoval = true;
    EXPECT_EQ(SendHandle(DBT_DEVICEQUERYREMOVE, watched), TRUE);
    EXPECT_EQ(Joined(log.events), "? ? ?");
    EXPECT_EQ(SendHandle(DBT_DEVICEARRIVAL, watched), FALSE);
    EXPECT_EQ(*holder, watched);
    EXPECT_TRUE(port.closed.empty());

    // The wait below tells an open handle from a closed one, which would give WAIT_FAILED. Since
    // the watcher no longer owns the handle, the test closes it.
    EXPECT_EQ(SendHandle(DBT_DEVICEREMOVECOMPLETE, watched), TRUE);
    EXPECT_EQ(*holder, nullptr) << "the holder a chip manager keeps now holds nothing";
    EXPECT_TRUE(port.closed.empty()) << "forgotten, not closed";
    EXPECT_NE(WaitForSingleObject(watched, 0), WAIT_FAILED) << "the handle is still open";
    port.Close(watched);

    // A new watch of the same volume, unshared for a re-partition.
    holder = watcher.WatchVolume(L"", true);
    ASSERT_NE(*holder, nullptr);
    EXPECT_EQ(port.lastShare, 0u);
    const HANDLE exclusive = *holder;
    // Stopping differs from a removal: here the watcher closes the handle itself and then empties
    // the holder.
    EXPECT_TRUE(watcher.StopWatching());
    EXPECT_EQ(*holder, nullptr);
    EXPECT_EQ(port.closed.back(), exclusive);
    EXPECT_FALSE(watcher.StopWatching()) << "nothing registered any more";
}

// Each failed open is followed by a wait, the last one included: four tries give four waits of
// 500, or two seconds in real use. The recording sleeper returns at once.
TEST_F(HandleWatcherTest, AVolumeThatRefusesEveryOpenIsGivenUpAfterFourTries)
{
    ASSERT_TRUE(watcher.CreateNotifyWindow());
    HANDLE* holder = watcher.WatchVolume(L"\\\\.\\K:", false);
    EXPECT_EQ(*holder, nullptr);
    EXPECT_EQ(port.opens, 4);
    EXPECT_EQ(sleeper.waits, (std::vector<DWORD>{500, 500, 500, 500}));

    // The counters are cleared so that OpenVolume's tries are counted apart from those of
    // WatchVolume.
    port.opens = 0;
    sleeper.waits.clear();
    EXPECT_EQ(watcher.OpenVolume(L"\\\\.\\K:"), nullptr);
    EXPECT_EQ(port.opens, 4);
    EXPECT_EQ(sleeper.waits.size(), 4u);

    port.opens = 0;
    sleeper.waits.clear();
    const HANDLE plain = watcher.OpenVolume(L"\\\\.\\E:");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(port.opens, 1);
    EXPECT_TRUE(sleeper.waits.empty());
    port.Close(plain);
}
