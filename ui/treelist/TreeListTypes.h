/*
 * The values and records shared by the tree-list control and the code that uses it. State, style
 * and hit-test constants are bits to be combined, while the GetNextItem, expand and notification
 * codes are plain numbers to be compared whole. Both notification records begin with an NMHDR.
 */
#pragma once
// Constants and notification records of the tree-list control.
#include <windows.h>
#include <commctrl.h>

#include <cstddef>

class CTreeListItem;
class CTreeListCtrl;

// Item state bits.
constexpr UINT TLIS_SELECTED = 0x1;
constexpr UINT TLIS_EXPANDED = 0x2;
constexpr UINT TLIS_EXPANDEDONCE = 0x4;
constexpr UINT TLIS_CHECKBOX = 0x10;
constexpr UINT TLIS_LOCKBOX = 0x20;
constexpr UINT TLIS_OWNIMAGES = 0x40;
constexpr UINT TLIS_CHECKED = 0x10000;
constexpr UINT TLIS_UNCHECKED = 0x20000;
// Joins both bits into 0x30000, so the pair can be tested or cleared in one step before one of
// them is set.
constexpr UINT TLIS_CHECKMASK = TLIS_CHECKED | TLIS_UNCHECKED;
constexpr UINT TLIS_LOCKED = 0x1000000;
constexpr UINT TLIS_UNLOCKED = 0x2000000;
constexpr UINT TLIS_LOCKMASK = TLIS_LOCKED | TLIS_UNLOCKED;

// Style word.
constexpr UINT TLC_TREE = 0x1;
constexpr UINT TLC_BKGNDIMAGE = 0x2;
constexpr UINT TLC_BKGNDCOLOR = 0x4;
constexpr UINT TLC_ALTROWCOLORS = 0x8;
constexpr UINT TLC_MULTISELECT = 0x10;
constexpr UINT TLC_FOCUSCELL = 0x20;
constexpr UINT TLC_SHOWSELALWAYS = 0x40;
constexpr UINT TLC_FULLROWSELECT = 0x80;
constexpr UINT TLC_HEADER = 0x100;
constexpr UINT TLC_HGRID = 0x200;
constexpr UINT TLC_VGRID = 0x400;
constexpr UINT TLC_FIRSTCOLUMNGRID = 0x800;
constexpr UINT TLC_HGRIDEMPTY = 0x1000;
constexpr UINT TLC_VGRIDEMPTY = 0x2000;
constexpr UINT TLC_HGRIDEXTEND = 0x4000;
constexpr UINT TLC_READONLY = 0x8000;
constexpr UINT TLC_TREELINES = 0x10000;
constexpr UINT TLC_ROOTLINES = 0x20000;
constexpr UINT TLC_BUTTONS = 0x40000;
constexpr UINT TLC_CHECKBOX = 0x80000;
constexpr UINT TLC_LOCKBOX = 0x100000;
constexpr UINT TLC_IMAGE = 0x200000;
// The next bit, 0x800000, is the only one of the 32 without a constant here.
constexpr UINT TLC_HEADERFLAG8 = 0x400000;
constexpr UINT TLC_DRAGITEMS = 0x1000000;
constexpr UINT TLC_DROPTARGET = 0x2000000;
constexpr UINT TLC_DROPSELF = 0x4000000;
constexpr UINT TLC_DROPEMPTY = 0x8000000;
constexpr UINT TLC_HEADERCLICK = 0x10000000;
constexpr UINT TLC_HEADERDRAG = 0x20000000;
constexpr UINT TLC_NOCHECKPROPAGATION = 0x40000000;
// Uses the top bit, so the style word has to stay unsigned.
constexpr UINT TLC_NOLOCKPROPAGATION = 0x80000000;

// Insertion values passed where an item pointer is expected.
inline CTreeListItem* const TLI_ROOT = reinterpret_cast<CTreeListItem*>(static_cast<UINT_PTR>(0xFFFF0001));
// These are marker values, not addresses: compare an item pointer with them before following it.
// The cast through UINT_PTR keeps the upper half zero in a 64-bit pointer.
inline CTreeListItem* const TLI_LAST = reinterpret_cast<CTreeListItem*>(static_cast<UINT_PTR>(0xFFFF0002));
inline CTreeListItem* const TLI_FIRST = reinterpret_cast<CTreeListItem*>(static_cast<UINT_PTR>(0xFFFF0003));
inline CTreeListItem* const TLI_SORT = reinterpret_cast<CTreeListItem*>(static_cast<UINT_PTR>(0xFFFF0004));

// GetNextItem codes.
constexpr UINT TLGN_ROOT = 0;
constexpr UINT TLGN_NEXT = 1;
constexpr UINT TLGN_PREVIOUS = 2;
constexpr UINT TLGN_PARENT = 3;
constexpr UINT TLGN_CHILD = 4;
// The codes skip 5 and 8, so they cannot be walked as a continuous range.
constexpr UINT TLGN_NEXTVISIBLE = 6;
constexpr UINT TLGN_PREVIOUSVISIBLE = 7;
constexpr UINT TLGN_FIRSTSELECTED = 9;
constexpr UINT TLGN_NEXTSELECTED = 10;

// Expand codes.
constexpr UINT TLE_EXPAND = 0;
constexpr UINT TLE_COLLAPSE = 1;
constexpr UINT TLE_TOGGLE = 2;
// A value of its own, not TLE_COLLAPSE and TLE_TOGGLE joined, although 1 | 2 is also 3.
constexpr UINT TLE_COLLAPSERESET = 3;

// Hit-test flags.
constexpr UINT TLHT_ONITEM = 0x1;
// Each flag is a single bit, so one result can carry several, such as 0x21 for item and text.
constexpr UINT TLHT_ONBUTTON = 0x2;
constexpr UINT TLHT_ONCHECKBOX = 0x4;
constexpr UINT TLHT_ONLOCKBOX = 0x8;
constexpr UINT TLHT_ONIMAGE = 0x10;
constexpr UINT TLHT_ONTEXT = 0x20;

// Notification codes.
constexpr int TLN_CELLTEXTCHANGED = -420;
// NMHDR holds its code as an unsigned number, so a negative code changes form there: -420 becomes
// 0xFFFFFE5C. Convert before comparing.
constexpr int TLN_ROWTEXTCHANGED = -421;
constexpr int TLN_EDITENDED = -422;
constexpr int TLN_BEGINDRAG = -423;
constexpr int TLN_ENDDRAG = -424;
constexpr int TLN_DRAGOVER = -425;
constexpr int TLN_DROPPED = -426;
constexpr int TLN_CHECKCHANGED = -427;
constexpr int TLN_LOCKCHANGED = -428;
constexpr int TLN_SELCHANGING = -450;
constexpr int TLN_SELCHANGED = -451;
constexpr int TLN_ITEMEXPANDING = -454;
constexpr int TLN_ITEMEXPANDED = -455;
constexpr int TLN_BEGINDRAGTRACK = -456;
constexpr int TLN_DELETEITEM = -458;
constexpr int TLN_BEGINCELLEDIT = -459;
constexpr int TLN_ENDCELLEDIT = -460;

struct TreeListNotify {
    // The header comes first so that a pointer to it, as WM_NOTIFY passes, is also a pointer to
    // the whole record.
    NMHDR hdr;
    CTreeListItem* item;
    int value;
};
struct TreeListDragNotify {
    NMHDR hdr;
    CTreeListCtrl* source;
    CTreeListItem* item;
};
// The sizes hold for 64-bit builds: 24 bytes of header, an 8-byte pointer, value at 32 and 4 bytes
// of padding make 40. A 32-bit build stops here, and so does a change of layout.
static_assert(sizeof(NMHDR) == 24 && sizeof(TreeListNotify) == 40 && offsetof(TreeListNotify, value) == 32);
static_assert(sizeof(TreeListDragNotify) == 40 && offsetof(TreeListDragNotify, item) == 32);

// Base of the data values that DeleteItemAndData frees with kinds 1 and 2.
class CTreeListItemData {
public:
    // Virtual, so that deleting through this base runs the derived destructor.
    virtual ~CTreeListItemData() = default;
};
