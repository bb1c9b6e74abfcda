#include "hostsim/mapi/StoreObjects.h"

#include "hostsim/mapi/NamedProps.h"
#include "hostsim/mapi/PstFile.h"
#include "hostsim/mapi/Table.h"

#include <memory>

namespace hostsim::mapi {

namespace {

constexpr ULONG kAllAccess = MAPI_ACCESS_MODIFY | MAPI_ACCESS_READ | MAPI_ACCESS_DELETE
                             | MAPI_ACCESS_CREATE_HIERARCHY | MAPI_ACCESS_CREATE_CONTENTS
                             | MAPI_ACCESS_CREATE_ASSOCIATED;

struct StoreInfo {
    std::wstring path;
    MAPIUID uid{};
    Row row;  // the store's row of the session's store table
};
using StoreRef = std::shared_ptr<const StoreInfo>;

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
    HRESULT begun = file.Begin();
    if (begun != S_OK)
        return begun;
    HRESULT result = body();
    if (FAILED(result) || result == S_FALSE) {
        file.Rollback();
        return result;
    }
    HRESULT committed = file.Commit();
    return committed == S_OK ? result : committed;
}

Prop EntryProp(ULONG tag, const MAPIUID& store, int64_t id)
{
    std::vector<BYTE> entry = pst::EntryId(store, id);
    return BinaryProp(tag, entry.data(), entry.size());
}

ULONG AccessOf(const Row& props)
{
    const Prop* access = FindProp(props, PR_ACCESS);
    return access ? access->number : kAllAccess;
}

// Properties that the store works out and never takes from a caller.
bool IsComputed(ULONG tag)
{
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
    for (const Prop& prop : props)
        tags.push_back(IsStringType(PROP_TYPE(prop.tag)) ? PROP_TAG(PT_UNICODE, PROP_ID(prop.tag)) : prop.tag);
    if (tags.empty())
        return S_OK;
    SPropValue* values = nullptr;
    HRESULT made = MakePropArray(props, tags, true, &values);
    if (made != S_OK)
        return made;
    LPSPropProblemArray problems = nullptr;
    HRESULT set = target->SetProps(static_cast<ULONG>(tags.size()), values, &problems);
    if (problems)
        MAPIFreeBuffer(problems);
    MAPIFreeBuffer(values);
    return set;
}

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
    for (ULONG i = 0; i < *count; ++i)
        if (PROP_TYPE((*values)[i].ulPropTag) == PT_ERROR)
            return MAPI_W_ERRORS_RETURNED;
    return S_OK;
}

HRESULT AnswerPropList(const Row& props, ULONG flags, LPSPropTagArray* list)
{
    if (!list)
        return MAPI_E_INVALID_PARAMETER;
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
    if (named) {
        HRESULT read = WithFile(store, [&](pst::File& file) -> HRESULT {
            unknown = UnknownNamedIds(file, count, values);
            return S_OK;
        });
        if (FAILED(read))
            return read;
    }
    std::vector<SPropValue> kept;
    for (ULONG i = 0; i < count; ++i)
        if (!unknown.count(PROP_ID(values[i].ulPropTag)))
            kept.push_back(values[i]);
    HRESULT taken = TakeProps(static_cast<ULONG>(kept.size()), kept.data(), into);
    if (taken != S_OK)
        return taken;
    return UnexpectedIdProblems(unknown, count, values, problems);
}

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
                std::wstring text = name->ulKind == MNID_STRING
                                        ? std::wstring(name->Kind.lpwstrName ? name->Kind.lpwstrName : L"")
                                        : std::to_wstring(static_cast<unsigned long>(name->Kind.lID));
                ids[i] = file.NameId(*name->lpguid, name->ulKind, text, false);
                if (!ids[i] && create) {
                    ids[i] = file.NameId(*name->lpguid, name->ulKind, text, true);
                    added = added || ids[i] != 0;
                }
            }
            return added ? S_OK : S_FALSE;
        };
        return create ? Transaction(file, lookUp) : lookUp();
    });
    if (FAILED(read))
        return read;
    if (MAPIAllocateBuffer(CbNewSPropTagArray(count), reinterpret_cast<void**>(tags)) != S_OK)
        return MAPI_E_NOT_ENOUGH_MEMORY;
    (*tags)->cValues = count;
    bool missing = false;
    for (ULONG i = 0; i < count; ++i) {
        (*tags)->aulPropTag[i] = ids[i] ? PROP_TAG(PT_UNSPECIFIED, ids[i]) : PROP_TAG(PT_ERROR, 0);
        missing = missing || !ids[i];
    }
    return missing ? MAPI_W_ERRORS_RETURNED : S_OK;
}

// Reference counting and QueryInterface for an object answering several
// interfaces of one line of descent (all below IMAPIProp), and the
// IMAPIProp methods nothing calls.
template <class Interface>
class MultiObject : public ComObject<Interface> {
public:
    MultiObject(const IID& main, std::vector<IID> more) : ComObject<Interface>(main), m_more(std::move(more)) {}
    STDMETHODIMP GetLastError(HRESULT, ULONG, LPMAPIERROR*) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP CopyProps(LPSPropTagArray, ULONG, LPMAPIPROGRESS, LPCIID, LPVOID, ULONG,
                           LPSPropProblemArray*) override
    {
        return MAPI_E_NO_SUPPORT;
    }
    STDMETHODIMP GetNamesFromIDs(LPSPropTagArray*, LPGUID, ULONG, ULONG*, LPMAPINAMEID**) override
    {
        return MAPI_E_NO_SUPPORT;
    }
    STDMETHODIMP QueryInterface(REFIID riid, LPVOID* object) override
    {
        for (const IID& iid : m_more)
            if (object && IsEqualIID(riid, iid)) {
                *object = static_cast<Interface*>(this);
                this->AddRef();
                return S_OK;
            }
        return ComObject<Interface>::QueryInterface(riid, object);
    }

private:
    std::vector<IID> m_more;
};

HRESULT OpenObject(const StoreRef& store, ULONG size, LPENTRYID entry, LPCIID iid, ULONG flags, ULONG* type,
                   LPUNKNOWN* object);

// ---------------------------------------------------------------- streams

// A stream over a copy of a value; a writable one is read back by its owner.
HRESULT NewStream(const std::vector<BYTE>& data, IStream** stream)
{
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, data.size() ? data.size() : 1);
    if (!memory)
        return MAPI_E_NOT_ENOUGH_MEMORY;
    if (!data.empty()) {
        void* bytes = GlobalLock(memory);
        memcpy(bytes, data.data(), data.size());
        GlobalUnlock(memory);
    }
    IStream* created = nullptr;
    if (FAILED(CreateStreamOnHGlobal(memory, TRUE, &created))) {
        GlobalFree(memory);
        return MAPI_E_NOT_ENOUGH_MEMORY;
    }
    ULARGE_INTEGER length{};
    length.QuadPart = data.size();
    created->SetSize(length);
    *stream = created;
    return S_OK;
}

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
    if (PROP_TYPE(tag) == PT_UNICODE)
        return TextProp(tag, std::wstring(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t)));
    if (PROP_TYPE(tag) == PT_STRING8)
        return TextProp(tag, Widen(std::string(bytes.begin(), bytes.end()).c_str()));
    return BinaryProp(tag, bytes.data(), bytes.size());
}

// Streams opened for writing on an object; their bytes become properties
// when the object's changes are saved.
struct OpenStreams {
    std::vector<std::pair<ULONG, IStream*>> writable;
    ~OpenStreams() { Drop(); }
    void Drop()
    {
        for (auto& open : writable)
            open.second->Release();
        writable.clear();
    }
    void Apply(Row& props)
    {
        for (auto& open : writable)
            SetProp(props, BytesValue(open.first, StreamBytes(open.second)));
        Drop();
    }
};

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
    bool write = (flags & (MAPI_MODIFY | MAPI_CREATE)) != 0;
    if (write && !modify)
        return MAPI_E_NO_ACCESS;
    const Prop* value = FindProp(props, tag);
    if (!value && !(flags & MAPI_CREATE))
        return MAPI_E_NOT_FOUND;
    std::vector<BYTE> bytes;
    if (value && !(flags & MAPI_CREATE))
        bytes = ValueBytes(PROP_TYPE(value->tag) == type ? *value : BytesValue(tag, ValueBytes(*value)));
    IStream* stream = nullptr;
    HRESULT made = NewStream(bytes, &stream);
    if (made != S_OK)
        return made;
    if (write) {
        stream->AddRef();
        streams.writable.emplace_back(tag, stream);
    }
    *unknown = stream;
    return S_OK;
}

// ----------------------------------------------------------------- message

// The IMAPIProp side of an object that holds its properties until they
// are saved: attachments and messages.
template <class Interface>
class HeldProps : public MultiObject<Interface> {
public:
    HeldProps(const char* name, const IID& main, bool modify)
        : MultiObject<Interface>(main, {kIidMapiProp}), m_name(name), m_modify(modify)
    {
    }

    STDMETHODIMP GetProps(LPSPropTagArray tags, ULONG flags, ULONG* count, LPSPropValue* values) override
    {
        return Run(Method("GetProps").c_str(), flags, true,
                   [&]() -> HRESULT { return AnswerProps(Props(), tags, flags, count, values); });
    }
    STDMETHODIMP GetPropList(ULONG flags, LPSPropTagArray* list) override
    {
        return Run(Method("GetPropList").c_str(), flags, true,
                   [&]() -> HRESULT { return AnswerPropList(Props(), flags, list); });
    }
    STDMETHODIMP SetProps(ULONG count, LPSPropValue values, LPSPropProblemArray* problems) override
    {
        return Run(Method("SetProps").c_str(), 0, false, [&]() -> HRESULT {
            if (problems)
                *problems = nullptr;
            if (!m_modify)
                return MAPI_E_NO_ACCESS;
            return TakeStoreProps(OwnerStore(), count, values, m_props, problems);
        });
    }
    STDMETHODIMP DeleteProps(LPSPropTagArray tags, LPSPropProblemArray* problems) override
    {
        return Run(Method("DeleteProps").c_str(), 0, false, [&]() -> HRESULT {
            if (problems)
                *problems = nullptr;
            if (!m_modify)
                return MAPI_E_NO_ACCESS;
            RemoveProps(m_props, tags);
            return S_OK;
        });
    }

protected:
    // What GetProps answers: the held properties and those worked out.
    virtual Row Props() const = 0;
    // The store the object lives in.
    virtual const StoreInfo& OwnerStore() const = 0;
    std::string Method(const char* method) const { return m_name + "::" + method; }

    std::string m_name;
    bool m_modify;
    Row m_props;
    OpenStreams m_streams;
};

class Message;

class Attach final : public HeldProps<IAttach> {
public:
    Attach(Message* message, Row props, bool modify);
    ~Attach() override;

    STDMETHODIMP SaveChanges(ULONG flags) override;
    STDMETHODIMP OpenProperty(ULONG tag, LPCIID iid, ULONG, ULONG flags, LPUNKNOWN* unknown) override;
    STDMETHODIMP CopyTo(ULONG, LPCIID, LPSPropTagArray, ULONG, LPMAPIPROGRESS, LPCIID, LPVOID, ULONG,
                        LPSPropProblemArray*) override
    {
        return MAPI_E_NO_SUPPORT;
    }
    STDMETHODIMP GetIDsFromNames(ULONG count, LPMAPINAMEID* names, ULONG flags, LPSPropTagArray* tags) override;

private:
    Row Props() const override
    {
        Row props = m_props;
        SetProp(props, LongProp(PR_OBJECT_TYPE, MAPI_ATTACH));
        SetProp(props, LongProp(PR_ATTACH_SIZE, RowSize(m_props)));
        return props;
    }

    const StoreInfo& OwnerStore() const override;

    Message* m_message;
};

class Message final : public HeldProps<IMessage> {
public:
    Message(StoreRef store, int64_t folder, bool modify)
        : HeldProps("IMessage", kIidMessage, modify), m_store(std::move(store)), m_folder(folder)
    {
        SetProp(m_props, LongProp(PR_MESSAGE_FLAGS, MSGFLAG_UNSENT | MSGFLAG_UNMODIFIED));
    }
    ~Message() override
    {
        std::lock_guard<std::recursive_mutex> guard(Lock());
        for (auto& embedded : m_embedded)
            embedded.second->Release();
    }

    // Reads a saved message with its recipients and attachments, and the
    // messages embedded in those (kept below their attachment).
    bool Load(pst::File& file, const pst::Object& object)
    {
        m_id = object.id;
        m_folder = object.parent;
        m_props = object.props;
        for (pst::Object& recipient : file.Children(object.id, pst::Kind::Recipient))
            m_recipients.push_back(std::move(recipient.props));
        for (pst::Object& attachment : file.Children(object.id, pst::Kind::Attachment)) {
            const Prop* number = FindProp(attachment.props, PR_ATTACH_NUM);
            for (const pst::Object& inner : file.Children(attachment.id, pst::Kind::Message)) {
                auto* embedded = new Message(m_store, 0, m_modify);
                embedded->m_isEmbedded = true;
                embedded->Load(file, inner);
                m_embedded[number ? number->number : 0] = embedded;
                break;
            }
            m_attachments.push_back(std::move(attachment.props));
        }
        const Prop* time = FindProp(m_props, PR_LAST_MODIFICATION_TIME);
        m_loadedTime = time ? time->big : 0;
        return true;
    }

    // The message embedded in attachment number (IAttach::OpenProperty of
    // PR_ATTACH_DATA_OBJ): made with MAPI_CREATE, saved with this message.
    HRESULT Embedded(ULONG number, ULONG flags, IMessage** message)
    {
        *message = nullptr;
        if ((flags & (MAPI_CREATE | MAPI_MODIFY)) && !m_modify)
            return MAPI_E_NO_ACCESS;
        auto found = m_embedded.find(number);
        if (found == m_embedded.end()) {
            if (!(flags & MAPI_CREATE))
                return MAPI_E_NOT_FOUND;
            auto* embedded = new Message(m_store, 0, true);
            embedded->m_isEmbedded = true;
            found = m_embedded.emplace(number, embedded).first;
        }
        found->second->AddRef();
        *message = found->second;
        return S_OK;
    }

    // Takes an attachment's saved properties (Attach::SaveChanges).
    void PutAttachment(const Row& props)
    {
        const Prop* number = FindProp(props, PR_ATTACH_NUM);
        for (Row& attachment : m_attachments) {
            const Prop* existing = FindProp(attachment, PR_ATTACH_NUM);
            if (number && existing && existing->number == number->number) {
                attachment = props;
                return;
            }
        }
        m_attachments.push_back(props);
    }
    const StoreInfo& Store() const { return *m_store; }
    const StoreInfo& OwnerStore() const override { return *m_store; }

    STDMETHODIMP SaveChanges(ULONG flags) override
    {
        return Run("IMessage::SaveChanges", flags, false, [&]() -> HRESULT {
            if (!m_modify)
                return MAPI_E_NO_ACCESS;
            m_streams.Apply(m_props);
            if (m_isEmbedded) {
                // Written with the message that holds it.
                if (!(flags & KEEP_OPEN_READWRITE))
                    m_modify = false;
                return S_OK;
            }
            HRESULT saved = WithFile(*m_store, [&](pst::File& file) -> HRESULT {
                return Transaction(file, [&]() -> HRESULT { return Write(file, (flags & FORCE_SAVE) != 0); });
            });
            if (saved != S_OK)
                return saved;
            if (!(flags & KEEP_OPEN_READWRITE))
                m_modify = false;
            return S_OK;
        });
    }
    STDMETHODIMP OpenProperty(ULONG tag, LPCIID iid, ULONG, ULONG flags, LPUNKNOWN* unknown) override
    {
        return Run("IMessage::OpenProperty", flags, false, [&]() -> HRESULT {
            if (unknown)
                *unknown = nullptr;
            if (iid && IsEqualIID(*iid, kIidMapiTable) && PROP_ID(tag) == PROP_ID(PR_MESSAGE_RECIPIENTS))
                return RecipientTable(flags, reinterpret_cast<LPMAPITABLE*>(unknown));
            if (iid && IsEqualIID(*iid, kIidMapiTable) && PROP_ID(tag) == PROP_ID(PR_MESSAGE_ATTACHMENTS))
                return AttachmentTable(flags, reinterpret_cast<LPMAPITABLE*>(unknown));
            return OpenValueStream(m_props, m_streams, m_modify, tag, iid, flags, unknown);
        });
    }
    STDMETHODIMP CopyTo(ULONG excludedIids, LPCIID iids, LPSPropTagArray excluded, ULONG, LPMAPIPROGRESS,
                        LPCIID iid, LPVOID target, ULONG flags, LPSPropProblemArray* problems) override
    {
        return Run("IMessage::CopyTo", flags, false, [&]() -> HRESULT {
            if (problems)
                *problems = nullptr;
            if (!target || (iid && !IsEqualIID(*iid, kIidMessage)))
                return MAPI_E_INTERFACE_NOT_SUPPORTED;
            if (excludedIids && !iids)
                return MAPI_E_INVALID_PARAMETER;
            if (flags & MAPI_MOVE)
                return MAPI_E_NO_SUPPORT;
            return CopyInto(static_cast<IMessage*>(target), excluded);
        });
    }
    STDMETHODIMP GetIDsFromNames(ULONG count, LPMAPINAMEID* names, ULONG flags, LPSPropTagArray* tags) override
    {
        return Run("IMessage::GetIDsFromNames", flags, false,
                   [&]() -> HRESULT { return NamesToIds(*m_store, count, names, flags, tags); });
    }

    STDMETHODIMP GetAttachmentTable(ULONG flags, LPMAPITABLE* table) override
    {
        return Run("IMessage::GetAttachmentTable", flags, true,
                   [&]() -> HRESULT { return AttachmentTable(flags, table); });
    }
    STDMETHODIMP OpenAttach(ULONG number, LPCIID iid, ULONG flags, LPATTACH* attach) override
    {
        return Run("IMessage::OpenAttach", flags, false, [&]() -> HRESULT {
            if (!attach)
                return MAPI_E_INVALID_PARAMETER;
            *attach = nullptr;
            if (iid && !IsEqualIID(*iid, kIidAttach))
                return MAPI_E_INTERFACE_NOT_SUPPORTED;
            for (const Row& attachment : m_attachments) {
                const Prop* existing = FindProp(attachment, PR_ATTACH_NUM);
                if (existing && existing->number == number) {
                    bool modify = m_modify && (flags & (MAPI_MODIFY | MAPI_BEST_ACCESS));
                    if ((flags & MAPI_MODIFY) && !m_modify)
                        return MAPI_E_NO_ACCESS;
                    *attach = new Attach(this, attachment, modify);
                    return S_OK;
                }
            }
            return MAPI_E_NOT_FOUND;
        });
    }
    STDMETHODIMP CreateAttach(LPCIID iid, ULONG flags, ULONG* number, LPATTACH* attach) override
    {
        return Run("IMessage::CreateAttach", flags, false, [&]() -> HRESULT {
            if (!attach || !number)
                return MAPI_E_INVALID_PARAMETER;
            *attach = nullptr;
            if (iid && !IsEqualIID(*iid, kIidAttach))
                return MAPI_E_INTERFACE_NOT_SUPPORTED;
            if (!m_modify)
                return MAPI_E_NO_ACCESS;
            ULONG next = 0;
            for (const Row& attachment : m_attachments)
                if (const Prop* existing = FindProp(attachment, PR_ATTACH_NUM))
                    next = std::max(next, existing->number + 1);
            next = std::max(next, m_nextAttachment);
            m_nextAttachment = next + 1;
            Row props;
            SetProp(props, LongProp(PR_ATTACH_NUM, next));
            SetProp(props, LongProp(PR_ATTACH_METHOD, NO_ATTACHMENT));
            *number = next;
            *attach = new Attach(this, props, true);
            return S_OK;
        });
    }
    STDMETHODIMP DeleteAttach(ULONG number, ULONG, LPMAPIPROGRESS, ULONG flags) override
    {
        return Run("IMessage::DeleteAttach", flags, false, [&]() -> HRESULT {
            if (!m_modify)
                return MAPI_E_NO_ACCESS;
            auto found = std::find_if(m_attachments.begin(), m_attachments.end(), [&](const Row& attachment) {
                const Prop* existing = FindProp(attachment, PR_ATTACH_NUM);
                return existing && existing->number == number;
            });
            if (found == m_attachments.end())
                return MAPI_E_NOT_FOUND;
            m_attachments.erase(found);
            if (auto embedded = m_embedded.find(number); embedded != m_embedded.end()) {
                embedded->second->Release();
                m_embedded.erase(embedded);
            }
            return S_OK;
        });
    }
    STDMETHODIMP GetRecipientTable(ULONG flags, LPMAPITABLE* table) override
    {
        return Run("IMessage::GetRecipientTable", flags, true,
                   [&]() -> HRESULT { return RecipientTable(flags, table); });
    }
    STDMETHODIMP ModifyRecipients(ULONG flags, LPADRLIST mods) override
    {
        return Run("IMessage::ModifyRecipients", flags, false, [&]() -> HRESULT {
            if (!m_modify)
                return MAPI_E_NO_ACCESS;
            if (!mods)
                return MAPI_E_INVALID_PARAMETER;
            if (!(flags & (MODRECIP_ADD | MODRECIP_MODIFY | MODRECIP_REMOVE)))
                m_recipients.clear();
            for (ULONG i = 0; i < mods->cEntries; ++i) {
                const ADRENTRY& entry = mods->aEntries[i];
                Row row;
                HRESULT taken = TakeProps(entry.cValues, entry.rgPropVals, row);
                if (taken != S_OK)
                    return taken;
                const Prop* rowId = FindProp(row, PR_ROWID);
                auto existing = std::find_if(m_recipients.begin(), m_recipients.end(), [&](const Row& recipient) {
                    const Prop* id = FindProp(recipient, PR_ROWID);
                    return rowId && id && id->number == rowId->number;
                });
                if (flags & MODRECIP_REMOVE) {
                    if (existing != m_recipients.end())
                        m_recipients.erase(existing);
                    continue;
                }
                if ((flags & MODRECIP_MODIFY) && existing != m_recipients.end()) {
                    *existing = row;
                    continue;
                }
                ULONG next = 0;
                for (const Row& recipient : m_recipients)
                    if (const Prop* id = FindProp(recipient, PR_ROWID))
                        next = std::max(next, id->number + 1);
                SetProp(row, LongProp(PR_ROWID, next));
                m_recipients.push_back(std::move(row));
            }
            return S_OK;
        });
    }
    STDMETHODIMP SubmitMessage(ULONG) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP SetReadFlag(ULONG flags) override
    {
        return Run("IMessage::SetReadFlag", flags, false, [&]() -> HRESULT {
            ULONG value = FindProp(m_props, PR_MESSAGE_FLAGS) ? FindProp(m_props, PR_MESSAGE_FLAGS)->number : 0;
            value = (flags & CLEAR_READ_FLAG) ? (value & ~MSGFLAG_READ) : (value | MSGFLAG_READ);
            SetProp(m_props, LongProp(PR_MESSAGE_FLAGS, value));
            if (!m_id)
                return S_OK;
            // Only the flag is written; the modification time stays.
            return WithFile(*m_store, [&](pst::File& file) -> HRESULT {
                return Transaction(file, [&]() -> HRESULT {
                    pst::Object stored;
                    if (!file.Load(m_id, stored))
                        return MAPI_E_NOT_FOUND;
                    SetProp(stored.props, LongProp(PR_MESSAGE_FLAGS, value));
                    return file.Save(stored);
                });
            });
        });
    }

private:
    Row Props() const override
    {
        Row props = m_props;
        if (m_id && !m_isEmbedded)
            SetProp(props, EntryProp(PR_ENTRYID, m_store->uid, m_id));
        if (!m_isEmbedded)
            SetProp(props, EntryProp(PR_PARENT_ENTRYID, m_store->uid, m_folder));
        SetProp(props, LongProp(PR_OBJECT_TYPE, MAPI_MESSAGE));
        SetProp(props, LongProp(PR_HASATTACH, m_attachments.empty() ? 0 : 1));
        if (const Prop* store = FindProp(m_store->row, PR_ENTRYID))
            SetProp(props, BinaryProp(PR_STORE_ENTRYID, store->bytes.data(), store->bytes.size()));
        SetProp(props, BinaryProp(PR_STORE_RECORD_KEY, m_store->uid.ab, 16));
        ULONG flags = FindProp(m_props, PR_MESSAGE_FLAGS) ? FindProp(m_props, PR_MESSAGE_FLAGS)->number : 0;
        flags = m_attachments.empty() ? (flags & ~MSGFLAG_HASATTACH) : (flags | MSGFLAG_HASATTACH);
        SetProp(props, LongProp(PR_MESSAGE_FLAGS, flags));
        ULONG size = RowSize(m_props);
        for (const Row& row : m_recipients)
            size += RowSize(row);
        for (const Row& row : m_attachments)
            size += RowSize(row);
        SetProp(props, LongProp(PR_MESSAGE_SIZE, size));
        return props;
    }

    HRESULT Write(pst::File& file, bool force)
    {
        pst::Object object;
        if (m_id) {
            if (!file.Load(m_id, object))
                return MAPI_E_NOT_FOUND;  // deleted meanwhile
            const Prop* time = FindProp(object.props, PR_LAST_MODIFICATION_TIME);
            if (!force && (time ? time->big : 0) != m_loadedTime)
                return MAPI_E_OBJECT_CHANGED;
            if (file.Remove(m_id) != S_OK)
                return MAPI_E_DISK_ERROR;
        }
        ULONGLONG now = file.NextTime();
        object = pst::Object{};
        object.id = m_id;
        object.parent = m_folder;
        HRESULT written = WriteTree(file, now, object);
        if (written != S_OK)
            return written;
        m_id = object.id;
        m_loadedTime = now;
        return S_OK;
    }

    // The message's object (its id and parent set by the caller), its
    // recipients and attachments, and below those the embedded messages.
    HRESULT WriteTree(pst::File& file, ULONGLONG now, pst::Object& object)
    {
        SetProp(m_props, BigProp(PR_LAST_MODIFICATION_TIME, now));
        if (!FindProp(m_props, PR_CREATION_TIME))
            SetProp(m_props, BigProp(PR_CREATION_TIME, now));
        const Prop* kept = FindProp(m_props, PR_MESSAGE_FLAGS);
        SetProp(m_props, LongProp(PR_MESSAGE_FLAGS, (kept ? kept->number : 0) & ~MSGFLAG_UNMODIFIED));
        object.kind = pst::Kind::Message;
        object.props = m_props;
        if (file.Save(object) != S_OK)
            return MAPI_E_DISK_ERROR;
        for (size_t i = 0; i < m_recipients.size(); ++i) {
            pst::Object recipient;
            recipient.kind = pst::Kind::Recipient;
            recipient.parent = object.id;
            recipient.position = static_cast<int64_t>(i);
            recipient.props = m_recipients[i];
            if (file.Save(recipient) != S_OK)
                return MAPI_E_DISK_ERROR;
        }
        for (const Row& props : m_attachments) {
            pst::Object attachment;
            attachment.kind = pst::Kind::Attachment;
            attachment.parent = object.id;
            const Prop* number = FindProp(props, PR_ATTACH_NUM);
            attachment.position = number ? number->number : 0;
            attachment.props = props;
            if (file.Save(attachment) != S_OK)
                return MAPI_E_DISK_ERROR;
            if (auto embedded = m_embedded.find(number ? number->number : 0); number && embedded != m_embedded.end()) {
                pst::Object inner;
                inner.parent = attachment.id;
                HRESULT written = embedded->second->WriteTree(file, now, inner);
                if (written != S_OK)
                    return written;
            }
        }
        return S_OK;
    }

    HRESULT RecipientTable(ULONG flags, LPMAPITABLE* table)
    {
        if (!table)
            return MAPI_E_INVALID_PARAMETER;
        std::vector<Row> rows;
        for (const Row& recipient : m_recipients) {
            Row row = recipient;
            const Prop* id = FindProp(row, PR_ROWID);
            ULONG key = id ? id->number : 0;
            SetProp(row, BinaryProp(PR_INSTANCE_KEY, &key, sizeof(key)));
            SetProp(row, LongProp(PR_OBJECT_TYPE, MAPI_MAILUSER));
            rows.push_back(std::move(row));
        }
        std::vector<ULONG> columns;
        for (ULONG tag : {PR_ROWID, PR_DISPLAY_NAME, PR_EMAIL_ADDRESS, PR_ADDRTYPE, PR_RECIPIENT_TYPE, PR_ENTRYID})
            columns.push_back(WidthTag(tag, flags));
        return NewTable(std::move(rows), columns, (flags & MAPI_UNICODE) != 0, table);
    }

    HRESULT AttachmentTable(ULONG flags, LPMAPITABLE* table)
    {
        if (!table)
            return MAPI_E_INVALID_PARAMETER;
        std::vector<Row> rows;
        for (const Row& attachment : m_attachments) {
            Row row;
            for (const Prop& prop : attachment)
                if (PROP_ID(prop.tag) != PROP_ID(PR_ATTACH_DATA_BIN))
                    row.push_back(prop);
            const Prop* number = FindProp(row, PR_ATTACH_NUM);
            ULONG key = number ? number->number : 0;
            SetProp(row, BinaryProp(PR_INSTANCE_KEY, &key, sizeof(key)));
            SetProp(row, LongProp(PR_ATTACH_SIZE, RowSize(attachment)));
            SetProp(row, LongProp(PR_OBJECT_TYPE, MAPI_ATTACH));
            rows.push_back(std::move(row));
        }
        std::vector<ULONG> columns;
        for (ULONG tag : {PR_ATTACH_NUM, PR_INSTANCE_KEY, PR_RECORD_KEY, PR_RENDERING_POSITION, PR_ATTACH_METHOD,
                          PR_ATTACH_FILENAME, PR_ATTACH_LONG_FILENAME, PR_ATTACH_SIZE})
            columns.push_back(WidthTag(tag, flags));
        return NewTable(std::move(rows), columns, (flags & MAPI_UNICODE) != 0, table);
    }

    // The whole message into another one, of this store or another, through
    // the target's own interface.
    HRESULT CopyInto(IMessage* target, LPSPropTagArray excluded)
    {
        Row props;
        for (const Prop& prop : m_props)
            if (!InList(excluded, prop.tag) && !IsComputed(prop.tag))
                props.push_back(prop);
        // Named properties go under the target store's ids for their names.
        PropNames names;
        std::vector<const Row*> named{&props};
        for (const Row& attachment : m_attachments)
            named.push_back(&attachment);
        HRESULT read = WithFile(*m_store, [&](pst::File& file) -> HRESULT {
            names = NamesOf(file, named);
            return S_OK;
        });
        if (FAILED(read))
            return read;
        HRESULT mapped = RetagNamedProps(names, target, props);
        if (FAILED(mapped))
            return mapped;
        HRESULT set = SetPropsOn(target, props);
        if (FAILED(set))
            return set;
        if (!InList(excluded, PR_MESSAGE_RECIPIENTS) && !m_recipients.empty()) {
            std::vector<std::vector<SPropValue*>> keep;
            ULONG size = CbNewADRLIST(m_recipients.size());
            LPADRLIST list = nullptr;
            if (MAPIAllocateBuffer(size, reinterpret_cast<void**>(&list)) != S_OK)
                return MAPI_E_NOT_ENOUGH_MEMORY;
            list->cEntries = 0;
            HRESULT made = S_OK;
            for (const Row& recipient : m_recipients) {
                std::vector<ULONG> tags;
                for (const Prop& prop : recipient)
                    if (PROP_ID(prop.tag) != PROP_ID(PR_ROWID))
                        tags.push_back(IsStringType(PROP_TYPE(prop.tag)) ? PROP_TAG(PT_UNICODE, PROP_ID(prop.tag))
                                                                         : prop.tag);
                ADRENTRY& entry = list->aEntries[list->cEntries++];
                entry.ulReserved1 = 0;
                entry.cValues = static_cast<ULONG>(tags.size());
                made = MakePropArray(recipient, tags, true, &entry.rgPropVals);
                if (made != S_OK)
                    break;
            }
            if (made == S_OK)
                made = target->ModifyRecipients(MODRECIP_ADD, list);
            for (ULONG i = 0; i < list->cEntries; ++i)
                if (list->aEntries[i].rgPropVals)
                    MAPIFreeBuffer(list->aEntries[i].rgPropVals);
            MAPIFreeBuffer(list);
            if (FAILED(made))
                return made;
        }
        if (!InList(excluded, PR_MESSAGE_ATTACHMENTS)) {
            for (const Row& attachment : m_attachments) {
                ULONG number = 0;
                IAttach* copy = nullptr;
                HRESULT created = target->CreateAttach(nullptr, 0, &number, &copy);
                if (FAILED(created))
                    return created;
                Row props;
                for (const Prop& prop : attachment)
                    if (PROP_ID(prop.tag) != PROP_ID(PR_ATTACH_NUM))
                        props.push_back(prop);
                HRESULT done = RetagNamedProps(names, copy, props);
                if (SUCCEEDED(done))
                    done = SetPropsOn(copy, props);
                const Prop* sourceNumber = FindProp(attachment, PR_ATTACH_NUM);
                auto embedded = sourceNumber ? m_embedded.find(sourceNumber->number) : m_embedded.end();
                if (SUCCEEDED(done) && embedded != m_embedded.end()) {
                    IMessage* inner = nullptr;
                    done = copy->OpenProperty(PR_ATTACH_DATA_OBJ, &kIidMessage, 0, MAPI_CREATE | MAPI_MODIFY,
                                              reinterpret_cast<LPUNKNOWN*>(&inner));
                    if (SUCCEEDED(done))
                        done = embedded->second->CopyInto(inner, nullptr);
                    if (SUCCEEDED(done))
                        done = inner->SaveChanges(0);
                    if (inner)
                        inner->Release();
                }
                if (SUCCEEDED(done))
                    done = copy->SaveChanges(0);
                copy->Release();
                if (FAILED(done))
                    return done;
            }
        }
        return S_OK;
    }

    StoreRef m_store;
    int64_t m_id = 0;
    int64_t m_folder;
    std::vector<Row> m_recipients;
    std::vector<Row> m_attachments;
    std::map<ULONG, Message*> m_embedded;  // by attachment number, one reference each
    bool m_isEmbedded = false;             // held in an attachment, saved with its message
    ULONG m_nextAttachment = 0;
    ULONGLONG m_loadedTime = 0;
};

Attach::Attach(Message* message, Row props, bool modify)
    : HeldProps("IAttach", kIidAttach, modify), m_message(message)
{
    m_props = std::move(props);
    m_message->AddRef();
}

Attach::~Attach()
{
    std::lock_guard<std::recursive_mutex> guard(Lock());
    m_streams.Drop();
    m_message->Release();
}

STDMETHODIMP Attach::SaveChanges(ULONG flags)
{
    return Run("IAttach::SaveChanges", flags, false, [&]() -> HRESULT {
        if (!m_modify)
            return MAPI_E_NO_ACCESS;
        m_streams.Apply(m_props);
        m_message->PutAttachment(m_props);
        if (!(flags & KEEP_OPEN_READWRITE))
            m_modify = false;
        return S_OK;
    });
}

STDMETHODIMP Attach::OpenProperty(ULONG tag, LPCIID iid, ULONG, ULONG flags, LPUNKNOWN* unknown)
{
    return Run("IAttach::OpenProperty", flags, false, [&]() -> HRESULT {
        if (unknown && iid && IsEqualIID(*iid, kIidMessage) && PROP_ID(tag) == PROP_ID(PR_ATTACH_DATA_OBJ)) {
            if ((flags & (MAPI_CREATE | MAPI_MODIFY)) && !m_modify)
                return MAPI_E_NO_ACCESS;
            const Prop* number = FindProp(m_props, PR_ATTACH_NUM);
            return m_message->Embedded(number ? number->number : 0, flags, reinterpret_cast<IMessage**>(unknown));
        }
        return OpenValueStream(m_props, m_streams, m_modify, tag, iid, flags, unknown);
    });
}

const StoreInfo& Attach::OwnerStore() const
{
    return m_message->Store();
}

STDMETHODIMP Attach::GetIDsFromNames(ULONG count, LPMAPINAMEID* names, ULONG flags, LPSPropTagArray* tags)
{
    return Run("IAttach::GetIDsFromNames", flags, false,
               [&]() -> HRESULT { return NamesToIds(m_message->Store(), count, names, flags, tags); });
}

// ------------------------------------------------------------------ folder

Row FolderRow(pst::File& file, const StoreInfo& store, const pst::Object& folder)
{
    Row row = folder.props;
    SetProp(row, EntryProp(PR_ENTRYID, store.uid, folder.id));
    SetProp(row, EntryProp(PR_PARENT_ENTRYID, store.uid, folder.parent ? folder.parent : folder.id));
    SetProp(row, EntryProp(PR_RECORD_KEY, store.uid, folder.id));
    SetProp(row, EntryProp(PR_INSTANCE_KEY, store.uid, folder.id));
    SetProp(row, LongProp(PR_OBJECT_TYPE, MAPI_FOLDER));
    SetProp(row, LongProp(PR_ACCESS, AccessOf(folder.props)));
    SetProp(row, BinaryProp(PR_STORE_RECORD_KEY, store.uid.ab, 16));
    if (!FindProp(row, PR_FOLDER_TYPE))
        SetProp(row, LongProp(PR_FOLDER_TYPE, FOLDER_GENERIC));
    SetProp(row, LongProp(PR_SUBFOLDERS, file.Children(folder.id, pst::Kind::Folder).empty() ? 0 : 1));
    SetProp(row, LongProp(PR_CONTENT_COUNT, static_cast<ULONG>(file.Children(folder.id, pst::Kind::Message).size())));
    return row;
}

Row MessageRow(const StoreInfo& store, const pst::Object& message, pst::File& file)
{
    Row row = message.props;
    SetProp(row, EntryProp(PR_ENTRYID, store.uid, message.id));
    SetProp(row, EntryProp(PR_PARENT_ENTRYID, store.uid, message.parent));
    SetProp(row, EntryProp(PR_INSTANCE_KEY, store.uid, message.id));
    SetProp(row, LongProp(PR_OBJECT_TYPE, MAPI_MESSAGE));
    ULONG size = RowSize(message.props);
    bool attached = false;
    for (const pst::Object& recipient : file.Children(message.id, pst::Kind::Recipient))
        size += RowSize(recipient.props);
    for (const pst::Object& attachment : file.Children(message.id, pst::Kind::Attachment)) {
        size += RowSize(attachment.props);
        attached = true;
    }
    SetProp(row, LongProp(PR_MESSAGE_SIZE, size));
    SetProp(row, LongProp(PR_HASATTACH, attached ? 1 : 0));
    return row;
}

class Folder final : public MultiObject<IMAPIFolder> {
public:
    Folder(StoreRef store, int64_t id, bool modify)
        : MultiObject(kIidMapiFolder, {kIidMapiContainer, kIidMapiProp}), m_store(std::move(store)), m_id(id),
          m_modify(modify)
    {
    }

    STDMETHODIMP SaveChanges(ULONG flags) override
    {
        // A folder's changes are written when they are made.
        return Run("IMAPIFolder::SaveChanges", flags, false, [&]() -> HRESULT { return S_OK; });
    }
    STDMETHODIMP GetProps(LPSPropTagArray tags, ULONG flags, ULONG* count, LPSPropValue* values) override
    {
        return Run("IMAPIFolder::GetProps", flags, true, [&]() -> HRESULT {
            Row props;
            HRESULT read = ReadProps(props);
            return read == S_OK ? AnswerProps(props, tags, flags, count, values) : read;
        });
    }
    STDMETHODIMP GetPropList(ULONG flags, LPSPropTagArray* list) override
    {
        return Run("IMAPIFolder::GetPropList", flags, true, [&]() -> HRESULT {
            Row props;
            HRESULT read = ReadProps(props);
            return read == S_OK ? AnswerPropList(props, flags, list) : read;
        });
    }
    STDMETHODIMP OpenProperty(ULONG tag, LPCIID iid, ULONG, ULONG flags, LPUNKNOWN* unknown) override
    {
        return Run("IMAPIFolder::OpenProperty", flags, false, [&]() -> HRESULT {
            if (!unknown)
                return MAPI_E_INVALID_PARAMETER;
            *unknown = nullptr;
            if (!iid || !IsEqualIID(*iid, kIidMapiTable))
                return MAPI_E_INTERFACE_NOT_SUPPORTED;
            LPMAPITABLE* table = reinterpret_cast<LPMAPITABLE*>(unknown);
            if (tag == PR_CONTAINER_HIERARCHY)
                return Hierarchy(flags, table);
            if (tag == PR_CONTAINER_CONTENTS)
                return Contents(flags, table);
            return MAPI_E_NO_SUPPORT;
        });
    }
    STDMETHODIMP SetProps(ULONG count, LPSPropValue values, LPSPropProblemArray* problems) override
    {
        return Run("IMAPIFolder::SetProps", 0, false, [&]() -> HRESULT {
            if (problems)
                *problems = nullptr;
            if (!m_modify)
                return MAPI_E_NO_ACCESS;
            Row taken;
            HRESULT took = TakeStoreProps(*m_store, count, values, taken, problems);
            if (took != S_OK)
                return took;
            return Change([&](Row& props) {
                for (const Prop& prop : taken)
                    SetProp(props, prop);
                return S_OK;
            });
        });
    }
    STDMETHODIMP DeleteProps(LPSPropTagArray tags, LPSPropProblemArray* problems) override
    {
        return Run("IMAPIFolder::DeleteProps", 0, false, [&]() -> HRESULT {
            if (problems)
                *problems = nullptr;
            if (!m_modify)
                return MAPI_E_NO_ACCESS;
            return Change([&](Row& props) {
                RemoveProps(props, tags);
                return S_OK;
            });
        });
    }
    STDMETHODIMP CopyTo(ULONG excludedIids, LPCIID iids, LPSPropTagArray excluded, ULONG, LPMAPIPROGRESS,
                        LPCIID iid, LPVOID target, ULONG flags, LPSPropProblemArray* problems) override
    {
        return Run("IMAPIFolder::CopyTo", flags, false, [&]() -> HRESULT {
            if (problems)
                *problems = nullptr;
            if (!target || (iid && !IsEqualIID(*iid, kIidMapiFolder)))
                return MAPI_E_INTERFACE_NOT_SUPPORTED;
            if (excludedIids && !iids)
                return MAPI_E_INVALID_PARAMETER;
            // Copies the folder's own properties; its contents and
            // subfolders go only when they are not excluded, which the
            // callers always ask.
            if (!InList(excluded, PR_CONTAINER_CONTENTS) || !InList(excluded, PR_CONTAINER_HIERARCHY))
                return MAPI_E_NO_SUPPORT;
            Row props;
            PropNames names;
            HRESULT read = WithFile(*m_store, [&](pst::File& file) -> HRESULT {
                pst::Object object;
                if (!file.Load(m_id, object))
                    return MAPI_E_NOT_FOUND;
                for (const Prop& prop : object.props)
                    if (!InList(excluded, prop.tag) && PROP_ID(prop.tag) != PROP_ID(PR_DISPLAY_NAME)
                        && PROP_ID(prop.tag) != PROP_ID(PR_ACCESS))
                        props.push_back(prop);
                names = NamesOf(file, {&props});
                return S_OK;
            });
            if (read != S_OK)
                return read;
            auto* folder = static_cast<IMAPIFolder*>(target);
            HRESULT mapped = RetagNamedProps(names, folder, props);
            return FAILED(mapped) ? mapped : SetPropsOn(folder, props);
        });
    }
    STDMETHODIMP GetIDsFromNames(ULONG count, LPMAPINAMEID* names, ULONG flags, LPSPropTagArray* tags) override
    {
        return Run("IMAPIFolder::GetIDsFromNames", flags, false,
                   [&]() -> HRESULT { return NamesToIds(*m_store, count, names, flags, tags); });
    }

    STDMETHODIMP GetContentsTable(ULONG flags, LPMAPITABLE* table) override
    {
        return Run("IMAPIFolder::GetContentsTable", flags, true, [&]() -> HRESULT { return Contents(flags, table); });
    }
    STDMETHODIMP GetHierarchyTable(ULONG flags, LPMAPITABLE* table) override
    {
        return Run("IMAPIFolder::GetHierarchyTable", flags, true,
                   [&]() -> HRESULT { return Hierarchy(flags, table); });
    }
    STDMETHODIMP OpenEntry(ULONG size, LPENTRYID entry, LPCIID iid, ULONG flags, ULONG* type,
                           LPUNKNOWN* object) override
    {
        return Run("IMAPIFolder::OpenEntry", flags, false, [&]() -> HRESULT {
            if (!size)
                return MAPI_E_INVALID_ENTRYID;
            return OpenObject(m_store, size, entry, iid, flags, type, object);
        });
    }
    STDMETHODIMP SetSearchCriteria(LPSRestriction, LPENTRYLIST, ULONG) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP GetSearchCriteria(ULONG, LPSRestriction*, LPENTRYLIST*, ULONG*) override
    {
        return MAPI_E_NO_SUPPORT;
    }

    STDMETHODIMP CreateMessage(LPCIID iid, ULONG flags, LPMESSAGE* message) override
    {
        return Run("IMAPIFolder::CreateMessage", flags, false, [&]() -> HRESULT {
            if (!message)
                return MAPI_E_INVALID_PARAMETER;
            *message = nullptr;
            if (iid && !IsEqualIID(*iid, kIidMessage))
                return MAPI_E_INTERFACE_NOT_SUPPORTED;
            if (!m_modify)
                return MAPI_E_NO_ACCESS;
            *message = new Message(m_store, m_id, true);
            return S_OK;
        });
    }
    // Each message goes through the target folder's own CreateMessage and
    // the message's CopyTo, so that a copy into another store takes that
    // store's ids for its named properties.
    STDMETHODIMP CopyMessages(LPENTRYLIST list, LPCIID iid, LPVOID target, ULONG, LPMAPIPROGRESS, ULONG flags) override
    {
        return Run("IMAPIFolder::CopyMessages", flags, false, [&]() -> HRESULT {
            if (!list || !target)
                return MAPI_E_INVALID_PARAMETER;
            if (iid && !IsEqualIID(*iid, kIidMapiFolder))
                return MAPI_E_INTERFACE_NOT_SUPPORTED;
            const bool move = (flags & MESSAGE_MOVE) != 0;
            if (move && !m_modify)
                return MAPI_E_NO_ACCESS;
            auto* folder = static_cast<IMAPIFolder*>(target);
            ULONG missing = 0;
            for (ULONG i = 0; i < list->cValues; ++i) {
                const SBinary& entry = list->lpbin[i];
                const int64_t id = pst::ObjectOf(m_store->uid, entry.lpb, entry.cb);
                Message* source = nullptr;
                HRESULT opened = id ? WithFile(*m_store, [&](pst::File& file) -> HRESULT {
                    pst::Object object;
                    if (!file.Load(id, object) || object.kind != pst::Kind::Message || object.parent != m_id)
                        return MAPI_E_NOT_FOUND;
                    source = new Message(m_store, m_id, false);
                    source->Load(file, object);
                    return S_OK;
                })
                                    : MAPI_E_NOT_FOUND;
                if (opened == MAPI_E_NOT_FOUND) {
                    ++missing;
                    continue;
                }
                if (FAILED(opened))
                    return opened;
                IMessage* copy = nullptr;
                HRESULT done = folder->CreateMessage(&kIidMessage, 0, &copy);
                if (SUCCEEDED(done))
                    done = source->CopyTo(0, nullptr, nullptr, 0, nullptr, &kIidMessage, copy, 0, nullptr);
                if (SUCCEEDED(done))
                    done = copy->SaveChanges(0);
                if (copy)
                    copy->Release();
                source->Release();
                if (FAILED(done))
                    return done;
                if (move) {
                    SBinary one = entry;
                    ENTRYLIST single{1, &one};
                    HRESULT removed = DeleteMessages(&single, 0, nullptr, 0);
                    if (FAILED(removed))
                        return removed;
                }
            }
            return missing ? MAPI_W_PARTIAL_COMPLETION : S_OK;
        });
    }
    STDMETHODIMP DeleteMessages(LPENTRYLIST list, ULONG, LPMAPIPROGRESS, ULONG flags) override
    {
        return Run("IMAPIFolder::DeleteMessages", flags, false, [&]() -> HRESULT {
            if (!list)
                return MAPI_E_INVALID_PARAMETER;
            if (!m_modify)
                return MAPI_E_NO_ACCESS;
            ULONG missing = 0;
            HRESULT done = WithFile(*m_store, [&](pst::File& file) -> HRESULT {
                return Transaction(file, [&]() -> HRESULT {
                    for (ULONG i = 0; i < list->cValues; ++i) {
                        const SBinary& entry = list->lpbin[i];
                        int64_t id = pst::ObjectOf(m_store->uid, entry.lpb, entry.cb);
                        pst::Object object;
                        if (!id || !file.Load(id, object) || object.kind != pst::Kind::Message
                            || object.parent != m_id) {
                            ++missing;
                            continue;
                        }
                        if (file.Remove(id) != S_OK)
                            return MAPI_E_DISK_ERROR;
                    }
                    return S_OK;
                });
            });
            if (done != S_OK)
                return done;
            return missing ? MAPI_W_PARTIAL_COMPLETION : S_OK;
        });
    }
    STDMETHODIMP CreateFolder(ULONG folderType, LPTSTR name, LPTSTR comment, LPCIID iid, ULONG flags,
                              LPMAPIFOLDER* folder) override
    {
        return Run("IMAPIFolder::CreateFolder", flags, true, [&]() -> HRESULT {
            if (!folder || !name)
                return MAPI_E_INVALID_PARAMETER;
            *folder = nullptr;
            if (iid && !IsEqualIID(*iid, kIidMapiFolder))
                return MAPI_E_INTERFACE_NOT_SUPPORTED;
            if (folderType == FOLDER_SEARCH)
                return MAPI_E_NO_SUPPORT;
            if (!m_modify)
                return MAPI_E_NO_ACCESS;
            std::wstring wanted = ParamText(name, flags);
            std::wstring note = ParamText(comment, flags);
            if (wanted.empty())
                return MAPI_E_INVALID_PARAMETER;
            int64_t id = 0;
            HRESULT made = WithFile(*m_store, [&](pst::File& file) -> HRESULT {
                return Transaction(file, [&]() -> HRESULT {
                    for (const pst::Object& child : file.Children(m_id, pst::Kind::Folder)) {
                        const Prop* existing = FindProp(child.props, PR_DISPLAY_NAME_W);
                        if (existing && _wcsicmp(existing->text.c_str(), wanted.c_str()) == 0) {
                            if (!(flags & OPEN_IF_EXISTS))
                                return MAPI_E_COLLISION;
                            id = child.id;
                            return S_FALSE;  // nothing to write
                        }
                    }
                    pst::Object created;
                    created.kind = pst::Kind::Folder;
                    created.parent = m_id;
                    SetProp(created.props, TextProp(PR_DISPLAY_NAME_W, wanted));
                    SetProp(created.props, LongProp(PR_FOLDER_TYPE, FOLDER_GENERIC));
                    if (!note.empty())
                        SetProp(created.props, TextProp(PR_COMMENT_W, note));
                    HRESULT saved = file.Save(created);
                    id = created.id;
                    return saved;
                });
            });
            if (FAILED(made))
                return made;
            *folder = new Folder(m_store, id, true);
            return S_OK;
        });
    }
    STDMETHODIMP CopyFolder(ULONG, LPENTRYID, LPCIID, LPVOID, LPTSTR, ULONG, LPMAPIPROGRESS, ULONG) override
    {
        return MAPI_E_NO_SUPPORT;
    }
    STDMETHODIMP DeleteFolder(ULONG size, LPENTRYID entry, ULONG, LPMAPIPROGRESS, ULONG flags) override
    {
        return Run("IMAPIFolder::DeleteFolder", flags, false, [&]() -> HRESULT {
            if (!m_modify)
                return MAPI_E_NO_ACCESS;
            int64_t id = pst::ObjectOf(m_store->uid, entry, size);
            if (!id)
                return MAPI_E_INVALID_ENTRYID;
            return WithFile(*m_store, [&](pst::File& file) -> HRESULT {
                return Transaction(file, [&]() -> HRESULT {
                    pst::Object object;
                    // Only a subfolder of this folder is deleted.
                    if (!file.Load(id, object) || object.kind != pst::Kind::Folder || object.parent != m_id)
                        return MAPI_E_NOT_FOUND;
                    if (!(flags & DEL_MESSAGES) && !file.Children(id, pst::Kind::Message).empty())
                        return MAPI_E_HAS_MESSAGES;
                    if (!(flags & DEL_FOLDERS) && !file.Children(id, pst::Kind::Folder).empty())
                        return MAPI_E_HAS_FOLDERS;
                    return file.Remove(id);
                });
            });
        });
    }
    STDMETHODIMP SetReadFlags(LPENTRYLIST, ULONG, LPMAPIPROGRESS, ULONG) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP GetMessageStatus(ULONG, LPENTRYID, ULONG, ULONG*) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP SetMessageStatus(ULONG, LPENTRYID, ULONG, ULONG, ULONG*) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP SaveContentsSort(LPSSortOrderSet, ULONG) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP EmptyFolder(ULONG, LPMAPIPROGRESS, ULONG) override { return MAPI_E_NO_SUPPORT; }

private:
    HRESULT ReadProps(Row& props)
    {
        return WithFile(*m_store, [&](pst::File& file) -> HRESULT {
            pst::Object object;
            if (!file.Load(m_id, object))
                return MAPI_E_NOT_FOUND;
            props = FolderRow(file, *m_store, object);
            return S_OK;
        });
    }

    HRESULT Change(const std::function<HRESULT(Row&)>& edit)
    {
        return WithFile(*m_store, [&](pst::File& file) -> HRESULT {
            return Transaction(file, [&]() -> HRESULT {
                pst::Object object;
                if (!file.Load(m_id, object))
                    return MAPI_E_NOT_FOUND;
                HRESULT edited = edit(object.props);
                return edited == S_OK ? file.Save(object) : edited;
            });
        });
    }

    HRESULT Hierarchy(ULONG flags, LPMAPITABLE* table)
    {
        if (!table)
            return MAPI_E_INVALID_PARAMETER;
        std::vector<Row> rows;
        HRESULT read = WithFile(*m_store, [&](pst::File& file) -> HRESULT {
            for (const pst::Object& child : file.Children(m_id, pst::Kind::Folder))
                rows.push_back(FolderRow(file, *m_store, child));
            return S_OK;
        });
        if (read != S_OK)
            return read;
        std::vector<ULONG> columns;
        for (ULONG tag : {PR_ENTRYID, PR_DISPLAY_NAME, PR_SUBFOLDERS, PR_OBJECT_TYPE, PR_CONTAINER_CLASS,
                          PR_CONTENT_COUNT, PR_ACCESS, PR_INSTANCE_KEY})
            columns.push_back(WidthTag(tag, flags));
        return NewTable(std::move(rows), columns, (flags & MAPI_UNICODE) != 0, table);
    }

    HRESULT Contents(ULONG flags, LPMAPITABLE* table)
    {
        if (!table)
            return MAPI_E_INVALID_PARAMETER;
        std::vector<Row> rows;
        HRESULT read = WithFile(*m_store, [&](pst::File& file) -> HRESULT {
            for (const pst::Object& message : file.Children(m_id, pst::Kind::Message))
                rows.push_back(MessageRow(*m_store, message, file));
            return S_OK;
        });
        if (read != S_OK)
            return read;
        std::vector<ULONG> columns;
        for (ULONG tag : {PR_ENTRYID, PR_INSTANCE_KEY, PR_MESSAGE_CLASS, PR_SUBJECT, PR_MESSAGE_FLAGS,
                          PR_MESSAGE_SIZE, PR_LAST_MODIFICATION_TIME})
            columns.push_back(WidthTag(tag, flags));
        return NewTable(std::move(rows), columns, (flags & MAPI_UNICODE) != 0, table);
    }

    StoreRef m_store;
    int64_t m_id;
    bool m_modify;
};

// ------------------------------------------------------------------- store

class MsgStore final : public MultiObject<IMsgStore> {
public:
    MsgStore(StoreRef store, bool modify)
        : MultiObject(kIidMsgStore, {kIidMapiProp}), m_store(std::move(store)), m_modify(modify)
    {
    }

    STDMETHODIMP SaveChanges(ULONG) override { return S_OK; }
    STDMETHODIMP GetProps(LPSPropTagArray tags, ULONG flags, ULONG* count, LPSPropValue* values) override
    {
        return Run("IMsgStore::GetProps", flags, true,
                   [&]() -> HRESULT { return AnswerProps(Props(), tags, flags, count, values); });
    }
    STDMETHODIMP GetPropList(ULONG flags, LPSPropTagArray* list) override
    {
        return Run("IMsgStore::GetPropList", flags, true,
                   [&]() -> HRESULT { return AnswerPropList(Props(), flags, list); });
    }
    STDMETHODIMP OpenProperty(ULONG, LPCIID, ULONG, ULONG, LPUNKNOWN*) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP SetProps(ULONG, LPSPropValue, LPSPropProblemArray*) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP DeleteProps(LPSPropTagArray, LPSPropProblemArray*) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP CopyTo(ULONG, LPCIID, LPSPropTagArray, ULONG, LPMAPIPROGRESS, LPCIID, LPVOID, ULONG,
                        LPSPropProblemArray*) override
    {
        return MAPI_E_NO_SUPPORT;
    }
    STDMETHODIMP GetIDsFromNames(ULONG count, LPMAPINAMEID* names, ULONG flags, LPSPropTagArray* tags) override
    {
        return Run("IMsgStore::GetIDsFromNames", flags, false,
                   [&]() -> HRESULT { return NamesToIds(*m_store, count, names, flags, tags); });
    }

    STDMETHODIMP Advise(ULONG, LPENTRYID, ULONG, LPMAPIADVISESINK, ULONG*) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP Unadvise(ULONG) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP CompareEntryIDs(ULONG size1, LPENTRYID entry1, ULONG size2, LPENTRYID entry2, ULONG,
                                 ULONG* result) override
    {
        return Run("IMsgStore::CompareEntryIDs", 0, false, [&]() -> HRESULT {
            if (!result)
                return MAPI_E_INVALID_PARAMETER;
            *result = size1 == size2 && entry1 && entry2 && memcmp(entry1, entry2, size1) == 0;
            return S_OK;
        });
    }
    STDMETHODIMP OpenEntry(ULONG size, LPENTRYID entry, LPCIID iid, ULONG flags, ULONG* type,
                           LPUNKNOWN* object) override
    {
        return Run("IMsgStore::OpenEntry", flags, false, [&]() -> HRESULT {
            if ((flags & MAPI_MODIFY) && !m_modify)
                return MAPI_E_NO_ACCESS;
            ULONG allowed = m_modify ? flags : (flags & ~MAPI_BEST_ACCESS);
            return OpenObject(m_store, size, entry, iid, allowed, type, object);
        });
    }
    STDMETHODIMP SetReceiveFolder(LPTSTR, ULONG, ULONG, LPENTRYID) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP GetReceiveFolder(LPTSTR messageClass, ULONG flags, ULONG* size, LPENTRYID* entry,
                                  LPTSTR* explicitClass) override
    {
        return Run("IMsgStore::GetReceiveFolder", flags, true, [&]() -> HRESULT {
            if (!size || !entry)
                return MAPI_E_INVALID_PARAMETER;
            *size = 0;
            *entry = nullptr;
            if (explicitClass)
                *explicitClass = nullptr;
            // Every class is received in the inbox, registered for "IPM"
            // and for the default class "".
            std::wstring wanted = ParamText(messageClass, flags);
            std::wstring registered = _wcsnicmp(wanted.c_str(), L"IPM", 3) == 0 ? L"IPM" : L"";
            std::vector<BYTE> id = pst::EntryId(m_store->uid, pst::kInbox);
            if (MAPIAllocateBuffer(static_cast<ULONG>(id.size()), reinterpret_cast<void**>(entry)) != S_OK)
                return MAPI_E_NOT_ENOUGH_MEMORY;
            memcpy(*entry, id.data(), id.size());
            *size = static_cast<ULONG>(id.size());
            if (explicitClass) {
                Row row{TextProp(PR_MESSAGE_CLASS_W, registered)};
                std::string narrow = Narrow(registered);
                ULONG bytes = (flags & MAPI_UNICODE) ? static_cast<ULONG>((registered.size() + 1) * sizeof(wchar_t))
                                                     : static_cast<ULONG>(narrow.size() + 1);
                void* text = nullptr;
                if (MAPIAllocateBuffer(bytes, &text) != S_OK)
                    return MAPI_E_NOT_ENOUGH_MEMORY;
                memcpy(text, (flags & MAPI_UNICODE) ? static_cast<const void*>(registered.c_str()) : narrow.c_str(),
                       bytes);
                *explicitClass = static_cast<LPTSTR>(text);
            }
            return S_OK;
        });
    }
    STDMETHODIMP GetReceiveFolderTable(ULONG, LPMAPITABLE*) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP StoreLogoff(ULONG* flags) override
    {
        if (flags)
            *flags = 0;
        return S_OK;
    }
    STDMETHODIMP AbortSubmit(ULONG, LPENTRYID, ULONG) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP GetOutgoingQueue(ULONG, LPMAPITABLE*) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP SetLockState(LPMESSAGE, ULONG) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP FinishedMsg(ULONG, ULONG, LPENTRYID) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP NotifyNewMail(LPNOTIFICATION) override { return MAPI_E_NO_SUPPORT; }

private:
    Row Props() const
    {
        Row props;
        for (const Prop& prop : m_store->row)
            if (PROP_ID(prop.tag) == PROP_ID(PR_DISPLAY_NAME) || PROP_ID(prop.tag) == PROP_ID(PR_ENTRYID)
                || PROP_ID(prop.tag) == PROP_ID(PR_MDB_PROVIDER) || PROP_ID(prop.tag) == PROP_ID(PR_PROVIDER_DISPLAY))
                props.push_back(prop);
        SetProp(props, BinaryProp(PR_RECORD_KEY, m_store->uid.ab, 16));
        SetProp(props, BinaryProp(PR_STORE_RECORD_KEY, m_store->uid.ab, 16));
        SetProp(props, LongProp(PR_OBJECT_TYPE, MAPI_STORE));
        // Only the Unicode personal folders file takes strings beyond the code page.
        const Prop* service = FindProp(m_store->row, PR_SERVICE_NAME_W);
        bool unicode = service && service->text == L"" MAPI_SERVICE_UNICODE_PST;
        SetProp(props, LongProp(PR_STORE_SUPPORT_MASK, STORE_ENTRYID_UNIQUE | STORE_MODIFY_OK | STORE_CREATE_OK
                                                           | STORE_ATTACH_OK | (unicode ? STORE_UNICODE_OK : 0)
                                                           | (m_modify ? 0 : STORE_READONLY)));
        SetProp(props, LongProp(PR_VALID_FOLDER_MASK, FOLDER_IPM_SUBTREE_VALID | FOLDER_IPM_INBOX_VALID
                                                          | FOLDER_IPM_OUTBOX_VALID | FOLDER_IPM_WASTEBASKET_VALID
                                                          | FOLDER_IPM_SENTMAIL_VALID));
        SetProp(props, EntryProp(PR_IPM_SUBTREE_ENTRYID, m_store->uid, pst::kIpmSubtree));
        SetProp(props, EntryProp(PR_IPM_OUTBOX_ENTRYID, m_store->uid, pst::kOutbox));
        SetProp(props, EntryProp(PR_IPM_SENTMAIL_ENTRYID, m_store->uid, pst::kSentItems));
        SetProp(props, EntryProp(PR_IPM_WASTEBASKET_ENTRYID, m_store->uid, pst::kDeletedItems));
        return props;
    }

    StoreRef m_store;
    bool m_modify;
};

HRESULT OpenObject(const StoreRef& store, ULONG size, LPENTRYID entry, LPCIID iid, ULONG flags, ULONG* type,
                   LPUNKNOWN* object)
{
    if (!object)
        return MAPI_E_INVALID_PARAMETER;
    *object = nullptr;
    int64_t id = pst::kRootFolder;
    if (size || entry) {
        id = pst::ObjectOf(store->uid, entry, size);
        if (!id)
            return MAPI_E_INVALID_ENTRYID;
    }
    return WithFile(*store, [&](pst::File& file) -> HRESULT {
        pst::Object found;
        if (!file.Load(id, found))
            return MAPI_E_NOT_FOUND;
        bool wantsModify = (flags & MAPI_MODIFY) != 0;
        bool bestAccess = (flags & MAPI_BEST_ACCESS) != 0;
        if (found.kind == pst::Kind::Folder) {
            if (iid && !IsEqualIID(*iid, kIidMapiFolder) && !IsEqualIID(*iid, kIidMapiContainer)
                && !IsEqualIID(*iid, kIidMapiProp))
                return MAPI_E_INTERFACE_NOT_SUPPORTED;
            ULONG access = AccessOf(found.props);
            if (!(access & MAPI_ACCESS_READ))
                return MAPI_E_NO_ACCESS;
            bool mayModify = (access & MAPI_ACCESS_MODIFY) != 0;
            if (wantsModify && !mayModify)
                return MAPI_E_NO_ACCESS;
            if (type)
                *type = MAPI_FOLDER;
            *object = static_cast<IMAPIFolder*>(new Folder(store, id, wantsModify || (bestAccess && mayModify)));
            return S_OK;
        }
        if (found.kind == pst::Kind::Message) {
            if (iid && !IsEqualIID(*iid, kIidMessage) && !IsEqualIID(*iid, kIidMapiProp))
                return MAPI_E_INTERFACE_NOT_SUPPORTED;
            auto* message = new Message(store, found.parent, wantsModify || bestAccess);
            message->Load(file, found);
            if (type)
                *type = MAPI_MESSAGE;
            *object = static_cast<IMessage*>(message);
            return S_OK;
        }
        return MAPI_E_NOT_FOUND;
    });
}

}  // namespace

HRESULT OpenStore(const std::wstring& path, const Row& storeRow, ULONG flags, IMsgStore** store)
{
    if (!store)
        return MAPI_E_INVALID_PARAMETER;
    *store = nullptr;
    pst::File file;
    HRESULT opened = file.Open(path, false);
    if (opened != S_OK)
        return opened;
    auto info = std::make_shared<StoreInfo>();
    info->path = path;
    info->uid = file.Uid();
    info->row = storeRow;
    *store = new MsgStore(info, (flags & (MAPI_BEST_ACCESS | MAPI_MODIFY)) != 0);
    return S_OK;
}

}  // namespace hostsim::mapi
