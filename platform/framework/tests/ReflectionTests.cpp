/*
 * Checks who hears a notification that Windows sends to a control's parent: the control's own
 * object is asked first through its FW_REFLECT entries, and its answer decides whether the
 * parent's map gets it too. Small control classes record what they hear, the parents log or count
 * what reaches them, and the tests compare the two. ParentDialog drives its controls from a posted
 * message inside DoModal, while the other tests create or subclass windows directly. The last one
 * covers Default() inside a reflected handler and an object bound late to its window.
 */
#include "platform/framework/tests/ScriptDialog.h"

#include "platform/framework/controls/Button.h"
#include "platform/framework/controls/ComboBox.h"
#include "platform/framework/controls/Static.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Log = std::vector<std::string>;

// Sees BN_CLICKED first and lets the parent have it too.
class LoggingButton : public fw::Button {
public:
    Log* log = nullptr;

private:
    // Returning false passes the click on to the parent, which is why the log shows "button" and
    // then "parent: button".
    bool OnClicked()
    {
        log->push_back("button");
        return false;
    }

    FW_DECLARE_MESSAGE_MAP()
};

FW_BEGIN_MESSAGE_MAP(LoggingButton, fw::Button)
    FW_REFLECT_COMMAND(BN_CLICKED, OnClicked)
FW_END_MESSAGE_MAP()

// Keeps CBN_DROPDOWN to itself.
class LoggingCombo : public fw::ComboBox {
public:
    Log* log = nullptr;

private:
    // A void handler has no way to pass the message on, so it ends here and the parent's
    // OnComboDropDown logs nothing.
    void OnDropDown() { log->push_back("combo"); }

    FW_DECLARE_MESSAGE_MAP()
};

FW_BEGIN_MESSAGE_MAP(LoggingCombo, fw::ComboBox)
    FW_REFLECT_COMMAND(CBN_DROPDOWN, OnDropDown)
FW_END_MESSAGE_MAP()

class ParentDialog : public fw::Dialog {
public:
    ParentDialog() : fw::Dialog(IDD_TEST) {}
    Log log;
    LoggingButton button;
    LoggingCombo combo;

protected:
    bool OnInitDialog() override
    {
        // The handlers use log without a null check, so it is set before subclassing can bring
        // them a notification.
        button.log = &log;
        combo.log = &log;
        button.SubclassDlgItem(IDC_BUTTON, m_hwnd);
        combo.SubclassDlgItem(IDC_COMBO, m_hwnd);
        combo.AddString(L"one");
        // Posted, so OnRun starts from the modal loop, after initialisation is finished.
        PostMessage(WM_APP + 1);
        return true;
    }

private:
    void OnButton() { log.push_back("parent: button"); }
    void OnComboDropDown() { log.push_back("parent: combo"); }
    LRESULT OnRun(WPARAM, LPARAM)
    {
        button.Click();
        combo.ShowDropDown(true);
        combo.ShowDropDown(false);
        EndDialog(IDOK);
        return 0;
    }

    FW_DECLARE_MESSAGE_MAP()
};

FW_BEGIN_MESSAGE_MAP(ParentDialog, fw::Dialog)
    FW_COMMAND(IDC_BUTTON, OnButton)
    FW_COMMAND_CODE(IDC_COMBO, CBN_DROPDOWN, OnComboDropDown)
    FW_MESSAGE(WM_APP + 1, OnRun)
FW_END_MESSAGE_MAP()

TEST(Reflection, ClickReachesButtonThenParentDropDownStopsAtCombo)
{
    ParentDialog dialog;
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.log, (Log{"button", "parent: button", "combo"}));
}

// An owner-draw combo box made at run time measures its items in its own
// object, during creation.
class MeasuringCombo : public fw::ComboBox {
public:
    int measured = 0;

private:
    // WM_MEASUREITEM goes to the parent while the combo box is still being created, so the object
    // has to be bound to its window before Create returns. The test reads the height 31 back
    // through GetItemHeight, which shows that the answer reached the combo box.
    void OnMeasureItem(MEASUREITEMSTRUCT& mis)
    {
        ++measured;
        mis.itemHeight = 31;
    }

    FW_DECLARE_MESSAGE_MAP()
};

FW_BEGIN_MESSAGE_MAP(MeasuringCombo, fw::ComboBox)
    FW_REFLECT_MEASUREITEM(OnMeasureItem)
FW_END_MESSAGE_MAP()

class PlainParent : public fw::Window {
public:
    int parentMeasured = 0;
    int parentColored = 0;
    HBRUSH parentBrush = static_cast<HBRUSH>(::GetStockObject(GRAY_BRUSH));

private:
    void OnMeasureItem(int, MEASUREITEMSTRUCT&) { ++parentMeasured; }
    HBRUSH OnCtlColor(HDC, HWND, UINT)
    {
        ++parentColored;
        return parentBrush;
    }

    FW_DECLARE_MESSAGE_MAP()
};

FW_BEGIN_MESSAGE_MAP(PlainParent, fw::Window)
    FW_ON(WM_MEASUREITEM, OnMeasureItem)
    FW_CTLCOLOR(OnCtlColor)
FW_END_MESSAGE_MAP()

TEST(Reflection, MeasureItemOfOwnerDrawComboCreatedAtRunTimeReachesItsObject)
{
    PlainParent parent;
    ASSERT_TRUE(parent.Create(nullptr, L"parent", WS_OVERLAPPEDWINDOW, RECT{0, 0, 300, 200}, nullptr, 0));
    MeasuringCombo combo;
    ASSERT_TRUE(combo.Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS,
                             RECT{10, 10, 150, 200}, parent.Hwnd(), 77));
    EXPECT_GT(combo.measured, 0);
    EXPECT_EQ(parent.parentMeasured, 0);
    EXPECT_EQ(combo.GetItemHeight(0), 31);
}

// Colours itself while `own` is set; otherwise the parent answers.
class ColoringStatic : public fw::Static {
public:
    HBRUSH own = nullptr;

private:
    // A null brush means no answer, and the parent is then asked.
    HBRUSH OnCtlColor(HDC, UINT type) { return type == CTLCOLOR_STATIC ? own : nullptr; }

    FW_DECLARE_MESSAGE_MAP()
};

FW_BEGIN_MESSAGE_MAP(ColoringStatic, fw::Static)
    FW_REFLECT_CTLCOLOR(OnCtlColor)
FW_END_MESSAGE_MAP()

TEST(Reflection, CtlColorGoesToTheControlOrFallsBackToTheParent)
{
    PlainParent parent;
    // Without WS_VISIBLE nothing is painted, so the colour requests counted are just those the
    // test sends itself.
    ASSERT_TRUE(parent.Create(nullptr, L"parent", WS_OVERLAPPEDWINDOW, RECT{0, 0, 300, 200}, nullptr, 0));
    ColoringStatic label;
    ASSERT_TRUE(label.Create(L"text", WS_CHILD | WS_VISIBLE, RECT{0, 0, 50, 20}, parent.Hwnd(), 5));
    HDC dc = ::GetDC(label.Hwnd());
    label.own = static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH));
    // Asks the parent for a brush, as the control would when painting; the request then has to
    // find its way back to the label first.
    auto answer = [&] {
        return reinterpret_cast<HBRUSH>(::SendMessageW(parent.Hwnd(), WM_CTLCOLORSTATIC,
                                                       reinterpret_cast<WPARAM>(dc),
                                                       reinterpret_cast<LPARAM>(label.Hwnd())));
    };
    EXPECT_EQ(answer(), label.own);
    EXPECT_EQ(parent.parentColored, 0);
    label.own = nullptr;
    EXPECT_EQ(answer(), parent.parentBrush);
    EXPECT_EQ(parent.parentColored, 1);
    ::ReleaseDC(label.Hwnd(), dc);
}

} // namespace

namespace {

// Tells nobody but itself about EN_UPDATE, which the edit sends while it
// handles WM_CHAR; Default() there must not type the character a second time.
class DefaultInReflection : public fw::Window {
public:
    int updates = 0;

private:
    // Default() is called for the first update only. The count rises before the call, so a nested
    // EN_UPDATE would see 2 and not recurse. If Default() replayed the WM_CHAR in progress, 'a'
    // would be typed twice and the text would end as "aab". Returning true keeps the notification
    // from the parent.
    bool OnUpdate()
    {
        ++updates;
        if (updates == 1)
            Default();
        return true;
    }

    FW_DECLARE_MESSAGE_MAP()
};

FW_BEGIN_MESSAGE_MAP(DefaultInReflection, fw::Window)
    FW_REFLECT_COMMAND(EN_UPDATE, OnUpdate)
FW_END_MESSAGE_MAP()

// Bound after creation, as happens when the creation hook does not see the
// window: PreSubclassWindow still runs.
class LateBound : public fw::Window {
public:
    bool presubclassed = false;

    // CreateBound is handed null while the STATIC is really made under realParent; the test
    // expects the object to be bound all the same.
    HWND CreateMissed(HWND realParent)
    {
        return CreateBound(nullptr, [realParent] {
            return ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD, 0, 0, 5, 5, realParent, nullptr, nullptr, nullptr);
        });
    }

protected:
    void PreSubclassWindow() override { presubclassed = true; }
};

TEST(Reflection, DefaultInAReflectedHandlerDoesNotReplayTheControlsMessage)
{
    fw::Window parent;
    ASSERT_TRUE(parent.Create(nullptr, L"p", WS_POPUP, RECT{0, 0, 200, 100}, nullptr, 0));
    // Created with the plain API, so no framework object is attached until SubclassWindow.
    HWND edit = ::CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE, 0, 0, 100, 20, parent.Hwnd(),
                                  reinterpret_cast<HMENU>(static_cast<UINT_PTR>(77)), nullptr, nullptr);
    DefaultInReflection control;
    ASSERT_TRUE(control.SubclassWindow(edit));
    ::SendMessageW(edit, WM_CHAR, L'a', 1);
    ::SendMessageW(edit, WM_CHAR, L'b', 1);
    EXPECT_GE(control.updates, 2);
    EXPECT_EQ(control.GetWindowText(), L"ab");

    LateBound late;
    HWND hwnd = late.CreateMissed(parent.Hwnd());
    ASSERT_NE(hwnd, nullptr);
    EXPECT_EQ(fw::Window::FromHandle(hwnd), &late);
    EXPECT_TRUE(late.presubclassed);
    late.DestroyWindow();
    // Detached before the parent takes the edit down, so the control object has no part in that
    // destruction.
    control.UnsubclassWindow();
    parent.DestroyWindow();
}

} // namespace
