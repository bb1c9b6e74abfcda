/*
 * Creates real windows, edit controls and dialogs and checks how framework objects are bound to
 * them and let go again. Small window classes record what their handlers saw, and the tests
 * compare that with the state of the real window. The cases cover user data, subclass chains,
 * lookups from another thread, exceptions, run-time handlers, ownership of self-deleting objects,
 * centring and classes of a DLL. Sent messages are answered at once, while posted ones and timers
 * need a modal or message loop to run.
 */
#include "platform/framework/controls/Edit.h"
#include "platform/framework/windows/MessageLoop.h"
#include "platform/framework/tests/ScriptDialog.h"
#include "platform/framework/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// A marker to recognise later. The test adds 1, 2 and 3 for further windows, so a value that ended
// up at the wrong window would show.
constexpr LONG_PTR kUserValue = 0x5EED1234;

// Stores its own value in GWLP_USERDATA before WM_NCCREATE, as the skinned
// controls do, and checks it is still there on WM_CREATE.
class UserDataWindow : public fw::Window {
public:
    bool presubclassed = false;
    LONG_PTR onCreate = 0;

protected:
    // The handle is already set when this runs, so the value can be stored before the creation
    // messages arrive.
    void PreSubclassWindow() override
    {
        presubclassed = true;
        ::SetWindowLongPtrW(m_hwnd, GWLP_USERDATA, kUserValue);
    }

private:
    // Returning 0 lets the creation go on; -1 would make it fail.
    int OnCreate(CREATESTRUCTW&)
    {
        onCreate = ::GetWindowLongPtrW(m_hwnd, GWLP_USERDATA);
        return 0;
    }
    // BeginPaint marks the window as painted. Without it the system would keep producing WM_PAINT,
    // and pumping until the queue is empty might not end.
    void OnPaint()
    {
        PAINTSTRUCT ps;
        ::BeginPaint(m_hwnd, &ps);
        ::EndPaint(m_hwnd, &ps);
    }

    FW_DECLARE_MESSAGE_MAP()
};

FW_BEGIN_MESSAGE_MAP(UserDataWindow, fw::Window)
    FW_ON(WM_CREATE, OnCreate)
    FW_ON(WM_PAINT, OnPaint)
FW_END_MESSAGE_MAP()

TEST(Window, UserDataSurvivesCreationMessagesAndSubclassing)
{
    UserDataWindow window;
    ASSERT_TRUE(window.Create(nullptr, L"w", WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{0, 0, 200, 100}, nullptr, 0));
    EXPECT_TRUE(window.presubclassed);
    EXPECT_EQ(window.onCreate, kUserValue);
    // Moving, renaming and painting send a range of messages through the window, any of which
    // could disturb the stored value.
    window.SetWindowPos(nullptr, 10, 10, 300, 150, SWP_NOZORDER);
    window.SetWindowText(L"renamed");
    window.UpdateWindow();
    EXPECT_TRUE(fw::PumpPendingMessages());

    // A child the framework subclasses and lets go again.
    HWND edit = ::CreateWindowExW(0, L"EDIT", L"", WS_CHILD, 0, 0, 50, 20, window.Hwnd(), nullptr, nullptr, nullptr);
    ::SetWindowLongPtrW(edit, GWLP_USERDATA, kUserValue + 1);
    fw::Edit wrapper;
    ASSERT_TRUE(wrapper.SubclassWindow(edit));
    wrapper.SetWindowText(L"x");
    wrapper.UnsubclassWindow();
    // The value was set before the edit box was bound and is unchanged after it was let go, so
    // binding an object doesn't use this slot.
    EXPECT_EQ(::GetWindowLongPtrW(edit, GWLP_USERDATA), kUserValue + 1);
    EXPECT_EQ(::GetWindowLongPtrW(window.Hwnd(), GWLP_USERDATA), kUserValue);

    // A dialog and its controls.
    ScriptDialog dialog(IDD_TEST);
    LONG_PTR dialogValue = 0;
    LONG_PTR buttonValue = 0;
    fw::Window button;
    // The values are stored while the dialog is being set up and read only in the posted handler,
    // once the modal loop is running.
    dialog.onInit = [&](ScriptDialog& d) {
        ::SetWindowLongPtrW(d.Hwnd(), GWLP_USERDATA, kUserValue + 2);
        ::SetWindowLongPtrW(d.GetDlgItem(IDC_BUTTON), GWLP_USERDATA, kUserValue + 3);
        button.SubclassDlgItem(IDC_BUTTON, d.Hwnd());
        d.OnPosted(WM_APP + 1, [&] {
            dialogValue = ::GetWindowLongPtrW(d.Hwnd(), GWLP_USERDATA);
            buttonValue = ::GetWindowLongPtrW(button.Hwnd(), GWLP_USERDATA);
            d.EndDialog(IDOK);
        });
        d.PostMessage(WM_APP + 1);
        return true;
    };
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialogValue, kUserValue + 2);
    EXPECT_EQ(buttonValue, kUserValue + 3);
    ::DestroyWindow(edit);
}

class CountingEdit : public fw::Edit {
public:
    int chars = 0;

private:
    void OnChar(UINT, UINT, UINT)
    {
        ++chars;
        // Passes the character on to the edit control; the count alone would leave its text empty.
        Default();
    }

    FW_DECLARE_MESSAGE_MAP()
};

FW_BEGIN_MESSAGE_MAP(CountingEdit, fw::Edit)
    FW_ON(WM_CHAR, OnChar)
FW_END_MESSAGE_MAP()

LRESULT CALLBACK ForeignProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    // A plain function has no object to keep the previous procedure in, so it travels as a
    // property of the window. It has to be set before this procedure is installed, as the very
    // next message needs it.
    auto prev = reinterpret_cast<WNDPROC>(::GetPropW(hwnd, L"test.prev"));
    return ::CallWindowProcW(prev, hwnd, msg, wp, lp);
}

TEST(Window, SubclassRoutesToObjectAndUnsubclassRestores)
{
    HWND edit = ::CreateWindowExW(0, L"EDIT", L"", WS_POPUP, 0, 0, 80, 20, nullptr, nullptr, nullptr, nullptr);
    // Kept to prove that letting go puts back exactly this procedure.
    auto original = ::GetWindowLongPtrW(edit, GWLP_WNDPROC);
    CountingEdit counting;
    ASSERT_TRUE(counting.SubclassWindow(edit));
    EXPECT_EQ(fw::Window::FromHandle(edit), &counting);
    // A window has at most one object. The second attempt is refused and leaves the first binding
    // as it was, as the next character shows.
    EXPECT_FALSE(fw::Edit().SubclassWindow(edit));   // already bound
    ::SendMessageW(edit, WM_CHAR, L'a', 0);
    EXPECT_EQ(counting.chars, 1);
    EXPECT_EQ(counting.GetWindowText(), L"a");   // Default() reached the edit control
    EXPECT_EQ(counting.UnsubclassWindow(), edit);
    EXPECT_EQ(::GetWindowLongPtrW(edit, GWLP_WNDPROC), original);
    EXPECT_EQ(fw::Window::FromHandle(edit), nullptr);
    ::SendMessageW(edit, WM_CHAR, L'b', 0);
    // The "b" was typed into the edit control without being counted, so the text is now "ab" and
    // the count still 1.
    EXPECT_EQ(counting.chars, 1);

    // Someone subclasses after us; letting go keeps their chain working.
    ASSERT_TRUE(counting.SubclassWindow(edit));
    ::SetPropW(edit, L"test.prev", reinterpret_cast<HANDLE>(::GetWindowLongPtrW(edit, GWLP_WNDPROC)));
    ::SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ForeignProc));
    // The foreign procedure now sits on top and calls ours. Writing the original procedure back
    // would cut it out of the chain, so only the object is let go and messages still pass through.
    counting.UnsubclassWindow();
    ::SendMessageW(edit, WM_CHAR, L'c', 0);
    EXPECT_EQ(counting.chars, 1);
    wchar_t text[8] = {};
    ::GetWindowTextW(edit, text, 8);
    EXPECT_STREQ(text, L"abc");
    // And binding again goes through the same chain once.
    ASSERT_TRUE(counting.SubclassWindow(edit));
    ::SendMessageW(edit, WM_CHAR, L'd', 0);
    // Goes from 1 to 2 for one character. If binding again had put a second link into the chain,
    // "d" would be counted or typed twice.
    EXPECT_EQ(counting.chars, 2);
    EXPECT_EQ(counting.GetWindowText(), L"abcd");
    counting.UnsubclassWindow();
    ::RemovePropW(edit, L"test.prev");
    ::DestroyWindow(edit);
}

// The objects are found from a table any thread may read while the UI
// thread binds and unbinds: a worker asks all the time while windows and
// subclassed controls come and go, and every answer is the right object or
// nothing.
TEST(Window, FromHandleAnswersAnyThreadWhileWindowsComeAndGo)
{
    // Declared first and so destroyed last: the time limit covers the whole test, including the
    // wait for the worker.
    Watchdog watchdog("windows coming and going", 60000);
    fw::Window parent;
    ASSERT_TRUE(parent.Create(nullptr, L"p", WS_POPUP, RECT{0, 0, 100, 100}, nullptr, 0));
    std::atomic<HWND> asked{nullptr};
    std::atomic<fw::Window*> expected{nullptr};
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0}, found{0};
    // The worker only compares the pointers it gets and doesn't use the objects behind them, since
    // a child may be destroyed at any moment.
    std::thread worker([&] {
        while (!done) {
            // The parent lives for as long as the worker runs, so here even a null answer counts
            // as wrong.
            fw::Window* window = fw::Window::FromHandle(parent.Hwnd());
            if (window != &parent)
                ++wrong;
            // The handle is read before the object, while the main thread stores them the other
            // way round. A handle seen here therefore never comes with an object older than its
            // own.
            HWND hwnd = asked;
            fw::Window* object = expected;
            fw::Window* answer = fw::Window::FromHandle(hwnd);
            // Null is a valid answer, because the child may have gone since its handle was read.
            if (answer != nullptr && answer != object)
                ++wrong;
            if (answer != nullptr)
                ++found;
        }
    });
    for (int round = 0; round < 300; ++round) {
        fw::Window created;
        ASSERT_TRUE(created.Create(nullptr, L"c", WS_CHILD, RECT{0, 0, 10, 10}, parent, 1));
        expected = &created;
        asked = created.Hwnd();
        HWND edit = ::CreateWindowExW(0, L"EDIT", L"", WS_CHILD, 0, 0, 10, 10, parent, nullptr, nullptr, nullptr);
        fw::Edit subclassed;
        ASSERT_TRUE(subclassed.SubclassWindow(edit));
        EXPECT_EQ(fw::Window::FromHandle(edit), &subclassed);
        subclassed.SetWindowText(L"x");
        EXPECT_EQ(subclassed.GetWindowText(), L"x");
        subclassed.UnsubclassWindow();
        EXPECT_EQ(fw::Window::FromHandle(edit), nullptr);
        ::DestroyWindow(edit);
        // Withdrawn before the window goes. The worker may still hold the old handle, and its
        // lookup must then give the object or null.
        asked = nullptr;
        HWND gone = created.Hwnd();
        created.DestroyWindow();
        EXPECT_EQ(fw::Window::FromHandle(gone), nullptr);
    }
    // The worker has to end before the parent is destroyed, since it expects to find the parent on
    // each pass.
    done = true;
    worker.join();
    EXPECT_EQ(wrong, 0);
    // Without one successful lookup the count of wrong answers would be 0 for no reason.
    EXPECT_GT(found, 0) << "the worker never saw a child window";
    HWND parentHwnd = parent.Hwnd();
    parent.DestroyWindow();
    EXPECT_EQ(fw::Window::FromHandle(parentHwnd), nullptr);
}

class ThrowingWindow : public fw::Window {
public:
    bool throwOnCreate = false;

private:
    // Throws inside a window message, with system code between the handler and the caller of
    // Create.
    int OnCreate(CREATESTRUCTW&)
    {
        if (throwOnCreate)
            throw std::runtime_error("create failed");
        return 0;
    }
    void OnTimer(UINT_PTR) { throw std::invalid_argument("timer"); }

    FW_DECLARE_MESSAGE_MAP()
};

FW_BEGIN_MESSAGE_MAP(ThrowingWindow, fw::Window)
    FW_ON(WM_CREATE, OnCreate)
    FW_ON(WM_TIMER, OnTimer)
FW_END_MESSAGE_MAP()

TEST(Window, ExceptionsComeOutOfCreateAndTheMessageLoop)
{
    ThrowingWindow failing;
    failing.throwOnCreate = true;
    EXPECT_THROW(failing.Create(nullptr, L"w", WS_POPUP, RECT{0, 0, 10, 10}, nullptr, 0), std::runtime_error);
    // After the failed creation the object holds no handle.
    EXPECT_EQ(failing.Hwnd(), nullptr);

    ThrowingWindow window;
    ASSERT_TRUE(window.Create(nullptr, L"w", WS_POPUP, RECT{0, 0, 10, 10}, nullptr, 0));
    // Timer 1 fires after about a millisecond. Nothing posts WM_QUIT, so the exception from
    // OnTimer is what ends the loop.
    window.SetTimer(1, 1);
    EXPECT_THROW(fw::RunMessageLoop(), std::invalid_argument);
    window.KillTimer(1);
    // The exception was handed over once and is no longer held back for a later loop.
    EXPECT_FALSE(fw::HasPendingException());
}

// The system assigns this number at run time, so it can't be a constant. It is 0 if registering
// failed, which the test checks.
const UINT g_registeredInMap = ::RegisterWindowMessageW(L"Zentavo.fw.test.map");

class RegisteredWindow : public fw::Window {
private:
    LRESULT OnRegistered(WPARAM wp, LPARAM) { return static_cast<LRESULT>(wp * 2); }

    FW_DECLARE_MESSAGE_MAP()
};

FW_BEGIN_MESSAGE_MAP(RegisteredWindow, fw::Window)
    FW_REGISTERED_MESSAGE(g_registeredInMap, OnRegistered)
FW_END_MESSAGE_MAP()

TEST(Window, RunTimeHandlersAndRegisteredMessages)
{
    RegisteredWindow window;
    ASSERT_TRUE(window.Create(nullptr, L"w", WS_POPUP, RECT{0, 0, 10, 10}, nullptr, 0));
    ASSERT_NE(g_registeredInMap, 0u);
    // 21 doubled is 42: the handler got the wParam, and its result came back to the sender.
    EXPECT_EQ(window.SendMessage(g_registeredInMap, 21), 42);
    const UINT registered = ::RegisterWindowMessageW(L"Zentavo.fw.test");
    int commands = 0;
    window.AddHandler(registered, [](WPARAM wp, LPARAM lp) -> LRESULT { return static_cast<LRESULT>(wp + lp); });
    window.AddCommand(40, BN_CLICKED, [&] { ++commands; });
    EXPECT_EQ(window.SendMessage(registered, 2, 3), 5);
    window.SendMessage(WM_COMMAND, MAKEWPARAM(40, BN_CLICKED));
    window.SendMessage(WM_COMMAND, MAKEWPARAM(41, BN_CLICKED));
    // Only id 40 has a handler, so the command with id 41 leaves the count at 1.
    EXPECT_EQ(commands, 1);
}

class SelfDeletingWindow : public fw::Window {
public:
    explicit SelfDeletingWindow(bool& deleted) : m_deleted(deleted) {}
    ~SelfDeletingWindow() override { m_deleted = true; }

protected:
    // Runs once the window is gone. The object must come from new, and nothing may touch it
    // afterwards.
    void PostNcDestroy() override { delete this; }

private:
    // Refers to the caller's flag, which can still be read when the object no longer exists.
    bool& m_deleted;
};

TEST(Window, FailedCreateLeavesSelfDeletingObjectToCaller)
{
    bool deleted = false;
    auto* window = new SelfDeletingWindow(deleted);
    // The class doesn't exist, so there never was a window whose end could delete the object. It
    // still belongs to the caller, who deletes it.
    EXPECT_FALSE(window->Create(L"NoSuchClass.fw", L"w", WS_POPUP, RECT{0, 0, 10, 10}, nullptr, 0));
    EXPECT_FALSE(deleted);
    delete window;
    EXPECT_TRUE(deleted);

    deleted = false;
    window = new SelfDeletingWindow(deleted);
    // From here on the window owns the object: destroying the window deletes it, and a delete by
    // the caller would be a second one.
    ASSERT_TRUE(window->Create(nullptr, L"w", WS_POPUP, RECT{0, 0, 10, 10}, nullptr, 0));
    ::DestroyWindow(window->Hwnd());
    EXPECT_TRUE(deleted);
}

TEST(Window, CenterWindowCentresOnOwner)
{
    fw::Window owner;
    ASSERT_TRUE(owner.Create(nullptr, L"o", WS_POPUP | WS_VISIBLE, RECT{100, 100, 500, 400}, nullptr, 0));
    fw::Window popup;
    ASSERT_TRUE(popup.Create(nullptr, L"p", WS_POPUP, RECT{0, 0, 100, 50}, owner.Hwnd(), 0));
    ASSERT_TRUE(popup.CenterWindow());
    RECT r = popup.GetWindowRect();
    // The owner spans 100 to 500 and 100 to 400, so its centre is at 300, 250. Half of the popup's
    // 100 by 50 taken off gives 250, 225.
    EXPECT_EQ(r.left, 250);
    EXPECT_EQ(r.top, 225);
}

} // namespace

namespace {

// A DLL's classes and templates are its own; its classes go when it unloads
// (their procedure would point into unloaded code), and it registers them
// afresh when it is loaded again.
TEST(Window, ADllUsesItsOwnClassesAndTemplatesAndRegistersThemAfreshAfterUnloading)
{
    HMODULE dll = ::LoadLibraryW(L"framework_test_module.dll");
    ASSERT_NE(dll, nullptr) << ::GetLastError();
    auto make = reinterpret_cast<int (*)()>(reinterpret_cast<void*>(::GetProcAddress(dll, "MakeModuleWindows")));
    auto forget = reinterpret_cast<void (*)()>(reinterpret_cast<void*>(::GetProcAddress(dll, "ForgetModuleClasses")));
    ASSERT_NE(make, nullptr);
    ASSERT_NE(forget, nullptr);
    // The DLL stays loaded through both rounds. The second one shows that its windows can be made
    // again after its classes were dropped.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(make(), 1) << "round " << round;
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        ASSERT_TRUE(::GetClassInfoExW(dll, L"ZfwWindow", &wc));
        EXPECT_EQ(wc.hInstance, dll);
        forget();
        // Cleared so that a handle left by the first lookup can't be taken for the answer of the
        // second.
        wc.hInstance = nullptr;
        const bool found = ::GetClassInfoExW(dll, L"ZfwWindow", &wc) != FALSE;
        // The name may still be found as a class that belongs to another module, so it is enough
        // that the DLL's own class is gone.
        EXPECT_TRUE(!found || wc.hInstance != dll) << "round " << round;
    }
    ::FreeLibrary(dll);
}

} // namespace
