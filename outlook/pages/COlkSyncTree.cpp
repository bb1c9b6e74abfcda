/*
 * Keeps a sync rule as a picture in the last cell of each row and holds the rows above in step
 * with it. Pairs are level 1, stores level 2 and folders lie below. A click in the rule column
 * opens a drop-down; the choice goes through OnRuleSelected to SetItemRule, which writes it
 * downwards for pairs and stores and recomputes the rows above from the pictures below them. Those
 * pictures are the state the recomputing reads. Setup has to add the columns before Relabel can do
 * anything.
 */
#include "outlook/pages/COlkSyncTree.h"

#include "core/language/CMultilangSupport.h"
#include "platform/framework/windows/WaitCursor.h"
#include "resources/skin/SkinIds.h"
#include "ui/skin/PlumeFontTable.h"
#include "ui/treelist/TreeListResources.h"

#include <commctrl.h>

#include <algorithm>

#include <cstdio>
#include <iterator>

namespace {

constexpr UINT kTreeStyle = 0x306D41E9;
constexpr int kTreeFont = 5;
constexpr double kColourMixRatio = 0.3;
constexpr int kComboExtraHeight = 200;
constexpr int kComboWidth = 65;
constexpr int kComboDroppedWidth = 150;

struct ColumnLayout {
    UINT heading;
    UINT format;
    int width;
    int imageCell;
};
// The rule column shows pictures in its cells.
constexpr ColumnLayout kColumns[] = {
    {479, 0x104144, 230, 0}, {480, 0x104244, 60, 0}, {481, 0x104244, 80, 0}, {482, 0x104444, 0, 1}};

// Picture <-> rule, and the picture's text; picture 2 stands for itself.
struct RulePictureEntry {
    int picture;
    int rule;
    UINT text;
};
// Searches take the first match, so order matters: rule value 2 equals Import and finds picture 1
// before the entry that maps 2 to itself, while picture 2 matches that entry alone.
constexpr RulePictureEntry kRulePictures[] = {
    {kRulePictureExport, kOlkRuleExport, 491},
    {kRulePictureImport, kOlkRuleImport, 492},
    {2, 2, 0},
    {kRulePictureExportRefresh, kOlkRuleExportRefresh, 493},
    {kRulePictureImportRefresh, kOlkRuleImportRefresh, 494},
    {kRulePictureSynchronize, kOlkRuleSynchronize, 490},
    {kRulePictureNone, kOlkRuleNone, 489},
    {kRulePictureDiffer, kOlkRuleDiffer, 495},
};

// The choices of the drop-down, in their order.
constexpr int kRuleChoices[] = {kRulePictureSynchronize, kRulePictureImport, kRulePictureExport,
                                kRulePictureImportRefresh, kRulePictureExportRefresh};

std::wstring Text(UINT id)
{
    return CMultilangSupport::Instance().GetString(id);
}

} // namespace

// A rule missing from the table comes back unchanged, for example 42 as 42.
int RuleToImage(int rule)
{
    for (const RulePictureEntry& entry : kRulePictures)
        if (entry.rule == rule)
            return entry.picture;
    return rule;
}

int ImageToRule(int picture)
{
    for (const RulePictureEntry& entry : kRulePictures)
        if (entry.picture == picture)
            return entry.rule;
    return picture;
}

// Tests for null without reading through the pointers; with both sides null the result is Import.
int DefaultFolderRule(const void* computerSide, const void* deviceSide)
{
    if (computerSide && deviceSide)
        return kOlkRuleSynchronize;
    return computerSide ? kOlkRuleExport : kOlkRuleImport;
}

FW_BEGIN_MESSAGE_MAP(COlkSyncTree, CTreeListCtrl)
    FW_ON(WM_LBUTTONDOWN, OnLButtonDownRule)
    FW_COMMAND_CODE(COlkSyncTree::kRuleComboId, CBN_SELCHANGE, OnRuleSelected)
FW_END_MESSAGE_MAP()

COlkSyncTree::COlkSyncTree() = default;

COlkSyncTree::~COlkSyncTree() = default;

void COlkSyncTree::Setup()
{
    SetStyle(kTreeStyle);
    for (const ColumnLayout& column : kColumns)
        InsertColumn(Text(column.heading).c_str(), column.format, column.width, -1, 0, 0, column.imageCell);
    FitLastColumn(TRUE);
    if (LoadTreeListImages(m_itemPictures, IDB_OLK_TREE, 16))
        SetImageList(&m_itemPictures);
    if (LoadTreeListImages(m_rulePictures, IDB_OLK_RULES, 38))
        SetSubItemImageList(&m_rulePictures);
    SetColorMixRatio(kColourMixRatio);
    SetFont(GetPlumeFont(kTreeFont));
    GetHeaderCtrl()->RefreshFont();
    // Comes last because the widths needed depend on the font set above.
    FitHeadings();
}

void COlkSyncTree::Relabel()
{
    // Before Setup there are no columns; the test also keeps the index into kColumns within its
    // bounds.
    if (GetColumnCount() != static_cast<int>(std::size(kColumns)))
        return;
    for (int i = 0; i < GetColumnCount(); ++i)
        SetColumnText(i, Text(kColumns[i].heading).c_str());
    FitHeadings();
}

void COlkSyncTree::FitHeadings()
{
    // A size column narrower than its heading would cut it ("ize on PC"):
    // each grows to its heading, the name column gives up the room and the
    // rule column keeps the rest.
    if (GetColumnCount() != static_cast<int>(std::size(kColumns)))
        return;
    int taken = 0;
    // Covers columns 1 and 2. If they are 60 and 80 wide and need 75 and 90, taken becomes 15 + 10
    // = 25 and the name column goes from 230 to 205, but not below 115. Columns grow here and do
    // not shrink back for shorter headings.
    for (int i = 1; i + 1 < GetColumnCount(); ++i) {
        const int width = Column(i).GetWidth();
        const int needed = GetHeaderCtrl()->HeadingWidth(i);
        if (needed > width) {
            taken += needed - width;
            SetColumnWidth(i, needed);
        }
    }
    if (taken > 0)
        SetColumnWidth(0, std::max(Column(0).GetWidth() - taken, kColumns[0].width / 2));
    FitLastColumn(TRUE);
}

std::wstring COlkSyncTree::GetRuleText(int picture)
{
    for (const RulePictureEntry& entry : kRulePictures)
        if (entry.picture == picture)
            return entry.text ? Text(entry.text) : std::wstring();
    return std::wstring();
}

std::wstring COlkSyncTree::SizeText(std::uint64_t bytes, bool present)
{
    if (!present)
        return L"n/a";
    wchar_t text[64] = {};
    // The bare point means no decimals: 1300 bytes are 1.27 and show as "1 KB". A present but
    // empty side shows "0 KB", not "n/a".
    std::swprintf(text, std::size(text), L"%1.f KB", static_cast<double>(bytes) / 1024.0);
    return text;
}

// Returns -1 for a row without children, the picture they share, or Differ at the first child that
// disagrees.
int COlkSyncTree::ChildrenValue(CTreeListItem* row) const
{
    int value = -1;
    for (CTreeListItem* child = GetChildItem(row); child; child = GetNextSiblingItem(child)) {
        const int own = AggregateRuleImage(child, false);
        if (value == -1)
            value = own;
        else if (own != value)
            return kRulePictureDiffer;
    }
    return value;
}

// A top call ignores the row's own picture, since that is the value being computed, and gives
// Import when nothing is below. Otherwise the own picture must agree too: Inbox at 5 (Synchronize)
// over Projects at 0 (Export) gives 7, which then passes up to the store and the pair.
int COlkSyncTree::AggregateRuleImage(CTreeListItem* row, bool topCall) const
{
    const int children = ChildrenValue(row);
    if (topCall)
        return children == -1 ? kRulePictureImport : children;
    if (children == -1)
        return GetRulePicture(row);
    const int own = GetRulePicture(row);
    return own != children ? kRulePictureDiffer : children;
}

void COlkSyncTree::UpdateStoreAggregate(CTreeListItem* row)
{
    if (CTreeListItem* store = GetAncestorAtLevel(row, 2))
        SetRulePicture(store, AggregateRuleImage(store, true));
}

void COlkSyncTree::UpdatePairAggregate(CTreeListItem* row)
{
    if (CTreeListItem* pair = GetAncestorAtLevel(row, 1))
        SetRulePicture(pair, AggregateRuleImage(pair, true));
}

// Leaves the row itself, the rows above and the gauge to the caller.
void COlkSyncTree::SetPictureBelow(CTreeListItem* row, int picture)
{
    for (CTreeListItem* child = GetChildItem(row); child; child = GetNextSiblingItem(child)) {
        SetPictureBelow(child, picture);
        SetRulePicture(child, picture);
    }
}

void COlkSyncTree::SetItemRule(CTreeListItem* row, int picture, bool toDescendants)
{
    const int level = GetItemLevel(row);
    // Pairs and stores overwrite their whole subtree whatever toDescendants says, and return
    // without refreshing the gauge.
    if (level == 1 || level == 2) {
        SetPictureBelow(row, picture);
        SetRulePicture(row, picture);
        if (level == 2)
            UpdatePairAggregate(row);
        return;
    }
    if (toDescendants)
        SetPictureBelow(row, picture);
    SetRulePicture(row, picture);
    if (GetCheck(row) == 1)
        RefreshGauge();
    // The store goes first because the pair's value compares the store's own picture with its
    // folders. With a store still at 5 over a sole folder just set to 0, the pair would come out
    // as Differ instead of Export.
    UpdateStoreAggregate(row);
    UpdatePairAggregate(row);
}

void COlkSyncTree::OnLButtonDownRule(UINT flags, POINT point)
{
    // The base class handles the click before the hit test. The row that later receives the rule
    // is the selected one, which OnRuleSelected asks for.
    CTreeListCtrl::OnLButtonDown(flags, point);
    UINT hit = 0;
    int column = -1;
    RECT cell{};
    CTreeListItem* row = HitTest(point.x, point.y, &hit, &column, &cell);
    if (row && column == kRuleColumn)
        ShowRuleCombo(row, cell);
    else if (m_ruleCombo.Hwnd())
        m_ruleCombo.SendMessage(WM_CLOSE);
}

void COlkSyncTree::ShowRuleCombo(CTreeListItem* row, RECT cell)
{
    HideRuleCombo();
    // A combo box's height includes its list, so this is room for the choices to drop into.
    cell.bottom += kComboExtraHeight;
    const int centre = (cell.left + cell.right) / 2;
    cell.left = centre - kComboWidth / 2;
    cell.right = cell.left + kComboWidth;
    // The ComboBoxEx window class must be registered before Create can use it.
    INITCOMMONCONTROLSEX classes{sizeof(classes), ICC_USEREX_CLASSES};
    ::InitCommonControlsEx(&classes);
    if (!m_ruleCombo.Create(WC_COMBOBOXEXW, L"", WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWNLIST, cell, m_hwnd,
                            kRuleComboId))
        return;
    m_ruleCombo.SendMessage(CB_SETDROPPEDWIDTH, kComboDroppedWidth);
    m_ruleCombo.SendMessage(CBEM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(m_rulePictures.Get()));
    m_ruleCombo.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(GetPlumeFont(kTreeFont)), TRUE);
    for (int picture : kRuleChoices)
        AddRuleChoice(picture);
    const int current = GetRulePicture(row);
    // Stays -1 for None and Differ, which are not among the choices; CB_SETCURSEL then shows no
    // selection. Setting it by message sends no CBN_SELCHANGE, so opening the drop-down changes no
    // rule.
    int selected = -1;
    for (int i = 0; i < static_cast<int>(std::size(kRuleChoices)); ++i)
        if (kRuleChoices[i] == current)
            selected = i;
    m_ruleCombo.SendMessage(CB_SETCURSEL, static_cast<WPARAM>(selected));
    m_ruleCombo.SendMessage(CB_SHOWDROPDOWN, TRUE);
}

void COlkSyncTree::AddRuleChoice(int picture)
{
    std::wstring text = GetRuleText(picture);
    COMBOBOXEXITEMW item{};
    item.mask = CBEIF_TEXT | CBEIF_IMAGE | CBEIF_SELECTEDIMAGE | CBEIF_LPARAM;
    item.iItem = -1;
    item.pszText = text.data();
    item.iImage = picture;
    item.iSelectedImage = picture;
    // OnRuleSelected reads the picture from here, so it does not depend on the order of the
    // choices.
    item.lParam = picture;
    m_ruleCombo.SendMessage(CBEM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
}

void COlkSyncTree::HideRuleCombo()
{
    if (m_ruleCombo.Hwnd())
        m_ruleCombo.DestroyWindow();
}

void COlkSyncTree::ChooseRule(int index)
{
    if (!m_ruleCombo.Hwnd())
        return;
    m_ruleCombo.SendMessage(CB_SETCURSEL, static_cast<WPARAM>(index));
    // CB_SETCURSEL does not notify the parent, so the handler is called directly.
    OnRuleSelected();
}

void COlkSyncTree::OnRuleSelected()
{
    const LRESULT index = m_ruleCombo.SendMessage(CB_GETCURSEL);
    if (index == CB_ERR)
        return;
    CTreeListItem* row = GetSelectedItem();
    if (!row)
        return;
    COMBOBOXEXITEMW item{};
    item.mask = CBEIF_LPARAM;
    item.iItem = index;
    if (!m_ruleCombo.SendMessage(CBEM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)))
        return;
    {
        fw::WaitCursor wait;
        // With false, a folder's subfolders keep their own rules.
        SetItemRule(row, static_cast<int>(item.lParam), false);
    }
    Invalidate();
    // The drop-down sent this notification from inside its own handling:
    // it is hidden now and closed once that handling is over.
    m_ruleCombo.ShowWindow(SW_HIDE);
    m_ruleCombo.PostMessage(WM_CLOSE);
}
