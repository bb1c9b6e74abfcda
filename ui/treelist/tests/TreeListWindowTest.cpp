// The tree list as a window: style rules, scrolling, layout, clicks, checks
// with their notifications, keys through a modal loop, the tip.
#include "platform/framework/gdi/Dc.h"
#include "platform/framework/windows/Exceptions.h"
#include "platform/framework/windows/MessageLoop.h"
#include "platform/framework/windows/RuntimeClass.h"
#include "ui/tests/SkinTestHost.h"
#include "ui/treelist/tests/TreeListTestHost.h"
#include "ui/treelist/tests/TreeListTestRes.h"

#include <gtest/gtest.h>

namespace {

// A bit falls away when the bit it rests on is absent: TLC_TREELINES without TLC_TREE gives 0. The
// empty-area grid must match the grid: TLC_HGRIDEMPTY stays beside TLC_HGRID alone, but goes when
// TLC_VGRID is set without TLC_VGRIDEMPTY.
TEST(TreeListStyle, RulesKeepOnlyBitsThatMeanSomething)
{
    struct Case {
        UINT in;
        UINT out;
    } cases[] = {
        {TLC_TREELINES | TLC_BUTTONS, 0},
        {TLC_TREE | TLC_TREELINES | TLC_BUTTONS, TLC_TREE | TLC_TREELINES | TLC_BUTTONS},
        {TLC_TREE | TLC_ROOTLINES, TLC_TREE},
        {TLC_HGRID | TLC_VGRID | TLC_HGRIDEMPTY, TLC_HGRID | TLC_VGRID},
        {TLC_HGRID | TLC_VGRID | TLC_HGRIDEMPTY | TLC_VGRIDEMPTY, TLC_HGRID | TLC_VGRID | TLC_HGRIDEMPTY | TLC_VGRIDEMPTY},
        {TLC_HGRID | TLC_HGRIDEMPTY, TLC_HGRID | TLC_HGRIDEMPTY},
        {TLC_VGRIDEMPTY, 0},
        {TLC_HEADERDRAG, 0},
        {TLC_HEADER | TLC_HEADERDRAG | TLC_HEADERCLICK, TLC_HEADER | TLC_HEADERDRAG | TLC_HEADERCLICK},
        {TLC_FIRSTCOLUMNGRID | TLC_HGRIDEXTEND, 0},
        {TLC_DROPSELF | TLC_DROPEMPTY, 0},
        {TLC_DROPTARGET | TLC_DROPSELF, TLC_DROPTARGET | TLC_DROPSELF},
        {0x306700E9, 0x002700E9},   // header click, drag and flag 8 without a header
        {0x306D41E9, 0x306D01E9},   // the extended grid without a grid
    };
    for (const Case& c : cases)
        EXPECT_EQ(CTreeListCtrl::NormalizeStyle(c.in), c.out) << std::hex << c.in;
    // SetStyle returns the style it replaces, in its normalized form: the lone TLC_TREELINES of
    // the first call comes back from the second as 0, and the header pair comes back whole from
    // the last.
    CTreeListCtrl tree;
    EXPECT_EQ(tree.SetStyle(TLC_TREELINES), 0u);
    EXPECT_EQ(tree.SetStyle(TLC_HEADER | TLC_HEADERCLICK), 0u);
    EXPECT_EQ(tree.GetHeaderCtrl()->GetHeaderStyle(), 0x3u);
    EXPECT_EQ(tree.SetStyle(0), TLC_HEADER | TLC_HEADERCLICK);
}

TEST_F(TreeWindow, HundredRowsScrollByLinePageAndWheel)
{
    for (int i = 0; i < 100; ++i)
        tree.InsertItem(L"row");
    SCROLLINFO si{};
    si.cbSize = sizeof(si);
    si.fMask = SIF_ALL;
    ASSERT_TRUE(::GetScrollInfo(tree, SB_VERT, &si));
    // The child is 200 high and its header 16, so 184 / 16 gives 11 whole rows and the half row
    // left over is not counted. The positions below then run 1, 12, 23, 12, 23, and 100 - 11 = 89
    // at the bottom.
    const int page = (200 - 16) / 16;
    EXPECT_EQ(si.nMin, 0);
    EXPECT_EQ(si.nMax, 99);
    EXPECT_EQ(static_cast<int>(si.nPage), page);
    EXPECT_EQ(si.nPos, 0);
    tree.SendMessage(WM_VSCROLL, SB_LINEDOWN);
    EXPECT_EQ(tree.GetScrollPosition(SB_VERT), 1);
    tree.SendMessage(WM_VSCROLL, SB_PAGEDOWN);
    EXPECT_EQ(tree.GetScrollPosition(SB_VERT), 1 + page);
    tree.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, -WHEEL_DELTA), At(100, 100));
    // The wheel's effect is read after the loop has run, whereas the WM_VSCROLL results above are
    // checked as soon as SendMessage returns.
    PumpFor(30);
    EXPECT_EQ(tree.GetScrollPosition(SB_VERT), 1 + 2 * page);   // one notch, one page
    tree.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), At(100, 100));
    PumpFor(30);
    EXPECT_EQ(tree.GetScrollPosition(SB_VERT), 1 + page);
    // A fine wheel: parts of a notch add up to one page, and no more.
    for (int part = 0; part < 2; ++part)
        tree.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, -WHEEL_DELTA / 3), At(100, 100));
    // Two parts of 40 make 80, short of the 120 of a full notch, so the position must still be 12.
    PumpFor(30);
    EXPECT_EQ(tree.GetScrollPosition(SB_VERT), 1 + page);
    // The last part is 120 - 2 * 40 = 40; written as a remainder, it completes the notch exactly
    // whatever the division above rounds off.
    tree.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, -(WHEEL_DELTA - 2 * (WHEEL_DELTA / 3))), At(100, 100));
    PumpFor(30);
    EXPECT_EQ(tree.GetScrollPosition(SB_VERT), 1 + 2 * page);
    // Half a notch down, then half up: the turn back starts afresh.
    tree.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, -WHEEL_DELTA / 2), At(100, 100));
    tree.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA / 2), At(100, 100));
    PumpFor(30);
    EXPECT_EQ(tree.GetScrollPosition(SB_VERT), 1 + 2 * page);
    tree.SendMessage(WM_VSCROLL, SB_BOTTOM);
    EXPECT_EQ(tree.GetScrollPosition(SB_VERT), 100 - page);
    // Row 3 lies far above the view that starts at 89, so it becomes the top row and the position
    // equals its index.
    tree.EnsureVisible(tree.GetVisibleItem(3), 0);
    EXPECT_EQ(tree.GetScrollPosition(SB_VERT), 3);
    // the rows on screen follow the position: a click lands on row 3 + 2
    Click(60, RowY(2));
    EXPECT_EQ(tree.GetItemRow(tree.GetSelectedItem()), 5);
    si.fMask = SIF_ALL;
    ::GetScrollInfo(tree, SB_HORZ, &si);
    EXPECT_EQ(si.nMax, 0);   // the columns fit
}

TEST_F(TreeWindow, ClicksOnButtonBoxAndTextAtComputedPoints)
{
    CTreeListItem* a = tree.InsertItem(L"A");
    CTreeListItem* a1 = tree.InsertItem(L"A1", a);
    CTreeListItem* a2 = tree.InsertItem(L"A2", a);
    tree.InsertItem(L"B");
    // Drops what the insertions may have recorded, so that the checks below see just what the
    // clicks cause.
    host.recorder.Take();

    UINT flags = 0;
    int column = -1;
    // The points follow from the level 1 layout: the button slot starts at 2 and the box at 18,
    // and adding 7 hits their middles at 9 and 25. RowY(0) is 16 + 0 + 7 = 23.
    EXPECT_EQ(tree.HitTest(9, RowY(0), &flags, &column, nullptr), a);
    EXPECT_EQ(flags, TLHT_ONBUTTON);
    EXPECT_EQ(tree.HitTest(25, RowY(0), &flags, nullptr, nullptr), a);
    EXPECT_EQ(flags, TLHT_ONCHECKBOX);
    RECT cell{};
    // The columns start at 0, 120, 180 and 240, so x = 150 falls into column 1 and the cell
    // rectangle starts at 120.
    EXPECT_EQ(tree.HitTest(150, RowY(0), &flags, &column, &cell), a);
    EXPECT_EQ(flags, TLHT_ONTEXT);
    EXPECT_EQ(column, 1);
    EXPECT_EQ(cell.left, 120);
    EXPECT_EQ(tree.HitTest(50, RowY(3), &flags, nullptr, nullptr), nullptr);   // no fourth row yet

    Click(9, RowY(0));   // the button expands
    EXPECT_TRUE(a->IsExpanded());
    EXPECT_EQ(Codes(), (std::vector<int>{TLN_ITEMEXPANDING, TLN_ITEMEXPANDED}));
    // While A was collapsed only A and B had rows; now the order is A, A1, A2, B, and the clicks
    // below count on A1 in row 1 and A2 in row 2.
    EXPECT_EQ(tree.GetVisibleCount(), 4);

    Click(25, RowY(0));   // the box ticks the item and its children
    EXPECT_EQ(a->GetCheck(), 1);
    EXPECT_EQ(a1->GetCheck(), 1);
    EXPECT_EQ(a2->GetCheck(), 1);
    // The ticked item reports first and its children follow in order, one note for each item that
    // changed.
    auto notes = host.recorder.Take();
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[0], (TreeNote{TLN_CHECKCHANGED, a, 0}));
    EXPECT_EQ(notes[1].item, a1);
    EXPECT_EQ(notes[2].item, a2);

    Click(60, RowY(1));   // the text of A1 (level 2) selects it
    EXPECT_EQ(tree.GetSelectedItem(), a1);
    notes = host.recorder.Take();
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0], (TreeNote{TLN_SELCHANGING, a1, 0}));
    EXPECT_EQ(notes[1], (TreeNote{TLN_SELCHANGED, a1, 0}));
    Click(60, RowY(1));   // a plain click on the selected item says nothing
    EXPECT_TRUE(host.recorder.Take().empty());
    // A click in another column still selects the row, as the page style is in force, and also
    // moves the focus column to the one that was hit.
    Click(150, RowY(2));
    EXPECT_EQ(tree.GetSelectedItem(), a2);
    EXPECT_EQ(tree.GetFocusColumn(), 1);
    // RowY(8) is 151: below the fourth row, which ends at 80, but still inside the 200-pixel
    // window.
    Click(50, RowY(8));   // empty space clears the selection
    EXPECT_EQ(tree.GetSelectedItem(), nullptr);
}

TEST_F(TreeWindow, DoubleClicksThroughTheLoop)
{
    CTreeListItem* a = tree.InsertItem(L"A");
    tree.InsertItem(L"A1", a);
    // on the text: expands
    tree.PostMessage(WM_LBUTTONDOWN, MK_LBUTTON, At(60, RowY(0)));
    // Windows sends WM_LBUTTONDBLCLK in place of the second WM_LBUTTONDOWN, so the posted sequence
    // is down, up, double click.
    tree.PostMessage(WM_LBUTTONUP, 0, At(60, RowY(0)));
    tree.PostMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, At(60, RowY(0)));
    PumpFor(30);
    EXPECT_TRUE(a->IsExpanded());
    // on the box: two clicks, back to the start
    tree.PostMessage(WM_LBUTTONDOWN, MK_LBUTTON, At(25, RowY(0)));
    tree.PostMessage(WM_LBUTTONUP, 0, At(25, RowY(0)));
    tree.PostMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, At(25, RowY(0)));
    PumpFor(30);
    // The press ticks the box and the double click unticks it, so it counts as a second click
    // there. It must not also toggle the expansion, which the text click above left open.
    EXPECT_EQ(a->GetCheck(), 0);
    EXPECT_TRUE(a->IsExpanded());
}

TEST_F(TreeWindow, CheckPropagationAndAnswers)
{
    CTreeListItem* p = tree.InsertItem(L"P");
    CTreeListItem* c1 = tree.InsertItem(L"C1", p);
    CTreeListItem* c2 = tree.InsertItem(L"C2", p);
    CTreeListItem* g = tree.InsertItem(L"G", c2);
    host.recorder.Take();

    tree.SetCheck(c1, TRUE);   // auto-check on: one of two makes the parent mixed, silently
    EXPECT_EQ(p->GetCheck(), 2);
    // The single note is for c1; the parent's change to 2 sends none.
    EXPECT_EQ(Codes().size(), 1u);
    EXPECT_EQ(tree.InsertItem(L"under mixed", p)->GetCheck(), 0);
    // Removes the extra child again, since the note counts below allow for C1, C2 and G alone.
    tree.DeleteItem(p->LastChild());
    host.recorder.Take();
    tree.SetCheck(p, FALSE);   // a mixed item stays mixed
    EXPECT_EQ(p->GetCheck(), 2);
    EXPECT_TRUE(host.recorder.Take().empty());

    host.recorder.answers[TLN_CHECKCHANGED] = -1;   // refused: nothing moves
    tree.SetCheck(p, TRUE);
    EXPECT_EQ(p->GetCheck(), 2);
    // The answer -1 holds back the whole branch: neither P nor the children below it take the new
    // state.
    EXPECT_EQ(c2->GetCheck(), 0);
    EXPECT_EQ(g->GetCheck(), 0);
    host.recorder.answers.clear();
    host.recorder.Take();

    tree.SetCheck(p, TRUE);   // the mixed item: itself and those not yet checked, deepest first
    // C1 was ticked before and sends nothing. G comes before its parent C2, although P, where the
    // change began, comes first.
    auto notes = host.recorder.Take();
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[0].item, p);
    EXPECT_EQ(notes[1].item, g);
    EXPECT_EQ(notes[2].item, c2);
    // A new child takes a ticked parent's state, while under the mixed parent above it started
    // unticked. Otherwise the insertion would turn P from ticked to mixed.
    EXPECT_EQ(tree.InsertItem(L"under checked", p)->GetCheck(), 1);

    host.recorder.answers[TLN_LOCKCHANGED] = -1;
    tree.SetLock(p, TRUE);
    // Here -1 works differently from a refused check: P itself is locked all the same, and C1
    // below it stays unlocked.
    EXPECT_EQ(p->GetLock(), 1);
    EXPECT_EQ(c1->GetLock(), 0);
    host.recorder.answers.clear();
    tree.SetLock(c1, TRUE);   // locks reach the parent by the union rule
    // One locked child beside unlocked ones makes P mixed, replacing the 1 it had from its own
    // lock.
    EXPECT_EQ(p->GetLock(), 2);
}

TEST_F(TreeWindow, AncestorRulesWithAndWithoutAutoCheck)
{
    // Both passes tick the two children one after the other; what differs is whether the parent
    // may become fully ticked by itself.
    for (BOOL autoCheck : {TRUE, FALSE}) {
        tree.DeleteAllItems();
        tree.SetAutoCheckParents(autoCheck);
        CTreeListItem* p = tree.InsertItem(L"P");
        CTreeListItem* c1 = tree.InsertItem(L"C1", p);
        CTreeListItem* c2 = tree.InsertItem(L"C2", p);
        host.recorder.Take();
        tree.SetCheck(c1, TRUE);
        tree.SetCheck(c2, TRUE);
        auto notes = host.recorder.Take();
        if (autoCheck) {
            // The first tick makes P mixed without a note, the second completes it, so the notes
            // are C1, C2 and then P.
            EXPECT_EQ(p->GetCheck(), 1);
            ASSERT_EQ(notes.size(), 3u);
            EXPECT_EQ(notes[2].item, p);
        } else {
            // Without auto-check P stays mixed even with both children ticked, and as it never
            // reaches 1 there is no third note.
            EXPECT_EQ(p->GetCheck(), 2);
            EXPECT_EQ(notes.size(), 2u);
        }
    }
    // The loop's last pass left auto-check off, and the case below needs it on.
    tree.SetAutoCheckParents(TRUE);
    tree.DeleteAllItems();
    CTreeListItem* p = tree.InsertItem(L"P");
    CTreeListItem* boxed = tree.InsertItem(L"boxed", p);
    // An item without a check box must not count as unticked, or P could never go beyond mixed
    // here.
    tree.InsertItem(L"plain", p)->EnableCheckBox(FALSE);
    tree.SetCheck(boxed, TRUE);
    EXPECT_EQ(p->GetCheck(), 1);
}

TEST_F(TreeWindow, CtrlClickTogglesInAMultiSelection)
{
    tree.SetStyle(kPageStyle | TLC_MULTISELECT);
    CTreeListItem* a = tree.InsertItem(L"A");
    CTreeListItem* b = tree.InsertItem(L"B");
    Click(60, RowY(0));
    Click(60, RowY(1), MK_LBUTTON | MK_CONTROL);
    EXPECT_EQ(tree.GetSelectedCount(), 2);
    // The row clicked last comes first in the walk and A, which stands above it, follows. Code
    // that walks a selection must not expect the order of the rows.
    EXPECT_EQ(tree.GetSelectedItem(), b);
    EXPECT_EQ(tree.GetNextSelectedItem(b), a);
    host.recorder.Take();
    Click(60, RowY(0), MK_LBUTTON | MK_CONTROL);
    EXPECT_FALSE(a->IsSelected());
    EXPECT_EQ(tree.GetSelectedCount(), 1);
    auto notes = host.recorder.Take();
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0], (TreeNote{TLN_SELCHANGING, a, 0}));
    EXPECT_EQ(notes[1], (TreeNote{TLN_SELCHANGED, a, 0}));
    // Answering -1 to the first of the two selection notes stops the change, so A stays unselected
    // after a plain click.
    host.recorder.answers[TLN_SELCHANGING] = -1;
    Click(60, RowY(0));
    EXPECT_FALSE(a->IsSelected());
}

TEST_F(TreeWindow, DeletionNotifiesParentsBeforeChildrenAndFreesChildrenFirst)
{
    CTreeListItem* a = tree.InsertItem(L"A");
    CTreeListItem* a1 = tree.InsertItem(L"A1", a);
    tree.SelectItem(a1, 0, TRUE);
    host.recorder.Take();
    tree.DeleteItem(a);
    auto notes = host.recorder.Take();
    ASSERT_EQ(notes.size(), 4u);
    // Both items are gone by now. The notes hold their addresses, which are compared but must not
    // be read through.
    EXPECT_EQ(notes[0], (TreeNote{TLN_DELETEITEM, a, 0}));
    EXPECT_EQ(notes[1], (TreeNote{TLN_DELETEITEM, a1, 0}));
    // The two TLN_DELETEITEM notes have gone out for the whole branch before the selection is
    // touched; the TLN_SELCHANGING notes then run the other way, child before parent.
    EXPECT_EQ(notes[2], (TreeNote{TLN_SELCHANGING, a1, 0}));
    EXPECT_EQ(notes[3], (TreeNote{TLN_SELCHANGING, a, 0}));
    EXPECT_EQ(tree.GetSelectedItem(), nullptr);
    EXPECT_EQ(tree.GetFocusItem(), nullptr);
    tree.InsertItem(L"B");
    tree.DeleteAllItems();
    notes = host.recorder.Take();
    ASSERT_GE(notes.size(), 1u);
    EXPECT_EQ(notes[0].code, TLN_DELETEITEM);
    EXPECT_NE(notes[0].item, nullptr);   // the hidden root: all items
}

TEST_F(TreeWindow, TipShowsOnlyClippedText)
{
    CTreeListTipCtrl& tip = *tree.GetTipCtrl();
    const wchar_t* text = L"A rather long file name.txt";
    SIZE extent{};
    {
        fw::ClientDc dc(nullptr);
        // The text is measured in the tip's own font, because the limits below are exact to the
        // pixel.
        const auto fontInDc = dc.SelectObject(tip.Font());
        ::GetTextExtentPoint32W(dc, text, lstrlenW(text), &extent);
    }
    const int w = extent.cx;
    // A cell needs the text width plus 5 to count as wide enough: at w + 5 no tip appears, at w +
    // 4 it does.
    EXPECT_FALSE(tip.ShowTip(RECT{10, 20, 10 + w + 5, 36}, text, 0x40024));
    EXPECT_TRUE(tip.ShowTip(RECT{10, 20, 10 + w + 4, 36}, text, 0x40024));
    EXPECT_TRUE(tip.IsWindowVisible());
    POINT origin{10, 20};
    ::ClientToScreen(tree, &origin);
    const RECT placed = tip.GetWindowRect();
    // For left-aligned text the tip starts one pixel left of the cell and is w + 5 wide, given in
    // screen coordinates.
    EXPECT_EQ(placed.left, origin.x - 1);
    EXPECT_EQ(placed.right, origin.x - 1 + w + 5);
    EXPECT_TRUE(tip.ShowTip(RECT{10, 20, 10 + w + 4, 36}, text, 0x40024));   // the same cell: unchanged
    EXPECT_TRUE(tip.ShowTip(RECT{10, 20, 40, 36}, text, DT_RIGHT | DT_SINGLELINE));
    POINT right{40, 20};
    ::ClientToScreen(tree, &right);
    // With DT_RIGHT the right edge stays on the cell's and the tip grows to the left, here w + 6
    // wide.
    EXPECT_EQ(tip.GetWindowRect().right, right.x);
    EXPECT_EQ(tip.GetWindowRect().left, right.x - w - 6);

    // through the mouse: a narrow column's cell shows the whole text
    tip.ShowTip(RECT{}, L"", 0);
    // The tip does not have to vanish at once; the loop gets time to run before it is checked.
    PumpFor(300);
    EXPECT_FALSE(tip.IsWindowVisible());
    CTreeListItem* a = tree.InsertItem(L"A");
    tree.SetItemText(a, text, 1);
    tree.SetFocus();
    PumpFor(20);
    // Column 1 covers 120 to 180 and is too narrow for the text, so x = 150 must bring up the tip.
    tree.SendMessage(WM_MOUSEMOVE, 0, At(150, RowY(0)));
    EXPECT_TRUE(tip.IsWindowVisible());
    EXPECT_EQ(tip.Text(), text);
    // The mouse moves on to the header, a different window, and the tree's tip must still go away.
    tree.GetHeaderCtrl()->SendMessage(WM_MOUSEMOVE, 0, At(150, 5));
    PumpFor(300);
    EXPECT_FALSE(tip.IsWindowVisible());
}

TEST(TreeListKeys, EveryKeyIsSwallowedWithoutColumns)
{
    CTreeListCtrl tree;
    MSG msg{};
    msg.message = WM_KEYDOWN;
    msg.wParam = 'A';
    // True tells the message loop that the key is dealt with and must not be dispatched. The
    // control has no columns here, and no window either.
    EXPECT_TRUE(tree.PreTranslateMessage(msg));
}

// A dialog whose template holds the tree list: keys go through DoModal's loop.
class TreeDialog : public fw::Dialog {
public:
    TreeDialog() : fw::Dialog(IDD_TREELIST_TEST, nullptr) {}
    CTreeListCtrl tree;
    TreeNoteRecorder recorder;
    // Filled in before DoModal; rows and columns then receive one entry per key, at the same
    // index.
    std::vector<UINT> keys;
    std::vector<int> rows;
    std::vector<int> columns;
    int page = 0;
    // Switches OnInitDialog and OnEnd to the layout test, which leaves keys empty.
    bool fit = false;
    // This and the two widths are copied while the dialog is open, because its windows no longer
    // exist once DoModal has returned.
    HWND treeParent = nullptr;
    int clientWidth = 0;
    int columnsWidth = 0;

protected:
    bool OnInitDialog() override
    {
        fw::Dialog::OnInitDialog();
        tree.SubclassDlgItem(IDC_TREELIST_TEST_TREE, m_hwnd);
        tree.SetStyle(kPageStyle);
        tree.InsertColumn(L"Name", 0x104144, 80);
        tree.InsertColumn(L"Size", 0x104144, 40);
        tree.InsertColumn(L"Date", 0x104144, 40);
        if (fit) {
            // Measured before the 40 rows go in, so the widths describe the list while it is still
            // empty.
            tree.FitLastColumn(TRUE);
            clientWidth = tree.GetClientRect().right;
            columnsWidth = tree.GetColumnsWidth();
            treeParent = tree.GetParent();
        }
        for (int i = 0; i < 40; ++i)
            tree.InsertItem(L"item");
        // Whole rows in view, taken from the control itself, since the window's size comes from
        // the dialog template.
        page = (tree.GetItemArea().bottom - tree.GetItemArea().top) / tree.GetItemHeight();
        tree.SelectItem(tree.GetVisibleItem(0), 0, TRUE);
        // Posted messages keep their order, so the WM_APP behind a key arrives after that key has
        // taken effect and before the next one. Without it, OnRecord could not tell the steps
        // apart.
        for (UINT key : keys) {
            tree.PostMessage(WM_KEYDOWN, key, 0);
            PostMessage(WM_APP);
        }
        // Posted last, so the dialog closes after all keys have been handled and recorded.
        PostMessage(WM_APP + 1);
        return true;
    }

private:
    LRESULT OnRecord(WPARAM, LPARAM)
    {
        rows.push_back(tree.GetItemRow(tree.GetSelectedItem()));
        columns.push_back(tree.GetFocusColumn());
        return 0;
    }
    LRESULT OnEnd(WPARAM, LPARAM)
    {
        // x = 25 is the check box of a level 1 row. SendMessage returns after the click is
        // handled, so its notification is in the recorder before EndDialog runs.
        if (fit)
            ::SendMessageW(tree, WM_LBUTTONDOWN, MK_LBUTTON, At(25, RowYOf(0)));
        EndDialog(IDOK);
        return 0;
    }
    static int RowYOf(int row) { return kRow0 + 16 * row + 7; }
    LRESULT OnNotify(WPARAM, LPARAM lParam) { return recorder.Record(lParam); }
    FW_DECLARE_MESSAGE_MAP()
};

FW_BEGIN_MESSAGE_MAP(TreeDialog, fw::Dialog)
    FW_MESSAGE(WM_APP, OnRecord)
    FW_MESSAGE(WM_APP + 1, OnEnd)
    FW_MESSAGE(WM_NOTIFY, OnNotify)
FW_END_MESSAGE_MAP()

TEST(TreeListKeys, KeysThroughTheModalLoop)
{
    EnsureSkin();
    TreeDialog dlg;
    dlg.keys = {VK_DOWN, VK_DOWN, VK_UP, VK_END, VK_HOME, VK_UP, VK_NEXT, VK_NEXT, VK_PRIOR, VK_PRIOR,
                VK_END,  VK_NEXT, VK_RIGHT, VK_RIGHT, VK_RIGHT, VK_LEFT, 'Q'};
    ASSERT_EQ(dlg.DoModal(), IDOK);
    const int p = dlg.page;
    ASSERT_GT(p, 2);
    // A page key first goes to the edge of the view and then on by a page: with p = 10 the rows
    // are 9 and 19, then back to 10 and 0. The list holds while 2 * p - 1 is at most 39, so a page
    // may have up to 20 rows.
    const std::vector<int> rows = {1, 2, 1, 39, 0, 0, p - 1, 2 * p - 1, p, 0, 39, 39, 39, 39, 39, 39, 39};
    EXPECT_EQ(dlg.rows, rows);
    // Three presses of VK_RIGHT give 1, 2, 2, as the last of the three columns is index 2; VK_LEFT
    // goes back to 1. 'Q' moves nothing but still adds an entry to both lists.
    const std::vector<int> columns = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 2, 1, 1};
    EXPECT_EQ(dlg.columns, columns);
}

TEST(TreeListLayout, FitLastColumnAndNotificationsToTheDialog)
{
    EnsureSkin();
    TreeDialog dlg;
    dlg.fit = true;
    ASSERT_EQ(dlg.DoModal(), IDOK);
    EXPECT_GT(dlg.tree.GetSkinBarWidth(), 0);
    EXPECT_NE(dlg.treeParent, dlg.Hwnd());
    // The client width includes the skin's scroll bar, so the stretched last column has to end
    // where the bar begins.
    EXPECT_EQ(dlg.columnsWidth, dlg.clientWidth - dlg.tree.GetSkinBarWidth());
    bool checkChanged = false;
    // Other notes may surround the one from the click in OnEnd, so the whole list is searched.
    for (const TreeNote& n : dlg.recorder.notes)
        checkChanged = checkChanged || n.code == TLN_CHECKCHANGED;
    EXPECT_TRUE(checkChanged);
}

} // namespace

namespace {

TEST_F(TreeWindow, HeaderLayoutHeightAndColumnWidths)
{
    CTreeListHeaderCtrl& header = *tree.GetHeaderCtrl();
    RECT r{0, 0, 300, 200};
    // The lParam is a plain RECT here, not the HDLAYOUT that the common header control expects
    // with this message.
    EXPECT_TRUE(header.SendMessage(HDM_LAYOUT, 0, reinterpret_cast<LPARAM>(&r)));
    EXPECT_EQ(r.bottom, 16);
    RECT small{0, 0, 300, 10};   // lower than the header: left as it is
    header.SendMessage(HDM_LAYOUT, 0, reinterpret_cast<LPARAM>(&small));
    EXPECT_EQ(small.bottom, 10);
    tree.RecalcLayout();

    fw::Font font;
    ASSERT_TRUE(font.Create(-13, FW_NORMAL, L"Tahoma"));
    ASSERT_TRUE(tree.SetFont(font.Get()));
    header.RefreshFont();
    // The value -1 lets the header work out its height from the new font, and the call returns the
    // former height: 16 comes back while GetHeight already gives 19.
    EXPECT_EQ(header.SetHeight(-1), 16);
    EXPECT_EQ(header.GetHeight(), 19);
    header.SetHeight(16);
    // Four columns have the indexes 0 to 3, so 4 throws. A null text is accepted and reads back as
    // an empty string.
    EXPECT_THROW(header.SetColumnText(4, L"x"), fw::InvalidArgumentException);
    EXPECT_TRUE(header.SetColumnText(3, nullptr));
    EXPECT_STREQ(tree.GetColumnText(3), L"");

    // -2: the heading is wider than every cell; -1: the widest cell
    tree.InsertItem(L"a");
    tree.SetColumnText(2, L"A much longer heading");
    SIZE heading{}, cellText{};
    {
        fw::ClientDc dc(nullptr);
        const auto fontInDc = dc.SelectObject(tree.GetFont());
        ::GetTextExtentPoint32W(dc, L"A much longer heading", 21, &heading);
        tree.SetItemText(tree.GetRootItem(), L"wide cell", 2);
        ::GetTextExtentPoint32W(dc, L"wide cell", 9, &cellText);
    }
    tree.SetColumnWidth(2, -2, 0, 0);
    // The heading gets 10 pixels beyond its text, whereas the widest cell below gets 8 and the
    // longer heading is ignored.
    EXPECT_EQ(tree.Column(2).width, heading.cx + 10);
    tree.SetColumnWidth(2, -1, 0, 0);
    EXPECT_EQ(tree.Column(2).width, cellText.cx + 8);
    EXPECT_THROW(tree.SetColumnWidth(9, 10), fw::InvalidArgumentException);

    // the run-time class check on the bound objects
    EXPECT_EQ(fw::FromHandleAs<CTreeListCtrl>(tree), &tree);
    // The handle is bound to an object, but one of another class, so the result is null rather
    // than a wrongly typed pointer.
    EXPECT_EQ(fw::FromHandleAs<CTreeListCtrl>(header), nullptr);
    EXPECT_EQ(fw::FromHandleAs<CTreeListHeaderCtrl>(header), &header);
}

} // namespace
