// Classes and superclasses, menus, the wait cursor, map chaining, hidden
// modal dialogs, anchors, list box and toolbar, help routing, value binding.
#include "platform/framework/dialogs/Anchors.h"
#include "platform/framework/controls/ComboBox.h"
#include "platform/framework/controls/ListBox.h"
#include "platform/framework/shell/Menu.h"
#include "platform/framework/windows/MessageLoop.h"
#include "platform/framework/controls/Toolbar.h"
#include "platform/framework/dialogs/ValueBinding.h"
#include "platform/framework/windows/WaitCursor.h"
#include "platform/framework/tests/ScriptDialog.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// An edit box of our own class: the object sees its keys first, the edit
// control's procedure does the rest.
class SuperEdit : public fw::Window {
public:
    // Counts the WM_CHAR messages that reached the object while it was bound. Those sent after
    // UnsubclassWindow don't add to it.
    int chars = 0;

    bool Create(HWND parent)
    {
        // The superclass is registered under the first name on top of the system class named
        // second. A null name means that failed, and the && then keeps Create from being called at
        // all.
        const wchar_t* name = fw::RegisterSuperclass(L"ZfwTestSuperEdit", L"EDIT");
        return name != nullptr && fw::Window::Create(name, L"", WS_CHILD | WS_VISIBLE, RECT{0, 0, 100, 20}, parent, 5);
    }

private:
    void OnChar(UINT, UINT, UINT)
    {
        ++chars;
        // Hands the character on to the edit control's own procedure. Without this call the count
        // would still rise, but the text would stay empty and the test's check for "ok" would
        // fail.
        Default();
    }

    FW_DECLARE_MESSAGE_MAP()
};

FW_BEGIN_MESSAGE_MAP(SuperEdit, fw::Window)
    FW_ON(WM_CHAR, OnChar)
FW_END_MESSAGE_MAP()

TEST(Toolkit, ClassesAndSuperclassesOfOurOwn)
{
    fw::WindowClassInfo classInfo;
    classInfo.name = L"ZfwTestClass";
    classInfo.style = CS_DBLCLKS | CS_HREDRAW;
    // Win32 takes a system colour in place of a brush as its index plus one, so that index 0 isn't
    // mistaken for a null brush. The class reports the same number back below.
    classInfo.background = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    const wchar_t* name = fw::RegisterWindowClass(classInfo);
    ASSERT_NE(name, nullptr);
    // Compares the pointers, not the text: registering the same class again must hand back the
    // very name returned the first time.
    EXPECT_EQ(fw::RegisterWindowClass(classInfo), name);   // once
    fw::Window window;
    ASSERT_TRUE(window.Create(name, L"w", WS_POPUP, RECT{0, 0, 200, 100}, nullptr, 0));
    EXPECT_EQ(::GetClassLongPtrW(window.Hwnd(), GCL_STYLE), static_cast<LONG_PTR>(CS_DBLCLKS | CS_HREDRAW));
    EXPECT_EQ(::GetClassLongPtrW(window.Hwnd(), GCLP_HBRBACKGROUND), COLOR_BTNFACE + 1);

    SuperEdit edit;
    ASSERT_TRUE(edit.Create(window.Hwnd()));
    // SendMessage returns only after the character was handled, so the count and the text can be
    // checked without pumping messages.
    edit.SendMessage(WM_CHAR, L'o', 1);
    edit.SendMessage(WM_CHAR, L'k', 1);
    EXPECT_EQ(edit.chars, 2);
    EXPECT_EQ(edit.GetWindowText(), L"ok");
    // Only the edit control's procedure knows this message. A positive answer shows that messages
    // outside the map reach it too.
    EXPECT_EQ(edit.SendMessage(EM_GETLIMITTEXT) > 0, true);
    // Unbound, the window still behaves as an edit box.
    HWND hwnd = edit.UnsubclassWindow();
    ::SendMessageW(hwnd, WM_CHAR, L'!', 1);
    wchar_t text[8] = {};
    ::GetWindowTextW(hwnd, text, 8);
    EXPECT_STREQ(text, L"ok!");
    // With no base class of that name there is nothing to build on, and the result is null.
    EXPECT_EQ(fw::RegisterSuperclass(L"ZfwTestNoBase", L"NoSuchSystemClass"), nullptr);
    // Also destroys the edit box, which is still a child window although no object is bound to it
    // any more.
    window.DestroyWindow();
}

TEST(Toolkit, MenusAreBuiltChangedAndTracked)
{
    fw::Menu menu;
    ASSERT_TRUE(menu.CreatePopup());
    ASSERT_TRUE(fw::Menu::Append(menu, 101, L"&Open"));
    ASSERT_TRUE(fw::Menu::AppendSeparator(menu));
    ASSERT_TRUE(fw::Menu::Append(menu, 102, L"E&xit"));
    // The separator counts as an item, so two commands and a separator make 3. Removing command
    // 102 below leaves 2.
    EXPECT_EQ(::GetMenuItemCount(menu), 3);
    EXPECT_TRUE(fw::Menu::Check(menu, 101, true));
    // GetMenuState returns several flags in one number, so the one of interest is masked out
    // before it is compared.
    EXPECT_EQ(::GetMenuState(menu, 101, MF_BYCOMMAND) & MF_CHECKED, static_cast<UINT>(MF_CHECKED));
    EXPECT_TRUE(fw::Menu::Enable(menu, 102, false));
    EXPECT_EQ(::GetMenuState(menu, 102, MF_BYCOMMAND) & MF_GRAYED, static_cast<UINT>(MF_GRAYED));
    EXPECT_TRUE(fw::Menu::SetText(menu, 101, L"&Open all"));
    EXPECT_EQ(fw::Menu::GetText(menu, 101), L"&Open all");
    EXPECT_TRUE(fw::Menu::Remove(menu, 102));
    EXPECT_EQ(::GetMenuItemCount(menu), 2);
    // Loading an id that has no menu resource reports failure by its return value.
    EXPECT_FALSE(menu.Load(4242));

    // A pop-up closed without a choice returns 0 and sends no command.
    fw::Window owner;
    ASSERT_TRUE(owner.Create(nullptr, L"o", WS_POPUP | WS_VISIBLE, RECT{0, 0, 200, 100}, nullptr, 0));
    int commands = 0;
    owner.AddCommand(101, 0, [&] { ++commands; });
    // Track doesn't return while the pop-up is open, so something inside its message loop has to
    // close it. A timer without a window calls its function from that loop; after 200 ms it ends
    // the menu. The id it returns is needed to stop it, as it would otherwise go on firing.
    const UINT_PTR timer = ::SetTimer(nullptr, 0, 200, [](HWND, UINT, UINT_PTR, DWORD) { ::EndMenu(); });
    EXPECT_EQ(fw::Menu::Track(menu, owner.Hwnd(), POINT{20, 20}), 0u);
    ::KillTimer(nullptr, timer);
    // A command may be posted rather than sent, so the queue is emptied before the count is read.
    // Otherwise a late command would go unnoticed.
    fw::PumpPendingMessages();
    EXPECT_EQ(commands, 0);
    owner.DestroyWindow();
}

TEST(Toolkit, WaitCursorHoldsOverFrameworkWindowsAndPutsTheOldOneBack)
{
    fw::Window window;
    ASSERT_TRUE(window.Create(nullptr, L"w", WS_POPUP | WS_VISIBLE, RECT{0, 0, 50, 50}, nullptr, 0));
    HCURSOR arrow = ::LoadCursorW(nullptr, IDC_ARROW);
    HCURSOR wait = ::LoadCursorW(nullptr, IDC_WAIT);
    ::SetCursor(arrow);
    {
        fw::WaitCursor busy;
        EXPECT_EQ(::GetCursor(), wait);
        ::SetCursor(arrow);
        // The arrow was just set behind the object's back. While a wait cursor is active,
        // WM_SETCURSOR puts the wait cursor back and answers TRUE. The lParam carries the hit-test
        // code in its low word and the mouse message in its high word.
        EXPECT_EQ(window.SendMessage(WM_SETCURSOR, reinterpret_cast<WPARAM>(window.Hwnd()), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)), TRUE);
        EXPECT_EQ(::GetCursor(), wait);
        {
            // Ends at once while the outer one still stands: leaving the inner scope must not
            // switch the wait state off.
            fw::WaitCursor nested;
        }
        EXPECT_TRUE(fw::WaitCursor::Active());
    }
    EXPECT_FALSE(fw::WaitCursor::Active());
    // The cursor that was current when the outer object was made is the current one again.
    EXPECT_EQ(::GetCursor(), wait == arrow ? wait : arrow);
    // With no wait cursor active, the same message is no longer answered with TRUE.
    EXPECT_EQ(window.SendMessage(WM_SETCURSOR, reinterpret_cast<WPARAM>(window.Hwnd()), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)), FALSE);
    window.DestroyWindow();
}

// A helper (the language combo of a settings page) that handles its own
// messages of the window it is part of.
class LanguageHelper {
public:
    // Records both messages it knows, including the one it then declines, so a test can tell who
    // was asked and in what order.
    std::vector<UINT> seen;

    // True means handled and ends the search; false lets the map go on to its next entry.
    bool ProcessWindowMessage(HWND, UINT msg, WPARAM, LPARAM, LRESULT& result)
    {
        if (msg != WM_APP + 7 && msg != WM_APP + 8)
            return false;
        seen.push_back(msg);
        // Set even for WM_APP + 8, which is declined. The window answers that message with 80, so
        // the test also shows that a declined result of 70 isn't used.
        result = 70;
        return msg == WM_APP + 7;
    }
};

// Holds two separate helpers, one as a base and one as a member, each with its own record of
// messages.
class ChainingWindow : public fw::Window, public LanguageHelper {
public:
    LanguageHelper member;
    int own = 0;

private:
    LRESULT OnOwn(WPARAM, LPARAM)
    {
        ++own;
        return 80;
    }

    FW_DECLARE_MESSAGE_MAP()
};

// Entries are tried from top to bottom, so their order decides who answers. WM_APP + 7 stops at
// the member and the mixin never sees it; WM_APP + 8 passes both helpers before it reaches OnOwn.
FW_BEGIN_MESSAGE_MAP(ChainingWindow, fw::Window)
    FW_CHAIN_MEMBER(member)
    FW_CHAIN_MIXIN(LanguageHelper)
    FW_MESSAGE(WM_APP + 8, OnOwn)
FW_END_MESSAGE_MAP()

TEST(Toolkit, MessageMapsChainToAMemberAndAMixin)
{
    ChainingWindow window;
    ASSERT_TRUE(window.Create(nullptr, L"w", WS_POPUP, RECT{0, 0, 10, 10}, nullptr, 0));
    EXPECT_EQ(window.SendMessage(WM_APP + 7), 70);   // the member handles it
    EXPECT_EQ(window.SendMessage(WM_APP + 8), 80);   // both decline; the window's own entry
    EXPECT_EQ(window.member.seen, (std::vector<UINT>{WM_APP + 7, WM_APP + 8}));
    EXPECT_EQ(static_cast<LanguageHelper&>(window).seen, std::vector<UINT>{WM_APP + 8});
    EXPECT_EQ(window.own, 1);
    window.DestroyWindow();
}

// A start-up window that only hosts others runs modally without being shown;
// the Help button goes to the application; settings controls are bound to
// their values; anchored controls follow the edges.
TEST(Toolkit, HiddenModalHelpRoutingBindingAndAnchors)
{
    constexpr UINT kAcceleratorCommand = 4242;
    std::vector<UINT> appCommands;
    // Each command is recorded, but only Help is reported as handled. The function is shared by
    // the whole application and refers to a local vector, so it has to be taken out again before
    // the test returns.
    fw::Window::SetApplicationCommands([&](UINT id) {
        appCommands.push_back(id);
        return id == fw::Window::kIdHelp;
    });
    std::wstring name = L"Vrokmar";
    int days = 14;
    bool enabled = true;
    int language = 1;
    // The binding refers to the variables themselves: Load copies them into the controls and Save
    // writes them back. They must therefore outlive its last use.
    fw::ValueBinding binding;
    binding.Text(IDC_EDIT, name);
    // Accepts 1 to 365. The text "9x" used below isn't a number and makes Save fail.
    binding.Number(IDC_NUMBER, days, 1, 365);
    binding.Check(IDC_CHECK, enabled);
    binding.ComboIndex(IDC_COMBO, language);

    bool everShown = false;
    bool invalidRefused = false;
    RECT okBefore{}, okAfter{}, editAfter{};
    ScriptDialog dialog(IDD_SETTINGS);
    fw::Anchors anchors;
    dialog.onInit = [&](ScriptDialog& d) {
        d.AddHandler(WM_SHOWWINDOW, [&](WPARAM show, LPARAM) -> LRESULT {
            everShown = everShown || show != 0;
            return 0;
        });
        // The items have to be there before Load runs, because selecting index 1 in an empty combo
        // box would select nothing.
        for (const wchar_t* item : {L"English", L"Deutsch", L"Français"})
            ::SendMessageW(d.GetDlgItem(IDC_COMBO), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
        binding.Load(d.Hwnd());
        // Anchored to the right and bottom edges only, the button moves with them and keeps its
        // size. The edit box is held on both sides and follows in width instead.
        anchors.Add(d.Hwnd(), IDOK, fw::Anchors::Right | fw::Anchors::Bottom);
        anchors.Add(d.Hwnd(), IDC_EDIT, fw::Anchors::Left | fw::Anchors::Right);
        // Runs from the modal loop, after initialisation has finished, so the clicks and commands
        // go through the dialog as they would in use.
        d.OnPosted(WM_APP + 1, [&] {
            ::SendMessageW(d.GetDlgItem(fw::Window::kIdHelp), BM_CLICK, 0, 0);
            // A combo's CBN_SELCHANGE (code 1 from a control) is no command;
            // an accelerator (code 1, no control) is.
            d.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_COMBO, CBN_SELCHANGE),
                          reinterpret_cast<LPARAM>(d.GetDlgItem(IDC_COMBO)));
            d.SendMessage(WM_COMMAND, MAKEWPARAM(kAcceleratorCommand, 1), 0);
            ::SetDlgItemTextW(d.Hwnd(), IDC_NUMBER, L"9x");
            invalidRefused = !binding.Save(d.Hwnd());
            ::SetDlgItemTextW(d.Hwnd(), IDC_EDIT, L"Zentavo");
            ::SetDlgItemTextW(d.Hwnd(), IDC_NUMBER, L"30");
            ::SendDlgItemMessageW(d.Hwnd(), IDC_CHECK, BM_SETCHECK, BST_UNCHECKED, 0);
            ::SendDlgItemMessageW(d.Hwnd(), IDC_COMBO, CB_SETCURSEL, 2, 0);
            ::GetWindowRect(d.GetDlgItem(IDOK), &okBefore);
            const RECT client = d.GetClientRect();
            // Only the new client size is passed in; the dialog itself isn't resized. Growing by
            // 40 and 20 must move the OK button by exactly these amounts.
            anchors.Resize(client.right + 40, client.bottom + 20);
            ::GetWindowRect(d.GetDlgItem(IDOK), &okAfter);
            ::GetWindowRect(d.GetDlgItem(IDC_EDIT), &editAfter);
            // The fields hold valid values by now, so this Save must succeed. An IDOK from DoModal
            // thus proves both the save and the regular end of the dialog.
            d.EndDialog(binding.Save(d.Hwnd()) ? IDOK : IDCANCEL);
        });
        d.PostMessage(WM_APP + 1);
        return true;
    };
    EXPECT_EQ(dialog.DoModal(false), IDOK);
    fw::Window::SetApplicationCommands(nullptr);
    EXPECT_FALSE(everShown);
    // Help comes first and the accelerator second. The combo box notification sent between them
    // must not appear.
    EXPECT_EQ(appCommands, (std::vector<UINT>{fw::Window::kIdHelp, kAcceleratorCommand}));
    EXPECT_TRUE(invalidRefused);
    EXPECT_EQ(name, L"Zentavo");
    EXPECT_EQ(days, 30);
    EXPECT_FALSE(enabled);
    EXPECT_EQ(language, 2);
    EXPECT_EQ(okAfter.left - okBefore.left, 40);
    EXPECT_EQ(okAfter.top - okBefore.top, 20);
    EXPECT_EQ(okAfter.right - okAfter.left, okBefore.right - okBefore.left);
    EXPECT_GT(editAfter.right - editAfter.left, 0);
}

TEST(Toolkit, ListBoxAndToolbar)
{
    fw::Window parent;
    ASSERT_TRUE(parent.Create(nullptr, L"p", WS_POPUP, RECT{0, 0, 300, 200}, nullptr, 0));
    fw::ListBox list;
    ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | WS_VSCROLL, RECT{0, 40, 200, 160}, parent.Hwnd(), 10));
    EXPECT_EQ(list.AddString(L"alpha"), 0);
    EXPECT_EQ(list.AddString(L"gamma"), 1);
    // Inserting at 1 pushes "gamma" from 1 to 2, which is why the item data and the search below
    // use index 2.
    EXPECT_EQ(list.InsertString(1, L"beta"), 1);
    EXPECT_TRUE(list.SetItemData(2, 33));
    EXPECT_EQ(list.GetCount(), 3);
    EXPECT_EQ(list.GetText(1), L"beta");
    EXPECT_EQ(list.GetItemData(2), 33);
    EXPECT_EQ(list.FindStringExact(L"gamma"), 2);
    EXPECT_EQ(list.GetCurSel(), LB_ERR);
    EXPECT_TRUE(list.SetCurSel(2));
    EXPECT_EQ(list.GetCurSel(), 2);
    // The result is the number of items left, 3 - 1 = 2, not the index that was deleted.
    EXPECT_EQ(list.DeleteString(0), 2);
    // An index past the end gives an empty string.
    EXPECT_EQ(list.GetText(7), L"");

    // Registers the toolbar's window class, which has to exist before the bar is created.
    INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_BAR_CLASSES};
    ::InitCommonControlsEx(&icc);
    fw::Toolbar bar;
    ASSERT_TRUE(bar.Create(WS_CHILD | WS_VISIBLE | TBSTYLE_FLAT, parent.Hwnd(), 11));
    EXPECT_TRUE(bar.AddButton(201, I_IMAGENONE, L"Sync"));
    EXPECT_TRUE(bar.AddSeparator());
    EXPECT_TRUE(bar.AddButton(202, I_IMAGENONE, L"Lock", BTNS_CHECK));
    // The separator is counted as a button too.
    EXPECT_EQ(bar.GetButtonCount(), 3);
    EXPECT_TRUE(bar.EnableButton(201, false));
    EXPECT_FALSE(bar.IsButtonEnabled(201));
    EXPECT_TRUE(bar.CheckButton(202));
    EXPECT_TRUE(bar.IsButtonChecked(202));
    parent.DestroyWindow();
}

} // namespace

#include "platform/framework/shell/TrayIcon.h"

namespace {

// A restarted taskbar has forgotten the icon (deleted here behind the
// object's back); the owner's TaskbarCreated handler puts it back.
TEST(Toolkit, TrayIconComesBackWhenTheTaskbarIsCreatedAgain)
{
    fw::Window owner;
    ASSERT_TRUE(owner.Create(nullptr, L"tray", WS_POPUP, RECT{0, 0, 10, 10}, nullptr, 0));
    fw::TrayIcon icon;
    // The message number is handed out by the system at run time, so the handler is added by call.
    owner.AddHandler(fw::TrayIcon::TaskbarCreatedMessage(), [&](WPARAM, LPARAM) -> LRESULT {
        icon.Restore();
        return 0;
    });
    HICON picture = ::LoadIconW(nullptr, IDI_APPLICATION);
    ASSERT_TRUE(icon.Add(owner.Hwnd(), 1, WM_APP + 9, picture, L"Zentavo"));
    // The shell knows an icon by its window and id, so these two must match what was passed to
    // Add. Deleting it directly leaves the object unaware that it is gone.
    NOTIFYICONDATAW gone{};
    gone.cbSize = sizeof(gone);
    gone.hWnd = owner.Hwnd();
    gone.uID = 1;
    ASSERT_TRUE(::Shell_NotifyIconW(NIM_DELETE, &gone));
    EXPECT_FALSE(icon.Modify(picture, L"forgotten"));
    // Sent, not posted: Restore has already run when the next line tries to modify the icon.
    owner.SendMessage(fw::TrayIcon::TaskbarCreatedMessage());
    EXPECT_TRUE(icon.Modify(picture, L"back again"));
    EXPECT_TRUE(icon.Remove());
    EXPECT_FALSE(icon.IsAdded());
    owner.DestroyWindow();
}

} // namespace
