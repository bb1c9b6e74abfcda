// In-place editing: notification order, refusals, Tab/Enter/Escape through
// the message loop, drop-down entries, read-only controls, focus loss.
#include "ui/treelist/tests/TreeListTestHost.h"

#include <gtest/gtest.h>

namespace {

// Runs in-place edits through posted keys and clicks and checks the recorder's notes, the cell
// texts and the state of the edit controls. SetUp fills the cells of `item` and adds `other` with
// just its first text; columns 1 and 2 get edit kind 1, column 3 gets kind 2 with a list of
// choices. EditItem opens a cell, Type replaces its text, and Key then commits, cancels or moves
// the edit.
class TreeEdit : public TreeWindow {
protected:
    void SetUp() override
    {
        TreeWindow::SetUp();
        item = tree.InsertItem(L"Letter");
        tree.SetItemText(item, L"24 KB", 1);
        tree.SetItemText(item, L"2026-12-01", 2);
        tree.SetItemText(item, L"green", 3);
        other = tree.InsertItem(L"Other");
        tree.SetColumnEdit(1, 1);
        tree.SetColumnEdit(2, 1);
        tree.SetColumnEdit(3, 2, L"red|green|blue");
        host.recorder.Take();
    }
    // A key as the user types it: posted to the focused in-place control
    // and run through the loop.
    void Key(UINT key)
    {
        // The key goes to the control that has the focus, so the tests depend on EditItem having
        // moved it there. A sent message would go straight to the window procedure and skip the
        // loop.
        HWND focus = ::GetFocus();
        ::PostMessageW(focus != nullptr ? focus : tree.Hwnd(), WM_KEYDOWN, key, 0);
        PumpFor(20);
    }
    void Type(const wchar_t* text) { tree.GetEditCtrl()->SetWindowText(text); }

    CTreeListItem* item = nullptr;
    CTreeListItem* other = nullptr;
};

TEST_F(TreeEdit, EnterSendsTheChangesInOrder)
{
    ASSERT_TRUE(tree.EditItem(item, 1));
    EXPECT_EQ(host.recorder.Take(), (std::vector<TreeNote>{{TLN_BEGINCELLEDIT, item, 1}}));
    CTreeListEditCtrl* edit = tree.GetEditCtrl();
    EXPECT_TRUE(edit->IsWindowVisible());
    EXPECT_EQ(::GetFocus(), edit->Hwnd());
    EXPECT_EQ(edit->GetWindowText(), L"24 KB");
    const RECT cell = edit->GetRectInParent();
    EXPECT_EQ(cell.left, 120);   // no grid: the cell's own rectangle
    EXPECT_EQ(cell.top, kRow0);

    Type(L"25 KB");
    Key(VK_RETURN);
    // The cell ends first, then its new text is offered, then the row, and EDITENDED closes the
    // sequence. Its last value is 0 after a stored change and 1 when nothing was kept.
    EXPECT_EQ(host.recorder.Take(), (std::vector<TreeNote>{{TLN_ENDCELLEDIT, item, 1},
                                                           {TLN_CELLTEXTCHANGED, item, 1},
                                                           {TLN_ROWTEXTCHANGED, item, 0},
                                                           {TLN_EDITENDED, item, 0}}));
    EXPECT_STREQ(item->GetText(1), L"25 KB");
    EXPECT_FALSE(edit->IsWindowVisible());
    EXPECT_EQ(tree.GetEditItem(), nullptr);

    ASSERT_TRUE(tree.EditItem(item, 2));
    // The text is untouched, so both change notes are absent and EDITENDED carries 1.
    Key(VK_RETURN);
    EXPECT_EQ(host.recorder.Take(), (std::vector<TreeNote>{{TLN_BEGINCELLEDIT, item, 2},
                                                           {TLN_ENDCELLEDIT, item, 2},
                                                           {TLN_EDITENDED, item, 1}}));
}

TEST_F(TreeEdit, RefusalReopensTheCellWithTheRefusedText)
{
    // The refusal stays set for the whole test. Escape still gets out, because it offers no text
    // to the parent.
    host.recorder.answers[TLN_CELLTEXTCHANGED] = -1;
    ASSERT_TRUE(tree.EditItem(item, 1));
    Type(L"refused");
    Key(VK_RETURN);
    EXPECT_EQ(tree.GetEditItem(), item);
    EXPECT_EQ(tree.GetEditColumn(), 1);
    EXPECT_TRUE(tree.GetEditCtrl()->IsWindowVisible());
    EXPECT_EQ(tree.GetEditCtrl()->GetWindowText(), L"refused");
    EXPECT_EQ(::GetFocus(), tree.GetEditCtrl()->Hwnd());
    host.recorder.Take();
    Key(VK_ESCAPE);
    EXPECT_STREQ(item->GetText(1), L"24 KB");
    EXPECT_EQ(host.recorder.Take(), (std::vector<TreeNote>{{TLN_ENDCELLEDIT, item, 1}, {TLN_EDITENDED, item, 1}}));
}

TEST_F(TreeEdit, TabMovesAndEscapeRestoresBothCells)
{
    ASSERT_TRUE(tree.EditItem(item, 1));
    Type(L"first");
    Key(VK_TAB);
    EXPECT_EQ(tree.GetEditColumn(), 2);
    EXPECT_EQ(tree.GetEditCtrl()->GetWindowText(), L"2026-12-01");
    Type(L"second");
    host.recorder.Take();
    // Tab has already left cell 1 with its new text, so Escape has to undo the row and not just
    // the open cell. The number of notes is not fixed, but the last must be EDITENDED with 1.
    Key(VK_ESCAPE);
    EXPECT_STREQ(item->GetText(1), L"24 KB");
    EXPECT_STREQ(item->GetText(2), L"2026-12-01");
    const auto notes = host.recorder.Take();
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes.back(), (TreeNote{TLN_EDITENDED, item, 1}));
    EXPECT_EQ(tree.GetEditItem(), nullptr);
}

TEST_F(TreeEdit, TabWithoutAnotherEditableColumnKeepsTheCell)
{
    // Without column 3, column 2 is the last editable one. Tab does not wrap round to column 1,
    // and the parent hears nothing.
    tree.SetColumnEdit(3, 0);
    ASSERT_TRUE(tree.EditItem(item, 2));
    host.recorder.Take();
    Key(VK_TAB);
    EXPECT_EQ(tree.GetEditColumn(), 2);
    EXPECT_TRUE(tree.GetEditCtrl()->IsWindowVisible());
    EXPECT_TRUE(host.recorder.Take().empty());
    // Shift+Tab goes back to column 1
    BYTE keys[256]{};
    ::GetKeyboardState(keys);
    // 0x80 is the key-down bit in the thread's key state, which a posted key does not set. It is
    // cleared afterwards, or later keys would count as shifted.
    keys[VK_SHIFT] = 0x80;
    ::SetKeyboardState(keys);
    Key(VK_TAB);
    keys[VK_SHIFT] = 0;
    ::SetKeyboardState(keys);
    EXPECT_EQ(tree.GetEditColumn(), 1);
}

TEST_F(TreeEdit, DropDownEntriesFromTheChoices)
{
    // A text found among the choices is selected where it stands, green at 1. A missing one is put
    // in front: purple becomes entry 0 and the three choices move to 1 to 3.
    struct Case {
        const wchar_t* choices;
        const wchar_t* text;
        std::vector<std::wstring> entries;
        int selected;
    } cases[] = {
        {L"red|green|blue", L"green", {L"red", L"green", L"blue"}, 1},
        {L"red|green|blue", L"purple", {L"purple", L"red", L"green", L"blue"}, 0},
        {L"", L"x", {L"x", L""}, 0},   // an empty list is one empty entry
    };
    for (const Case& c : cases) {
        tree.SetColumnEdit(3, 2, c.choices);
        tree.SetItemText(item, c.text, 3);
        ASSERT_TRUE(tree.EditItem(item, 3));
        CTreeListComboCtrl* combo = tree.GetComboCtrl();
        EXPECT_TRUE(combo->IsWindowVisible());
        std::vector<std::wstring> entries;
        for (int i = 0; i < combo->GetCount(); ++i)
            entries.push_back(combo->GetLBText(i));
        EXPECT_EQ(entries, c.entries) << c.text;
        EXPECT_EQ(combo->GetCurSel(), c.selected) << c.text;
        // Selects the last entry, so that the stored text proves Enter reads the selection: the
        // first case ends with blue although the cell held green.
        combo->SetCurSel(static_cast<int>(c.entries.size()) - 1);
        Key(VK_RETURN);
        EXPECT_EQ(tree.GetEditItem(), nullptr);
        EXPECT_EQ(std::wstring(item->GetText(3)), c.entries.back());
    }
}

TEST_F(TreeEdit, ReadOnlyRefusesSilently)
{
    tree.SetStyle(tree.GetStyle() | TLC_READONLY);
    // The refusal comes before TLN_BEGINCELLEDIT, so the parent is not even asked.
    EXPECT_FALSE(tree.EditItem(item, 1));
    EXPECT_TRUE(host.recorder.Take().empty());
    EXPECT_FALSE(tree.GetEditCtrl()->IsWindowVisible());
}

TEST_F(TreeEdit, FocusLeavingTheControlCancels)
{
    fw::Window button;
    ASSERT_TRUE(button.Create(WC_BUTTONW, L"Elsewhere", WS_CHILD | WS_VISIBLE, RECT{310, 10, 390, 40}, host, 9));
    ASSERT_TRUE(tree.EditItem(item, 1));
    Type(L"lost");
    host.recorder.Take();
    button.SetFocus();
    PumpFor(10);
    EXPECT_EQ(tree.GetEditItem(), nullptr);
    EXPECT_STREQ(item->GetText(1), L"24 KB");
    // No change notes appear: losing the focus discards the text, whereas Enter or a move to
    // another item offers it.
    EXPECT_EQ(host.recorder.Take(), (std::vector<TreeNote>{{TLN_ENDCELLEDIT, item, 1}, {TLN_EDITENDED, item, 1}}));
}

TEST_F(TreeEdit, AnotherItemEndsTheFirstEditBeforeOpening)
{
    ASSERT_TRUE(tree.EditItem(item, 1));
    Type(L"changed");
    host.recorder.Take();
    // Opening a second item commits the first, so four notes for `item` come before the one for
    // `other` and the two edits do not overlap.
    ASSERT_TRUE(tree.EditItem(other, 2));
    EXPECT_EQ(host.recorder.Take(), (std::vector<TreeNote>{{TLN_ENDCELLEDIT, item, 1},
                                                           {TLN_CELLTEXTCHANGED, item, 1},
                                                           {TLN_ROWTEXTCHANGED, item, 0},
                                                           {TLN_EDITENDED, item, 0},
                                                           {TLN_BEGINCELLEDIT, other, 2}}));
    EXPECT_EQ(tree.GetEditItem(), other);
    // a refused row keeps the first edit and restores its texts
    host.recorder.answers[TLN_ROWTEXTCHANGED] = -1;
    Type(L"again");
    // This call first commits `other`. The refused row makes it fail, the typed text is taken
    // back, and neither item is being edited afterwards.
    EXPECT_FALSE(tree.EditItem(item, 1));
    EXPECT_STREQ(other->GetText(2), L"");
    EXPECT_EQ(tree.GetEditItem(), nullptr);
}

TEST_F(TreeEdit, RightClicksAndHeaderClicksThroughTheLoop)
{
    ASSERT_TRUE(tree.EditItem(item, 1));
    Type(L"kept");
    // over the edit item: swallowed, the edit stays
    tree.PostMessage(WM_RBUTTONDOWN, MK_RBUTTON, At(60, RowY(0)));
    // x 60 is in column 0 while column 1 is being edited, so the whole row counts as the edit
    // item, not just the cell.
    PumpFor(20);
    EXPECT_EQ(tree.GetEditItem(), item);
    // a left click on the header commits first
    tree.GetHeaderCtrl()->PostMessage(WM_LBUTTONDOWN, MK_LBUTTON, At(60, 8));
    tree.GetHeaderCtrl()->PostMessage(WM_LBUTTONUP, 0, At(60, 8));
    PumpFor(20);
    EXPECT_EQ(tree.GetEditItem(), nullptr);
    EXPECT_STREQ(item->GetText(1), L"kept");
    // a right click elsewhere in the rows cancels
    ASSERT_TRUE(tree.EditItem(item, 2));
    Type(L"dropped");
    tree.PostMessage(WM_RBUTTONDOWN, MK_RBUTTON, At(60, RowY(1)));
    PumpFor(20);
    EXPECT_EQ(tree.GetEditItem(), nullptr);
    EXPECT_STREQ(item->GetText(2), L"2026-12-01");
    EXPECT_EQ(tree.GetSelectedItem(), nullptr);   // swallowed: no selection either
}

} // namespace
