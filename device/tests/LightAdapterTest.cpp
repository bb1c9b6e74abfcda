/*
 * Runs the light adapter against described device trees and checks what it reports and when its
 * subscribers hear of changes. A test writes a tree, creates a Recorder that holds the shared
 * adapter, enumerates or sends a volume broadcast, and then compares the adapter's answers and the
 * recorded events. Device queries and removal queries are answered at once, but arrivals and
 * removals reach subscribers only once messages are pumped. The tests share the process-wide
 * notifier flag and the registry value naming the tree, so they cannot run in parallel within one
 * user account.
 */
#include "device/facade/SharedNotifier.h"
#include "device/light/UsbAdapterLight.h"
#include "device/tests/DeviceTestSupport.h"

#include <gtest/gtest.h>

#include <dbt.h>

#include <memory>

namespace {

// Letters far from the prefix's own drives (C:, E:, Z:).
const char kStickK[] =
    "device serial=4C530001 vid=0781 pid=5567 name=\"USB Mass Storage\" location=\"Port_#0001.Hub_#0004\" present=yes\n"
    "disk class=disk vendor=SanDisk product=\"Cruzer Blade\" serial=4C530001 number=3 name=\"SanDisk Cruzer Blade USB Device\"\n"
    "volume letter=K type=2 size=1000000\n";
// Has no location and no disk name or class, so the optional fields are exercised beside the
// complete stick K.
const char kStickL[] =
    "device serial=AA0002 vid=090C pid=1000 name=\"Second stick\" present=yes\n"
    "disk vendor=Generic product=Flash number=4\n"
    "volume letter=L type=2 size=2000000\n";

// Turns the shared notifier on before a test creates its first Recorder and off after the last one
// is gone. The watcher window must have vanished by then, which shows that the adapter lives no
// longer than its holders.
class LightAdapterTest : public ::testing::Test {
protected:
    void SetUp() override { SetUseSharedDeviceNotifier(true); }
    void TearDown() override
    {
        SetUseSharedDeviceNotifier(false);
        EXPECT_EQ(Watcher(), nullptr) << "the light adapter outlived its last holder";
    }

    static HWND Watcher() { return OwnWatcherWindow(); }
};

} // namespace

TEST_F(LightAdapterTest, OneStickIsCurrentWithFixedControllerAnswers)
{
    // Declared before the Recorder and so destroyed after it: the file and registry value stay in
    // place while the adapter exists. The other tests keep this order too.
    DescribedTreeFile tree(kStickK);
    Recorder window;
    IUSBAdapter& adapter = *window.GetAdapter();
    // With a single stick the refresh selects it without a SelectDevice call.
    ASSERT_TRUE(adapter.EnumerateDevices(true, nullptr));
    EXPECT_TRUE(adapter.HasDevice());
    EXPECT_EQ(adapter.GetCurrentDevice(), DeviceHandle('K'));
    EXPECT_EQ(adapter.GetDataDriveLetter(0), L'K');
    // One volume serves as both data and program drive; the second area has no letter and answers
    // 0.
    EXPECT_EQ(adapter.GetProgramDriveLetter(0), L'K');
    EXPECT_EQ(adapter.GetAreaDriveLetter2(0), 0);
    EXPECT_EQ(adapter.GetSecurityFlags(), 1u);
    EXPECT_EQ(adapter.GetCapabilities(), 0u);
    EXPECT_EQ(adapter.GetCapacity(), 1000000u);
    EXPECT_EQ(adapter.GetPublicAreaSize(), 1000000u);
    EXPECT_EQ(adapter.GetPartitionState(), 1);
    EXPECT_EQ(adapter.GetVendorId(0), 0x0781);
    EXPECT_EQ(adapter.GetProductId(0), 0x5567);
    EXPECT_STREQ(adapter.GetSerialNumber(), L"4C530001");
    EXPECT_STREQ(adapter.GetVendor(0), L"SanDisk");
    EXPECT_STREQ(adapter.GetProduct(0), L"Cruzer Blade");
    EXPECT_STREQ(adapter.GetDeviceName(0), L"SanDisk Cruzer Blade USB Device");
    EXPECT_EQ(adapter.GetDeviceIndex(0), 1);
    std::vector<std::wstring> texts{L"old"};
    // Despite its name the call fills the list: "old" is dropped and five texts take its place,
    // the device's name and location first, then the disk's name, product and vendor.
    adapter.ClearStringList(texts);
    EXPECT_EQ(texts, (std::vector<std::wstring>{L"USB Mass Storage", L"Port_#0001.Hub_#0004",
                                                L"SanDisk Cruzer Blade USB Device", L"Cruzer Blade", L"SanDisk"}));
    // Starts at 7 so that the 0 below proves the call wrote it. The true result says the state was
    // obtained, not that the stick is protected.
    uint16_t state = 7;
    EXPECT_TRUE(adapter.IsWriteProtected(&state));
    EXPECT_EQ(state, 0);
    char buffer[100];
    // Passes the buffer size in and comes back as 0 when nothing was read.
    int length = 100;
    EXPECT_FALSE(adapter.ReadHiddenData(buffer, &length));
    EXPECT_EQ(length, 0);
    EXPECT_TRUE(adapter.AcquireVolumes(false));
    EXPECT_FALSE(adapter.AcquireVolumes(true));
    EXPECT_FALSE(adapter.Login(L"x"));
    EXPECT_EQ(adapter.GetMaxPasswordLength(), 100);
}

TEST_F(LightAdapterTest, TwoSticksWaitForAChoice)
{
    DescribedTreeFile tree(std::string(kStickK) + kStickL);
    Recorder window;
    IUSBAdapter& adapter = *window.GetAdapter();
    ASSERT_TRUE(adapter.EnumerateDevices(true, nullptr));
    // With two candidates the adapter does not pick one. Until a choice is made, the getters
    // answer 0 or empty text instead of data from either stick.
    EXPECT_FALSE(adapter.HasDevice());
    EXPECT_EQ(adapter.GetCurrentDevice(), 0u);
    EXPECT_EQ(adapter.GetSecurityFlags(), 0u);
    EXPECT_EQ(adapter.GetCapacity(), 0u);
    EXPECT_STREQ(adapter.GetSerialNumber(), L"");
    wchar_t letters[4] = {L'x', L'x', L'x', L'x'};
    EXPECT_EQ(adapter.GetDriveLetters(letters, 4), 0);

    // An unsubscribed recorder hears no broadcasts, so its events can come only from the
    // enumeration that is given it as target.
    Recorder target(false);
    EXPECT_TRUE(adapter.EnumerateDevices(false, &target));
    EXPECT_EQ(Joined(target.events), "+K +L");

    // The lower-case letter is accepted and stored as upper case.
    EXPECT_TRUE(adapter.SelectDevice('l'));
    EXPECT_EQ(adapter.GetCurrentDevice(), DeviceHandle('L'));
    EXPECT_EQ(adapter.GetCapacity(), 2000000u);
    // A refresh keeps the remembered letter.
    EXPECT_TRUE(adapter.EnumerateDevices(true, nullptr));
    EXPECT_EQ(adapter.GetCurrentDevice(), DeviceHandle('L'));
    // A letter that is not listed fails and also drops the earlier choice, so L is no longer
    // current afterwards.
    EXPECT_FALSE(adapter.SelectDevice('Q'));
    EXPECT_FALSE(adapter.HasDevice());
}

// Each row builds its own tree, window and adapter, checks the automatic choice and the listed
// letters, then selects a letter and checks the answers for it. The automatic choice prefers a
// removable volume: in the mixed rows N is current although M is a CD-ROM volume of the same
// device.
TEST_F(LightAdapterTest, DescribedShapes)
{
    struct Case {
        const char* name;
        const char* tree;
        size_t devices;
        char current;          // after EnumerateDevices(true), 0 none
        const char* letters;   // the letters reported to a target
        char select;           // then selected, 0 to skip
        uint32_t flags;        // GetSecurityFlags after that selection
        uint16_t protect;      // IsWriteProtected state
        int partitions;
    };
    const Case cases[] = {
        {"CD-ROM drive alone is pruned",
         "device serial=CD01 vid=1111 pid=2222\ndisk class=cdrom vendor=V product=CD number=0\nvolume letter=M type=5 ondisk=yes\n",
         0, 0, "", 0, 0, 0, 0},
        {"CD-ROM partition beside a removable one",
         "device serial=CD02 vid=1111 pid=2223\ndisk class=cdrom vendor=V product=CD number=1\nvolume letter=M type=5\n"
         "disk vendor=V product=Flash number=5\nvolume letter=N type=2 size=4096\n",
         1, 'N', "NM", 'M', 9, 2, 2},   // Windows lists disks before CD-ROM drives
        {"CD-ROM volume then removable volume on the first disk",
         "device serial=CD03 vid=1111 pid=2224\ndisk vendor=V product=Mixed number=6\nvolume letter=M type=5\nvolume letter=N type=2 size=4096\n",
         1, 'N', "MN", 'M', 1, 2, 2},
        {"card reader without medium keeps its own letter",
         "device serial=CR04 vid=1111 pid=2225\ndisk vendor=V product=Reader number=7\nvolume letter=P type=2 ondisk=yes\n",
         1, 'P', "P", 'P', 1, 0, 1},
        {"absent device is not listed",
         "device serial=AB05 vid=1111 pid=2226 present=no\ndisk vendor=V product=Gone number=8\nvolume letter=K type=2\n",
         0, 0, "", 0, 0, 0, 0},
        {"two volumes of one stick",
         "device serial=TW06 vid=1111 pid=2227\ndisk vendor=V product=Two number=9\nvolume letter=K type=2 size=10\nvolume letter=L type=2 size=20\n",
         1, 'K', "KL", 'L', 1, 0, 2},
    };
    for (const Case& c : cases) {
        // Names the row in failure messages, since all rows share the same checks.
        SCOPED_TRACE(c.name);
        DescribedTreeFile tree(c.tree);
        Recorder window;
        // The enumerator belongs to the light adapter and is not reached through IUSBAdapter; the
        // cast relies on the fixture having set the shared flag.
        auto& adapter = static_cast<UsbAdapterLight&>(*window.GetAdapter());
        ASSERT_TRUE(adapter.EnumerateDevices(true, nullptr));
        // Counts devices, not letters: two volumes of one stick are one device.
        EXPECT_EQ(adapter.Enumerator().Devices().size(), c.devices);
        EXPECT_EQ(adapter.GetCurrentDevice(), DeviceHandle(static_cast<unsigned char>(c.current)));
        Recorder target(false);
        adapter.EnumerateDevices(false, &target);
        std::string letters;
        for (const std::string& event : target.events)
            letters += event[1];
        EXPECT_EQ(letters, c.letters);
        // Rows without a device have nothing to select and end here.
        if (c.select) {
            ASSERT_TRUE(adapter.SelectDevice(static_cast<DeviceHandle>(c.select)));
            EXPECT_EQ(adapter.GetSecurityFlags(), c.flags);
            // 9 is not an expected state in the table, so a call that wrote nothing would fail the
            // check.
            uint16_t state = 9;
            EXPECT_TRUE(adapter.IsWriteProtected(&state));
            EXPECT_EQ(state, c.protect);
            EXPECT_EQ(adapter.GetPartitionState(), c.partitions);
        }
    }
}

TEST_F(LightAdapterTest, DriveLettersAreCutAtTheCount)
{
    DescribedTreeFile tree("device serial=TW07 vid=1111 pid=2228\ndisk vendor=V product=Two number=9\n"
                           "volume letter=K type=2\nvolume letter=L type=2\n");
    Recorder window;
    IUSBAdapter& adapter = *window.GetAdapter();
    ASSERT_TRUE(adapter.EnumerateDevices(true, nullptr));
    wchar_t out[3] = {L'x', L'x', L'x'};
    // The result is the number of letters there are, 2, even though room for one was passed. A
    // caller can thus tell that its buffer was too small.
    EXPECT_EQ(adapter.GetDriveLetters(out, 1), 2);
    EXPECT_EQ(out[0], L'K');
    EXPECT_EQ(out[1], L'x');   // nothing written past the count
    // The helper with a limit of 1 gives the cut text, without the surplus letter the count above
    // reports.
    EXPECT_EQ(CurrentDriveLetters(adapter, 1), L"K");
    EXPECT_EQ(CurrentDriveLetters(adapter, 10), L"KL");
}

TEST_F(LightAdapterTest, WatcherCallsSubscribersPerLetterAfterTheBroadcast)
{
    DescribedTreeFile tree(std::string(kStickK) + kStickL);
    Recorder window;
    ASSERT_NE(Watcher(), nullptr);
    // Letters travel as a bit mask, so "LK" is the same message as "KL" and the callbacks come
    // lowest letter first.
    EXPECT_EQ(SendVolumeChange(DBT_DEVICEARRIVAL, "LK"), TRUE);
    EXPECT_TRUE(window.events.empty()) << "subscribers were called inside the broadcast";
    // The callbacks are deferred to the message loop, and nothing would arrive without this pump.
    ASSERT_TRUE(PumpUntil([&] { return window.events.size() == 2; }, 10000));
    EXPECT_EQ(Joined(window.events), "+K +L");
    // The adapter heard it first and refreshed: both sticks are known.
    EXPECT_EQ(static_cast<UsbAdapterLight*>(window.GetAdapter())->Enumerator().Devices().size(), 2u);

    window.events.clear();
    // Messages that are not about a local volume are answered TRUE and ignored: a network volume,
    // a media change, a missing header and a port header.
    EXPECT_EQ(SendVolumeChange(DBT_DEVICEARRIVAL, "K", DBTF_NET), TRUE);
    EXPECT_EQ(SendVolumeChange(DBT_DEVICEREMOVECOMPLETE, "K", DBTF_MEDIA), TRUE);
    EXPECT_EQ(SendMessageW(Watcher(), WM_DEVICECHANGE, DBT_DEVICEARRIVAL, 0), TRUE);
    DEV_BROADCAST_HDR port{sizeof(DEV_BROADCAST_HDR), DBT_DEVTYP_PORT, 0};
    EXPECT_EQ(SendMessageW(Watcher(), WM_DEVICECHANGE, DBT_DEVICEARRIVAL, reinterpret_cast<LPARAM>(&port)), TRUE);
    // Callbacks are deferred, so an empty list right after the sends would prove nothing; this
    // gives a wrongly queued one time to arrive.
    PumpFor(300);
    EXPECT_TRUE(window.events.empty()) << Joined(window.events);
}

// Unlike arrivals, a removal query has to be answered inside the broadcast, so the events are
// there without pumping.
TEST_F(LightAdapterTest, RefusedQueryRemoveStopsAtTheFirstLetter)
{
    DescribedTreeFile tree(std::string(kStickK) + kStickL);
    Recorder first, second;
    // Both keep the default answer: the accept flag, false until set.
    EXPECT_EQ(SendVolumeChange(DBT_DEVICEQUERYREMOVE, "KL"), 0x424D5144);
    EXPECT_EQ(Joined(first.events), "?K");
    EXPECT_TRUE(second.events.empty());

    first.events.clear();
    // Both must accept, because TRUE needs the agreement of each subscriber for each letter.
    first.SetAccept(true);
    second.SetAccept(true);
    EXPECT_EQ(SendVolumeChange(DBT_DEVICEQUERYREMOVE, "KL"), TRUE);
    EXPECT_EQ(Joined(first.events), "?K ?L");
    EXPECT_EQ(Joined(second.events), "?K ?L");
}

TEST_F(LightAdapterTest, RemovalClearsTheCurrentDeviceBeforeWindowsHear)
{
    DescribedTreeFile tree(std::string(kStickK) + kStickL);
    Recorder window;
    IUSBAdapter& adapter = *window.GetAdapter();
    ASSERT_TRUE(adapter.EnumerateDevices(true, nullptr));
    ASSERT_TRUE(adapter.SelectDevice('K'));

    // Another stick leaves: K stays current.
    tree.Rewrite(std::string(kStickK));
    // The tree is rewritten before the message is sent, because the adapter refreshes from the
    // file when it hears of the removal.
    SendVolumeChange(DBT_DEVICEREMOVECOMPLETE, "L");
    ASSERT_TRUE(PumpUntil([&] { return !window.events.empty(); }, 10000));
    EXPECT_EQ(Joined(window.events), "-L");
    EXPECT_EQ(window.hasDeviceAtRemoval, std::vector<bool>{true});
    EXPECT_EQ(adapter.GetCurrentDevice(), DeviceHandle('K'));

    // The current one leaves.
    window.events.clear();
    // An empty tree describes no device, so the refresh finds K gone.
    tree.Rewrite("");
    SendVolumeChange(DBT_DEVICEREMOVECOMPLETE, "K");
    ASSERT_TRUE(PumpUntil([&] { return !window.events.empty(); }, 10000));
    // Only the events were cleared, so the first removal's true is still in front. The new false
    // shows that the adapter had dropped K before the window was called.
    EXPECT_EQ(window.hasDeviceAtRemoval, (std::vector<bool>{true, false}));
    EXPECT_EQ(adapter.GetCurrentDevice(), 0u);
}

TEST_F(LightAdapterTest, WindowsLeaveDuringADispatch)
{
    DescribedTreeFile tree{std::string(kStickK)};
    // Held by pointer so that the callback can destroy them in the middle of the walk.
    auto first = std::make_unique<Recorder>();
    auto second = std::make_unique<Recorder>();
    auto third = std::make_unique<Recorder>();
    // The first window destroys itself and the second one while hearing the removal.
    first->onRemoved = [&](DeviceHandle) {
        // The running lambda is stored in first's onRemoved, so first must go last; nothing reads
        // the captures after that.
        second.reset();
        first.reset();
    };
    SendVolumeChange(DBT_DEVICEREMOVECOMPLETE, "K");
    // third subscribed last, so its event shows that the walk went on past two subscribers that no
    // longer exist.
    ASSERT_TRUE(PumpUntil([&] { return !third->events.empty(); }, 10000));
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(Joined(third->events), "-K");
    EXPECT_TRUE(third->IsSubscribed());
}

// The adapter is shared by subscribed and unsubscribed recorders alike. Subscribing governs the
// callbacks, while holding the adapter keeps it and its watcher window alive.
TEST_F(LightAdapterTest, SharedFlagBindsEveryNotificationToTheOneLightAdapter)
{
    auto a = std::make_unique<Recorder>();
    Recorder b(false);
    EXPECT_EQ(a->GetAdapter(), b.GetAdapter());
    EXPECT_TRUE(a->IsSubscribed());
    EXPECT_FALSE(b.IsSubscribed());
    b.Subscribe();
    // Subscriptions are not counted: after two calls a single Unsubscribe is enough.
    b.Subscribe();
    EXPECT_TRUE(b.IsSubscribed());
    b.Unsubscribe();
    EXPECT_FALSE(b.IsSubscribed());
    a.reset();
    EXPECT_NE(Watcher(), nullptr);   // b still holds the adapter
    // With no described tree, the prefix lists no USB device and that is no error.
    EXPECT_TRUE(b.GetAdapter()->EnumerateDevices(true, nullptr));
    EXPECT_FALSE(b.GetAdapter()->HasDevice());
}

namespace {

// Runs build/bin/hostsim_device.exe with the arguments while pumping this
// thread's messages (its broadcast comes back to this thread's window);
// answers the exit code, -1 when it could not start or did not end.
int RunHostsimTool(const std::wstring& arguments)
{
    std::wstring command = L"\"" + ExeFolder() + L"hostsim_device.exe\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into the command line, so it gets the string's own modifiable
    // buffer, and the quotes keep a folder with spaces in one piece.
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return -1;
    CloseHandle(process.hThread);
    // Polls with a zero timeout between messages. A blocking wait would stall both processes,
    // since the tool's broadcast needs this thread to answer.
    const bool ended = PumpUntil([&] { return WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0; }, 30000);
    // Also the answer if reading the exit code fails.
    DWORD code = static_cast<DWORD>(-1);
    if (ended)
        GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    return ended ? static_cast<int>(code) : -1;
}

} // namespace

// Drives the same paths as the tests above, but the broadcasts come from a separate process that
// finds the stick by tree file and serial.
TEST_F(LightAdapterTest, HostsimToolPlugsQueriesAndUnplugsAcrossProcesses)
{
    DescribedTreeFile tree(kStickK);
    Recorder window;
    IUSBAdapter& adapter = *window.GetAdapter();
    ASSERT_TRUE(adapter.EnumerateDevices(true, nullptr));
    ASSERT_EQ(adapter.GetCurrentDevice(), DeviceHandle('K'));
    // The path is quoted because the temporary folder may contain spaces.
    const std::wstring target = L"\"" + tree.Path() + L"\" 4C530001";

    // The tool reports a refused query as exit code 1 and an accepted one as 0.
    EXPECT_EQ(RunHostsimTool(L"query " + target), 1);   // the window keeps its accept flag false
    EXPECT_EQ(Joined(window.events), "?K");
    window.SetAccept(true);
    EXPECT_EQ(RunHostsimTool(L"query " + target), 0);

    window.events.clear();
    EXPECT_EQ(RunHostsimTool(L"unplug " + target), 0);
    // The tool can end before the deferred callback has run, so its exit code alone does not mean
    // the window has heard.
    ASSERT_TRUE(PumpUntil([&] { return !window.events.empty(); }, 20000));
    EXPECT_EQ(Joined(window.events), "-K");
    EXPECT_EQ(window.hasDeviceAtRemoval, std::vector<bool>{false});
    EXPECT_EQ(adapter.GetCurrentDevice(), 0u);

    window.events.clear();
    EXPECT_EQ(RunHostsimTool(L"plug " + target), 0);
    ASSERT_TRUE(PumpUntil([&] { return !window.events.empty(); }, 20000));
    EXPECT_EQ(Joined(window.events), "+K");
    // The returning stick is the only one, so it becomes current again without a new enumeration
    // by the test.
    EXPECT_EQ(adapter.GetCurrentDevice(), DeviceHandle('K'));
}

TEST_F(LightAdapterTest, ACallbackThatPumpsMessagesReentersTheWalkWithoutDisturbingIt)
{
    DescribedTreeFile tree{std::string(kStickK) + kStickL};
    Recorder first, second, third;
    // Lets the inner removal be sent once; the callback for L returns at the device test.
    bool nested = false;
    // Like a modal message box, the first window pumps messages inside its
    // callback, and another removal is delivered inside the running walk.
    first.onRemoved = [&](DeviceHandle device) {
        if (device != 'K' || nested)
            return;
        nested = true;
        SendVolumeChange(DBT_DEVICEREMOVECOMPLETE, "L");
        // Holds the outer walk inside first's callback until the inner walk has reached the last
        // subscriber.
        PumpUntil([&] { return third.events.size() == 1; }, 10000);
    };
    SendVolumeChange(DBT_DEVICEREMOVECOMPLETE, "K");
    ASSERT_TRUE(PumpUntil([&] { return third.events.size() == 2; }, 10000));
    // Leaves time for a repeated callback to show up before the exact lists are compared.
    PumpFor(200);
    EXPECT_EQ(Joined(first.events), "-K -L");
    // first hears K and starts the inner walk, which takes L through all three. Only then does the
    // outer walk resume with K for second and third, so these two see L first.
    EXPECT_EQ(Joined(second.events), "-L -K");
    EXPECT_EQ(Joined(third.events), "-L -K");
}
