// Handler forms, commands from accelerators, the loops' filters, thread
// messages and idle work, and what becomes of a handler's exception.
#include "platform/framework/windows/MessageLoop.h"
#include "platform/framework/tests/ScriptDialog.h"
#include "platform/framework/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The one handler form per message, checked when the map is compiled.
static_assert(fw::detail::IsOnHandler<WM_SYSCOMMAND, void (fw::Window::*)(UINT, LPARAM)>);
static_assert(fw::detail::IsOnHandler<WM_SHOWWINDOW, void (fw::Window::*)(bool, UINT)>);
static_assert(!fw::detail::IsOnHandler<WM_SIZE, LRESULT (fw::Window::*)(WPARAM, LPARAM)>);
static_assert(!fw::detail::IsOnHandler<WM_SIZE, void (fw::Window::*)(UINT, UINT, UINT)>);
static_assert(!fw::detail::IsOnHandler<WM_APP, LRESULT (fw::Window::*)(WPARAM, LPARAM)>);
static_assert(fw::detail::IsOnHandler<WM_APP, void (fw::Window::*)()>);
static_assert(fw::detail::IsRawHandler<LRESULT (fw::Window::*)(WPARAM, LPARAM)>);
static_assert(!fw::detail::IsRawHandler<void (fw::Window::*)(WPARAM, LPARAM)>);

constexpr UINT kCommand = 40001;

class FormsWindow : public fw::Window {
public:
    std::vector<std::string> log;

private:
    void OnSysCommand(UINT cmd, LPARAM lp) { log.push_back("sys " + std::to_string(cmd) + " " + std::to_string(lp)); }
    void OnShowWindow(bool show, UINT status) { log.push_back(std::string("show ") + (show ? "1 " : "0 ") + std::to_string(status)); }
    LRESULT OnSizeRaw(WPARAM wp, LPARAM lp)
    {
        log.push_back("size " + std::to_string(wp) + " " + std::to_string(lp));
        return 0;
    }
    void OnCommand() { log.push_back("command"); }

    FW_DECLARE_MESSAGE_MAP()
};

FW_BEGIN_MESSAGE_MAP(FormsWindow, fw::Window)
    FW_ON(WM_SYSCOMMAND, OnSysCommand)
    FW_ON(WM_SHOWWINDOW, OnShowWindow)
    FW_MESSAGE(WM_SIZE, OnSizeRaw)
    FW_COMMAND(kCommand, OnCommand)
FW_END_MESSAGE_MAP()

TEST(Loop, HandlerFormsAndCommandsFromMenusAndAccelerators)
{
    FormsWindow window;
    ASSERT_TRUE(window.Create(nullptr, L"w", WS_POPUP, RECT{0, 0, 50, 50}, nullptr, 0));
    window.log.clear();
    window.SendMessage(WM_SYSCOMMAND, 0xF123, 77);
    window.SendMessage(WM_SHOWWINDOW, TRUE, SW_PARENTOPENING);
    window.SendMessage(WM_SIZE, 5, 0x00030004);
    window.SendMessage(WM_COMMAND, MAKEWPARAM(kCommand, 0), 0);   // menu
    window.SendMessage(WM_COMMAND, MAKEWPARAM(kCommand, 1), 0);   // accelerator
    // Code 1 from a control is the control's notification, not a command.
    HWND control = ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD, 0, 0, 5, 5, window.Hwnd(), nullptr, nullptr, nullptr);
    window.SendMessage(WM_COMMAND, MAKEWPARAM(kCommand, 1), reinterpret_cast<LPARAM>(control));
    const std::vector<std::string> expected = {"sys 61731 77", "show 1 3", "size 5 196612", "command", "command"};
    EXPECT_EQ(window.log, expected);

    // An accelerator table in a message filter turns F5 into the command.
    ACCEL accel{FVIRTKEY, VK_F5, static_cast<WORD>(kCommand)};
    HACCEL table = ::CreateAcceleratorTableW(&accel, 1);
    ASSERT_NE(table, nullptr);
    window.log.clear();
    {
        fw::MessageFilter filter(fw::MessageFilter::Accelerators(window.Hwnd(), table));
        window.PostMessage(WM_KEYDOWN, VK_F5, 0);
        fw::PumpPendingMessages();
    }
    window.PostMessage(WM_KEYDOWN, VK_F5, 0);   // filter gone
    fw::PumpPendingMessages();
    EXPECT_EQ(window.log, std::vector<std::string>{"command"});
    ::DestroyAcceleratorTable(table);
    window.DestroyWindow();
}

// Replies of a worker arrive as thread messages; they are handled in every
// loop of the thread, a nested modal loop included. Idle work runs when the
// queue is empty.
TEST(Loop, ThreadMessagesReachTheirHandlerInNestedLoopsAndIdleWorkRuns)
{
    Watchdog watchdog("thread messages in a nested loop", 20000);
    constexpr UINT kReply = WM_APP + 40;
    std::vector<WPARAM> replies;
    fw::ThreadMessageHandler handler(kReply, [&](WPARAM wp, LPARAM) { replies.push_back(wp); });
    ScriptDialog outer(IDD_TEST);
    outer.onInit = [&](ScriptDialog& d) {
        d.OnPosted(WM_APP + 1, [&] {
            ScriptDialog inner(IDD_TEST, d.Hwnd());
            inner.onInit = [&](ScriptDialog& i) {
                ::PostThreadMessageW(::GetCurrentThreadId(), kReply, 2, 0);
                i.OnPosted(WM_APP + 2, [&i] { i.EndDialog(1); });
                i.PostMessage(WM_APP + 2);
                return true;
            };
            inner.DoModal();
            d.EndDialog(1);
        });
        ::PostThreadMessageW(::GetCurrentThreadId(), kReply, 1, 0);
        d.PostMessage(WM_APP + 1);
        return true;
    };
    EXPECT_EQ(outer.DoModal(), 1);
    EXPECT_EQ(replies, (std::vector<WPARAM>{1, 2}));

    int idleRuns = 0;
    fw::IdleHandler idle([&] {
        if (++idleRuns == 3)
            ::PostQuitMessage(6);
        return idleRuns < 3;   // asks for more until the third run
    });
    EXPECT_EQ(fw::RunMessageLoop(), 6);
    EXPECT_EQ(idleRuns, 3);
}

class ThrowingPaint : public fw::Window {
public:
    int paints = 0;

private:
    void OnPaint()
    {
        ++paints;
        throw std::runtime_error("paint failed");
    }
    void OnApp() { throw std::logic_error("hosted"); }

    FW_DECLARE_MESSAGE_MAP()
};

FW_BEGIN_MESSAGE_MAP(ThrowingPaint, fw::Window)
    FW_ON(WM_PAINT, OnPaint)
    FW_ON(WM_APP + 3, OnApp)
FW_END_MESSAGE_MAP()

TEST(Loop, AFailedPaintIsNotAskedForAgain)
{
    Watchdog watchdog("a failing paint", 20000);
    ThrowingPaint window;
    ASSERT_TRUE(window.Create(nullptr, L"w", WS_POPUP | WS_VISIBLE, RECT{0, 0, 50, 50}, nullptr, 0));
    {
        fw::RethrowScope scope;
        window.Invalidate();
        window.UpdateWindow();
        EXPECT_TRUE(fw::HasPendingException());
        EXPECT_FALSE(::GetUpdateRect(window.Hwnd(), nullptr, FALSE));
        EXPECT_THROW(fw::RethrowPendingException(), std::runtime_error);
    }
    // A loop that swallows the exception (a system modal loop) does not spin.
    const int paints = window.paints;
    MSG msg{};
    int dispatched = 0;
    while (dispatched < 50 && ::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        ::DispatchMessageW(&msg);
        ++dispatched;
    }
    EXPECT_LE(window.paints - paints, 1);
    window.DestroyWindow();
}

// The texts of the exceptions reported from now on go into `reported`.
void CollectReports(std::vector<std::string>& reported)
{
    fw::SetExceptionReporter([&reported](std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            reported.push_back(e.what());
        }
    });
}

// A DLL's window under another program's loop: no framework call is there to
// rethrow, so the window procedure reports the exception and forgets it; a
// later, unrelated DoModal does not throw it.
TEST(Loop, AnExceptionWithNoFrameworkLoopIsReportedAtTheWindowProcedure)
{
    std::vector<std::string> reported;
    CollectReports(reported);
    ThrowingPaint window;
    ASSERT_TRUE(window.Create(nullptr, L"w", WS_POPUP, RECT{0, 0, 50, 50}, nullptr, 0));
    window.SendMessage(WM_APP + 3);
    EXPECT_EQ(reported, std::vector<std::string>{"hosted"});
    EXPECT_FALSE(fw::HasPendingException());
    ScriptDialog dialog(IDD_TEST);
    dialog.onInit = [](ScriptDialog& d) {
        d.EndDialog(3);
        return true;
    };
    EXPECT_EQ(dialog.DoModal(), 3);
    fw::SetExceptionReporter(nullptr);
    window.DestroyWindow();
}

// A window that has nothing to do with the running DoModal or Create throws:
// its exception is reported where it happened, and the dialog and the new
// window carry on. The dialog's own child still ends its DoModal.
TEST(Loop, AnUnrelatedWindowsExceptionIsReportedNotRethrownByDoModalOrCreate)
{
    std::vector<std::string> reported;
    CollectReports(reported);
    ThrowingPaint bystander;
    ASSERT_TRUE(bystander.Create(nullptr, L"w", WS_POPUP, RECT{0, 0, 50, 50}, nullptr, 0));

    ScriptDialog dialog(IDD_TEST);
    dialog.onInit = [&](ScriptDialog& d) {
        d.OnPosted(WM_APP + 1, [&d] { d.EndDialog(7); });
        bystander.PostMessage(WM_APP + 3);   // dispatched by the dialog's loop
        d.PostMessage(WM_APP + 1);
        return true;
    };
    EXPECT_EQ(dialog.DoModal(), 7);
    EXPECT_EQ(reported, std::vector<std::string>{"hosted"});

    // During another window's creation.
    ScriptDialog created(IDD_TEST);
    created.onInit = [&](ScriptDialog&) {
        bystander.SendMessage(WM_APP + 3);
        return true;
    };
    EXPECT_TRUE(created.Create());
    EXPECT_NE(created.Hwnd(), nullptr);
    EXPECT_EQ(reported, (std::vector<std::string>{"hosted", "hosted"}));
    EXPECT_FALSE(fw::HasPendingException());
    created.DestroyWindow();

    // A control of the dialog throws: that ends the dialog's DoModal.
    ThrowingPaint child;
    ScriptDialog owner(IDD_TEST);
    owner.onInit = [&](ScriptDialog& d) {
        child.Create(nullptr, L"c", WS_CHILD, RECT{0, 0, 10, 10}, d.Hwnd(), 1);
        child.PostMessage(WM_APP + 3);
        return true;
    };
    EXPECT_THROW(owner.DoModal(), std::logic_error);
    EXPECT_EQ(reported.size(), 2u);
    fw::SetExceptionReporter(nullptr);
    bystander.DestroyWindow();
}

} // namespace
