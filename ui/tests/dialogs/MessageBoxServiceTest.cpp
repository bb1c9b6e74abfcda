// The cross-thread plumbing of the message box service, with a stand-in box
// that runs a nested message loop the way a modal box does.
#include "ui/messagebox/MessageBoxService.h"
#include "platform/framework/tests/TestSupport.h"
#include "platform/framework/windows/MessageLoop.h"
#include "ui/tests/dialogs/TestUiHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cwchar>
#include <stdexcept>
#include <thread>

namespace {

// Answers each box with the number in its text, after holding it open for
// holdMs (other requests are served meanwhile, nested).
class FakeBoxes {
public:
    // The runner goes into the one shared service and holds this pointer, which is why the
    // destructor has to take it out again.
    explicit FakeBoxes(DWORD holdMs)
    {
        MessageBoxService::Instance().SetRunner([this, holdMs](const MessageBoxRequest& r) {
            ++open;
            // A request served inside PumpFor calls the runner again before the outer call has
            // lowered open, so the second box counts 2 here.
            maxOpen = std::max(maxOpen.load(), open.load());
            PumpFor(holdMs);
            --open;
            ++shown;
            // Text "111" gives the answer 111, which lets a test see whose answer a worker
            // received.
            return static_cast<int>(std::wcstol(r.text, nullptr, 10));
        });
    }
    ~FakeBoxes() { MessageBoxService::Instance().SetRunner(nullptr); }

    std::atomic<int> open{0}, maxOpen{0}, shown{0};
};

// Asks on whichever thread calls it; UiThreadRunsTheBoxItself uses it on the main thread.
int AskFromWorker(const wchar_t* text)
{
    return ShowAppMessageBox(nullptr, text, MB_BTN_OK, 0, 0, nullptr, 0);
}

} // namespace

TEST(MessageBoxService, PredicatesReadResults)
{
    struct Row {
        int result;
        bool ok, cancel, yes, no, retry, cont, dontShow;
    };
    // The -1 of a released request reads as both Cancel and No, so callers that test for a refusal
    // need no extra case. The flag alone, without a button, counts as no answer at all.
    const Row rows[] = {
        {0, false, false, false, false, false, false, false},
        {-1, false, true, false, true, false, false, false},
        {MB_RESULT_OK, true, false, false, false, false, false, false},
        {MB_RESULT_CANCEL, false, true, false, false, false, false, false},
        {MB_RESULT_YES, false, false, true, false, false, false, false},
        {MB_RESULT_NO | MB_RESULT_DONTSHOWAGAIN, false, false, false, true, false, false, true},
        {MB_RESULT_RETRY, false, false, false, false, true, false, false},
        {MB_RESULT_CONTINUE, false, false, false, false, false, true, false},
        {MB_RESULT_DONTSHOWAGAIN, false, false, false, false, false, false, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.result);
        EXPECT_EQ(IsMsgBoxOk(r.result), r.ok);
        EXPECT_EQ(IsMsgBoxCancel(r.result), r.cancel);
        EXPECT_EQ(IsMsgBoxYes(r.result), r.yes);
        EXPECT_EQ(IsMsgBoxNo(r.result), r.no);
        EXPECT_EQ(IsMsgBoxRetry(r.result), r.retry);
        EXPECT_EQ(IsMsgBoxContinue(r.result), r.cont);
        EXPECT_EQ(IsMsgBoxDontShowAgain(r.result), r.dontShow);
    }
}

// No pumping is needed here: on the UI thread the runner is called directly and its answer comes
// straight back.
TEST(MessageBoxService, UiThreadRunsTheBoxItself)
{
    TestUiHost host;
    FakeBoxes boxes(0);
    EXPECT_EQ(AskFromWorker(L"7"), 7);
    EXPECT_EQ(boxes.shown, 1);
}

TEST(MessageBoxService, TwoWorkersAtOnceGetTheirOwnAnswers)
{
    TestUiHost host;
    // Held for 300 ms so that the second request arrives while the first box is still up.
    FakeBoxes boxes(300);
    std::atomic<int> first{0}, second{0};
    std::thread a([&] { first = AskFromWorker(L"111"); });
    std::thread b([&] { second = AskFromWorker(L"222"); });
    EXPECT_TRUE(PumpUntil([&] { return first != 0 && second != 0; }, 5000));
    a.join();
    b.join();
    EXPECT_EQ(first, 111);
    EXPECT_EQ(second, 222);
    EXPECT_EQ(boxes.maxOpen, 2);   // the second box opened while the first was up
}

TEST(MessageBoxService, WorkerGetsMinusOneWithoutACallQueue)
{
    TestUiHost host;
    FakeBoxes boxes(0);
    host.DestroyUiCalls();
    std::atomic<int> result{0};
    const ULONGLONG start = ::GetTickCount64();
    // Joined without pumping, so a worker that waited for this thread would hang the test; it has
    // to see that there is no queue and return at once.
    std::thread([&] { result = AskFromWorker(L"5"); }).join();
    EXPECT_EQ(result, -1);
    EXPECT_LT(::GetTickCount64() - start, 200u);
    EXPECT_EQ(boxes.shown, 0);
}

// A request that was posted but never served must not leave its worker waiting: ending the queue
// has to answer it with -1.
TEST(MessageBoxService, WorkerIsReleasedWhenTheCallQueueEndsWithTheRequestInIt)
{
    Watchdog watchdog("a worker whose request was dropped", 20000);
    TestUiHost host;
    FakeBoxes boxes(0);
    std::atomic<int> result{0};
    std::thread worker([&] { result = AskFromWorker(L"5"); });
    // This thread does not pump: the request stays in the queue.
    MSG msg{};
    const ULONGLONG end = ::GetTickCount64() + 10000;
    // PM_NOREMOVE looks at the posted request without taking it out, so the queue is known to hold
    // it when it is destroyed.
    while (!::PeekMessageW(&msg, host.GetUiCallTarget(), 0, 0, PM_NOREMOVE) && ::GetTickCount64() < end)
        ::Sleep(5);
    host.DestroyUiCalls();
    worker.join();
    EXPECT_EQ(result, -1);
    EXPECT_EQ(boxes.shown, 0);
}

TEST(MessageBoxService, ReleaseFreesWaitingWorkerAndLateAnswerIsDropped)
{
    TestUiHost host;
    // Long enough for the release to come while the box is open and for the worker to return
    // before it closes.
    FakeBoxes boxes(800);
    std::atomic<int> result{0};
    std::atomic<bool> stillOpenWhenReturned{false};
    std::thread worker([&] {
        result = AskFromWorker(L"9");
        // Read at once after the return, to show that the worker did not wait for the box to
        // finish.
        stillOpenWhenReturned = boxes.open == 1;
    });
    std::thread releaser([&] {
        while (boxes.open == 0)
            ::Sleep(5);
        MessageBoxService::Instance().ReleaseWaitingRequests();
    });
    // Also waits for the box to end, since its answer 9 arrives only then. The result must still
    // be -1 afterwards.
    EXPECT_TRUE(PumpUntil([&] { return result != 0 && boxes.shown == 1; }, 5000));
    worker.join();
    releaser.join();
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(stillOpenWhenReturned);
}

TEST(MessageBoxService, WorkerIsReleasedWhenTheBoxThrows)
{
    Watchdog watchdog("a worker whose box threw", 20000);
    TestUiHost host;
    // Set directly and not through FakeBoxes, so the test has to remove the runner itself at the
    // end.
    MessageBoxService::Instance().SetRunner([](const MessageBoxRequest&) -> int { throw std::runtime_error("box"); });
    std::atomic<int> result{0};
    std::thread worker([&] { result = AskFromWorker(L"5"); });
    bool thrown = false;
    // The box's exception comes out of the loop that ran it.
    for (const ULONGLONG end = ::GetTickCount64() + 10000; result == 0 && ::GetTickCount64() < end; ::Sleep(5)) {
        // Caught on each pass so that the loop can go on until the worker has its result. The
        // exception belongs to this thread, while the worker sees only -1.
        try {
            fw::PumpPendingMessages();
        } catch (const std::runtime_error&) {
            thrown = true;
        }
    }
    worker.join();
    MessageBoxService::Instance().SetRunner(nullptr);
    EXPECT_TRUE(thrown);
    EXPECT_EQ(result, -1);
}
