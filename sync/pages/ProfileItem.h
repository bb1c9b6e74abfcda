#pragma once
// The profile a tree-list row shows: rows keep their CProfile as item data.
class CProfile;
class CTreeListItem;

// Null for no item.
CProfile* ProfileFromItem(const CTreeListItem* item);
