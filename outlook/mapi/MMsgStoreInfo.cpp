/*
 * Opens a MAPI message store, learns the identifiers of its special folders and builds, finds,
 * creates and deletes the MFolder nodes that stand for its folders. Open is the entry point: it
 * keeps a session reference, has ReadSpecialFolders fill m_special, then makes the root node and
 * lets LoadChildFolders add the level below it. The order matters, because LoadChildFolders asks
 * GetFolderKind for the kind of each child and GetFolderKind compares against m_special.
 * CreateFolderFor and DeleteFolder work later on the same tree and reopen the store from m_session
 * and m_entryId, since Open does not keep the store interface.
 */
#include "outlook/mapi/MMsgStoreInfo.h"

#include "outlook/mapi/FolderKind.h"
#include "outlook/mapi/MapiLoader.h"

using namespace mmapi_utils;

namespace {

// These five identifiers are read from the inbox folder, not from the store. PROP_TAG puts the
// property number in the high word and the type in the low word, so this one is 0x36D00102.
constexpr ULONG kPropIpmAppointment = PROP_TAG(PT_BINARY, 0x36D0);
constexpr ULONG kPropIpmContact = PROP_TAG(PT_BINARY, 0x36D1);
constexpr ULONG kPropIpmJournal = PROP_TAG(PT_BINARY, 0x36D2);
constexpr ULONG kPropIpmNote = PROP_TAG(PT_BINARY, 0x36D3);
constexpr ULONG kPropIpmTask = PROP_TAG(PT_BINARY, 0x36D4);
constexpr ULONG kPropLongTermEntryIdFromTable = PROP_TAG(PT_BINARY, 0x6670);
// Folders whose hierarchy row carries this value are left out of the tree.
constexpr ULONG kPropFolderFlags = PROP_TAG(PT_LONG, 0x36DE);
constexpr LONG kFolderLeftOut = 0x10000000;

// Accepts null, so callers can free an output pointer whether or not the MAPI call filled it.
void FreeMapi(void* buffer)
{
    if (buffer)
        GetMapi32Proxy()->MAPIFreeBuffer(buffer);
}

// Gives a new identifier that the caller owns, or null when there is nothing to copy. The type
// test matters because MAPI reports a property it could not read by changing the type in its tag
// to PT_ERROR, and the value then holds an error code instead of bytes.
MEntryID* IdOf(const SPropValue& value)
{
    if (PROP_TYPE(value.ulPropTag) != PT_BINARY || value.Value.bin.cb == 0)
        return nullptr;
    return new MEntryID(static_cast<std::int32_t>(value.Value.bin.cb), value.Value.bin.lpb);
}

// Compares the whole tag, type included, so a column that came back as PT_ERROR counts as absent
// and gives null. The result points into the row and is valid only until the row set is freed.
const SPropValue* FindProp(const SRow& row, ULONG tag)
{
    for (ULONG i = 0; i < row.cValues; ++i)
        if (row.lpProps[i].ulPropTag == tag)
            return &row.lpProps[i];
    return nullptr;
}

// MAPI takes entry identifiers through non-const pointers, hence the cast. The bytes still belong
// to the MEntryID, which has to outlive the call.
LPENTRYID AsEntry(const MEntryID* id)
{
    return reinterpret_cast<LPENTRYID>(const_cast<BYTE*>(id->GetData()));
}

// The container class in either width; false when it is in neither.
bool ReadContainerClass(IMAPIFolder* folder, bool unicode, std::wstring* text)
{
    return folder && MapiReadText(folder, PR_CONTAINER_CLASS, unicode, text);
}

} // namespace

// Null texts become empty strings, because a std::wstring cannot be built from a null pointer.
// Nothing is opened here; the tree and the session stay null until Open.
MMsgStoreInfo::MMsgStoreInfo(IQJOlkProfile* profile, const wchar_t* displayName, const wchar_t* storeFile,
                             const wchar_t* serviceName, bool isDefault, MEntryID* entryId, int side)
    : m_profile(profile), m_displayName(displayName ? displayName : L""), m_storeFile(storeFile ? storeFile : L""),
      m_serviceName(serviceName ? serviceName : L""), m_isDefault(isDefault), m_entryId(entryId), m_side(side)
{
}

MMsgStoreInfo::~MMsgStoreInfo()
{
    ReleaseSpecialFolderIds();
    delete m_entryId;
    Close();
}

// There is no reference count: one call destroys the object, and the protected destructor keeps
// outside code from deleting it in another way.
void MMsgStoreInfo::Release()
{
    delete this;
}

void MMsgStoreInfo::DeleteTree()
{
    if (m_root) {
        m_root->Release();
        m_root = nullptr;
    }
}

// The tree goes before the session, so folder nodes are released while the session they were
// opened through is still held. Both steps leave null pointers behind, so a second call does
// nothing.
void MMsgStoreInfo::Close()
{
    DeleteTree();
    ReleaseSession();
}

void MMsgStoreInfo::ReleaseSession()
{
    if (m_session) {
        m_session->Release();
        m_session = nullptr;
    }
}

// Takes the new identifier over. The comparison keeps a call with the identifier already held from
// deleting the object that is about to be stored again.
void MMsgStoreInfo::SetEntryID(MEntryID* id)
{
    if (id != m_entryId)
        delete m_entryId;
    m_entryId = id;
}

// Each slot is set to null after the delete, since GetFolderKind and ReadSpecialFolders read null
// as "not known".
void MMsgStoreInfo::ReleaseSpecialFolderIds()
{
    for (MEntryID*& id : m_special) {
        delete id;
        id = nullptr;
    }
}

// Gives a store interface the caller must release, or null when the session or identifier is
// missing or MAPI refuses. MDB_NO_MAIL opens the store for access only, not for sending or
// receiving mail.
IMsgStore* MMsgStoreInfo::OpenStore(IMAPISession* session)
{
    if (!session || !m_entryId || m_entryId->GetSize() <= 0)
        return nullptr;
    IMsgStore* store = nullptr;
    if (FAILED(session->OpenMsgStore(0, m_entryId->GetSize(), AsEntry(m_entryId), nullptr,
                                     MAPI_BEST_ACCESS | MDB_NO_MAIL, &store)))
        return nullptr;
    return store;
}

int MMsgStoreInfo::Open(IMAPISession* session)
{
    // Reopening starts from nothing: the old tree and session reference go first. A caller that
    // passes this object's own m_session must therefore hold a reference of its own, as
    // CreateFolderFor does.
    Close();
    if (!session)
        return -1;
    session->AddRef();
    m_session = session;
    IMsgStore* store = OpenStore(session);
    if (!store)
        return -1;
    // Must come before LoadChildFolders, which sorts the children into kinds with the identifiers
    // found here.
    ReadSpecialFolders(store);
    // The result stays 0 when the store has no readable IPM subtree, and m_root is then null.
    // Callers that need the tree have to test the root as well as the result.
    int result = 0;
    SPropValue* subtree = nullptr;
    if (MapiGetOneProp(store, PR_IPM_SUBTREE_ENTRYID, &subtree, 0) == S_OK && subtree->Value.bin.cb) {
        ULONG type = 0;
        IMAPIFolder* folder = nullptr;
        if (SUCCEEDED(store->OpenEntry(subtree->Value.bin.cb, reinterpret_cast<LPENTRYID>(subtree->Value.bin.lpb),
                                       nullptr, 0, &type, reinterpret_cast<IUnknown**>(&folder))) &&
            folder) {
            // The root gets no name and, unlike its children, no attached MAPI folder.
            // DeleteFolder has a second way for a parent in that state.
            m_root = new MFolder(this, nullptr, IdOf(*subtree), m_side);
            m_root->SetParent(nullptr);
            m_root->SetUnicode(m_unicode);
            result = LoadChildFolders(folder, m_root);
            folder->Release();
        }
    }
    FreeMapi(subtree);
    store->Release();
    return result;
}

// Gathers identifiers from three places: the inbox from the receive folder for IPM.Note, the
// outbox, sent items and deleted items from the store, and the other five from the inbox. What
// cannot be read stays null, and the result is 0 in every case.
int MMsgStoreInfo::ReadSpecialFolders(IMsgStore* store)
{
    ReleaseSpecialFolderIds();
    if (!store)
        return 0;
    ULONG size = 0;
    LPENTRYID inbox = nullptr;
    MapiText messageClass(L"IPM.Note");
    const HRESULT received = MapiCallInWidth(m_unicode, [&](bool unicode) {
        return store->GetReceiveFolder(messageClass.In(unicode), WidthFlag(unicode), &size, &inbox, nullptr);
    });
    // A failed answer leaves the inbox unknown: nothing else names it.
    if (SUCCEEDED(received) && inbox && size)
        m_special[kInbox] = new MEntryID(static_cast<std::int32_t>(size), reinterpret_cast<BYTE*>(inbox));
    FreeMapi(inbox);

    SizedSPropTagArray(4, storeTags) = {
        4, {PR_VALID_FOLDER_MASK, PR_IPM_OUTBOX_ENTRYID, PR_IPM_SENTMAIL_ENTRYID, PR_IPM_WASTEBASKET_ENTRYID}};
    // GetProps answers MAPI_W_ERRORS_RETURNED when only some properties could be read, and that is
    // still useful here. Each slot is then checked by its tag, as a failed one carries PT_ERROR as
    // its type.
    ULONG count = 0;
    SPropValue* values = nullptr;
    HRESULT hr = store->GetProps(reinterpret_cast<SPropTagArray*>(&storeTags), 0, &count, &values);
    if ((hr == S_OK || hr == MAPI_W_ERRORS_RETURNED) && values && count == 4) {
        // Without a readable mask no bit counts as set, so none of the three store folders is
        // taken.
        const ULONG mask = values[0].ulPropTag == PR_VALID_FOLDER_MASK ? static_cast<ULONG>(values[0].Value.l) : 0;
        const struct {
            ULONG bit;
            int index;
            SpecialFolder which;
        } rules[] = {{FOLDER_IPM_OUTBOX_VALID, 1, kOutbox},
                     {FOLDER_IPM_SENTMAIL_VALID, 2, kSentItems},
                     {FOLDER_IPM_WASTEBASKET_VALID, 3, kDeletedItems}};
        // A folder is taken only when the store marks its identifier as valid and the value really
        // arrived. With only FOLDER_IPM_SENTMAIL_VALID set, the first and third rules fail and
        // values[2] alone is copied, into m_special[kSentItems].
        for (const auto& rule : rules)
            if ((mask & rule.bit) && values[rule.index].ulPropTag == storeTags.aulPropTag[rule.index])
                m_special[rule.which] = IdOf(values[rule.index]);
    }
    FreeMapi(values);

    // The remaining identifiers are properties of the inbox folder, so without an inbox there is
    // nowhere to read them from.
    if (!m_special[kInbox])
        return 0;
    ULONG type = 0;
    IMAPIFolder* folder = nullptr;
    if (FAILED(store->OpenEntry(m_special[kInbox]->GetSize(), AsEntry(m_special[kInbox]), nullptr, 0, &type,
                                reinterpret_cast<IUnknown**>(&folder))) ||
        !folder)
        return 0;
    if (type == MAPI_FOLDER) {
        SizedSPropTagArray(5, inboxTags) = {
            5, {kPropIpmAppointment, kPropIpmContact, kPropIpmJournal, kPropIpmNote, kPropIpmTask}};
        // Runs parallel to the tags above: entry i names the slot for inboxTags entry i. A new tag
        // needs its kind at the same position, and the two literal counts of 5 must follow.
        const SpecialFolder kinds[] = {kCalendar, kContacts, kJournal, kNotes, kTasks};
        // The pointer still holds the store values freed above. Clearing it keeps a failing
        // GetProps from leaving that old address to be freed a second time.
        values = nullptr;
        hr = folder->GetProps(reinterpret_cast<SPropTagArray*>(&inboxTags), 0, &count, &values);
        if ((hr == S_OK || hr == MAPI_W_ERRORS_RETURNED) && values && count == 5)
            for (int i = 0; i < 5; ++i)
                if (values[i].ulPropTag == inboxTags.aulPropTag[i])
                    m_special[kinds[i]] = IdOf(values[i]);
        FreeMapi(values);
    }
    folder->Release();
    return 0;
}

// Identifiers are tried before the container class, so a known special folder keeps its kind
// whatever class it carries. A folder that matches none is judged by its class, and one without a
// readable class, or a null folder, is unknown.
OlkFolderKind MMsgStoreInfo::GetFolderKind(ULONG count, const BYTE* bytes, IMAPIFolder* folder)
{
    // The two arrays are read in step, and their order is not that of the enum: i = 1 looks in
    // slot kOutbox, whose value is 2, and answers kOlkFolderOutbox. Slots must therefore be
    // reached through this array and not by i itself.
    const SpecialFolder order[] = {kInbox,    kOutbox,   kSentItems, kDeletedItems, kCalendar,
                                   kContacts, kJournal, kNotes,     kTasks};
    const OlkFolderKind kinds[] = {kOlkFolderInbox,    kOlkFolderOutbox,   kOlkFolderSentItems,
                                   kOlkFolderDeletedItems, kOlkFolderCalendar, kOlkFolderContacts,
                                   kOlkFolderJournal,  kOlkFolderNotes,    kOlkFolderTasks};
    for (int i = 0; i < 9; ++i)
        if (m_special[order[i]] && m_special[order[i]]->IsEqual(static_cast<std::int32_t>(count), bytes))
            return kinds[i];
    std::wstring containerClass;
    if (!ReadContainerClass(folder, m_unicode, &containerClass))
        return kOlkFolderUnknown;
    return FolderKindFromClass(containerClass);
}

// The folder's own class wins; otherwise the usual class for the kind is used. When neither exists
// the result is -1 and the target is left as it was, which LoadChildFolders accepts.
int MMsgStoreInfo::ApplyContainerClass(OlkFolderKind kind, IMAPIFolder* folder, MFolder* target)
{
    std::wstring containerClass;
    if (ReadContainerClass(folder, m_unicode, &containerClass)) {
        target->SetContainerClass(containerClass.c_str());
        return 0;
    }
    const wchar_t* fallback = FallbackContainerClass(kind);
    if (!fallback)
        return -1;
    target->SetContainerClass(fallback);
    return 0;
}

// Adds only the direct children of the folder and does not descend. A child that is hidden,
// unreadable or cannot be opened is skipped and the rest still load; -1 is kept for missing
// arguments and for a hierarchy table that cannot be opened or read.
int MMsgStoreInfo::LoadChildFolders(IMAPIFolder* folder, MFolder* parent)
{
    if (!folder || !parent)
        return -1;
    IMAPITable* table = nullptr;
    if (FAILED(folder->OpenProperty(PR_CONTAINER_HIERARCHY, &kIidMapiTable, 0, 0,
                                    reinterpret_cast<IUnknown**>(&table))) ||
        !table)
        return -1;
    // With long-term identifiers the row's 0x6670 column is preferred. PR_ENTRYID is requested as
    // well, so that a row without the long-term form can still be opened.
    const ULONG idTag = m_longTermIds ? kPropLongTermEntryIdFromTable : PR_ENTRYID;
    const ULONG nameTag = TagInWidth(PR_DISPLAY_NAME, m_unicode);
    SizedSPropTagArray(7, columns) = {
        7, {idTag, nameTag, PR_SUBFOLDERS, PR_OBJECT_TYPE, PR_ENTRYID, kPropFolderFlags, PR_ACCESS}};
    // The restriction only points at this value, so it has to stay alive until the query below has
    // finished.
    SPropValue folderType{};
    folderType.ulPropTag = PR_OBJECT_TYPE;
    folderType.Value.l = MAPI_FOLDER;
    SRestriction onlyFolders{};
    onlyFolders.rt = RES_PROPERTY;
    onlyFolders.res.resProperty.relop = RELOP_EQ;
    onlyFolders.res.resProperty.ulPropTag = PR_OBJECT_TYPE;
    onlyFolders.res.resProperty.lpProp = &folderType;
    SRowSet* rows = nullptr;
    if (FAILED(MapiQueryAllRows(table, reinterpret_cast<SPropTagArray*>(&columns), &onlyFolders, nullptr, 0, &rows))) {
        table->Release();
        return -1;
    }
    for (ULONG r = 0; r < rows->cRows; ++r) {
        const SRow& row = rows->aRow[r];
        const SPropValue* flags = FindProp(row, kPropFolderFlags);
        // Compares the whole value and does not test a bit: a row with 0x10000000 is left out,
        // while one with 0x10000001 is kept.
        if (flags && flags->Value.l == kFolderLeftOut)
            continue;
        const SPropValue* access = FindProp(row, PR_ACCESS);
        // A row that reports no access rights at all is kept; only a reported value without the
        // read bit drops the folder.
        if (access && !(access->Value.l & MAPI_ACCESS_READ))
            continue;
        const SPropValue* name = FindProp(row, nameTag);
        const SPropValue* subfolders = FindProp(row, PR_SUBFOLDERS);
        const SPropValue* id = m_longTermIds ? FindProp(row, kPropLongTermEntryIdFromTable) : nullptr;
        if (!id)
            id = FindProp(row, PR_ENTRYID);
        if (!id || id->Value.bin.cb == 0)
            continue;
        ULONG type = 0;
        IMAPIFolder* child = nullptr;
        if (FAILED(folder->OpenEntry(id->Value.bin.cb, reinterpret_cast<LPENTRYID>(id->Value.bin.lpb), nullptr,
                                     MAPI_BEST_ACCESS, &type, reinterpret_cast<IUnknown**>(&child))) ||
            !child)
            continue;
        // The child's own PR_ENTRYID is read besides the row's identifier, which may be the
        // long-term form. GetFolderKind compares with this one, while the node made below keeps
        // the identifier from the row.
        SPropValue* ownId = nullptr;
        if (type != MAPI_FOLDER || MapiGetOneProp(child, PR_ENTRYID, &ownId, 0) != S_OK) {
            FreeMapi(ownId);
            child->Release();
            continue;
        }
        const std::wstring text = name ? MapiValueText(*name) : std::wstring();
        MFolder* made = new MFolder(this, text.c_str(), IdOf(*id), m_side);
        made->SetUnicode(m_unicode);
        const OlkFolderKind kind = GetFolderKind(ownId->Value.bin.cb, ownId->Value.bin.lpb, child);
        made->SetKind(kind);
        parent->AddChild(made);
        made->SetParent(parent);
        ApplyContainerClass(kind, child, made);
        // A missing PR_SUBFOLDERS column counts as having no subfolders.
        made->SetHasSubfolders(subfolders && subfolders->Value.b);
        made->AttachMapiFolder(child);
        FreeMapi(ownId);
        child->Release();
    }
    MapiFreeRows(rows);
    table->Release();
    return 0;
}

// Searches depth first and tests the start folder itself before its children. Null arguments give
// null.
MFolder* MMsgStoreInfo::FindFolderById(MFolder* start, const MEntryID* id)
{
    if (!start || !id)
        return nullptr;
    if (start->GetEntryID() && start->GetEntryID()->IsEqual(*id))
        return start;
    const int count = start->GetChildCount();
    for (int i = 0; i < count; ++i)
        if (MFolder* found = FindFolderById(static_cast<MFolder*>(start->GetChild(i)), id))
            return found;
    return nullptr;
}

// Follows the path one component at a time with an exact, case-sensitive comparison. "A\B" looks
// for "A" below start and then for "B" below that, and "A\" gives "A" itself. The first child
// whose name matches decides, so a later sibling of the same name is not tried.
MFolder* MMsgStoreInfo::FindFolderByPath(MFolder* start, const std::wstring& path)
{
    if (!start)
        return nullptr;
    const size_t cut = path.find(L'\\');
    const std::wstring first = path.substr(0, cut);
    const int count = start->GetChildCount();
    for (int i = 0; i < count; ++i) {
        MFolder* child = static_cast<MFolder*>(start->GetChild(i));
        if (first == child->GetName())
            return cut == std::wstring::npos || cut + 1 == path.size() ? child
                                                                       : FindFolderByPath(child, path.substr(cut + 1));
    }
    return nullptr;
}

// The identifier is tried first, over everything below the root but not the root itself, and the
// path only when that finds nothing.
MFolder* MMsgStoreInfo::FindFolder(const wchar_t* path, const MEntryID* id)
{
    if (!m_root)
        return nullptr;
    if (id && id->GetSize() > 0) {
        const int count = m_root->GetChildCount();
        for (int i = 0; i < count; ++i)
            if (MFolder* found = FindFolderById(static_cast<MFolder*>(m_root->GetChild(i)), id))
                return found;
    }
    if (!path)
        return nullptr;
    const std::wstring text(path);
    const size_t cut = text.find(L'\\');
    // The path must begin with the store's display name and go on after it. In a store named
    // "Mail", "Mail\Inbox\Old" is looked up as "Inbox\Old", while "Mail" and "Mail\" give null.
    if (cut == std::wstring::npos || text.substr(0, cut) != m_displayName || cut + 1 == text.size())
        return nullptr;
    return FindFolderByPath(m_root, text.substr(cut + 1));
}

// Walks the path from parent, creates the components that are missing and returns the node of the
// last one. Each call handles one component and passes the rest to itself: "Inbox\Old" handles
// "Inbox" first and then "Old" below it. An empty path gives the parent back.
MFolder* MMsgStoreInfo::EnsureFolderPath(IQJOlkFolder* source, const std::wstring& path, MFolder* parent,
                                         IMsgStore* store)
{
    if (path.empty() || !parent)
        return parent;
    const size_t cut = path.find(L'\\');
    const std::wstring component = path.substr(0, cut);
    const std::wstring rest = cut == std::wstring::npos ? std::wstring() : path.substr(cut + 1);

    MFolder* found = nullptr;
    const int count = parent->GetChildCount();
    for (int i = 0; i < count && !found; ++i) {
        MFolder* child = static_cast<MFolder*>(parent->GetChild(i));
        // Ignores case, unlike FindFolderByPath, so a folder that differs only in case is reused
        // and no second one is created.
        if (CompareStringOrdinal(child->GetName(), -1, component.c_str(), -1, TRUE) == CSTR_EQUAL)
            found = child;
    }
    if (!found) {
        const MEntryID* parentId = parent->GetEntryID();
        if (!store || !parentId || parentId->GetSize() <= 0)
            return nullptr;
        ULONG type = 0;
        IMAPIFolder* mapiParent = nullptr;
        if (FAILED(store->OpenEntry(parentId->GetSize(), AsEntry(parentId), nullptr, MAPI_BEST_ACCESS, &type,
                                    reinterpret_cast<IUnknown**>(&mapiParent))) ||
            !mapiParent)
            return nullptr;
        MapiText name(component);
        MapiText comment(L"");
        IMAPIFolder* created = nullptr;
        const HRESULT hr = MapiCallInWidth(m_unicode, [&](bool unicode) {
            // OPEN_IF_EXISTS covers a folder that is in the store but not in this tree: it is
            // opened and gets a node instead of making the call fail.
            return mapiParent->CreateFolder(FOLDER_GENERIC, name.In(unicode), comment.In(unicode), nullptr,
                                            OPEN_IF_EXISTS | WidthFlag(unicode), &created);
        });
        mapiParent->Release();
        if (FAILED(hr) || !created)
            return nullptr;
        SPropValue* newId = nullptr;
        // A node is useless without an identifier, because later calls reopen the folder by it. If
        // it cannot be read, found stays null and the method gives up once the MAPI folder is
        // released.
        if (MapiGetOneProp(created, PR_ENTRYID, &newId, 0) == S_OK) {
            found = new MFolder(this, component.c_str(), IdOf(*newId), parent->GetSide());
            found->SetUnicode(m_unicode);
            found->SetParent(parent);
            if (source)
                found->SetContainerClass(source->GetContainerClass());
            parent->AddChild(found);
            found->AttachMapiFolder(created);
            found->SetKind(source ? source->GetKind() : kOlkFolderUnknown);
        }
        FreeMapi(newId);

        // The source may be another kind of IQJOlkFolder; only an MFolder with an attached MAPI
        // folder can have its properties copied by MAPI.
        MFolder* sourceFolder = dynamic_cast<MFolder*>(source);
        bool copied = false;
        if (sourceFolder && sourceFolder->GetMapiFolder()) {
            // Leaving out the contents, the associated contents and the hierarchy makes CopyTo
            // carry over the folder's properties without its messages and subfolders.
            SizedSPropTagArray(3, excluded) = {
                3, {PR_CONTAINER_CONTENTS, PR_FOLDER_ASSOCIATED_CONTENTS, PR_CONTAINER_HIERARCHY}};
            copied = SUCCEEDED(sourceFolder->GetMapiFolder()->CopyTo(
                0, nullptr, reinterpret_cast<SPropTagArray*>(&excluded), 0, nullptr, &kIidMapiFolder, created, 0,
                nullptr));
        }
        // Without a copy the new folder would have no class from the source, so that one property
        // is set by hand. A source without a class gives IPM.Post.
        if (!copied) {
            const std::wstring containerClass =
                source && source->GetContainerClass() && *source->GetContainerClass() ? source->GetContainerClass()
                                                                                       : L"IPM.Post";
            MapiText classText(containerClass);
            MapiCallInWidth(m_unicode, [&](bool unicode) {
                SPropValue value{};
                value.ulPropTag = TagInWidth(PR_CONTAINER_CLASS, unicode);
                value.Value.LPSZ = classText.In(unicode);
                return created->SetProps(1, &value, nullptr);
            });
        }
        created->SaveChanges(FORCE_SAVE);
        created->Release();
        if (!found)
            return nullptr;
    }
    return rest.empty() ? found : EnsureFolderPath(source, rest, found, store);
}

// Finds or makes the counterpart of a folder from another store, opening this store first if it
// has no tree yet. Null means there is no source or session, or that opening or creating failed.
MFolder* MMsgStoreInfo::CreateFolderFor(IQJOlkFolder* source)
{
    if (!source || !m_session)
        return nullptr;
    std::wstring path = source->GetPath() ? source->GetPath() : L"";
    const size_t cut = path.find(L'\\');
    // The first component is the name of the source's store and has no place here:
    // "Mail\Inbox\Old" becomes "Inbox\Old". A path without a backslash is used whole.
    if (cut != std::wstring::npos)
        path = path.substr(cut + 1);
    if (!m_root) {
        IMAPISession* session = m_session;
        // Open begins by releasing m_session. This extra reference keeps the session alive until
        // Open has taken its own.
        session->AddRef();
        const int opened = Open(session);
        session->Release();
        if (opened != 0 || !m_root)
            return nullptr;
    }
    IMsgStore* store = OpenStore(m_session);
    if (!store)
        return nullptr;
    MFolder* made = EnsureFolderPath(source, path, m_root, store);
    store->Release();
    return made;
}

// Partners must be on different sides, otherwise the answer is -3. The computer side does the
// linking: it releases its former partner and tells the new one. The other side only stores the
// pointer, so the calls between the two end after one step.
int MMsgStoreInfo::SetPartner(IQJOlkMsgStoreInfo* other)
{
    if (other && other->GetSide() == m_side)
        return -3;
    if (m_side == kOlkComputerSide && m_partner && m_partner != other) {
        // The folder nodes hold partner links too, and these belong to the store that is being let
        // go.
        if (m_root)
            m_root->ClearPartners();
        IQJOlkMsgStoreInfo* old = m_partner;
        m_partner = nullptr;
        old->SetPartner(nullptr);
    }
    m_partner = other;
    if (m_side == kOlkComputerSide && other)
        other->SetPartner(this);
    return 0;
}

// Gives -3 for a folder of another store or kind and for the root, which has no parent, and -2
// when the parent cannot be reached through MAPI.
int MMsgStoreInfo::DeleteFolder(IQJOlkFolder* folder)
{
    MFolder* target = dynamic_cast<MFolder*>(folder);
    if (!target || target->GetOwnerStore() != this || !target->GetParentFolder())
        return -3;
    // The folder's own parent deletes it: MAPI deletes direct subfolders only.
    MFolder* parent = target->GetParentFolder();
    if (parent->GetMapiFolder())
        return parent->DeleteSubfolder(target);
    // The parent has no attached MAPI folder, as is so for the root, so it is opened by its
    // identifier for this one deletion.
    IMsgStore* store = OpenStore(m_session);
    if (!store)
        return -2;
    const MEntryID* parentId = parent->GetEntryID();
    int result = -2;
    ULONG type = 0;
    IMAPIFolder* mapiParent = nullptr;
    if (parentId && parentId->GetSize() > 0 &&
        SUCCEEDED(store->OpenEntry(parentId->GetSize(), AsEntry(parentId), nullptr, MAPI_BEST_ACCESS, &type,
                                   reinterpret_cast<IUnknown**>(&mapiParent))) &&
        mapiParent) {
        result = MFolder::DeleteSubfolderIn(mapiParent, target);
        mapiParent->Release();
    }
    store->Release();
    return result;
}
