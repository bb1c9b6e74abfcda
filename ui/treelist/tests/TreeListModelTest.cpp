// The item model checked against a naive walk, and the model's edge cases.
#include "platform/framework/windows/Exceptions.h"
#include "ui/treelist/CTreeListCtrl.h"

#include <functional>

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

namespace {

// Appends a chain of siblings and their descendants to `all` in pre-order, collapsed branches
// included; it does not clear the vector first. Together with CollectRows it follows the bare
// links as a yardstick: CheckAgainstWalk compares the tree's counts, rows and neighbours with both
// after each random change. The tests after that pin single results on small trees.
void CollectAll(CTreeListItem* first, std::vector<CTreeListItem*>& all)
{
    for (CTreeListItem* i = first; i != nullptr; i = i->nextSibling) {
        all.push_back(i);
        CollectAll(i->firstChild, all);
    }
}

// Rows in display order by a plain recursive walk.
void CollectRows(CTreeListItem* first, std::vector<CTreeListItem*>& rows)
{
    for (CTreeListItem* i = first; i != nullptr; i = i->nextSibling) {
        rows.push_back(i);
        if (i->IsExpanded())
            CollectRows(i->firstChild, rows);
    }
}

// Row of an item counting as if every ancestor were expanded.
int NaiveRow(CTreeListCtrl& tree, CTreeListItem* item)
{
    std::vector<CTreeListItem*> rows;
    // A std::function, because a lambda held in an auto variable cannot call itself by name.
    std::function<void(CTreeListItem*)> walk = [&](CTreeListItem* first) {
        for (CTreeListItem* i = first; i != nullptr; i = i->nextSibling) {
            rows.push_back(i);
            if (i == item)
                return;
            if (i->IsExpanded() || std::find(rows.begin(), rows.end(), i) != rows.end()) {
                // descend only into expanded items, or into the item's ancestors
                bool ancestor = false;
                // Climbs from the wanted item, so that a collapsed item is entered when it lies on
                // the path to it; other collapsed items count as one row.
                for (CTreeListItem* a = item->parent; a != nullptr; a = a->parent)
                    ancestor = ancestor || a == i;
                if (i->IsExpanded() || ancestor)
                    walk(i->firstChild);
            }
            // The wanted item at the back means the branch just walked contained it. The outer
            // levels then stop too, so its row is the number of collected rows minus one.
            if (!rows.empty() && rows.back() == item)
                return;
        }
    };
    walk(tree.GetRootItem());
    return static_cast<int>(rows.size()) - 1;
}

void CheckAgainstWalk(CTreeListCtrl& tree)
{
    std::vector<CTreeListItem*> all, rows;
    CollectAll(tree.GetRootItem(), all);
    CollectRows(tree.GetRootItem(), rows);
    // A failed ASSERT leaves just this function, so the caller has to test HasFatalFailure before
    // it goes on.
    ASSERT_EQ(tree.GetCount(), static_cast<int>(all.size()));
    ASSERT_EQ(tree.GetVisibleCount(), static_cast<int>(rows.size()));
    for (size_t r = 0; r < rows.size(); ++r) {
        ASSERT_EQ(tree.GetVisibleItem(static_cast<int>(r)), rows[r]) << "row " << r;
        ASSERT_EQ(tree.GetItemRow(rows[r]), static_cast<int>(r));
    }
    EXPECT_EQ(tree.GetVisibleItem(static_cast<int>(rows.size())), nullptr);
    EXPECT_EQ(tree.GetVisibleItem(-1), nullptr);
    for (CTreeListItem* item : all)
        ASSERT_EQ(tree.GetItemRow(item), NaiveRow(tree, item));
    // Written as r + 1 because rows.size() - 1 would wrap round to a huge value for an empty tree.
    for (size_t r = 0; r + 1 < rows.size(); ++r)
        ASSERT_EQ(tree.NextInDisplayOrder(rows[r]), rows[r + 1]);
    for (size_t r = 1; r < rows.size(); ++r)
        ASSERT_EQ(tree.PreviousInDisplayOrder(rows[r]), rows[r - 1]);
}

TEST(TreeListModel, RandomChangesKeepCountsRight)
{
    for (unsigned seed : {1u, 7u, 2026u}) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        CTreeListCtrl tree;
        tree.InsertColumn(L"Name");
        std::vector<CTreeListItem*> all;
        for (int step = 0; step < 400; ++step) {
            // Gathered anew at each step, since a delete or a collapse with reset removes items
            // and would leave old pointers dangling.
            all.clear();
            CollectAll(tree.GetRootItem(), all);
            auto pick = [&]() { return all[rng() % all.size()]; };
            // An empty tree forces an insert, so pick does not take a remainder by zero. Otherwise
            // five values of ten insert, one deletes, two expand, one collapses and one toggles or
            // resets.
            const unsigned op = all.empty() ? 0 : rng() % 10;
            if (op < 5) {
                CTreeListItem* parent = all.empty() || rng() % 4 == 0 ? TLI_ROOT : pick();
                CTreeListItem* after = TLI_LAST;
                switch (rng() % 4) {
                case 0: after = TLI_FIRST; break;
                case 1: after = TLI_SORT; break;
                // The picked item may belong to another parent; InsertPositions shows that the new
                // item then goes first.
                case 2: after = all.empty() ? TLI_LAST : pick(); break;
                default: break;
                }
                tree.InsertItem(L"x", parent, after);
            } else if (op < 6) {
                tree.DeleteItem(pick());
            } else if (op < 8) {
                tree.Expand(pick(), TLE_EXPAND);
            } else if (op < 9) {
                tree.Expand(pick(), TLE_COLLAPSE);
            } else {
                tree.Expand(pick(), rng() % 5 == 0 ? TLE_COLLAPSERESET : TLE_TOGGLE);
            }
            CheckAgainstWalk(tree);
            if (HasFatalFailure())
                return;
        }
    }
}

TEST(TreeListModel, InsertPositions)
{
    CTreeListCtrl tree;
    tree.InsertColumn(L"Name");
    CTreeListItem* a = tree.InsertItem(L"a");
    CTreeListItem* b = tree.InsertItem(L"b");
    CTreeListItem* c = tree.InsertItem(L"c", TLI_ROOT, TLI_SORT);
    EXPECT_EQ(b->nextSibling, c);
    CTreeListItem* child = tree.InsertItem(L"child", a);
    CTreeListItem* first = tree.InsertItem(L"first", TLI_ROOT, child);   // not a child of the root
    EXPECT_EQ(tree.GetRootItem(), first);
    CTreeListItem* f = tree.InsertItem(L"f", TLI_ROOT, TLI_FIRST);
    EXPECT_EQ(tree.GetRootItem(), f);
    EXPECT_EQ(tree.GetItemLevel(child), 2);
    EXPECT_EQ(tree.GetItemLevel(nullptr), 0);
    EXPECT_EQ(tree.GetParentItem(child), a);
    EXPECT_EQ(tree.GetParentItem(a), nullptr);
    EXPECT_EQ(tree.GetNextItem(a, 8), nullptr);
    EXPECT_EQ(tree.GetNextItem(child, TLGN_PARENT), a);
    // a is collapsed: its child's row still counts as if it were shown
    EXPECT_EQ(tree.GetItemRow(child), tree.GetItemRow(a) + 1);
    // Six items were inserted, but `child` is under the collapsed `a` and takes no row.
    EXPECT_EQ(tree.GetVisibleCount(), 5);
    EXPECT_EQ(tree.GetCount(), 6);
    int image = -1, expanded = -1;
    child->GetImages(&image, &expanded);
    EXPECT_EQ(image, 0);
    EXPECT_EQ(expanded, 1);
    EXPECT_EQ(child->state, 0x2020030u);
}

TEST(TreeListModel, InsertItemAtOnAFlatList)
{
    struct Case {
        // Position 0 inserts in front, while 1 inserts after the item in row 1, so the new one
        // gets row 2. A position past the end, such as 10, appends.
        int position;
        int row;
    } cases[] = {{0, 0}, {1, 2}, {10, 3}};
    for (const Case& k : cases) {
        CTreeListCtrl tree;
        tree.InsertColumn(L"Name");
        for (const wchar_t* t : {L"a", L"b", L"c"})
            tree.InsertItem(t);
        EXPECT_EQ(tree.InsertItemAt(k.position, L"new"), k.row) << k.position;
        EXPECT_STREQ(tree.GetItemText(tree.GetVisibleItem(k.row), 0), L"new");
    }
    CTreeListCtrl empty;
    empty.InsertColumn(L"Name");
    EXPECT_EQ(empty.InsertItemAt(5, L"only"), 0);
}

TEST(TreeListModel, LateColumnHasNoSlotInOlderItems)
{
    CTreeListCtrl tree;
    tree.InsertColumn(L"Name");
    // Items get their text slots on insertion from the columns then present: `old` has one,
    // `young` two. A missing slot reads as null and refuses a text, whereas a column the tree does
    // not have throws.
    CTreeListItem* old = tree.InsertItem(L"old");
    tree.InsertColumn(L"Size");
    CTreeListItem* young = tree.InsertItem(L"young");
    EXPECT_EQ(tree.GetItemText(old, 1), nullptr);
    EXPECT_FALSE(tree.SetItemText(old, L"1 KB", 1));
    EXPECT_TRUE(tree.SetItemText(young, L"2 KB", 1));
    EXPECT_STREQ(tree.GetItemText(young, 1), L"2 KB");
    EXPECT_EQ(tree.GetSubItemImage(old, 1), 0);
    EXPECT_THROW(tree.GetColumnText(2), fw::InvalidArgumentException);
    EXPECT_THROW(tree.SetColumnText(-1, L"x"), fw::InvalidArgumentException);
}

TEST(TreeListModel, StateAndColumnRules)
{
    CTreeListItem item(1);
    // The first argument sets bits and the second clears them. Setting EXPANDED brings
    // EXPANDEDONCE with it, and clearing EXPANDEDONCE takes EXPANDED away.
    item.SetState(TLIS_EXPANDED, 0);
    EXPECT_EQ(item.GetState(TLIS_EXPANDEDONCE), TLIS_EXPANDEDONCE);
    item.SetState(0, TLIS_EXPANDEDONCE);
    EXPECT_EQ(item.GetState(TLIS_EXPANDED), 0u);
    CTreeListColumnInfo column;
    // The minimum wins over a smaller maximum: 60 and 40 become 60 and 60, and the width of 50 is
    // raised to match.
    column.SetWidthLimits(50, 60, 40);
    EXPECT_EQ(column.minWidth, 60);
    EXPECT_EQ(column.maxWidth, 60);
    EXPECT_EQ(column.width, 60);
    column.SetWidthLimits(100, 20, 0);
    // Tracking counts from the start point 10 and the width 100: -200 gives 100 - 210, held at the
    // minimum of 20, and 60 gives 100 + 50 = 150. A maximum of 0 does not cap the width.
    column.BeginTrack(10);
    column.Track(-200);
    EXPECT_EQ(column.width, 20);
    column.EndTrack(60);
    EXPECT_EQ(column.width, 150);
    EXPECT_EQ(column.trackWidth, 0);
}

// Counts destructions in a counter it refers to but does not own. The counter must outlive the
// object, so the test declares it before the tree.
struct CountedData : CTreeListItemData {
    explicit CountedData(int& counter) : count(counter) {}
    ~CountedData() override { ++count; }
    int& count;
};

TEST(TreeListModel, DeleteItemAndDataFreesByKind)
{
    int destroyed = 0;
    CTreeListCtrl tree;
    tree.InsertColumn(L"Name");
    CTreeListItem* top = tree.InsertItem(L"top");
    tree.SetItemData(top, reinterpret_cast<DWORD_PTR>(new CountedData(destroyed)));
    for (int i = 0; i < 3; ++i)
        tree.SetItemData(tree.InsertItem(L"c", top), reinterpret_cast<DWORD_PTR>(new CountedData(destroyed)));
    // Kind 1 destroys the data objects of the item and its descendants: 1 + 3 = 4.
    EXPECT_TRUE(tree.DeleteItemAndData(top, 1));
    EXPECT_EQ(destroyed, 4);
    EXPECT_EQ(tree.GetCount(), 0);
    EXPECT_FALSE(tree.DeleteItemAndData(nullptr, 1));

    CTreeListItem* kept = tree.InsertItem(L"kept");
    void* block = std::malloc(16);
    tree.SetItemData(kept, reinterpret_cast<DWORD_PTR>(block));
    tree.DeleteItemAndData(kept, 0);   // kind 0 leaves the value to its owner
    std::free(block);
    CTreeListItem* freed = tree.InsertItem(L"freed");
    tree.SetItemData(tree.InsertItem(L"child", freed), reinterpret_cast<DWORD_PTR>(std::malloc(8)));
    tree.SetItemData(freed, reinterpret_cast<DWORD_PTR>(std::malloc(8)));
    // Kind 3 is paired with malloc blocks, kind 1 with objects made by new; the kind has to match
    // how the value was allocated, in the descendants too.
    tree.DeleteItemAndData(freed, 3);
    EXPECT_EQ(tree.GetCount(), 0);
}

TEST(TreeListModel, ExpandResults)
{
    CTreeListCtrl tree;
    tree.InsertColumn(L"Name");
    CTreeListItem* top = tree.InsertItem(L"top");
    EXPECT_EQ(tree.Expand(nullptr, TLE_EXPAND), 0);
    EXPECT_EQ(tree.Expand(top, TLE_COLLAPSE), 1);   // never expanded, already collapsed
    EXPECT_EQ(tree.Expand(top, TLE_EXPAND), 0);     // no children yet, never expanded before
    EXPECT_EQ(tree.Expand(top, TLE_EXPAND), 1);     // expanded once and childless
    tree.InsertItem(L"child", top);
    // `top` was expanded while it had no children, so its first child is shown at once.
    EXPECT_EQ(tree.GetVisibleCount(), 2);
    EXPECT_EQ(tree.Expand(top, 7), 0);
    // A collapse with reset also deletes the children, so the total count falls to 1 along with
    // the visible one.
    EXPECT_EQ(tree.Expand(top, TLE_COLLAPSERESET), 0);
    EXPECT_EQ(tree.GetCount(), 1);
    EXPECT_EQ(tree.GetVisibleCount(), 1);
}

} // namespace
