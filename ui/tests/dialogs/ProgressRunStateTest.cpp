// Ownership of a progress run: the first thread that begins drives the bars.
#include "ui/progress/ProgressRunState.h"

#include <gtest/gtest.h>

#include <thread>

TEST(ProgressRunState, OnlyTheOwnerMovesTheBarsAndEndsTheRun)
{
    ProgressRunState state;
    ASSERT_TRUE(state.Begin(10));
    std::thread stranger([&] {
        EXPECT_FALSE(state.Begin(99));
        EXPECT_FALSE(state.Step(5));
        EXPECT_FALSE(state.End(FALSE));
    });
    stranger.join();
    EXPECT_TRUE(state.Step(0));
    EXPECT_TRUE(state.Step(3));
    EXPECT_EQ(state.Take().main.position, 4.0f);
    EXPECT_EQ(state.Take().main.maximum, 10.0f);
    EXPECT_FALSE(state.mayClose);
    EXPECT_TRUE(state.End(FALSE));
    EXPECT_TRUE(state.failed);
    EXPECT_TRUE(state.mayClose);
    EXPECT_EQ(state.Owner(), 0u);
    EXPECT_EQ(state.Take().main.position, 10.0f);
    // A finished run no longer fails when its worker ends.
    EXPECT_FALSE(state.FailUnlessClosing());
}

TEST(ProgressRunState, WaitingForTheWindowEndsWhenTheWindowNeverComes)
{
    ProgressRunState state;
    EXPECT_FALSE(state.AwaitWindow());   // not asked to wait: dropped at once
    state.SetWaitForWindow(true);
    std::thread ui([&] {
        ::Sleep(100);
        state.WindowGone();
    });
    EXPECT_FALSE(state.AwaitWindow());
    ui.join();
    state.SetWaitForWindow(true);
    state.WindowReady();
    EXPECT_TRUE(state.AwaitWindow());
}

// A run lost with its device, or one that a new run replaces, leaves no owner
// behind: the next run's worker takes the bars over and ends it.
TEST(ProgressRunState, LostDeviceAndNewRunReleaseTheOwner)
{
    struct Case {
        const char* name;
        void (*release)(ProgressRunState&);
    } cases[] = {
        {"device", [](ProgressRunState& s) { s.FailByDevice(); }},
        {"new run", [](ProgressRunState& s) { s.PrepareRun(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgressRunState state;
        std::thread([&] { EXPECT_TRUE(state.Begin(10)); }).join();   // the old worker, gone now
        c.release(state);
        EXPECT_EQ(state.Owner(), 0u);
        EXPECT_TRUE(state.Begin(5));
        EXPECT_TRUE(state.Step(2));
        EXPECT_TRUE(state.End(TRUE));
        EXPECT_FALSE(state.failed);
        EXPECT_TRUE(state.mayClose);
    }
}
