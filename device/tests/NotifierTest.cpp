/*
 * Checks how USBNotifier hands errors, device events and progress to its listeners, and what
 * happens when listeners come and go while a dispatch runs. The fixture publishes its own notifier
 * through g_notifier and the adapter link before a test body starts, so a Listener built there can
 * register from its constructor. The listeners record what reaches them, and the tests compare
 * those records with the broadcast's answer and with SubscriberCount. The listeners end inside the
 * test body, before TearDown withdraws the link.
 */
#include "device/facade/DeviceNotification.h"
#include "device/facade/NotificationDispatchGuard.h"
#include "device/facade/SharedNotifier.h"
#include "device/facade/USBNotifier.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>
#include <vector>

namespace {

// The full adapter's link as a test sets it up: no adapter, one notifier.
USBNotifier* g_notifier = nullptr;
// The link stores this function and not a pointer, so one constant link serves the separate
// notifier of each test.
USBNotifier* TestNotifier() { return g_notifier; }
const FullAdapterLink kTestLink{nullptr, &TestNotifier};

class NotifierFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetUseSharedDeviceNotifier(false);
        g_notifier = &notifier;
        // Installed after g_notifier is set, so a lookup through the link finds the notifier and
        // not null; TearDown undoes the two in the opposite order.
        SetFullAdapterLink(&kTestLink);
    }
    void TearDown() override
    {
        SetFullAdapterLink(nullptr);
        g_notifier = nullptr;
    }
    USBNotifier notifier;
};

class Listener : public DeviceNotification {
public:
    explicit Listener(bool subscribe = true, bool errorAnswer = true) : DeviceNotification(subscribe), answer(errorAnswer) {}
    bool OnError(AppErrorCode error) override
    {
        errors.push_back(error.code);
        return answer;
    }
    void OnDeviceArrived(DeviceHandle device) override
    {
        // Counted before the hook runs, so a listener that unsubscribes itself in the hook still
        // shows its arrival.
        ++arrivals;
        if (onArrival)
            onArrival(device);
    }
    bool QueryRemoveDevice(DeviceHandle device) override
    {
        ++queries;
        // The base class answers from the accept flag that SetAccept changes; the count tells a
        // listener that accepted from one that was not asked.
        return DeviceNotification::QueryRemoveDevice(device);
    }
    void EndProgress(BOOL result) override { ended.push_back(result); }

    bool answer;
    std::vector<uint32_t> errors;
    std::vector<BOOL> ended;
    std::atomic<int> arrivals{0};
    int queries = 0;
    std::function<void(DeviceHandle)> onArrival;
};

} // namespace

TEST_F(NotifierFixture, BroadcastAnswers)
{
    Listener yes(true, true), no(true, false);
    EXPECT_FALSE(notifier.NotifyError(1, 257, nullptr));
    EXPECT_EQ(yes.errors, std::vector<uint32_t>{257});
    EXPECT_EQ(no.errors, std::vector<uint32_t>{257});   // asked although the first said true
    // A target narrows the call to that one listener: 258 goes to the second alone, and the first
    // still holds one error.
    EXPECT_FALSE(notifier.NotifyError(1, 258, &no));
    EXPECT_EQ(yes.errors.size(), 1u);

    // Event 3: the first refuses (accept flag false), the second is not asked.
    yes.SetAccept(false);
    // The second would accept, so its zero count below comes from the walk stopping at the first
    // refusal.
    no.SetAccept(true);
    EXPECT_FALSE(notifier.NotifyDeviceEvent(kQueryRemoveDevice, 'E', nullptr));
    EXPECT_EQ(yes.queries, 1);
    EXPECT_EQ(no.queries, 0);
    EXPECT_FALSE(notifier.NotifyDeviceEvent(6, 'E', nullptr));
    EXPECT_FALSE(notifier.NotifyDeviceEvent(-1, 'E', &yes));

    // Progress event 2 arrives as EndProgress, with the second argument as its result.
    notifier.NotifyProgress(2, 0, nullptr);
    EXPECT_EQ(yes.ended, std::vector<BOOL>{0});
    EXPECT_EQ(no.ended, std::vector<BOOL>{0});
}

TEST_F(NotifierFixture, NoSubscriberAndSubscriptionFlags)
{
    // With nobody to object, the answer to a broadcast is true.
    EXPECT_TRUE(notifier.NotifyDeviceEvent(kQueryRemoveDevice, 'E', nullptr));
    EXPECT_TRUE(notifier.NotifyError(1, 257, nullptr));
    {
        Listener listener(false);
        EXPECT_FALSE(listener.IsSubscribed());
        listener.Unsubscribe();   // not subscribed: nothing changes
        listener.Subscribe();
        // A repeated Subscribe adds no second entry: the count stays 1 and the event arrives once.
        listener.Subscribe();
        EXPECT_TRUE(listener.IsSubscribed());
        EXPECT_EQ(notifier.SubscriberCount(), 1u);
        notifier.NotifyDeviceEvent(kDeviceArrived, 1, nullptr);
        EXPECT_EQ(listener.arrivals, 1);
    }
    EXPECT_EQ(notifier.SubscriberCount(), 0u);   // the destructor unsubscribed
}

TEST_F(NotifierFixture, CallbacksUnsubscribeDuringTheirOwnDispatch)
{
    Listener first, second, third;
    // The first removes itself and the second; the walk goes on with the third.
    first.onArrival = [&](DeviceHandle) {
        // Unsubscribing inside a callback must not wait for the dispatch it runs in, or that
        // dispatch could never finish.
        first.Unsubscribe();
        second.Unsubscribe();
    };
    // The third subscribes a newcomer, which the same walk reaches.
    Listener newcomer(false);
    third.onArrival = [&](DeviceHandle) { newcomer.Subscribe(); };
    auto done = std::async(std::launch::async, [&] { notifier.NotifyDeviceEvent(kDeviceArrived, 1, nullptr); });
    ASSERT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "the dispatch hung";
    EXPECT_EQ(first.arrivals, 1);
    EXPECT_EQ(second.arrivals, 0);
    EXPECT_EQ(third.arrivals, 1);
    EXPECT_EQ(newcomer.arrivals, 1);
    // Three subscribers, minus the two removed, plus the newcomer.
    EXPECT_EQ(notifier.SubscriberCount(), 2u);
}

TEST_F(NotifierFixture, UnsubscribingWaitsForAnotherThreadsDispatch)
{
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE inside = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    auto* listener = new Listener;
    listener->onArrival = [&](DeviceHandle) {
        SetEvent(inside);
        WaitForSingleObject(release, 20000);
    };
    std::thread dispatcher([&] { notifier.NotifyDeviceEvent(kDeviceArrived, 1, nullptr); });
    // Once this event is set the callback is running, so the deletion below is certain to meet a
    // dispatch in progress.
    ASSERT_EQ(WaitForSingleObject(inside, 20000), WAIT_OBJECT_0);
    std::atomic<bool> removed{false};
    std::thread remover([&] {
        delete listener;   // unsubscribes: must wait until the dispatch is over
        removed = true;
    });
    // Gives the remover time to reach the unsubscription; a deletion that did not wait would have
    // set the flag by then.
    Sleep(300);
    EXPECT_FALSE(removed) << "the listener was unsubscribed while its callback ran";
    SetEvent(release);
    dispatcher.join();
    remover.join();
    EXPECT_TRUE(removed);
    CloseHandle(release);
    CloseHandle(inside);
}

TEST_F(NotifierFixture, TwoThreadsBroadcastWhileAThirdSubscribes)
{
    constexpr int kRounds = 3000;
    Listener steady;
    std::atomic<bool> stop{false};
    auto run = std::async(std::launch::async, [&] {
        std::thread a([&] { for (int i = 0; i < kRounds; ++i) notifier.NotifyDeviceEvent(kDeviceArrived, 1, nullptr); });
        std::thread b([&] { for (int i = 0; i < kRounds; ++i) notifier.NotifyError(1, 1, nullptr); });
        std::thread c([&] {
            while (!stop) {
                Listener passing;   // subscribes and unsubscribes
                passing.Unsubscribe();
                passing.Subscribe();
            }
        });
        a.join();
        b.join();
        // Set after both broadcasters have ended, so subscriptions keep changing during the whole
        // of both loops.
        stop = true;
        c.join();
    });
    if (run.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
        ADD_FAILURE() << "broadcasts and subscriptions hung";
        fflush(stdout);
        // Returning would not get out of a hang, because the future of std::async waits for its
        // task in its destructor. The process is ended instead, after flushing the failure text.
        ExitProcess(3);
    }
    // Each kind of broadcast comes from one thread, so exactly 3000 of each means none was lost or
    // repeated.
    EXPECT_EQ(steady.arrivals, kRounds);
    EXPECT_EQ(steady.errors.size(), static_cast<size_t>(kRounds));
    EXPECT_EQ(notifier.SubscriberCount(), 1u);
}
