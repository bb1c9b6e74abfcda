/*
 * Runs the whole adapter against simulated sticks: scanning, selecting, jobs on its worker thread,
 * and letters that come and go. Calls are made on the test's thread and either wait for the
 * worker's reply or return once the job is posted; in the second case IsWorkerReady or a later
 * event tells that the job is over. The listener writes down what the adapter announces, and the
 * sleeper can hold the worker inside a job. Start must come first in each test, and TearDown lets
 * a held worker go before it releases the adapter.
 */
#include "device/adapter/USBAdapter.h"
#include "device/adapter/tests/AdapterTestSupport.h"
#include "device/facade/SharedNotifier.h"
#include "device/tests/DeviceTestSupport.h"
#include "device/tests/scsi/SimulatedStick.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace {

// An SM stick with two volumes, the only device of the machine.
constexpr char kSmOnly[] =
    "device serial=SMAD0001 vid=090c pid=1000\n"
    "disk vendor=Vrokmar product=\"Flash SM\" serial=SMAD0001 number=1 family=sm capacity=8M\n"
    "volume letter=E type=2 size=4194304\n"
    "volume letter=F type=2 size=4194304\n";

// The SM stick, a Phison stick on G and a stick whose only volume is B.
constexpr char kThreeSticks[] =
    "device serial=SMAD0001 vid=090c pid=1000\n"
    "disk vendor=Vrokmar product=\"Flash SM\" serial=SMAD0001 number=1 family=sm capacity=8M\n"
    "volume letter=E type=2 size=4194304\n"
    "volume letter=F type=2 size=4194304\n"
    "device serial=PHAD0001 vid=13fe pid=3600\n"
    "disk vendor=Vrokmar product=\"Flash PH\" serial=PHAD0001 number=2 family=phison capacity=8M\n"
    "volume letter=G type=2 size=8388608\n"
    "device serial=FLAD0001 vid=0781 pid=5567\n"
    "disk vendor=Zen product=\"Floppy\" serial=FLAD0001 number=3 family=generic\n"
    "volume letter=B type=2 size=1048576\n";

// Records what the adapter tells its subscribers, from any thread.
class Listener final : public DeviceNotification {
public:
    Listener() : DeviceNotification(true) {}
    // A line is the event number, a colon and the handle in decimal, so a whole sequence can be
    // compared as one text.
    void OnDeviceArrived(DeviceHandle device) override { Add("0:" + std::to_string(device)); }
    void OnCurrentDeviceRemoving(DeviceHandle device) override
    {
        Add("1:" + std::to_string(device));
        // Queries with the handle of a record that is gone answer nothing.
        if (GetAdapter()->GetDeviceName(device) != nullptr)
            Add("alive");
    }
    // By event 2 the current device must be gone as well. If it is not, the extra word spoils the
    // sequence that the test expects.
    void OnDeviceRemoved(DeviceHandle device) override
    {
        Add("2:" + std::to_string(device));
        if (GetAdapter()->GetProduct(device) != nullptr || GetAdapter()->HasDevice())
            Add("alive");
    }
    void OnDeviceEvent4(DeviceHandle device) override { Add("4:" + std::to_string(device)); }
    void OnDeviceRestartFailed(DeviceHandle device) override { Add("5:" + std::to_string(device)); }
    // The kind and the code are written with a comma between them, and the adapter gets back
    // whatever answer the test has set.
    bool OnError(AppErrorCode error) override
    {
        Add("err" + std::to_string(error.kind) + "," + std::to_string(error.code));
        return errorAnswer;
    }
    void BeginProgress(UINT) override { Add("begin"); }
    void EndProgress(BOOL result) override { Add("end" + std::to_string(result)); }
    void RequestReplug() override { Add("replug"); }

    // The lock is held only for the append. The callbacks query the adapter after Add has
    // returned, so the listener's lock is never held during a call into the adapter.
    void Add(const std::string& line)
    {
        std::lock_guard<std::mutex> guard(lock);
        heard.push_back(line);
    }
    std::string Heard()
    {
        std::lock_guard<std::mutex> guard(lock);
        return Joined(heard);
    }
    void Clear()
    {
        std::lock_guard<std::mutex> guard(lock);
        heard.clear();
    }

    std::mutex lock;
    std::vector<std::string> heard;
    bool errorAnswer = true;
};

// Records the waits; once armed, the next wait signals and never returns.
class TrapSleeper final : public ISleeper {
public:
    // Both events are manual-reset. One signal of "entered" therefore satisfies the killer thread
    // and also the later check by the test.
    TrapSleeper()
        : entered(CreateEventW(nullptr, TRUE, FALSE, nullptr)), release(CreateEventW(nullptr, TRUE, FALSE, nullptr))
    {
    }
    ~TrapSleeper()
    {
        CloseHandle(entered);
        CloseHandle(release);
    }
    // The exchange disarms the trap in the same step that springs it, so only one wait is caught.
    // Every other wait returns at once and keeps the tests fast.
    void Wait(DWORD) override
    {
        if (armed.exchange(false)) {
            SetEvent(entered);
            WaitForSingleObject(release, 120000);
        }
    }
    std::atomic<bool> armed{false};
    HANDLE entered, release;
};

// The sleeper is a member and is lent to the adapter by address. It outlives the adapter because
// TearDown releases the adapter before the fixture's members are destroyed.
class USBAdapterTest : public ::testing::Test {
public:
    void Start(const char* treeText)
    {
        tree = std::make_unique<SimulatedSticks>(treeText);
        // These two calls change process-wide settings and come before the adapter is acquired.
        // TearDown puts them back for the tests that follow.
        SetUseSharedDeviceNotifier(false);
        USBAdapter::RegisterFullAdapterLink();
        adapter = USBAdapter::AcquireInstance(USBAdapterParts{OpenDeviceIoPort(), OpenDeviceDiscovery(), &sleeper});
        listener = std::make_unique<Listener>();
    }
    void TearDown() override
    {
        // Disarming and signalling come first, so that a worker still held by the sleeper can
        // leave its job before the adapter is released. The listener goes next, while the adapter
        // still exists. The null instance afterwards proves that this was the last reference.
        sleeper.armed = false;
        SetEvent(sleeper.release);
        listener.reset();
        if (adapter)
            adapter->Release();
        EXPECT_EQ(USBAdapter::Instance(), nullptr);
        SetFullAdapterLink(nullptr);
        SetUseSharedDeviceNotifier(true);
    }
    std::string Dump(const char* serial) { return tree->Control(serial, "dump"); }
    unsigned Sends(const char* serial) { return tree->Sends(serial); }
    // A volume broadcast to the adapter's "Bones" window.
    void SendToBones(WPARAM event, char letter)
    {
        DEV_BROADCAST_VOLUME volume{};
        volume.dbcv_size = sizeof(volume);
        volume.dbcv_devicetype = DBT_DEVTYP_VOLUME;
        // The letter F gives 'F' - 'A' = 5, so its bit is 32.
        volume.dbcv_unitmask = 1u << (letter - 'A');
        SendMessageW(OwnTopLevelWindow(kHandleWatcherClass, kHandleWatcherTitle), WM_DEVICECHANGE, event,
                     reinterpret_cast<LPARAM>(&volume));
    }

    std::unique_ptr<SimulatedSticks> tree;
    TrapSleeper sleeper;
    USBAdapter* adapter = nullptr;
    std::unique_ptr<Listener> listener;
};

} // namespace

TEST_F(USBAdapterTest, ScanFindsIdentifiesAndSelectsTheOnlyStickOnceForItsTwoVolumes)
{
    Start(kSmOnly);
    ASSERT_TRUE(adapter->EnumerateDevices(true, nullptr));
    const DeviceHandle device = adapter->GetCurrentDevice();
    ASSERT_NE(device, 0u) << "the only device is selected";
    EXPECT_EQ(listener->Heard(), "0:" + std::to_string(device)) << "one record for E and F, event 0 once";
    EXPECT_EQ(adapter->GetDeviceIndex(device), 6) << "the SM controller";
    // Handle 0 is answered with the name of the selected device.
    EXPECT_STREQ(adapter->GetDeviceName(0), L"Vrokmar Flash SM");
    EXPECT_STREQ(adapter->GetInstanceId(device), L"USB\\VID_090C&PID_1000\\SMAD0001");
    // The buffer is filled with x so that a missing terminator would show. Two letters are
    // written, then the null, and the count of 2 leaves the null out.
    wchar_t letters[4] = {L'x', L'x', L'x', L'x'};
    EXPECT_EQ(adapter->GetDriveLetters(letters, 4), 2);
    EXPECT_STREQ(letters, L"EF");
    // The tree's 8M is 8388608 bytes, as much as the two volumes of 4194304 bytes together. The
    // answer is for the stick, not for one volume.
    EXPECT_EQ(adapter->GetCapacity(), 8u * 1024 * 1024);

    listener->Clear();
    ASSERT_TRUE(adapter->EnumerateDevices(false, nullptr));
    EXPECT_EQ(listener->Heard(), "0:" + std::to_string(device)) << "a listing sends what is known";
}

TEST_F(USBAdapterTest, OperationsRunAsJobsOnTheStickAndAnswerAsTheyShould)
{
    Start(kSmOnly);
    ASSERT_TRUE(adapter->EnumerateDevices(true, nullptr));
    ASSERT_TRUE(adapter->HasDevice());
    // Opening the chip may itself send commands. Doing it here keeps them out of the first row's
    // count.
    ASSERT_NE(adapter->GetSecurityFlags(), 0u) << "the chip is opened before the table";

    // The second buffer starts with another value than the zeros of the first, so a read that
    // stores nothing cannot make the two look equal.
    std::vector<BYTE> before(47 * 512), after(47 * 512, 0xEE);
    ASSERT_TRUE(adapter->ReadSectors(0, 47, before.data()));
    ASSERT_TRUE(adapter->IsWorkerReady()) << "the queue runs in order: the read is done";

    // Each row compares the commands sent and whether the answer is non-zero. The two timings add
    // 1, so that a measured time of 0 still counts as an answer, while a result with all bits set
    // wraps to 0 and counts as a failure.
    struct Row {
        const char* name;
        std::function<uint32_t()> run;
        unsigned commands;  // commands the job sent to the stick
        bool answer;        // non-zero
    } rows[] = {
        {"IsWorkerReady", [&] { return uint32_t(adapter->IsWorkerReady()); }, 0, true},
        // SM has no write-protection query: the manager refuses without a command.
        {"QueryWriteProtection", [&] { return uint32_t(adapter->QueryWriteProtection()); }, 0, false},
        {"MeasureReadTime", [&] { return adapter->MeasureReadTime() + 1; }, 6016 + 128, true},
        {"MeasureWriteTime", [&] { return adapter->MeasureWriteTime() + 1; }, 2 + 6016 + 128, true},
        {"SetChipMode", [&] { return uint32_t(adapter->SetChipMode(0)); }, 1, true},
    };
    for (const Row& row : rows) {
        // The stick's counter runs on from row to row, so the difference is what belongs to this
        // job. The timed read has to add 6144 commands and the timed write 6146.
        const unsigned sends = Sends("SMAD0001");
        EXPECT_EQ(row.run() != 0, row.answer) << row.name;
        EXPECT_EQ(Sends("SMAD0001") - sends, row.commands) << row.name;
    }

    ASSERT_TRUE(adapter->ReadSectors(0, 47, after.data()));
    ASSERT_TRUE(adapter->IsWorkerReady());
    EXPECT_EQ(before, after) << "timed writes put sectors 0-46 back as they were";
}

// No scan is needed, since IsWorkerReady uses the worker and not a stick. Both messages are in
// place before the call, so its wait for a reply has to meet them.
TEST_F(USBAdapterTest, AStaleReplyIsDroppedAndAQuitMessageIsKeptForTheCallersLoop)
{
    Start(kSmOnly);
    // A reply of 0 for a job nobody waits for any more, then the quit.
    PostThreadMessageW(GetCurrentThreadId(), kAdapterReplyMessage, 0, 0x7777);
    // The exit code must survive the wait. If the wait swallowed the quit message, the caller's
    // own message loop would never end.
    PostQuitMessage(7);
    EXPECT_TRUE(adapter->IsWorkerReady()) << "the stale 0 was not taken for this job's reply";
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << "the quit is posted again";
    EXPECT_EQ(msg.wParam, 7u);
}

TEST_F(USBAdapterTest, AWorkerKilledMidJobFailsTheWaitAndLaterJobsReportTheMissingWorker)
{
    Start(kSmOnly);
    ASSERT_TRUE(adapter->EnumerateDevices(true, nullptr));
    ASSERT_NE(adapter->GetSecurityFlags(), 0u);
    // The format polls its progress through the sleeper, where the job stays.
    sleeper.armed = true;
    // The call returns as soon as the job is posted, while the worker is still on its way into the
    // trap.
    ASSERT_TRUE(adapter->LowLevelFormat());
    // The lambda must capture nothing to serve as a thread function, so the two handles reach it
    // through a pointer. The struct is on this stack, which is one reason to wait for the killer
    // before leaving the test.
    struct Kill {
        HANDLE entered, worker;
    } kill{sleeper.entered, adapter->WorkerThread()};
    HANDLE killer = CreateThread(
        nullptr, 0,
        [](void* p) -> DWORD {
            auto* k = static_cast<Kill*>(p);
            // Waiting for the trap first makes sure that the worker dies inside the job and not
            // before it has begun.
            if (WaitForSingleObject(k->entered, 120000) == WAIT_OBJECT_0)
                TerminateThread(k->worker, 9);
            return 0;
        },
        &kill, 0, nullptr);
    ASSERT_NE(killer, nullptr);
    // This thread now waits for a job queued behind the format, which will never run. The call can
    // return only if the wait also watches the worker thread itself.
    EXPECT_FALSE(adapter->IsWorkerReady()) << "the wait behind the format ends with the worker";
    EXPECT_EQ(WaitForSingleObject(sleeper.entered, 0), WAIT_OBJECT_0) << "the worker was in the job";
    WaitForSingleObject(killer, 120000);
    CloseHandle(killer);

    // Three calls fail but only two errors are reported, so one of them fails without telling the
    // subscribers.
    listener->Clear();
    EXPECT_FALSE(adapter->IsWorkerReady());
    EXPECT_FALSE(adapter->QueryWriteProtection());
    EXPECT_FALSE(adapter->Login(L"secret"));
    EXPECT_EQ(listener->Heard(), "err1,269 err1,269");
    EXPECT_FALSE(adapter->RestartDevice()) << "posted without the check, to a queue that is gone";
}

TEST_F(USBAdapterTest, ScanSkipsBSelectsOnRequestAndTheCurrentStickLeavesWithEventsOneThenTwo)
{
    Start(kThreeSticks);
    ASSERT_TRUE(adapter->EnumerateDevices(true, nullptr));
    EXPECT_EQ(adapter->GetCurrentDevice(), 0u) << "two devices: none is selected";
    EXPECT_EQ(adapter->Records().Count(), 2u) << "the stick on B is never added";

    DeviceHandle sm = 0, phison = 0;
    adapter->Records().ResetCursor();
    // The conditional picks which variable to assign: controller type 6 goes to sm and anything
    // else to phison. This works because the count above has shown that there are just two
    // records.
    while (USBDeviceRecord* record = adapter->Records().NextRecord())
        (record->GetControllerType() == 6 ? sm : phison) = adapter->Records().HandleOf(record);
    ASSERT_NE(sm, 0u);
    ASSERT_NE(phison, 0u);
    EXPECT_EQ(adapter->GetDeviceIndex(phison), 7);

    ASSERT_TRUE(adapter->SelectDevice(phison));
    ASSERT_TRUE(adapter->GetCapabilities() & kCapAsyncLogin);
    listener->Clear();
    // The result comes later as events, so the test pumps messages until the listener has an "end"
    // line. The list was cleared just before, so an earlier line cannot satisfy the wait, and the
    // job is over before another stick is selected.
    EXPECT_TRUE(adapter->Login(L"wrong")) << "posted and answered at once";
    EXPECT_TRUE(PumpUntil([&] { return listener->Heard().find("end") != std::string::npos; }, 60000))
        << listener->Heard();

    ASSERT_TRUE(adapter->SelectDevice(sm));
    listener->Clear();
    SendToBones(DBT_DEVICEREMOVECOMPLETE, 'E');
    EXPECT_EQ(listener->Heard(), "") << "removing E leaves the record its F";
    EXPECT_EQ(adapter->GetCurrentDevice(), sm);
    // F is the record's last letter, so the record is deleted now. Both events still carry the old
    // handle, and the listener would add "alive" if a query with it found anything.
    SendToBones(DBT_DEVICEREMOVECOMPLETE, 'F');
    const std::string handle = std::to_string(sm);
    EXPECT_EQ(listener->Heard(), "1:" + handle + " 2:" + handle);
    EXPECT_FALSE(adapter->HasDevice());
    // With no device selected the answer is -1 instead of a count of 0, and the null buffer does
    // not matter.
    EXPECT_EQ(adapter->GetDriveLetters(nullptr, 0), -1);
    EXPECT_EQ(adapter->GetCapacity(), 0u);

    listener->Clear();
    // Only the start of the line is compared, because the new record has a handle the test cannot
    // foresee. The count returns to two: this record and the one on G.
    SendToBones(DBT_DEVICEARRIVAL, 'E');
    EXPECT_EQ(listener->Heard().substr(0, 2), "0:") << "a returning stick is a new record";
    EXPECT_EQ(adapter->Records().Count(), 2u);
}
