/*
 * Serves a fixed set of rows through IMAPITable and evaluates MAPI restrictions against rows. The
 * table copies no rows when it filters or sorts: Restrict and SortTable rearrange m_view, a list
 * of indexes into m_rows, and put the cursor back to the start. SeekRow and QueryRows then move
 * through that view, and QueryRows builds the caller's row set from the current columns. A sort
 * order is remembered, so a later Restrict applies it again. Matches can also be used on a row
 * without a table.
 */
#include "hostsim/mapi/Table.h"

#include <algorithm>
#include <cwchar>

namespace hostsim::mapi {

namespace {

// Orders two values of one property: strings without regard to case,
// binaries byte by byte, numbers as signed.
int Compare(const Prop& a, const Prop& b)
{
    // The type of a decides which field of both values is read, so the two must hold the same kind
    // of value. Callers may use just the sign of the result.
    ULONG type = PROP_TYPE(a.tag);
    if (IsStringType(type))
        return _wcsicmp(a.text.c_str(), b.text.c_str());
    if (type == PT_BINARY) {
        size_t common = std::min(a.bytes.size(), b.bytes.size());
        // An empty vector may have a null data pointer, so memcmp is skipped when there are no
        // common bytes. When the common part is equal the shorter value comes first: {1, 2} sorts
        // before {1, 2, 0}.
        int order = common ? memcmp(a.bytes.data(), b.bytes.data(), common) : 0;
        if (order)
            return order;
        return a.bytes.size() < b.bytes.size() ? -1 : a.bytes.size() > b.bytes.size() ? 1 : 0;
    }
    // Times are compared as stored, without the cast to signed that PT_I8 gets below.
    if (type == PT_SYSTIME)
        return a.big < b.big ? -1 : a.big > b.big ? 1 : 0;
    if (type == PT_I8) {
        LONGLONG x = static_cast<LONGLONG>(a.big), y = static_cast<LONGLONG>(b.big);
        return x < y ? -1 : x > y ? 1 : 0;
    }
    // The remaining types are compared as signed 32-bit numbers, so 0xFFFFFFFF counts as -1 and
    // sorts before 0.
    LONG x = static_cast<LONG>(a.number), y = static_cast<LONG>(b.number);
    return x < y ? -1 : x > y ? 1 : 0;
}

bool ContentMatches(const Prop& value, const Prop& wanted, ULONG fuzzy)
{
    bool ignoreCase = (fuzzy & FL_IGNORECASE) != 0;
    // The low 16 bits choose one way of matching, while FL_IGNORECASE is a flag above them. A
    // level that is neither substring nor prefix is treated as a full match.
    ULONG level = fuzzy & 0xFFFF;
    if (IsStringType(PROP_TYPE(value.tag))) {
        std::wstring text = value.text, pattern = wanted.text;
        // Lowercasing is done on copies, so the row keeps its original spelling.
        if (ignoreCase) {
            CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
            CharLowerBuffW(pattern.data(), static_cast<DWORD>(pattern.size()));
        }
        // An empty pattern is found in any text, so a substring or prefix search for it matches
        // every row that has the property.
        if (level == FL_SUBSTRING)
            return text.find(pattern) != std::wstring::npos;
        if (level == FL_PREFIX)
            return text.compare(0, pattern.size(), pattern) == 0;
        return text == pattern;
    }
    // Binary values are matched byte by byte, and FL_IGNORECASE has no effect on them.
    if (PROP_TYPE(value.tag) == PT_BINARY) {
        const auto& data = value.bytes;
        const auto& pattern = wanted.bytes;
        if (level == FL_SUBSTRING)
            return std::search(data.begin(), data.end(), pattern.begin(), pattern.end()) != data.end();
        if (level == FL_PREFIX)
            return data.size() >= pattern.size() && std::equal(pattern.begin(), pattern.end(), data.begin());
        return data == pattern;
    }
    return false;
}

// A snapshot table: m_rows is filled by the constructor and not changed afterwards, which is what
// keeps the indexes in m_view valid. Methods answering MAPI_E_NO_SUPPORT leave the table's state
// untouched.
class Table final : public ComObject<IMAPITable> {
public:
    Table(std::vector<Row> rows, std::vector<ULONG> columns, bool wide)
        : ComObject(kIidMapiTable), m_rows(std::move(rows)), m_columns(std::move(columns)), m_wide(wide)
    {
        // The first view shows all rows in the order they were given.
        for (size_t i = 0; i < m_rows.size(); ++i)
            m_view.push_back(i);
    }

    STDMETHODIMP GetLastError(HRESULT, ULONG, LPMAPIERROR*) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP Advise(ULONG, LPMAPIADVISESINK, ULONG*) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP Unadvise(ULONG) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP GetStatus(ULONG* status, ULONG* type) override
    {
        // The rows are complete from construction on, so the status does not depend on earlier
        // calls.
        return Run("IMAPITable::GetStatus", 0, false, [&]() -> HRESULT {
            if (!status || !type)
                return MAPI_E_INVALID_PARAMETER;
            *status = TBLSTAT_COMPLETE;
            *type = TBLTYPE_SNAPSHOT;
            return S_OK;
        });
    }
    STDMETHODIMP SetColumns(LPSPropTagArray tags, ULONG flags) override
    {
        return Run("IMAPITable::SetColumns", flags, false, [&]() -> HRESULT {
            if (!tags)
                return MAPI_E_INVALID_PARAMETER;
            // Replaces the whole column set for later QueryRows calls; view, sort order and cursor
            // stay as they are. Values come back in this order, one for each column.
            m_columns.assign(tags->aulPropTag, tags->aulPropTag + tags->cValues);
            return S_OK;
        });
    }
    STDMETHODIMP QueryColumns(ULONG flags, LPSPropTagArray* tags) override
    {
        return Run("IMAPITable::QueryColumns", flags, false, [&]() -> HRESULT {
            if (!tags)
                return MAPI_E_INVALID_PARAMETER;
            void* buffer = nullptr;
            if (MAPIAllocateBuffer(CbNewSPropTagArray(m_columns.size() ? m_columns.size() : 1), &buffer) != S_OK)
                return MAPI_E_NOT_ENOUGH_MEMORY;
            auto* array = static_cast<SPropTagArray*>(buffer);
            array->cValues = static_cast<ULONG>(m_columns.size());
            std::copy(m_columns.begin(), m_columns.end(), array->aulPropTag);
            *tags = array;
            return S_OK;
        });
    }
    STDMETHODIMP GetRowCount(ULONG flags, ULONG* count) override
    {
        return Run("IMAPITable::GetRowCount", flags, false, [&]() -> HRESULT {
            // Counts the rows that pass the current restriction, not all rows held by the table.
            if (!count)
                return MAPI_E_INVALID_PARAMETER;
            *count = static_cast<ULONG>(m_view.size());
            return S_OK;
        });
    }
    STDMETHODIMP SeekRow(BOOKMARK origin, LONG count, LONG* sought) override
    {
        return Run("IMAPITable::SeekRow", 0, false, [&]() -> HRESULT {
            // Just the three predefined bookmarks are known, in line with CreateBookmark being
            // unsupported; others become -1 and are refused.
            LONG start = origin == BOOKMARK_BEGINNING ? 0
                         : origin == BOOKMARK_CURRENT ? static_cast<LONG>(m_cursor)
                         : origin == BOOKMARK_END     ? static_cast<LONG>(m_view.size())
                                                      : -1;
            if (start < 0)
                return MAPI_E_INVALID_BOOKMARK;
            // The target is held within the view and sought reports the distance really moved.
            // With 10 rows, the cursor at 8 and a count of 5, the target is 10 and sought is 2. A
            // target equal to the row count is valid and means the cursor is past the last row.
            LONG target = std::clamp<LONG>(start + count, 0, static_cast<LONG>(m_view.size()));
            if (sought)
                *sought = target - start;
            m_cursor = static_cast<size_t>(target);
            return S_OK;
        });
    }
    STDMETHODIMP SeekRowApprox(ULONG, ULONG) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP QueryPosition(ULONG*, ULONG*, ULONG*) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP FindRow(LPSRestriction, BOOKMARK, ULONG) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP Restrict(LPSRestriction restriction, ULONG flags) override
    {
        return Run("IMAPITable::Restrict", flags, false, [&]() -> HRESULT {
            // Each call starts again from all rows, so a new restriction replaces the previous one
            // and does not narrow it. A null restriction brings every row back.
            m_view.clear();
            for (size_t i = 0; i < m_rows.size(); ++i)
                if (!restriction || Matches(m_rows[i], *restriction))
                    m_view.push_back(i);
            // The loop above has put the view back in m_rows order, so the remembered sort must be
            // applied again. The old cursor would point at an unrelated row and is reset.
            ApplySort();
            m_cursor = 0;
            return S_OK;
        });
    }
    STDMETHODIMP CreateBookmark(BOOKMARK*) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP FreeBookmark(BOOKMARK) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP SortTable(LPSSortOrderSet order, ULONG flags) override
    {
        return Run("IMAPITable::SortTable", flags, false, [&]() -> HRESULT {
            if (!order)
                return MAPI_E_INVALID_PARAMETER;
            // Grouped rows are not supported, so an order with categories is refused before the
            // present sort is changed.
            if (order->cCategories)
                return MAPI_E_TOO_COMPLEX;
            m_sort.assign(order->aSort, order->aSort + order->cSorts);
            ApplySort();
            m_cursor = 0;
            return S_OK;
        });
    }
    STDMETHODIMP QuerySortOrder(LPSSortOrderSet*) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP QueryRows(LONG count, ULONG flags, LPSRowSet* rows) override
    {
        return Run("IMAPITable::QueryRows", flags, false, [&]() -> HRESULT {
            if (!rows || count < 0)
                return MAPI_E_INVALID_PARAMETER;
            *rows = nullptr;
            // Tested before any row is read, so a busy answer leaves the cursor in place and the
            // same call can be repeated.
            if (TakeBusy())
                return MAPI_E_BUSY;
            // Taking the smaller of cursor and size keeps this unsigned subtraction from going
            // below zero.
            size_t available = m_view.size() - std::min(m_cursor, m_view.size());
            // The caller can get fewer rows than it asked for while more remain. With 100 rows,
            // the cursor at 90, a count of 50 and a batch of 5, it gets 5 and not 10. Reading
            // everything means calling until an empty set comes back; the end of the table is S_OK
            // with cRows 0.
            size_t take = std::min<size_t>({available, static_cast<size_t>(count), QueryBatch()});
            SRowSet* set = nullptr;
            ULONG size = static_cast<ULONG>(CbNewSRowSet(take ? take : 1));
            if (MAPIAllocateBuffer(size, reinterpret_cast<void**>(&set)) != S_OK)
                return MAPI_E_NOT_ENOUGH_MEMORY;
            // cRows grows only after a row is fully built, so the cleanup below frees exactly the
            // finished property arrays. Each row's array is an allocation of its own, which the
            // caller too must free separately from the set.
            set->cRows = 0;
            for (size_t i = 0; i < take; ++i) {
                SPropValue* props = nullptr;
                HRESULT hr = MakePropArray(m_rows[m_view[m_cursor + i]], m_columns, m_wide, &props);
                if (hr != S_OK) {
                    for (ULONG done = 0; done < set->cRows; ++done)
                        MAPIFreeBuffer(set->aRow[done].lpProps);
                    MAPIFreeBuffer(set);
                    return hr;
                }
                set->aRow[i].ulAdrEntryPad = 0;
                set->aRow[i].cValues = static_cast<ULONG>(m_columns.size());
                set->aRow[i].lpProps = props;
                set->cRows = static_cast<ULONG>(i + 1);
            }
            // TBL_NOADVANCE lets a caller look at rows without moving on; the next call then
            // starts at the same row.
            if (!(flags & TBL_NOADVANCE))
                m_cursor += take;
            *rows = set;
            return S_OK;
        });
    }
    STDMETHODIMP Abort() override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP ExpandRow(ULONG, LPBYTE, ULONG, ULONG, LPSRowSet*, ULONG*) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP CollapseRow(ULONG, LPBYTE, ULONG, ULONG*) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP WaitForCompletion(ULONG flags, ULONG, ULONG* status) override
    {
        return Run("IMAPITable::WaitForCompletion", flags, false, [&]() -> HRESULT {
            if (status)
                *status = TBLSTAT_COMPLETE;
            return S_OK;
        });
    }
    STDMETHODIMP GetCollapseState(ULONG, ULONG, LPBYTE, ULONG*, LPBYTE*) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP SetCollapseState(ULONG, ULONG, LPBYTE, BOOKMARK*) override { return MAPI_E_NO_SUPPORT; }

private:
    void ApplySort()
    {
        if (m_sort.empty())
            return;
        // The sort is stable, so rows equal under all keys keep the order they had in the view
        // before.
        std::stable_sort(m_view.begin(), m_view.end(), [this](size_t a, size_t b) {
            for (const SSortOrder& key : m_sort) {
                const Prop* x = FindProp(m_rows[a], key.ulPropTag);
                const Prop* y = FindProp(m_rows[b], key.ulPropTag);
                // A row lacking the property comes after those that have it, and two such rows are
                // equal on this key. The sign is turned for descending order, so there the lacking
                // rows come first. A later key is consulted only when the earlier ones are equal.
                int order = !x && !y ? 0 : !x ? 1 : !y ? -1 : Compare(*x, *y);
                if (key.ulOrder == TABLE_SORT_DESCEND)
                    order = -order;
                if (order)
                    return order < 0;
            }
            return false;
        });
    }

    std::vector<Row> m_rows;
    std::vector<ULONG> m_columns;
    bool m_wide;
    // Indexes into m_rows of the visible rows, in display order.
    std::vector<size_t> m_view;
    std::vector<SSortOrder> m_sort;
    // Position in m_view, not in m_rows, from 0 up to and including the view's size.
    size_t m_cursor = 0;
};

}  // namespace

// Walks the restriction tree by recursion and stops at the first child that settles the answer. An
// AND without children is true, an OR without children is false, and kinds not handled here are
// false.
bool Matches(const Row& row, const SRestriction& restriction)
{
    switch (restriction.rt) {
    case RES_AND:
        for (ULONG i = 0; i < restriction.res.resAnd.cRes; ++i)
            if (!Matches(row, restriction.res.resAnd.lpRes[i]))
                return false;
        return true;
    case RES_OR:
        for (ULONG i = 0; i < restriction.res.resOr.cRes; ++i)
            if (Matches(row, restriction.res.resOr.lpRes[i]))
                return true;
        return false;
    case RES_NOT:
        // A NOT without a child is false. Around a comparison on a property the row lacks, NOT is
        // true, because the comparison itself is false.
        return restriction.res.resNot.lpRes && !Matches(row, *restriction.res.resNot.lpRes);
    case RES_EXIST:
        return FindProp(row, restriction.res.resExist.ulPropTag) != nullptr;
    case RES_CONTENT: {
        const SContentRestriction& content = restriction.res.resContent;
        const Prop* value = FindProp(row, content.ulPropTag);
        Prop wanted;
        if (!value || !content.lpProp || !FromSPropValue(*content.lpProp, wanted))
            return false;
        return ContentMatches(*value, wanted, content.ulFuzzyLevel);
    }
    case RES_PROPERTY: {
        const SPropertyRestriction& property = restriction.res.resProperty;
        const Prop* value = FindProp(row, property.ulPropTag);
        Prop wanted;
        // Compare reads the field given by the first value's type, so the tags are checked with
        // SameProp first. A missing property fails every relation, RELOP_NE included.
        if (!value || !property.lpProp || !FromSPropValue(*property.lpProp, wanted)
            || !SameProp(value->tag, wanted.tag))
            return false;
        // Strings are compared without regard to case here, so RELOP_EQ finds "Inbox" equal to
        // "INBOX", whereas RES_CONTENT needs FL_IGNORECASE for that.
        int order = Compare(*value, wanted);
        switch (property.relop) {
        case RELOP_LT: return order < 0;
        case RELOP_LE: return order <= 0;
        case RELOP_GT: return order > 0;
        case RELOP_GE: return order >= 0;
        case RELOP_EQ: return order == 0;
        case RELOP_NE: return order != 0;
        default: return false;
        }
    }
    default:
        return false;
    }
}

// Gives a string tag the width named by MAPI_UNICODE in flags and keeps its id; tags of other
// types are returned unchanged.
ULONG WidthTag(ULONG tag, ULONG flags)
{
    if (!IsStringType(PROP_TYPE(tag)))
        return tag;
    return PROP_TAG((flags & MAPI_UNICODE) ? PT_UNICODE : PT_STRING8, PROP_ID(tag));
}

// Rows and columns are taken by value and moved in, so later changes to the caller's data do not
// reach the table. The wide setting is fixed here and passed to MakePropArray for each row read.
HRESULT NewTable(std::vector<Row> rows, std::vector<ULONG> columns, bool wide, LPMAPITABLE* table)
{
    if (!table)
        return MAPI_E_INVALID_PARAMETER;
    *table = new Table(std::move(rows), std::move(columns), wide);
    return S_OK;
}

}  // namespace hostsim::mapi
