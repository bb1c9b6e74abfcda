#include "sync/pages/ProfileItem.h"

#include "ui/treelist/CTreeListItem.h"

CProfile* ProfileFromItem(const CTreeListItem* item)
{
    return item != nullptr ? reinterpret_cast<CProfile*>(item->data) : nullptr;
}
