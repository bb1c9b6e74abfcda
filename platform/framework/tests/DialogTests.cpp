/*
 * Runs real dialogs on the test's own thread and checks what DoModal returns and what the handlers
 * recorded in captured locals. A test scripts a dialog through onInit; a step that has to run
 * inside the modal loop is posted from there as kStep and handled once the loop is going. DoModal
 * blocks, so the captured locals outlive the handlers that write to them.
 */
#include "platform/framework/tests/ScriptDialog.h"

#include "platform/framework/windows/MessageLoop.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace {

// Numbers from WM_APP up are free for a program's own use, so these steps do not clash with system
// or control messages.
constexpr UINT kStep = WM_APP + 1;
constexpr UINT kStep2 = WM_APP + 2;

TEST(Dialog, NestedDoModalReturnsEachEndDialogValue)
{
    ScriptDialog outer(IDD_TEST);
    INT_PTR innerResult = 0;
    bool ownerDisabledDuringInner = false;
    bool outerEnabledAfterInner = false;
    outer.onInit = [&](ScriptDialog& d) {
        // The inner dialog starts from a posted message, so the outer loop is already running when
        // the second one nests in it.
        d.OnPosted(kStep, [&] {
            ScriptDialog inner(IDD_TEST, d.Hwnd());
            inner.onInit = [&](ScriptDialog& i) {
                // Sampled while the inner dialog is open, because the owner is enabled again by
                // the time DoModal returns.
                ownerDisabledDuringInner = !::IsWindowEnabled(d.Hwnd());
                i.OnPosted(kStep2, [&i] { i.EndDialog(22); });
                i.PostMessage(kStep2);
                return true;
            };
            innerResult = inner.DoModal();
            outerEnabledAfterInner = ::IsWindowEnabled(d.Hwnd()) != FALSE;
            d.EndDialog(11);
        });
        d.PostMessage(kStep);
        return true;
    };
    EXPECT_EQ(outer.DoModal(), 11);
    EXPECT_EQ(innerResult, 22);
    EXPECT_TRUE(ownerDisabledDuringInner);
    EXPECT_TRUE(outerEnabledAfterInner);
    EXPECT_EQ(outer.Hwnd(), nullptr);
}

// The program's shape: a hidden start-up dialog runs the main window modally
// from its OnInitDialog, the main window runs a message box, and the start-up
// dialog ends itself before it is ever shown.
TEST(Dialog, StartUpMainWindowMessageBoxNesting)
{
    ScriptDialog startup(IDD_TEST);
    INT_PTR mainResult = 0;
    INT_PTR boxResult = 0;
    HWND boxOwner = nullptr;
    HWND mainHwnd = nullptr;
    bool startupShown = false;
    startup.onInit = [&](ScriptDialog& s) {
        s.AddHandler(WM_SHOWWINDOW, [&](WPARAM show, LPARAM) -> LRESULT {
            // The flag stays set once a show was seen, so a later hide cannot cover it up.
            startupShown = startupShown || show != 0;
            return 0;
        });
        // Built and run inside the start-up dialog's initialisation, so that dialog has not
        // entered its own loop yet.
        ScriptDialog mainWindow(IDD_TEST, s.Hwnd());
        mainWindow.onInit = [&](ScriptDialog& m) {
            mainHwnd = m.Hwnd();
            m.OnPosted(kStep, [&] {
                ScriptDialog box(IDD_TEST, m.Hwnd());
                box.onInit = [&](ScriptDialog& b) {
                    boxOwner = ::GetWindow(b.Hwnd(), GW_OWNER);
                    // Stands for a click on OK. No handler is added for it here, so the dialog's
                    // own command handling has to end the box with IDOK.
                    b.PostMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
                    return true;
                };
                boxResult = box.DoModal();
                m.EndDialog(902);
            });
            m.PostMessage(kStep);
            return true;
        };
        mainResult = mainWindow.DoModal();
        // The value passes up through the levels: the box gives IDOK, the main window ends with
        // 902, and that turns into 1 for the start-up dialog.
        s.EndDialog(mainResult == 902 ? 1 : 0);
        return true;
    };
    EXPECT_EQ(startup.DoModal(), 1);
    EXPECT_EQ(mainResult, 902);
    EXPECT_EQ(boxResult, IDOK);
    EXPECT_NE(mainHwnd, nullptr);
    EXPECT_EQ(boxOwner, mainHwnd);
    EXPECT_FALSE(startupShown);
}

// The quit posted in the inner dialog has to end both loops, each with -1, and still be in the
// queue afterwards with its exit code 4.
TEST(Dialog, QuitMessageEndsEveryModalLoopAndIsPostedAgain)
{
    ScriptDialog outer(IDD_TEST);
    INT_PTR innerResult = 0;
    outer.onInit = [&](ScriptDialog& d) {
        d.OnPosted(kStep, [&] {
            ScriptDialog inner(IDD_TEST, d.Hwnd());
            inner.onInit = [](ScriptDialog&) {
                ::PostQuitMessage(4);
                return true;
            };
            innerResult = inner.DoModal();
        });
        d.PostMessage(kStep);
        return true;
    };
    EXPECT_EQ(outer.DoModal(), -1);
    EXPECT_EQ(innerResult, -1);
    MSG msg{};
    // Taking the message out also matters for the tests that follow: a WM_QUIT left in the queue
    // would end their loops.
    ASSERT_TRUE(::PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 4u);
}

TEST(Dialog, EndDialogFromOnInitDialogSkipsTheLoopAndNeverShows)
{
    ScriptDialog dialog(IDD_TEST);
    bool shown = false;
    dialog.onInit = [&](ScriptDialog& d) {
        d.AddHandler(WM_SHOWWINDOW, [&](WPARAM show, LPARAM) -> LRESULT {
            shown = shown || show != 0;
            return 0;
        });
        // Ends the dialog while it is still initialising; DoModal must then return 7 without
        // showing it.
        d.EndDialog(7);
        return true;
    };
    EXPECT_EQ(dialog.DoModal(), 7);
    EXPECT_FALSE(shown);

    // Not even when the template asks for WS_VISIBLE.
    ScriptDialog visible(IDD_VISIBLE);
    // The copied lambda still refers to the same local flag, so a show of this second dialog would
    // be recorded there as well.
    visible.onInit = dialog.onInit;
    EXPECT_EQ(visible.DoModal(), 7);
    EXPECT_FALSE(shown);
    // The object can run again.
    dialog.onInit = [](ScriptDialog& d) {
        d.EndDialog(8);
        return true;
    };
    EXPECT_EQ(dialog.DoModal(), 8);
}

// With no dialog template of this id, the modal call reports -1 and the modeless one false.
TEST(Dialog, MissingTemplateGivesMinusOne)
{
    ScriptDialog dialog(4242);
    EXPECT_EQ(dialog.DoModal(), -1);
    EXPECT_FALSE(dialog.Create());
}

TEST(Dialog, CancelButtonAndEscapeEndWithIdCancel)
{
    ScriptDialog dialog(IDD_TEST);
    dialog.onInit = [](ScriptDialog& d) {
        // Posted, so the click is handled by the modal loop after initialisation has finished.
        d.PostMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(d.GetDlgItem(IDCANCEL)));
        return true;
    };
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);

    // Escape goes to the edit box, not to the dialog. It becomes IDCANCEL only if the loop passes
    // keys of child controls through IsDialogMessage.
    dialog.onInit = [](ScriptDialog& d) {
        ::PostMessageW(d.GetDlgItem(IDC_EDIT), WM_KEYDOWN, VK_ESCAPE, 0);
        return true;
    };
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
}

TEST(Dialog, ExceptionInHandlerComesOutOfDoModal)
{
    fw::Window owner;
    // A real owner window lets the test check that it is enabled again after the exception.
    ASSERT_TRUE(owner.Create(nullptr, L"owner", WS_OVERLAPPEDWINDOW, RECT{0, 0, 200, 100}, nullptr, 0));
    ScriptDialog dialog(IDD_TEST, owner.Hwnd());
    HWND seen = nullptr;
    dialog.onInit = [&](ScriptDialog& d) {
        seen = d.Hwnd();
        d.OnPosted(kStep, [] { throw std::runtime_error("handler failed"); });
        d.PostMessage(kStep);
        return true;
    };
    try {
        dialog.DoModal();
        // Reached only if the exception was lost on the way; the failure is recorded and the
        // checks below still run.
        ADD_FAILURE() << "DoModal returned";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "handler failed");
    }
    // The exception must not skip the clean-up: the dialog's window is gone and its owner usable.
    EXPECT_FALSE(::IsWindow(seen));
    EXPECT_TRUE(::IsWindowEnabled(owner.Hwnd()));
    EXPECT_FALSE(fw::HasPendingException());
}

TEST(Dialog, ExceptionInOnInitDialogAndAcrossTwoModalLevels)
{
    ScriptDialog dialog(IDD_TEST);
    // The return type is spelled out because a lambda that only throws would otherwise return
    // void, not the bool that onInit gives elsewhere.
    dialog.onInit = [](ScriptDialog&) -> bool { throw std::logic_error("init failed"); };
    EXPECT_THROW(dialog.DoModal(), std::logic_error);
    EXPECT_EQ(dialog.Hwnd(), nullptr);

    ScriptDialog outer(IDD_TEST);
    outer.onInit = [](ScriptDialog& d) {
        d.OnPosted(kStep, [&d] {
            ScriptDialog inner(IDD_TEST, d.Hwnd());
            inner.onInit = [](ScriptDialog&) -> bool { throw std::out_of_range("inner"); };
            // Throws out of the outer dialog's handler, so EndDialog(1) is not reached and the
            // exception has to cross the outer DoModal as well.
            inner.DoModal();
            d.EndDialog(1);
        });
        d.PostMessage(kStep);
        return true;
    };
    EXPECT_THROW(outer.DoModal(), std::out_of_range);
    EXPECT_EQ(outer.Hwnd(), nullptr);
}

// A control whose PreTranslateMessage turns a double click into a click.
class ClickTarget : public fw::Window {
public:
    int downs = 0;
    int doubles = 0;
    bool sawDouble = false;

    bool PreTranslateMessage(MSG& msg) override
    {
        // The message is changed in place, and returning false lets it go on. The dialog's
        // preTranslate and the dispatch then see WM_LBUTTONDOWN.
        if (msg.message == WM_LBUTTONDBLCLK) {
            sawDouble = true;
            msg.message = WM_LBUTTONDOWN;
        }
        return false;
    }

private:
    void OnLButtonDown(UINT, POINT) { ++downs; }
    void OnLButtonDblClk(UINT, POINT) { ++doubles; }

    FW_DECLARE_MESSAGE_MAP()
};

// Both clicks are mapped, so the counters show which form of the message was dispatched.
FW_BEGIN_MESSAGE_MAP(ClickTarget, fw::Window)
    FW_ON(WM_LBUTTONDOWN, OnLButtonDown)
    FW_ON(WM_LBUTTONDBLCLK, OnLButtonDblClk)
FW_END_MESSAGE_MAP()

TEST(Dialog, PreTranslateMessageRunsFromTargetUpBeforeIsDialogMessage)
{
    ClickTarget target;
    ScriptDialog dialog(IDD_TEST);
    std::vector<UINT> dialogSaw;
    // Records only messages for the target, to show what reaches the dialog after the target's own
    // turn. Returning true consumes Escape; otherwise the dialog would end with IDCANCEL instead
    // of 5.
    dialog.preTranslate = [&](MSG& msg) {
        if (msg.hwnd == target.Hwnd())
            dialogSaw.push_back(msg.message);
        // Escape in the edit box would cancel through IsDialogMessage.
        return msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE;
    };
    dialog.onInit = [&](ScriptDialog& d) {
        EXPECT_TRUE(target.SubclassDlgItem(IDC_TARGET, d.Hwnd()));
        // Posted messages come out in order, so the double click and Escape are both handled
        // before kStep ends the dialog.
        target.PostMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(3, 3));
        ::PostMessageW(d.GetDlgItem(IDC_EDIT), WM_KEYDOWN, VK_ESCAPE, 0);
        d.OnPosted(kStep, [&d] { d.EndDialog(5); });
        d.PostMessage(kStep);
        return true;
    };
    EXPECT_EQ(dialog.DoModal(), 5);
    EXPECT_TRUE(target.sawDouble);
    EXPECT_EQ(target.downs, 1);
    EXPECT_EQ(target.doubles, 0);
    // One entry, already rewritten: the target ran first and the dialog second.
    ASSERT_EQ(dialogSaw.size(), 1u);
    EXPECT_EQ(dialogSaw[0], static_cast<UINT>(WM_LBUTTONDOWN));
}

// For a modeless dialog EndDialog only hides the window. The inner block ends the object's life,
// and the handle copied out of it shows that the destructor destroyed the window.
TEST(Dialog, ModelessEndDialogHidesAndDestructorDestroys)
{
    HWND hwnd = nullptr;
    {
        ScriptDialog dialog(IDD_TEST);
        ASSERT_TRUE(dialog.Create());
        hwnd = dialog.Hwnd();
        dialog.ShowWindow(SW_SHOW);
        dialog.EndDialog(IDOK);
        EXPECT_TRUE(::IsWindow(hwnd));
        EXPECT_FALSE(::IsWindowVisible(hwnd));
    }
    EXPECT_FALSE(::IsWindow(hwnd));
}

} // namespace
