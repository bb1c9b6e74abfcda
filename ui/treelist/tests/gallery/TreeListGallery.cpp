// The tree-list gallery: the page style 0x306D41E9 (three levels, lines,
// buttons, boxes, pictures, four columns, skinned scroll bars) and a flat
// second list whose cells can be edited.
//   treelist_gallery.exe              until the window is closed: expand,
//       tick, select and scroll by mouse, keys and wheel; resize, fit and
//       move columns in the headers; "Edit" opens the selected row of the
//       right list (Tab, Enter, Escape); drag rows between the two lists
//   treelist_gallery.exe READY DONE   writes READY (the window's rectangle
//       and pixel probes, as the skin gallery does), then waits for DONE.
#include "platform/framework/windows/MessageLoop.h"
#include "resources/skin/SkinIds.h"
#include "ui/tests/SkinTestHost.h"
#include "ui/tests/UiTestSupport.h"
#include "ui/treelist/CTreeListCtrl.h"
#include "ui/treelist/TreeListResources.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr int kTreeId = 7;
constexpr int kListId = 8;
constexpr int kEditButton = 9;

// The parent's part of a drop: the dragged rows move to the target, after
// the row they were dropped on or at the end.
void MoveDropped(CTreeListCtrl& target, const TreeListDragNotify& note)
{
    CTreeListCtrl& source = *note.source;
    if (&source == &target)
        return;
    std::vector<CTreeListItem*> moving;
    for (CTreeListItem* item = source.GetSelectedItem(); item != nullptr; item = source.GetNextSelectedItem(item))
        moving.push_back(item);
    CTreeListItem* after = note.item != nullptr ? note.item : TLI_LAST;
    for (CTreeListItem* item : moving) {
        CTreeListItem* copy = target.InsertItem(item->GetText(0), TLI_ROOT, after);
        for (int c = 1; c < target.GetColumnCount() && c < source.GetColumnCount(); ++c)
            target.SetItemText(copy, item->GetText(c), c);
        after = copy;
        source.DeleteItem(item);
    }
}

POINT InHost(const fw::Window& tree, const fw::Window& host, int x, int y)
{
    POINT p{x, y};
    ::MapWindowPoints(tree, host, &p, 1);
    return p;
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    int argc = 0;
    LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    EnsureSkin();
    SkinTestHost host;
    if (!host.CreateHost(RECT{40, 20, 960, 380}, L"Tree list"))
        return 1;
    CTreeListCtrl tree;
    HWND hwnd = ::CreateWindowExW(0, CTreeListCtrl::kClassName, L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 10, 10, 440,
                                  300, host, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kTreeId)),
                                  ::GetModuleHandleW(nullptr), nullptr);
    if (hwnd == nullptr || !tree.SubclassWindow(hwnd))
        return 1;
    fw::ImageList pictures;
    LoadTreeListImages(pictures, IDB_TREELIST_HEADER_PICTURES, 16);
    tree.SetStyle(0x306D41E9 | TLC_DRAGITEMS | TLC_DROPTARGET);
    tree.InsertColumn(L"Name", 0x104144, 170);
    tree.InsertColumn(L"Size", 0x104144 | 0x200, 70);
    tree.InsertColumn(L"Modified", 0x104144, 90);
    tree.InsertColumn(L"Kind", 0x104144, 60);
    tree.SetImageList(&pictures);
    tree.SetHeaderColors(RGB(236, 238, 244), RGB(160, 166, 180));
    tree.GetHeaderCtrl()->RefreshFont();
    tree.FitLastColumn(TRUE);
    tree.SetColorMixRatio(0.5);

    CTreeListItem* docs = tree.InsertItem(L"Documents");
    tree.SetItemText(docs, L"12 files", 1);
    CTreeListItem* letters = tree.InsertItem(L"Letters", docs);
    for (int i = 1; i <= 3; ++i) {
        CTreeListItem* letter = tree.InsertItem((L"Letter to the bank, draft " + std::to_wstring(i) + L".doc").c_str(), letters);
        tree.SetItemText(letter, L"24 KB", 1);
        tree.SetItemText(letter, (L"2026-12-0" + std::to_wstring(i)).c_str(), 2);
        tree.SetItemImage(letter, 2, 2, 2, 2);
    }
    tree.SetItemImage(docs, 0, 1, 0, 1);
    tree.SetItemImage(letters, 0, 1, 0, 1);
    CTreeListItem* pictureFolder = tree.InsertItem(L"Pictures");
    tree.SetItemImage(pictureFolder, 0, 1, 0, 1);
    tree.InsertItem(L"Holiday.jpg", pictureFolder);
    CTreeListItem* music = tree.InsertItem(L"Music");
    tree.SetItemImage(music, 0, 1, 0, 1);
    for (int i = 1; i <= 20; ++i)
        tree.InsertItem((L"Track " + std::to_wstring(i) + L".mp3").c_str(), music);
    tree.Expand(docs, TLE_EXPAND);
    tree.Expand(letters, TLE_EXPAND);
    tree.Expand(music, TLE_EXPAND);
    tree.SetCheck(letters, TRUE);
    CTreeListItem* tinted = tree.GetVisibleItem(3);
    tree.SetItemColor(tinted, RGB(0, 0, 255));

    // the right list: flat, editable, both drag source and target
    CTreeListCtrl list;
    HWND listHwnd = ::CreateWindowExW(0, CTreeListCtrl::kClassName, L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 460, 10,
                                      440, 300, host, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kListId)),
                                      ::GetModuleHandleW(nullptr), nullptr);
    if (listHwnd == nullptr || !list.SubclassWindow(listHwnd))
        return 1;
    list.SetStyle(TLC_HEADER | TLC_HEADERDRAG | TLC_HGRID | TLC_VGRID | TLC_FULLROWSELECT | TLC_SHOWSELALWAYS |
                  TLC_DRAGITEMS | TLC_DROPTARGET | TLC_DROPEMPTY);
    list.InsertColumn(L"Contact", 0x104144, 150);
    list.InsertColumn(L"Phone", 0x104144, 110);
    list.InsertColumn(L"Group", 0x104144, 90);
    list.GetHeaderCtrl()->RefreshFont();
    list.SetColumnEdit(0, 1);
    list.SetColumnEdit(1, 1);
    list.SetColumnEdit(2, 2, L"Family|Friends|Work");
    const wchar_t* contacts[][3] = {{L"Ada", L"555 0101", L"Work"}, {L"Ben", L"555 0102", L"Friends"},
                                    {L"Cleo", L"555 0103", L"Family"}};
    for (const auto& c : contacts) {
        CTreeListItem* row = list.InsertItem(c[0]);
        list.SetItemText(row, c[1], 1);
        list.SetItemText(row, c[2], 2);
    }
    fw::Window editButton;
    editButton.Create(WC_BUTTONW, L"Edit", WS_CHILD | WS_VISIBLE | WS_TABSTOP, RECT{460, 318, 540, 344}, host,
                      kEditButton);
    host.AddCommand(kEditButton, BN_CLICKED, [&list] {
        if (CTreeListItem* row = list.GetSelectedItem())
            list.EditItem(row, std::max(0, list.GetFocusColumn()));
    });
    host.AddHandler(WM_NOTIFY, [&](WPARAM, LPARAM lParam) -> LRESULT {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (static_cast<int>(header->code) == TLN_DROPPED) {
            CTreeListCtrl& target = header->hwndFrom == list.Hwnd() ? list : tree;
            MoveDropped(target, *reinterpret_cast<const TreeListDragNotify*>(lParam));
        }
        return 0;
    });

    ::SetForegroundWindow(host);
    tree.SetFocus();
    tree.SelectItem(tree.GetVisibleItem(2), 0, TRUE);
    if (argc < 3)
        return fw::RunMessageLoop();

    // the right list's headings by the mouse: "Group" moves to the front and
    // "Phone" grows from 110 to 140 by its divider
    HWND listHeader = list.GetHeaderCtrl()->Hwnd();
    ::SendMessageW(listHeader, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(300, 8));
    ::SendMessageW(listHeader, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(5, 8));
    ::SendMessageW(listHeader, WM_LBUTTONUP, 0, MAKELPARAM(5, 8));
    ::SendMessageW(listHeader, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(350, 8));
    ::SendMessageW(listHeader, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(380, 8));
    ::SendMessageW(listHeader, WM_LBUTTONUP, 0, MAKELPARAM(380, 8));
    const bool moved = list.DisplayOrder() == std::vector<int>{2, 0, 1} && list.Column(1).width == 140;
    tree.SetFocus();   // the header's press gave the focus to the right list
    PumpFor(500);
    host.Invalidate();
    host.UpdateWindow();
    tree.Invalidate();
    tree.UpdateWindow();
    PumpFor(300);
    if (!tree.GetControlFlags(CTreeListCtrl::kFlagFocused))
        return 3;
    // Rows are 16 high below the 16-pixel header; the last column is empty.
    const int emptyX = tree.GetColumnsWidth() - 10;
    auto rowY = [](int row) { return 16 + 16 * row + 8; };
    std::vector<GalleryProbe> probes = {
        {InHost(tree, host, emptyX, rowY(0)), RGB(0xF8, 0xF8, 0xF8), L"even row"},
        {InHost(tree, host, emptyX, rowY(1)), RGB(0xF0, 0xF0, 0xF0), L"odd row"},
        {InHost(tree, host, emptyX, rowY(2)), RGB(0x87, 0x9D, 0xC3), L"selected row"},
        {InHost(tree, host, emptyX, rowY(3)), RGB(120, 120, 248), L"own colour mixed at one half"},
        // "Letters" (row 1, level 2): button slot at 18, box at 34
        {InHost(tree, host, 18 + 7 - 4, 16 + 16 + 7 - 2), RGB(0x80, 0x80, 0x80), L"button frame"},
        {InHost(tree, host, 18 + 7 - 2, 16 + 16 + 7), RGB(0, 0, 0), L"button bar"},
        {InHost(tree, host, 18 + 7, 16 + 16 + 7 - 2), RGB(255, 255, 255), L"open button without a vertical bar"},
        // "Pictures" (row 5, level 1, collapsed): the vertical bar shows
        {InHost(tree, host, 2 + 7, 16 + 16 * 5 + 7 - 2), RGB(0, 0, 0), L"closed button's vertical bar"},
        {InHost(tree, host, 34 + 7, 16 + 16 + 8), BitmapPixel(IDB_TREELIST_CHECKBOXES, 16 + 7, 8), L"ticked box"},
        {InHost(tree, host, 34 + 3, 16 + 16 + 3), BitmapPixel(IDB_TREELIST_CHECKBOXES, 16 + 3, 3), L"box edge"},
    };
    // the right list's grid follows the new order and width: Group 90,
    // Contact 150, Phone 140 give vertical grid lines at 89, 239 and 379
    if (moved)
        for (int x : {89, 239, 379})
            probes.push_back({InHost(list, host, x, 16 + 16 + 8), RGB(0xD0, 0xD0, 0xD0), L"grid line of a moved column"});
    else
        probes.push_back({POINT{0, 0}, RGB(1, 2, 3), L"heading move and resize in the right list"});
    if (!WriteGalleryReadyFile(host, probes, argv[1]))
        return 2;
    HoldGalleryOnTop(host, argv[2], PumpFor);
    return 0;
}
