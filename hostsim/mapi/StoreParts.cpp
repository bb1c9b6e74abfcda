/*
 * Carries out the work that the store, folder and message objects have in common: opening the
 * store's file for a single call, wrapping changes in a transaction, and moving properties between
 * caller arrays and Row values. Rows are the middle form: TakeProps and TakeStoreProps fill them
 * from a caller, AnswerProps and AnswerPropList hand them back in buffers from MAPIAllocateBuffer.
 * Named property ids are looked up in the file itself, through WithFile and, where names may be
 * added, Transaction. OpenValueStream lends out a value as a stream, and for a writable one keeps
 * a reference in OpenStreams until the owner applies or drops it.
 */
#include "hostsim/mapi/StoreParts.h"

#include "hostsim/mapi/NamedProps.h"
#include "hostsim/mapi/Table.h"

namespace hostsim::mapi::objects {

// The File object lives just as long as this call, so body must not keep a reference to it or to
// anything inside it. Body is not run at all when opening fails or the uid differs, and its own
// result is returned unchanged.
HRESULT WithFile(const StoreInfo& store, const std::function<HRESULT(pst::File&)>& body)
{
    pst::File file;
    HRESULT opened = file.Open(store.path, false);
    if (opened != S_OK)
        return opened == MAPI_E_NOT_FOUND ? MAPI_E_NOT_FOUND : opened;
    if (memcmp(file.Uid().ab, store.uid.ab, 16) != 0)
        return MAPI_E_INVALID_ENTRYID;  // another file now lies at the path
    return body(file);
}

// One transaction around body; the changes are undone when it fails. A
// body answering S_FALSE wrote nothing, and nothing is committed.
HRESULT Transaction(pst::File& file, const std::function<HRESULT()>& body)
{
    // When Begin fails there is nothing to undo, so body is not run and Rollback is not called.
    HRESULT begun = file.Begin();
    if (begun != S_OK)
        return begun;
    HRESULT result = body();
    // S_FALSE is a success code, so FAILED alone would let it through to Commit. It is passed on
    // as it is, and a caller testing with FAILED treats it as success.
    if (FAILED(result) || result == S_FALSE) {
        file.Rollback();
        return result;
    }
    // A failed commit takes the place of body's result; otherwise body's own success code is kept,
    // which may be something other than S_OK.
    HRESULT committed = file.Commit();
    return committed == S_OK ? result : committed;
}

Prop EntryProp(ULONG tag, const MAPIUID& store, int64_t id)
{
    std::vector<BYTE> entry = pst::EntryId(store, id);
    return BinaryProp(tag, entry.data(), entry.size());
}

// An object whose row has no PR_ACCESS counts as fully accessible, so a restriction has to be
// stored explicitly to take effect.
ULONG AccessOf(const Row& props)
{
    const Prop* access = FindProp(props, PR_ACCESS);
    return access ? access->number : kAllAccess;
}

// Properties that the store works out and never takes from a caller.
bool IsComputed(ULONG tag)
{
    // Both sides are reduced to the property id, so a tag is recognized whatever type it carries,
    // for instance PT_UNICODE, PT_STRING8 or PT_ERROR.
    switch (PROP_ID(tag)) {
    case PROP_ID(PR_ENTRYID):
    case PROP_ID(PR_PARENT_ENTRYID):
    case PROP_ID(PR_OBJECT_TYPE):
    case PROP_ID(PR_MESSAGE_SIZE):
    case PROP_ID(PR_CONTENT_COUNT):
    case PROP_ID(PR_SUBFOLDERS):
    case PROP_ID(PR_HASATTACH):
    case PROP_ID(PR_STORE_ENTRYID):
    case PROP_ID(PR_STORE_RECORD_KEY):
    case PROP_ID(PR_INSTANCE_KEY):
    case PROP_ID(PR_RECORD_KEY):
    case PROP_ID(PR_ATTACH_SIZE):
    case PROP_ID(PR_CONTAINER_HIERARCHY):
    case PROP_ID(PR_CONTAINER_CONTENTS):
    case PROP_ID(PR_FOLDER_ASSOCIATED_CONTENTS):
    case PROP_ID(PR_MESSAGE_RECIPIENTS):
    case PROP_ID(PR_MESSAGE_ATTACHMENTS):
        return true;
    default:
        return false;
    }
}

// Strings are counted as wide text with the terminator, even when the tag says PT_STRING8: "abc"
// counts as (3 + 1) * 2 = 8 bytes. Types not named here count as 4.
ULONG PropSize(const Prop& prop)
{
    switch (PROP_TYPE(prop.tag)) {
    case PT_STRING8:
    case PT_UNICODE:
        return static_cast<ULONG>((prop.text.size() + 1) * sizeof(wchar_t));
    case PT_BINARY:
        return static_cast<ULONG>(prop.bytes.size());
    case PT_SYSTIME:
    case PT_I8:
        return 8;
    default:
        return 4;
    }
}

ULONG RowSize(const Row& row)
{
    ULONG size = 0;
    for (const Prop& prop : row)
        size += PropSize(prop);
    return size;
}

// Compares ids without types, so a PT_STRING8 tag in the list also covers the PT_UNICODE form of
// the property. A null list contains nothing.
bool InList(const SPropTagArray* list, ULONG tag)
{
    if (!list)
        return false;
    for (ULONG i = 0; i < list->cValues; ++i)
        if (PROP_ID(list->aulPropTag[i]) == PROP_ID(tag))
            return true;
    return false;
}

// Copies props to another object through its own SetProps, in wide strings.
HRESULT SetPropsOn(IMAPIProp* target, const Row& props)
{
    std::vector<ULONG> tags;
    // String tags are asked for as PT_UNICODE to agree with the wide flag given to MakePropArray
    // below; other tags go unchanged.
    for (const Prop& prop : props)
        tags.push_back(IsStringType(PROP_TYPE(prop.tag)) ? PROP_TAG(PT_UNICODE, PROP_ID(prop.tag)) : prop.tag);
    if (tags.empty())
        return S_OK;
    SPropValue* values = nullptr;
    HRESULT made = MakePropArray(props, tags, true, &values);
    if (made != S_OK)
        return made;
    // Problems with single properties are released here, so the caller learns just the overall
    // HRESULT of SetProps. The value array is freed afterwards whether or not the call succeeded.
    LPSPropProblemArray problems = nullptr;
    HRESULT set = target->SetProps(static_cast<ULONG>(tags.size()), values, &problems);
    if (problems)
        MAPIFreeBuffer(problems);
    MAPIFreeBuffer(values);
    return set;
}

// With tags the answer has one value for each requested tag, in the same order; without them it
// has every property of the row, with strings in the width that flags ask for. The count stays 0
// unless the array was made.
HRESULT AnswerProps(const Row& props, LPSPropTagArray tags, ULONG flags, ULONG* count, LPSPropValue* values)
{
    if (!count || !values)
        return MAPI_E_INVALID_PARAMETER;
    *count = 0;
    *values = nullptr;
    std::vector<ULONG> columns;
    if (tags) {
        columns.assign(tags->aulPropTag, tags->aulPropTag + tags->cValues);
    } else {
        for (const Prop& prop : props)
            columns.push_back(IsStringType(PROP_TYPE(prop.tag)) ? WidthTag(prop.tag, flags) : prop.tag);
    }
    HRESULT made = MakePropArray(props, columns, (flags & MAPI_UNICODE) != 0, values);
    if (made != S_OK)
        return made;
    *count = static_cast<ULONG>(columns.size());
    // A value of type PT_ERROR marks a property that could not be given. The result is then a
    // warning, not a failure: the array is still handed over and the caller has to free it.
    for (ULONG i = 0; i < *count; ++i)
        if (PROP_TYPE((*values)[i].ulPropTag) == PT_ERROR)
            return MAPI_W_ERRORS_RETURNED;
    return S_OK;
}

HRESULT AnswerPropList(const Row& props, ULONG flags, LPSPropTagArray* list)
{
    if (!list)
        return MAPI_E_INVALID_PARAMETER;
    // Room for one tag is reserved even when the row is empty; cValues is still 0 in that case.
    ULONG size = CbNewSPropTagArray(props.size() ? props.size() : 1);
    if (MAPIAllocateBuffer(size, reinterpret_cast<void**>(list)) != S_OK)
        return MAPI_E_NOT_ENOUGH_MEMORY;
    (*list)->cValues = static_cast<ULONG>(props.size());
    for (size_t i = 0; i < props.size(); ++i)
        (*list)->aulPropTag[i] = IsStringType(PROP_TYPE(props[i].tag)) ? WidthTag(props[i].tag, flags) : props[i].tag;
    return S_OK;
}

// Reads a caller's property array; MAPI_E_INVALID_PARAMETER on a type the
// store does not keep.
HRESULT TakeProps(ULONG count, LPSPropValue values, Row& into)
{
    if (count && !values)
        return MAPI_E_INVALID_PARAMETER;
    for (ULONG i = 0; i < count; ++i) {
        Prop prop;
        // Conversion comes before the IsComputed test, so an unsupported type is refused even on a
        // computed tag, while a computed tag of a supported type is skipped without an error.
        // Values ahead of a refused one are already in into, so a caller needing all or nothing
        // must pass a scratch row.
        if (!FromSPropValue(values[i], prop))
            return MAPI_E_INVALID_PARAMETER;
        if (!IsComputed(prop.tag))
            SetProp(into, prop);
    }
    return S_OK;
}

// TakeProps for SetProps on an object of store: a named id the store never
// gave a name (a tag taken from another store unmapped) is not kept and
// comes back as MAPI_E_UNEXPECTED_ID in the problems.
HRESULT TakeStoreProps(const StoreInfo& store, ULONG count, LPSPropValue values, Row& into,
                       LPSPropProblemArray* problems)
{
    if (problems)
        *problems = nullptr;
    if (count && !values)
        return MAPI_E_INVALID_PARAMETER;
    bool named = false;
    for (ULONG i = 0; i < count; ++i)
        named = named || PROP_ID(values[i].ulPropTag) > kFirstNamedId;
    std::set<ULONG> unknown;
    // Opening the file is avoided when named is false; unknown then stays empty and every value
    // goes on to TakeProps.
    if (named) {
        HRESULT read = WithFile(store, [&](pst::File& file) -> HRESULT {
            unknown = UnknownNamedIds(file, count, values);
            return S_OK;
        });
        if (FAILED(read))
            return read;
    }
    // These are shallow copies whose pointers still belong to the caller's array. TakeProps reads
    // them before this function returns, so nothing here has to be freed.
    std::vector<SPropValue> kept;
    for (ULONG i = 0; i < count; ++i)
        if (!unknown.count(PROP_ID(values[i].ulPropTag)))
            kept.push_back(values[i]);
    HRESULT taken = TakeProps(static_cast<ULONG>(kept.size()), kept.data(), into);
    if (taken != S_OK)
        return taken;
    return UnexpectedIdProblems(unknown, count, values, problems);
}

// Erases by id through InList, so the type in tags does not matter. A null list removes nothing.
void RemoveProps(Row& row, LPSPropTagArray tags)
{
    if (!tags)
        return;
    row.erase(std::remove_if(row.begin(), row.end(), [&](const Prop& prop) { return InList(tags, prop.tag); }),
              row.end());
}

HRESULT NamesToIds(const StoreInfo& store, ULONG count, LPMAPINAMEID* names, ULONG flags, LPSPropTagArray* tags)
{
    if (!tags || !count || !names)
        return MAPI_E_INVALID_PARAMETER;
    *tags = nullptr;
    // Slot i belongs to names[i] throughout, and 0 means no id was found. Entries that are null or
    // lack a GUID are passed over below and so keep their 0.
    std::vector<ULONG> ids(count, 0);
    bool create = (flags & MAPI_CREATE) != 0;
    HRESULT read = WithFile(store, [&](pst::File& file) -> HRESULT {
        // S_FALSE when no name was added, so that nothing is committed.
        auto lookUp = [&]() -> HRESULT {
            bool added = false;
            for (ULONG i = 0; i < count; ++i) {
                const MAPINAMEID* name = names[i];
                if (!name || !name->lpguid)
                    continue;
                // Numeric names are looked up as unsigned decimal text: an lID of 0x8102 becomes
                // "33026". The kind is passed along with the text, as the text alone would not
                // tell a number from a string of digits.
                std::wstring text = name->ulKind == MNID_STRING
                                        ? std::wstring(name->Kind.lpwstrName ? name->Kind.lpwstrName : L"")
                                        : std::to_wstring(static_cast<unsigned long>(name->Kind.lID));
                // The first lookup does not create, so added becomes true just for names that are
                // new. Asking to create at once would hide that difference and commit transactions
                // that changed nothing.
                ids[i] = file.NameId(*name->lpguid, name->ulKind, text, false);
                if (!ids[i] && create) {
                    ids[i] = file.NameId(*name->lpguid, name->ulKind, text, true);
                    added = added || ids[i] != 0;
                }
            }
            return added ? S_OK : S_FALSE;
        };
        // Without MAPI_CREATE no transaction is opened; lookUp then answers S_FALSE, which passes
        // the FAILED test below.
        return create ? Transaction(file, lookUp) : lookUp();
    });
    if (FAILED(read))
        return read;
    if (MAPIAllocateBuffer(CbNewSPropTagArray(count), reinterpret_cast<void**>(tags)) != S_OK)
        return MAPI_E_NOT_ENOUGH_MEMORY;
    (*tags)->cValues = count;
    // A found id is returned as PT_UNSPECIFIED, since a name says nothing about the type; the
    // caller puts in the type it needs. Each missing name gives a PT_ERROR tag in its own slot and
    // turns the result into a warning.
    bool missing = false;
    for (ULONG i = 0; i < count; ++i) {
        (*tags)->aulPropTag[i] = ids[i] ? PROP_TAG(PT_UNSPECIFIED, ids[i]) : PROP_TAG(PT_ERROR, 0);
        missing = missing || !ids[i];
    }
    return missing ? MAPI_W_ERRORS_RETURNED : S_OK;
}


// A stream over a copy of a value; a writable one is read back by its owner.
HRESULT NewStream(const std::vector<BYTE>& data, IStream** stream)
{
    // CreateStreamOnHGlobal needs movable memory, and a movable block of size 0 would be allocated
    // as discarded, hence at least one byte.
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, data.size() ? data.size() : 1);
    if (!memory)
        return MAPI_E_NOT_ENOUGH_MEMORY;
    if (!data.empty()) {
        void* bytes = GlobalLock(memory);
        memcpy(bytes, data.data(), data.size());
        GlobalUnlock(memory);
    }
    IStream* created = nullptr;
    // TRUE makes the stream free the memory on its last Release, so GlobalFree is right only when
    // no stream was created.
    if (FAILED(CreateStreamOnHGlobal(memory, TRUE, &created))) {
        GlobalFree(memory);
        return MAPI_E_NOT_ENOUGH_MEMORY;
    }
    // The stream takes its first size from the memory block, which may be larger than the data.
    // Setting the length removes the extra bytes, including the single one allocated for empty
    // data.
    ULARGE_INTEGER length{};
    length.QuadPart = data.size();
    created->SetSize(length);
    *stream = created;
    return S_OK;
}

// Takes the length from Stat and not from the memory block, which can be larger than what was
// written. The stream's seek position is left alone, and the handle stays the stream's property,
// so it is not freed. Failure gives an empty vector.
std::vector<BYTE> StreamBytes(IStream* stream)
{
    STATSTG stat{};
    std::vector<BYTE> bytes;
    if (FAILED(stream->Stat(&stat, STATFLAG_NONAME)))
        return bytes;
    HGLOBAL memory = nullptr;
    if (FAILED(GetHGlobalFromStream(stream, &memory)))
        return bytes;
    bytes.resize(static_cast<size_t>(stat.cbSize.QuadPart));
    if (!bytes.empty()) {
        void* data = GlobalLock(memory);
        memcpy(bytes.data(), data, bytes.size());
        GlobalUnlock(memory);
    }
    return bytes;
}

// Strings are given without a terminator: "ab" as PT_UNICODE is 4 bytes. Types other than binary
// and string give an empty vector.
std::vector<BYTE> ValueBytes(const Prop& prop)
{
    if (PROP_TYPE(prop.tag) == PT_BINARY)
        return prop.bytes;
    if (PROP_TYPE(prop.tag) == PT_UNICODE || PROP_TYPE(prop.tag) == PT_STRING8) {
        std::string narrow;
        const BYTE* text = reinterpret_cast<const BYTE*>(prop.text.c_str());
        if (PROP_TYPE(prop.tag) == PT_UNICODE)
            return std::vector<BYTE>(text, text + prop.text.size() * sizeof(wchar_t));
        narrow = Narrow(prop.text);
        return std::vector<BYTE>(narrow.begin(), narrow.end());
    }
    return {};
}

Prop BytesValue(ULONG tag, const std::vector<BYTE>& bytes)
{
    // The division rounds down, so an odd last byte is dropped: 5 bytes give 2 characters.
    if (PROP_TYPE(tag) == PT_UNICODE)
        return TextProp(tag, std::wstring(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t)));
    if (PROP_TYPE(tag) == PT_STRING8)
        return TextProp(tag, Widen(std::string(bytes.begin(), bytes.end()).c_str()));
    return BinaryProp(tag, bytes.data(), bytes.size());
}

HRESULT OpenValueStream(Row& props, OpenStreams& streams, bool modify, ULONG tag, LPCIID iid, ULONG flags,
                        LPUNKNOWN* unknown)
{
    if (!unknown || !iid)
        return MAPI_E_INVALID_PARAMETER;
    *unknown = nullptr;
    if (!IsEqualIID(*iid, kIidStream) && !IsEqualIID(*iid, kIidStreamDocfile))
        return MAPI_E_INTERFACE_NOT_SUPPORTED;
    ULONG type = PROP_TYPE(tag);
    if (type != PT_BINARY && type != PT_UNICODE && type != PT_STRING8)
        return MAPI_E_NO_SUPPORT;
    // MAPI_CREATE counts as writing even without MAPI_MODIFY, so both need an object that was
    // opened for modification.
    bool write = (flags & (MAPI_MODIFY | MAPI_CREATE)) != 0;
    if (write && !modify)
        return MAPI_E_NO_ACCESS;
    const Prop* value = FindProp(props, tag);
    if (!value && !(flags & MAPI_CREATE))
        return MAPI_E_NOT_FOUND;
    std::vector<BYTE> bytes;
    // With MAPI_CREATE the stream starts empty even if the property already has a value, so old
    // content is replaced, not edited.
    if (value && !(flags & MAPI_CREATE))
        bytes = ValueBytes(PROP_TYPE(value->tag) == type ? *value : BytesValue(tag, ValueBytes(*value)));
    IStream* stream = nullptr;
    HRESULT made = NewStream(bytes, &stream);
    if (made != S_OK)
        return made;
    if (write) {
        // One reference goes to the caller and one stays in streams. The caller may therefore
        // release the stream before the object is saved, and Apply can still read its bytes.
        stream->AddRef();
        streams.writable.emplace_back(tag, stream);
    }
    *unknown = stream;
    return S_OK;
}

}  // namespace hostsim::mapi::objects
