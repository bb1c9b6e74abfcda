// The tree-list gallery: the page style 0x306D41E9 (three levels, lines,
// buttons, boxes, pictures, four columns, skinned scroll bars).
//   treelist_gallery.exe              until the window is closed: expand,
//       tick, select and scroll it by mouse, keys and wheel
//   treelist_gallery.exe READY DONE   writes READY (the window's rectangle
//       and pixel probes, as the skin gallery does), then waits for DONE.
#include "platform/framework/MessageLoop.h"
#include "resources/skin/SkinIds.h"
#include "ui/tests/SkinTestHost.h"
#include "ui/tests/UiTestSupport.h"
#include "ui/treelist/CTreeListCtrl.h"
#include "ui/treelist/TreeListResources.h"

#include <string>

namespace {

constexpr int kTreeId = 7;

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
    if (!host.CreateHost(RECT{500, 20, 960, 340}, L"Tree list"))
        return 1;
    CTreeListCtrl tree;
    HWND hwnd = ::CreateWindowExW(0, CTreeListCtrl::kClassName, L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 10, 10, 440,
                                  300, host, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kTreeId)),
                                  ::GetModuleHandleW(nullptr), nullptr);
    if (hwnd == nullptr || !tree.SubclassWindow(hwnd))
        return 1;
    fw::ImageList pictures;
    LoadTreeListImages(pictures, IDB_TREELIST_HEADER_PICTURES, 16);
    tree.SetStyle(0x306D41E9);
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

    ::SetForegroundWindow(host);
    tree.SetFocus();
    tree.SelectItem(tree.GetVisibleItem(2), 0, TRUE);
    if (argc < 3)
        return fw::RunMessageLoop();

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
    if (!WriteGalleryReadyFile(host, probes, argv[1]))
        return 2;
    HoldGalleryOnTop(host, argv[2], PumpFor);
    return 0;
}
