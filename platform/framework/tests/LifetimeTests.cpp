// Destroying windows before their objects, self-deleting windows and dialogs.
#include "platform/framework/controls/Edit.h"
#include "platform/framework/controls/ListView.h"
#include "platform/framework/windows/MessageLoop.h"
#include "platform/framework/tests/ScriptDialog.h"
#include "platform/framework/tests/TestSupport.h"

#include <commctrl.h>
#include <gtest/gtest.h>

namespace {

// Lives in the test, outside the panel, so the counts can still be read after the panel has been
// deleted.
struct DestroyLog {
    int destroyed = 0;
    int itemsDeleted = 0;
};

// Hears its own WM_DESTROY and the list's LVN_DELETEITEM sent while the list
// is destroyed with it.
class ListPanel : public fw::Window, public PoisonOnDelete {
public:
    explicit ListPanel(DestroyLog& log) : m_log(log) {}

    bool Create(HWND parent)
    {
        if (!fw::Window::Create(nullptr, L"panel", WS_CHILD | WS_VISIBLE, RECT{0, 0, 200, 100}, parent, 300))
            return false;
        // The list needs m_hwnd as its parent, so it comes after the panel's own window. Its id
        // 301 has to match the FW_NOTIFY entry, or OnDeleteItem would not be called.
        m_list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT, RECT{0, 0, 200, 100}, m_hwnd, 301);
        m_list.InsertColumn(0, L"c", 100);
        m_list.InsertItem(0, L"a");
        m_list.InsertItem(1, L"b");
        return true;
    }

private:
    void OnDestroy() { ++m_log.destroyed; }
    // Windows destroys children after the parent has had its WM_DESTROY, so this runs after
    // OnDestroy, once for each of the two items. The object must still be a whole ListPanel at
    // that point.
    LRESULT OnDeleteItem(NMHDR*)
    {
        ++m_log.itemsDeleted;
        return 0;
    }

    DestroyLog& m_log;
    fw::ListView m_list;

    FW_DECLARE_MESSAGE_MAP()
};

FW_BEGIN_MESSAGE_MAP(ListPanel, fw::Window)
    FW_ON(WM_DESTROY, OnDestroy)
    FW_NOTIFY(301, LVN_DELETEITEM, OnDeleteItem)
FW_END_MESSAGE_MAP()

TEST(Lifetime, DestroyAndDeleteLetsTheWholeObjectHearItsDestruction)
{
    fw::Window parent;
    ASSERT_TRUE(parent.Create(nullptr, L"p", WS_POPUP, RECT{0, 0, 300, 200}, nullptr, 0));
    DestroyLog log;
    auto* panel = new ListPanel(log);
    ASSERT_TRUE(panel->Create(parent.Hwnd()));
    const HWND hwnd = panel->Hwnd();
    fw::Window::DestroyAndDelete(panel);
    EXPECT_FALSE(::IsWindow(hwnd));
    EXPECT_EQ(log.destroyed, 1);
    EXPECT_EQ(log.itemsDeleted, 2);
    EXPECT_TRUE(PoisonOnDelete::DeletedAndUntouched(panel));
    fw::Window::DestroyAndDelete(nullptr);
    parent.DestroyWindow();
}

// Must be made with new, since PostNcDestroy deletes it. The counter is a reference to the test's
// variable, which has to outlive the object.
class SelfDeletingWindow : public fw::Window, public PoisonOnDelete {
public:
    explicit SelfDeletingWindow(int& deletes) : m_deletes(deletes) {}
    ~SelfDeletingWindow() override { ++m_deletes; }

protected:
    void PostNcDestroy() override { delete this; }

private:
    int& m_deletes;
};

TEST(Lifetime, DestroyAndDeleteDeletesASelfDeletingWindowOnce)
{
    int deletes = 0;
    auto* window = new SelfDeletingWindow(deletes);
    ASSERT_TRUE(window->Create(nullptr, L"w", WS_POPUP, RECT{0, 0, 10, 10}, nullptr, 0));
    // Destroying the window already deletes the object through PostNcDestroy, so a further delete
    // here would be the second one; the count of 1 rules that out.
    fw::Window::DestroyAndDelete(window);
    EXPECT_EQ(deletes, 1);
    EXPECT_TRUE(PoisonOnDelete::DeletedAndUntouched(window));
}

class SelfDeletingModal : public ScriptDialog, public PoisonOnDelete {
public:
    SelfDeletingModal(HWND owner, int& deletes) : ScriptDialog(IDD_TEST, owner), m_deletes(deletes) {}
    ~SelfDeletingModal() override { ++m_deletes; }

protected:
    void PostNcDestroy() override { delete this; }

private:
    int& m_deletes;
};

// The owner goes away (close-all at shutdown) while the dialog runs: the
// loop ends without touching the dialog, which deleted itself.
TEST(Lifetime, ModalLoopLeavesADialogDestroyedFromOutsideAlone)
{
    Watchdog watchdog("the modal loop of a destroyed dialog", 20000);
    auto* owner = new fw::Window;
    ASSERT_TRUE(owner->Create(nullptr, L"owner", WS_POPUP | WS_VISIBLE, RECT{0, 0, 200, 100}, nullptr, 0));
    int deletes = 0;
    auto* dialog = new SelfDeletingModal(owner->Hwnd(), deletes);
    dialog->onInit = [&](ScriptDialog& d) {
        // Posted rather than done at once, so the owner dies from inside the running modal loop.
        // Windows destroys an owned window along with its owner, which brings the dialog to
        // PostNcDestroy and deletes it before DoModal returns.
        d.OnPosted(WM_APP + 1, [&] { ::DestroyWindow(owner->Hwnd()); });
        d.PostMessage(WM_APP + 1);
        return true;
    };
    // No EndDialog supplied a result, hence -1.
    EXPECT_EQ(dialog->DoModal(), -1);
    EXPECT_EQ(deletes, 1);
    EXPECT_TRUE(PoisonOnDelete::DeletedAndUntouched(dialog));
    // Only the owner's window was destroyed; a plain fw::Window object does not delete itself.
    delete owner;
}

// A handler deletes its own object from WM_DESTROY, as a frame panel does.
class DeletedOnDestroy : public fw::Window, public PoisonOnDelete {
public:
    explicit DeletedOnDestroy(int& deletes) : m_deletes(deletes) {}
    ~DeletedOnDestroy() override { ++m_deletes; }

private:
    // Default() comes first because it needs the object. Nothing may use a member after the
    // delete, and the dispatch that called this handler has to unwind without the object too.
    void OnDestroy()
    {
        Default();
        delete this;
    }

    int& m_deletes;

    FW_DECLARE_MESSAGE_MAP()
};

FW_BEGIN_MESSAGE_MAP(DeletedOnDestroy, fw::Window)
    FW_ON(WM_DESTROY, OnDestroy)
FW_END_MESSAGE_MAP()

TEST(Lifetime, NothingTouchesAnObjectDeletedByItsOwnHandler)
{
    fw::Window parent;
    ASSERT_TRUE(parent.Create(nullptr, L"p", WS_POPUP, RECT{0, 0, 100, 100}, nullptr, 0));
    int deletes = 0;
    auto* child = new DeletedOnDestroy(deletes);
    ASSERT_TRUE(child->Create(nullptr, L"c", WS_CHILD | WS_VISIBLE, RECT{0, 0, 10, 10}, parent.Hwnd(), 260));
    HWND hwnd = child->Hwnd();
    // The child hears WM_DESTROY as part of its parent's destruction and is deleted while its
    // window is still being taken down.
    EXPECT_TRUE(parent.DestroyWindow());
    EXPECT_EQ(deletes, 1);
    EXPECT_FALSE(::IsWindow(hwnd));
    EXPECT_TRUE(PoisonOnDelete::DeletedAndUntouched(child));

    // Deleted from inside a modeless dialog's own handler, and from outside.
    int dialogDeletes = 0;
    auto* dialog = new SelfDeletingModal(nullptr, dialogDeletes);
    ASSERT_TRUE(dialog->Create());
    // DestroyWindow deletes the dialog, so the SendMessage that led here returns through an object
    // that is gone.
    dialog->OnPosted(WM_APP + 2, [dialog] { dialog->DestroyWindow(); });
    dialog->SendMessage(WM_APP + 2);
    EXPECT_EQ(dialogDeletes, 1);
    EXPECT_TRUE(PoisonOnDelete::DeletedAndUntouched(dialog));

    dialog = new SelfDeletingModal(nullptr, dialogDeletes);
    ASSERT_TRUE(dialog->Create());
    hwnd = dialog->Hwnd();
    ::DestroyWindow(hwnd);
    EXPECT_EQ(dialogDeletes, 2);
    // A handle still mapped to the deleted object would yield a dangling pointer here.
    EXPECT_EQ(fw::Window::FromHandle(hwnd), nullptr);
    EXPECT_TRUE(PoisonOnDelete::DeletedAndUntouched(dialog));
}

} // namespace
