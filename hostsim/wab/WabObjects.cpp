// The stand-in's MAPI-style objects. Only what the address book export
// and import use is answered; every other method says MAPI_E_NO_SUPPORT.
// Strict where the real component is: a contact without a display name
// is not saved unless forced, objects opened without modify access refuse
// changes, memory is freed only as the root block it was handed out as.
#include "hostsim/wab/WabObjects.h"

#include <atomic>
#include <cstring>

namespace wabsim {
namespace {

// Implements COM objects over one shared session, which holds the contact book, the allocator and
// the log. From an AddrBook, GetPAB hands out the container's identifier and OpenEntry turns it
// into a Container, whose table lists the contacts and whose CreateEntry starts a new one. The
// rows carry identifiers that OpenEntry turns into a MailUser, whose edits stay in a private copy
// until SaveChanges puts them into the session's book and persists it. WabObject exposes the same
// allocator, so its FreeBuffer takes back the memory the other objects handed out.
#define WABM HRESULT STDMETHODCALLTYPE
// This is a whole function body, braces included, so the declarations that use it end without a
// semicolon.
#define NO_SUPPORT { return MAPI_E_NO_SUPPORT; }

// The high word of a tag is the property's id and the low word its type: 0x3001001F is id 0x3001
// as a Unicode string (0x001F). The property maps are keyed by the id alone, so a property has one
// value whatever type it is asked for or set with.
constexpr ULONG kTagDisplayName = 0x3001001F;
constexpr ULONG kTagEntryId = 0x0FFF0102;
constexpr ULONG kTagObjectType = 0x0FFE0003;
constexpr ULONG kTagCreationTime = 0x30070040;
constexpr ULONG kTagModificationTime = 0x30080040;
// OpenEntryIn refuses a call that has a flag outside this set.
constexpr ULONG kOpenFlags = MAPI_MODIFY | MAPI_DEFERRED_ERRORS | MAPI_BEST_ACCESS;

// Every method that does more than answer a constant runs through this:
// no exception leaves a method of the interfaces.
template <class Body>
HRESULT Guarded(Body body)
{
    // An exception must not cross a COM call into the caller. Whatever was thrown is reported as
    // lack of memory, so failures with a meaning of their own have to be returned as codes by the
    // body.
    try {
        return body();
    } catch (...) {
        return MAPI_E_NOT_ENOUGH_MEMORY;
    }
}

// The object makes these two properties itself when it is read, so callers may neither set nor
// delete them. Comparing ids rather than full tags also catches the same property named with
// another type.
bool IsComputed(ULONG tag)
{
    return PROP_ID(tag) == PROP_ID(kTagEntryId) || PROP_ID(tag) == PROP_ID(kTagObjectType);
}

// IUnknown of every object.
template <class Interface>
class Unknown : public Interface {
public:
    // Each object keeps its own SessionPtr, so it does not depend on the object that created it
    // being kept.
    explicit Unknown(SessionPtr session) : m_session(std::move(session)) {}
    virtual ~Unknown() = default;

    WABM QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        // Not even the object's own interface is answered here; callers get that pointer from the
        // method that created the object.
        if (iid != IID_IUnknown)
            return E_NOINTERFACE;
        *out = static_cast<Interface*>(this);
        this->AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        // The count is copied to a local because m_refs is gone once the object has deleted
        // itself.
        const ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    SessionPtr m_session;

private:
    // Starts at 1: the reference belongs to whoever receives the new object, so the creating
    // methods hand out the pointer without calling AddRef.
    std::atomic<ULONG> m_refs{1};
};

// IMAPIProp for the property objects; reading answers Props().
template <class Interface>
class PropObject : public Unknown<Interface> {
public:
    using Unknown<Interface>::Unknown;

    WABM GetLastError(HRESULT, ULONG, LPMAPIERROR*) override NO_SUPPORT
    WABM SaveChanges(ULONG) override { return MAPI_E_NO_ACCESS; }
    // The derived class builds its current property map on each call, and AnswerProps picks the
    // requested tags from it. Changes not saved yet are therefore visible to the object they were
    // made on.
    WABM GetProps(LPSPropTagArray tags, ULONG, ULONG* count, LPSPropValue* values) override
    {
        return Guarded([&]() -> HRESULT {
            return AnswerProps(*this->m_session, Props(), tags, count, values);
        });
    }
    WABM GetPropList(ULONG, LPSPropTagArray*) override NO_SUPPORT
    WABM OpenProperty(ULONG, LPCIID, ULONG, ULONG, LPUNKNOWN*) override NO_SUPPORT
    WABM SetProps(ULONG, LPSPropValue, LPSPropProblemArray*) override { return MAPI_E_NO_ACCESS; }
    WABM DeleteProps(LPSPropTagArray, LPSPropProblemArray*) override { return MAPI_E_NO_ACCESS; }
    WABM CopyTo(ULONG, LPCIID, LPSPropTagArray, ULONG, LPMAPIPROGRESS, LPCIID, LPVOID, ULONG,
                LPSPropProblemArray*) override NO_SUPPORT
    WABM CopyProps(LPSPropTagArray, ULONG, LPMAPIPROGRESS, LPCIID, LPVOID, ULONG, LPSPropProblemArray*) override
        NO_SUPPORT
    WABM GetNamesFromIDs(LPSPropTagArray*, LPGUID, ULONG, ULONG*, LPMAPINAMEID**) override NO_SUPPORT
    WABM GetIDsFromNames(ULONG, LPMAPINAMEID*, ULONG, LPSPropTagArray*) override NO_SUPPORT

protected:
    // Returns a copy by value, so an implementation can add computed properties without touching
    // what is stored.
    virtual std::map<ULONG, StoredValue> Props() = 0;
};

std::map<ULONG, StoredValue> ContainerProps()
{
    // The container's identifier carries no number, hence the 0. It is the same one that GetPAB
    // hands out, so a caller can open the container from either source.
    BYTE id[kEntryIdSize];
    MakeEntryId(id, true, 0);
    std::map<ULONG, StoredValue> props;
    props[PROP_ID(kTagEntryId)] = BinaryValue(kTagEntryId, id, sizeof(id));
    props[PROP_ID(kTagObjectType)] = LongValue(kTagObjectType, MAPI_ABCONT);
    props[PROP_ID(kTagDisplayName)] = TextValue(kTagDisplayName, L"Contacts");
    return props;
}

// One contact, new or opened. It works on copies of the id and the properties and keeps no pointer
// into the book, whose vector may move its elements when a contact is added.
class MailUser final : public PropObject<IMailUser> {
public:
    MailUser(SessionPtr session, const Contact* contact, bool writable)
        : PropObject(std::move(session)), m_writable(writable)
    {
        if (contact) {
            m_id = contact->id;
            m_props = contact->props;
        }
    }

    WABM SetProps(ULONG count, LPSPropValue values, LPSPropProblemArray* problems) override
    {
        return Guarded([&]() -> HRESULT {
            if (!m_writable)
                return MAPI_E_NO_ACCESS;
            if (!values)
                return MAPI_E_INVALID_PARAMETER;
            std::vector<SPropProblem> refused;
            // Each value is judged on its own: a refused one is noted with its index and the rest
            // are still applied. If an id occurs twice, the later value replaces the earlier one.
            for (ULONG i = 0; i < count; ++i) {
                StoredValue value;
                if (IsComputed(values[i].ulPropTag))
                    refused.push_back({i, values[i].ulPropTag, MAPI_E_COMPUTED});
                else if (!FromCaller(values[i], value))
                    refused.push_back({i, values[i].ulPropTag, MAPI_E_INVALID_PARAMETER});
                else
                    m_props[PROP_ID(value.tag)] = value;
            }
            // For a contact that has not been saved yet the number logged is 0.
            for (const SPropProblem& problem : refused)
                m_session->Log("SetProps %u refused %08lX", static_cast<unsigned>(m_id), problem.ulPropTag);
            return MakeProblems(*m_session, refused, problems);
        });
    }

    WABM DeleteProps(LPSPropTagArray tags, LPSPropProblemArray* problems) override
    {
        return Guarded([&]() -> HRESULT {
            if (!m_writable)
                return MAPI_E_NO_ACCESS;
            if (!tags)
                return MAPI_E_INVALID_PARAMETER;
            std::vector<SPropProblem> refused;
            // Deleting a property that is not there is no problem and is not listed; only the
            // computed ones are.
            for (ULONG i = 0; i < tags->cValues; ++i) {
                if (IsComputed(tags->aulPropTag[i]))
                    refused.push_back({i, tags->aulPropTag[i], MAPI_E_COMPUTED});
                else
                    m_props.erase(PROP_ID(tags->aulPropTag[i]));
            }
            return MakeProblems(*m_session, refused, problems);
        });
    }

    // Save has many exits, so the result is logged here, once for all of them. A new contact
    // already appears with the number Save gave it.
    WABM SaveChanges(ULONG flags) override
    {
        return Guarded([&]() -> HRESULT {
            HRESULT result = Save(flags);
            m_session->Log("SaveChanges %u flags=0x%lX result=0x%08lX", static_cast<unsigned>(m_id), flags,
                           static_cast<unsigned long>(result));
            return result;
        });
    }

protected:
    std::map<ULONG, StoredValue> Props() override
    {
        std::map<ULONG, StoredValue> props = m_props;
        // A contact without a number has no identifier yet, so the property stays absent until a
        // save assigns one.
        if (m_id) {
            BYTE id[kEntryIdSize];
            MakeEntryId(id, false, m_id);
            props[PROP_ID(kTagEntryId)] = BinaryValue(kTagEntryId, id, sizeof(id));
        }
        props[PROP_ID(kTagObjectType)] = LongValue(kTagObjectType, MAPI_MAILUSER);
        return props;
    }

private:
    HRESULT Save(ULONG flags)
    {
        if (!m_writable)
            return MAPI_E_NO_ACCESS;
        if (flags & ~(KEEP_OPEN_READONLY | KEEP_OPEN_READWRITE | FORCE_SAVE | MAPI_DEFERRED_ERRORS))
            return MAPI_E_UNKNOWN_FLAGS;
        // The name is looked up by id in the private copy, so a name deleted since opening counts
        // as missing too. FORCE_SAVE skips this check but none of the others.
        if (!m_props.count(PROP_ID(kTagDisplayName)) && !(flags & FORCE_SAVE))
            return MAPI_E_MISSING_REQUIRED_COLUMN;
        FILETIME now{};
        GetSystemTimeAsFileTime(&now);
        // Only missing times are filled in; ones that were loaded or set stay. Both use one
        // reading of the clock, so a contact saved for the first time without times gets two equal
        // ones.
        for (ULONG tag : {kTagCreationTime, kTagModificationTime}) {
            if (!m_props.count(PROP_ID(tag)))
                m_props[PROP_ID(tag)] = BinaryValue(tag, &now, sizeof(now));
        }
        // The copy is taken before the number is drawn, so that a failed Persist puts back the
        // contact list and nextId together.
        Book before = m_session->book;
        if (m_id == 0)
            m_id = m_session->book.nextId++;
        // The lookup finds nothing for a number just drawn, and also when the contact is no longer
        // in the book; both cases append it.
        if (Contact* stored = m_session->Find(m_id))
            stored->props = m_props;
        else
            m_session->book.contacts.push_back(Contact{m_id, m_props});
        if (!m_session->Persist()) {
            m_session->book = std::move(before);
            return MAPI_E_DISK_ERROR;
        }
        // Without KEEP_OPEN_READWRITE the object turns read-only after a successful save, and
        // later SetProps, DeleteProps and SaveChanges calls get MAPI_E_NO_ACCESS. A failed save
        // returns earlier and leaves the access as it was.
        if (!(flags & KEEP_OPEN_READWRITE))
            m_writable = false;
        return S_OK;
    }

    // 0 means not saved yet.
    ULONG m_id = 0;
    std::map<ULONG, StoredValue> m_props;
    bool m_writable;
};

// Declared ahead because Container::OpenEntry needs it, while its body needs the complete
// Container.
HRESULT OpenEntryIn(const SessionPtr& session, ULONG size, LPENTRYID entryId, ULONG flags, ULONG* type,
                    LPUNKNOWN* out);

class Table final : public Unknown<IMAPITable> {
public:
    // The rows are read through m_session because the parameter has already been moved into the
    // base. Copying them keeps positions stable while a caller saves contacts between two
    // QueryRows calls.
    explicit Table(SessionPtr session) : Unknown(std::move(session)), m_rows(m_session->book.contacts)
    {
        m_columns = {kTagDisplayName, kTagEntryId, kTagObjectType};
    }

    WABM GetLastError(HRESULT, ULONG, LPMAPIERROR*) override NO_SUPPORT
    WABM Advise(ULONG, LPMAPIADVISESINK, ULONG*) override NO_SUPPORT
    WABM Unadvise(ULONG) override NO_SUPPORT
    WABM GetStatus(ULONG*, ULONG*) override NO_SUPPORT
    WABM SetColumns(LPSPropTagArray tags, ULONG flags) override
    {
        return Guarded([&]() -> HRESULT {
            if (!tags || tags->cValues == 0)
                return MAPI_E_INVALID_PARAMETER;
            if (flags & ~TBL_BATCH)
                return MAPI_E_UNKNOWN_FLAGS;
            // The order given here is the order of the values in each row. The position does not
            // change, so columns can be switched in the middle of reading.
            m_columns.assign(tags->aulPropTag, tags->aulPropTag + tags->cValues);
            return S_OK;
        });
    }
    WABM QueryColumns(ULONG, LPSPropTagArray*) override NO_SUPPORT
    WABM GetRowCount(ULONG, ULONG* count) override
    {
        if (!count)
            return MAPI_E_INVALID_PARAMETER;
        *count = static_cast<ULONG>(m_rows.size());
        return S_OK;
    }
    // Moves to a row counted from the origin and clamps at both ends, so going too far is no
    // error. With 10 rows and position 8, moving 5 from the current position ends at 10 and
    // reports 2 in sought.
    WABM SeekRow(BOOKMARK origin, LONG rows, LONG* sought) override
    {
        LONG start;
        if (origin == BOOKMARK_BEGINNING)
            start = 0;
        else if (origin == BOOKMARK_CURRENT)
            start = static_cast<LONG>(m_position);
        else if (origin == BOOKMARK_END)
            start = static_cast<LONG>(m_rows.size());
        else
            return MAPI_E_INVALID_BOOKMARK;
        LONG target = start + rows;
        target = std::max<LONG>(0, std::min<LONG>(target, static_cast<LONG>(m_rows.size())));
        m_position = static_cast<size_t>(target);
        if (sought)
            *sought = target - start;
        return S_OK;
    }
    WABM SeekRowApprox(ULONG, ULONG) override NO_SUPPORT
    WABM QueryPosition(ULONG*, ULONG*, ULONG*) override NO_SUPPORT
    WABM FindRow(LPSRestriction, BOOKMARK, ULONG) override NO_SUPPORT
    WABM Restrict(LPSRestriction, ULONG) override NO_SUPPORT
    WABM CreateBookmark(BOOKMARK*) override NO_SUPPORT
    WABM FreeBookmark(BOOKMARK) override NO_SUPPORT
    WABM SortTable(LPSSortOrderSet, ULONG) override NO_SUPPORT
    WABM QuerySortOrder(LPSSortOrderSet*) override NO_SUPPORT
    WABM QueryRows(LONG count, ULONG flags, LPSRowSet* rows) override
    {
        return Guarded([&]() -> HRESULT {
            if (!rows)
                return MAPI_E_INVALID_PARAMETER;
            *rows = nullptr;
            // A negative count would mean reading backwards, which is not supported; 0 is refused
            // along with it.
            if (count <= 0)
                return MAPI_E_NO_SUPPORT;
            if (flags & ~TBL_NOADVANCE)
                return MAPI_E_UNKNOWN_FLAGS;
            // Lets a test make reading fail midway: with failQueryRowsAfter at 2, calls 1 and 2
            // pass and the third fails. The counter is in the session, so it runs across all its
            // tables, and calls refused by the checks above do not count.
            if (m_session->queryRowsCalls++ >= m_session->failQueryRowsAfter) {
                m_session->Log("QueryRows failed as set");
                return MAPI_E_CALL_FAILED;
            }
            // m_position never exceeds the number of rows, because SeekRow clamps it and this
            // minimum limits the advance, so the subtraction cannot wrap.
            const size_t n = std::min(static_cast<size_t>(count), m_rows.size() - m_position);
            void* block = nullptr;
            // The set is a root block of its own, sized for at least one row even when there is
            // none to return.
            SCODE sc = m_session->allocator.Allocate(static_cast<ULONG>(CbNewSRowSet(std::max<size_t>(n, 1))), &block);
            if (FAILED(sc))
                return sc;
            auto* set = static_cast<LPSRowSet>(block);
            set->cRows = 0;
            LPSPropTagArray tags = nullptr;
            // The tag array ends in a variable-length part, so it is built in a byte buffer of the
            // right size. It is needed only during this call and does not come from the session's
            // allocator.
            std::vector<BYTE> tagBlock(CbNewSPropTagArray(m_columns.size()));
            tags = reinterpret_cast<LPSPropTagArray>(tagBlock.data());
            tags->cValues = static_cast<ULONG>(m_columns.size());
            std::copy(m_columns.begin(), m_columns.end(), tags->aulPropTag);
            for (size_t i = 0; i < n; ++i) {
                SRow& row = set->aRow[i];
                row.ulAdrEntryPad = 0;
                // The values of each row are a separate root block, so whoever frees the set has
                // to free every row's lpProps first.
                sc = AnswerProps(*m_session, RowProps(m_rows[m_position + i]), tags, &row.cValues, &row.lpProps);
                if (FAILED(sc)) {
                    // cRows grows only after a row is complete, so this frees exactly the finished
                    // rows and then the set. The position has not moved, and the caller's pointer
                    // is still null.
                    for (ULONG j = 0; j < set->cRows; ++j)
                        m_session->allocator.Free(set->aRow[j].lpProps);
                    m_session->allocator.Free(set);
                    return sc;
                }
                ++set->cRows;
            }
            if (!(flags & TBL_NOADVANCE))
                m_position += n;
            *rows = set;
            return S_OK;
        });
    }
    WABM Abort() override NO_SUPPORT
    WABM ExpandRow(ULONG, LPBYTE, ULONG, ULONG, LPSRowSet*, ULONG*) override NO_SUPPORT
    WABM CollapseRow(ULONG, LPBYTE, ULONG, ULONG*) override NO_SUPPORT
    WABM WaitForCompletion(ULONG, ULONG, ULONG*) override NO_SUPPORT
    WABM GetCollapseState(ULONG, ULONG, LPBYTE, ULONG*, LPBYTE*) override NO_SUPPORT
    WABM SetCollapseState(ULONG, ULONG, LPBYTE, BOOKMARK*) override NO_SUPPORT

private:
    // Builds the same properties as MailUser::Props does for a saved contact, so the identifier in
    // a row opens that contact through OpenEntry.
    static std::map<ULONG, StoredValue> RowProps(const Contact& contact)
    {
        std::map<ULONG, StoredValue> props = contact.props;
        BYTE id[kEntryIdSize];
        MakeEntryId(id, false, contact.id);
        props[PROP_ID(kTagEntryId)] = BinaryValue(kTagEntryId, id, sizeof(id));
        props[PROP_ID(kTagObjectType)] = LongValue(kTagObjectType, MAPI_MAILUSER);
        return props;
    }

    std::vector<Contact> m_rows;        // the book as it was when the table was made
    std::vector<ULONG> m_columns;
    size_t m_position = 0;
};

class Container final : public PropObject<IABContainer> {
public:
    // The access is fixed when the container is opened; it decides whether CreateEntry works,
    // while reading is possible either way.
    Container(SessionPtr session, bool writable) : PropObject(std::move(session)), m_writable(writable) {}

    WABM GetContentsTable(ULONG flags, LPMAPITABLE* table) override
    {
        return Guarded([&]() -> HRESULT {
            if (!table)
                return MAPI_E_INVALID_PARAMETER;
            if (flags & ~(MAPI_UNICODE | MAPI_DEFERRED_ERRORS))
                return MAPI_E_UNKNOWN_FLAGS;
            *table = new Table(m_session);
            return S_OK;
        });
    }
    WABM GetHierarchyTable(ULONG, LPMAPITABLE*) override NO_SUPPORT
    WABM OpenEntry(ULONG size, LPENTRYID entryId, LPCIID, ULONG flags, ULONG* type, LPUNKNOWN* out) override
    {
        return Guarded([&]() -> HRESULT {
            return OpenEntryIn(m_session, size, entryId, flags, type, out);
        });
    }
    WABM SetSearchCriteria(LPSRestriction, LPENTRYLIST, ULONG) override NO_SUPPORT
    WABM GetSearchCriteria(ULONG, LPSRestriction*, LPENTRYLIST*, ULONG*) override NO_SUPPORT
    // The new contact's template: an empty identifier stands for the
    // container's default mail user.
    WABM CreateEntry(ULONG size, LPENTRYID, ULONG flags, LPMAPIPROP* entry) override
    {
        return Guarded([&]() -> HRESULT {
            if (!entry)
                return MAPI_E_INVALID_PARAMETER;
            *entry = nullptr;
            if (!m_writable)
                return MAPI_E_NO_ACCESS;
            if (size != 0)
                return MAPI_E_INVALID_ENTRYID;
            if (flags & ~(CREATE_CHECK_DUP_STRICT | CREATE_CHECK_DUP_LOOSE | CREATE_REPLACE))
                return MAPI_E_UNKNOWN_FLAGS;
            *entry = new MailUser(m_session, nullptr, true);
            return S_OK;
        });
    }
    WABM CopyEntries(LPENTRYLIST, ULONG, LPMAPIPROGRESS, ULONG) override NO_SUPPORT
    WABM DeleteEntries(LPENTRYLIST, ULONG) override NO_SUPPORT
    WABM ResolveNames(LPSPropTagArray, ULONG, LPADRLIST, LPFlagList) override NO_SUPPORT

protected:
    std::map<ULONG, StoredValue> Props() override { return ContainerProps(); }

private:
    bool m_writable;
};

// Shared by AddrBook and Container, so both open the same identifiers by the same rules.
// ParseEntryId tells the kind: 2 is the container, 1 a contact whose number it puts in id,
// anything else is invalid.
HRESULT OpenEntryIn(const SessionPtr& session, ULONG size, LPENTRYID entryId, ULONG flags, ULONG* type,
                    LPUNKNOWN* out)
{
    if (!type || !out)
        return MAPI_E_INVALID_PARAMETER;
    *out = nullptr;
    if (flags & ~kOpenFlags)
        return MAPI_E_UNKNOWN_FLAGS;
    // MAPI_BEST_ACCESS asks for as much as can be had, which here is write access, so it counts
    // like MAPI_MODIFY.
    const bool writable = (flags & (MAPI_MODIFY | MAPI_BEST_ACCESS)) != 0;
    ULONG id = 0;
    switch (ParseEntryId(size, entryId, id)) {
    case 2:
        *type = MAPI_ABCONT;
        *out = static_cast<IABContainer*>(new Container(session, writable));
        return S_OK;
    case 1: {
        // A well-formed identifier whose contact is not in the book gives MAPI_E_NOT_FOUND, unlike
        // a malformed one.
        const Contact* contact = session->Find(id);
        if (!contact)
            return MAPI_E_NOT_FOUND;
        *type = MAPI_MAILUSER;
        *out = static_cast<IMailUser*>(new MailUser(session, contact, writable));
        return S_OK;
    }
    default:
        return MAPI_E_INVALID_ENTRYID;
    }
}

// The address book itself has no properties, so GetProps answers from an empty map and changes are
// refused by the base class.
class AddrBook final : public PropObject<IAddrBook> {
public:
    using PropObject::PropObject;

    WABM OpenEntry(ULONG size, LPENTRYID entryId, LPCIID, ULONG flags, ULONG* type, LPUNKNOWN* out) override
    {
        return Guarded([&]() -> HRESULT {
            return OpenEntryIn(m_session, size, entryId, flags, type, out);
        });
    }
    WABM CompareEntryIDs(ULONG, LPENTRYID, ULONG, LPENTRYID, ULONG, ULONG*) override NO_SUPPORT
    WABM Advise(ULONG, LPENTRYID, ULONG, LPMAPIADVISESINK, ULONG*) override NO_SUPPORT
    WABM Unadvise(ULONG) override NO_SUPPORT
    WABM CreateOneOff(LPTSTR, LPTSTR, LPTSTR, ULONG, ULONG*, LPENTRYID*) override NO_SUPPORT
    WABM NewEntry(ULONG_PTR, ULONG, ULONG, LPENTRYID, ULONG, LPENTRYID, ULONG*, LPENTRYID*) override NO_SUPPORT
    WABM ResolveName(ULONG_PTR, ULONG, LPTSTR, LPADRLIST) override NO_SUPPORT
    WABM Address(ULONG_PTR*, LPADRPARM, LPADRLIST*) override NO_SUPPORT
    WABM Details(ULONG*, LPFNDISMISS, LPVOID, ULONG, LPENTRYID, LPFNBUTTON, LPVOID, LPTSTR, ULONG) override
        NO_SUPPORT
    WABM RecipOptions(ULONG_PTR, ULONG, LPADRENTRY) override NO_SUPPORT
    WABM QueryDefaultRecipOpt(LPTSTR, ULONG, ULONG*, LPSPropValue*) override NO_SUPPORT
    // The identifier is memory of the address book object.
    WABM GetPAB(ULONG* size, LPENTRYID* entryId) override
    {
        return Guarded([&]() -> HRESULT {
            if (!size || !entryId)
                return MAPI_E_INVALID_PARAMETER;
            void* block = nullptr;
            // The identifier is a root block of its own, which the caller releases through
            // FreeBuffer. The outputs are set only after the allocation succeeded.
            SCODE sc = m_session->allocator.Allocate(kEntryIdSize, &block);
            if (FAILED(sc))
                return sc;
            BYTE id[kEntryIdSize];
            MakeEntryId(id, true, 0);
            std::memcpy(block, id, sizeof(id));
            *size = kEntryIdSize;
            *entryId = static_cast<LPENTRYID>(block);
            return S_OK;
        });
    }
    WABM SetPAB(ULONG, LPENTRYID) override NO_SUPPORT
    WABM GetDefaultDir(ULONG*, LPENTRYID*) override NO_SUPPORT
    WABM SetDefaultDir(ULONG, LPENTRYID) override NO_SUPPORT
    WABM GetSearchPath(ULONG, LPSRowSet*) override NO_SUPPORT
    WABM SetSearchPath(ULONG, LPSRowSet) override NO_SUPPORT
    WABM PrepareRecips(ULONG, LPSPropTagArray, LPADRLIST) override NO_SUPPORT

protected:
    std::map<ULONG, StoredValue> Props() override { return {}; }
};

// Gives callers the session's allocator. AllocateMore ties a block to a root, and only roots may
// be passed to FreeBuffer; another pointer is refused with an error and logged.
class WabObject final : public Unknown<IWABObject> {
public:
    using Unknown::Unknown;

    WABM GetLastError(HRESULT, ULONG, LPMAPIERROR*) override NO_SUPPORT
    WABM AllocateBuffer(ULONG size, LPVOID* out) override
    {
        return Guarded([&]() -> HRESULT { return m_session->allocator.Allocate(size, out); });
    }
    WABM AllocateMore(ULONG size, LPVOID root, LPVOID* out) override
    {
        return Guarded([&]() -> HRESULT {
            return m_session->allocator.More(size, root, out);
        });
    }
    WABM FreeBuffer(LPVOID block) override
    {
        return Guarded([&]() -> HRESULT {
            const SCODE sc = m_session->allocator.Free(block);
            if (FAILED(sc))
                m_session->Log("FreeBuffer of a block that is no root");
            return sc;
        });
    }
    WABM Backup(LPSTR) override NO_SUPPORT
    WABM Import(LPSTR) override NO_SUPPORT
    WABM Find(LPADRBOOK, HWND) override NO_SUPPORT
    WABM VCardDisplay(LPADRBOOK, HWND, LPSTR) override NO_SUPPORT
    WABM LDAPUrl(LPADRBOOK, HWND, ULONG, LPSTR, LPMAILUSER*) override NO_SUPPORT
    WABM VCardCreate(LPADRBOOK, ULONG, LPSTR, LPMAILUSER) override NO_SUPPORT
    WABM VCardRetrieve(LPADRBOOK, ULONG, LPSTR, LPMAILUSER*) override NO_SUPPORT
    WABM GetMe(LPADRBOOK, ULONG, DWORD*, SBinary*, ULONG) override NO_SUPPORT
    WABM SetMe(LPADRBOOK, ULONG, SBinary, ULONG) override NO_SUPPORT
};

} // namespace

// The caller owns the one reference the new object starts with and ends it with Release.
IWABObject* NewWabObject(const SessionPtr& session)
{
    return new WabObject(session);
}

// Pass the same session as to NewWabObject, otherwise that object's FreeBuffer works on a
// different allocator than the one this address book hands memory out from.
IAddrBook* NewAddrBook(const SessionPtr& session)
{
    return new AddrBook(session);
}

} // namespace wabsim
