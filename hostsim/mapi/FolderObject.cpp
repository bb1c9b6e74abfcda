// IMAPIFolder of a personal folders store: its properties, hierarchy and
// contents tables, subfolders, and the messages created, copied and deleted
// in it.
#include "hostsim/mapi/NamedProps.h"
#include "hostsim/mapi/StoreParts.h"
#include "hostsim/mapi/Table.h"

namespace hostsim::mapi::objects {

namespace {

// Starts from the stored properties and then sets the ones that follow from the folder's place in
// the store, so these are worked out anew on each call. GetProps and the hierarchy table both use
// it and so give the same values for a folder. Subfolders and messages are counted one level deep
// only.
Row FolderRow(pst::File& file, const StoreInfo& store, const pst::Object& folder)
{
    Row row = folder.props;
    SetProp(row, EntryProp(PR_ENTRYID, store.uid, folder.id));
    // A folder without a parent names itself as parent, as a MAPI root folder does: id 5 with
    // parent 0 gets the entry ID of 5 here.
    SetProp(row, EntryProp(PR_PARENT_ENTRYID, store.uid, folder.parent ? folder.parent : folder.id));
    SetProp(row, EntryProp(PR_RECORD_KEY, store.uid, folder.id));
    SetProp(row, EntryProp(PR_INSTANCE_KEY, store.uid, folder.id));
    SetProp(row, LongProp(PR_OBJECT_TYPE, MAPI_FOLDER));
    SetProp(row, LongProp(PR_ACCESS, AccessOf(folder.props)));
    SetProp(row, BinaryProp(PR_STORE_RECORD_KEY, store.uid.ab, 16));
    // A stored type is kept, and only a folder without one is reported as generic.
    if (!FindProp(row, PR_FOLDER_TYPE))
        SetProp(row, LongProp(PR_FOLDER_TYPE, FOLDER_GENERIC));
    SetProp(row, LongProp(PR_SUBFOLDERS, file.Children(folder.id, pst::Kind::Folder).empty() ? 0 : 1));
    SetProp(row, LongProp(PR_CONTENT_COUNT, static_cast<ULONG>(file.Children(folder.id, pst::Kind::Message).size())));
    return row;
}

// Builds a contents table row. The size and the attachment flag need the message's child objects,
// so the file must be open while this runs.
Row MessageRow(const StoreInfo& store, const pst::Object& message, pst::File& file)
{
    Row row = message.props;
    SetProp(row, EntryProp(PR_ENTRYID, store.uid, message.id));
    SetProp(row, EntryProp(PR_PARENT_ENTRYID, store.uid, message.parent));
    SetProp(row, EntryProp(PR_INSTANCE_KEY, store.uid, message.id));
    SetProp(row, LongProp(PR_OBJECT_TYPE, MAPI_MESSAGE));
    // Counts the stored properties and not the row, so the entry IDs and other values added above
    // do not change the size. A message of 300 bytes with two recipients of 40 and one attachment
    // of 1000 gives 1380.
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

// Holds a store reference, an object id and the right to modify, but no properties. Reads load the
// folder through ReadProps and edits go through Change, so two objects for one folder see each
// other's changes. The right belongs to the object: the methods that write test m_modify before
// they touch the file.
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
            // The properties are loaded anew for each call. Anything but S_OK, such as
            // MAPI_E_NOT_FOUND for a folder deleted meanwhile, is returned as it is and the
            // outputs are not filled.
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
            // The interface must be named, and only the table interface will do, because the two
            // properties served below are both tables.
            if (!iid || !IsEqualIID(*iid, kIidMapiTable))
                return MAPI_E_INTERFACE_NOT_SUPPORTED;
            // The cast is valid because IMAPITable derives from IUnknown, so the table's pointer
            // can be stored in the caller's IUnknown variable.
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
            // The values are taken before any change begins, so a result other than S_OK leaves
            // the folder as it was. The target of CopyTo is also filled by way of a SetProps call,
            // so this path serves copies too.
            HRESULT took = TakeStoreProps(*m_store, count, values, taken, problems);
            if (took != S_OK)
                return took;
            // The edit works on the properties that Change has loaded, and Change saves them once
            // after the loop, so the values go to the file together.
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
            // Deletion reports no problems for single tags: the problem array stays null, and the
            // result is that of loading and saving the folder.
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
            // A null interface id is taken to mean that the target is an IMAPIFolder, because the
            // target is cast to that below without a further test.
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
            // The file is only read in this callback. The target's methods run after it has
            // returned, since a Folder target opens its store's file itself, and that may be the
            // same file.
            HRESULT read = WithFile(*m_store, [&](pst::File& file) -> HRESULT {
                pst::Object object;
                if (!file.Load(m_id, object))
                    return MAPI_E_NOT_FOUND;
                // Goes through the stored properties and not through FolderRow, so entry IDs and
                // counts of the source are not copied. The name and access are compared by
                // property id alone, which matches them whatever their type: the target keeps its
                // own name, in ANSI or Unicode form.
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
            // Ids of named properties hold only within one store. A property stored as 0x8005 here
            // may be 0x8012 in the target, so the tags must be exchanged before the values are
            // set; otherwise they could land under another name.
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
            // An empty entry ID is refused here and does not reach OpenObject. This folder's own
            // right to modify is not passed on either; the caller's flags are.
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
            // Creating a message needs the right to modify this folder. By MAPI's rules the new
            // message appears in the folder only after its own SaveChanges, which CopyMessages
            // calls for that reason.
            if (!m_modify)
                return MAPI_E_NO_ACCESS;
            *message = NewMessage(m_store, m_id, true);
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
            // A move ends by deleting from this folder, so the right is tested before the first
            // copy. Tested later, it would leave copies in the target with the originals still
            // here.
            if (move && !m_modify)
                return MAPI_E_NO_ACCESS;
            auto* folder = static_cast<IMAPIFolder*>(target);
            ULONG missing = 0;
            for (ULONG i = 0; i < list->cValues; ++i) {
                const SBinary& entry = list->lpbin[i];
                // An entry that yields no id gives 0 here. It is then counted as missing below,
                // without opening the file.
                const int64_t id = pst::ObjectOf(m_store->uid, entry.lpb, entry.cb);
                IMessage* source = nullptr;
                HRESULT opened = id ? WithFile(*m_store, [&](pst::File& file) -> HRESULT {
                    pst::Object object;
                    // The id alone is not enough: the object must be a message directly in this
                    // folder. An entry for a folder, or for a message elsewhere in the store,
                    // counts as missing.
                    if (!file.Load(id, object) || object.kind != pst::Kind::Message || object.parent != m_id)
                        return MAPI_E_NOT_FOUND;
                    // The message is loaded while the file is open but used after the callback has
                    // returned, so the target can open the file for the copy.
                    source = LoadMessage(m_store, file, object, false);
                    return S_OK;
                })
                                    : MAPI_E_NOT_FOUND;
                // Missing messages are skipped and the loop goes on, while another failure ends
                // the call at once. Messages copied or moved before that stay where they are, as
                // each is finished on its own.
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
                // Both objects are released before the result is looked at, so a failed copy leaks
                // neither. The copy may be null if CreateMessage failed; the source cannot be, as
                // it was opened above.
                if (copy)
                    copy->Release();
                source->Release();
                if (FAILED(done))
                    return done;
                // The original is deleted only after its copy has been saved, and one by one, so a
                // failure leaves that message in its source folder and not in neither. The entry
                // is copied because the list needs a pointer that is not const.
                if (move) {
                    SBinary one = entry;
                    ENTRYLIST single{1, &one};
                    HRESULT removed = DeleteMessages(&single, 0, nullptr, 0);
                    if (FAILED(removed))
                        return removed;
                }
            }
            // Of three entries with one from another folder, two are copied and the result is the
            // warning. It is no failure code, even when all entries are missing, so callers who
            // test FAILED alone will not notice.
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
                // One transaction covers the whole list, and not one for each message, so a failed
                // removal ends all of it with an error. Missing entries do not: they are counted
                // and the rest go on.
                return Transaction(file, [&]() -> HRESULT {
                    for (ULONG i = 0; i < list->cValues; ++i) {
                        const SBinary& entry = list->lpbin[i];
                        int64_t id = pst::ObjectOf(m_store->uid, entry.lpb, entry.cb);
                        pst::Object object;
                        // The parent test confines deletion to this folder: a valid entry ID of a
                        // message in another folder is counted as missing and that message stays.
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
            // Search folders are refused. Other types are accepted, but the new folder is stored
            // as FOLDER_GENERIC whatever was asked.
            if (folderType == FOLDER_SEARCH)
                return MAPI_E_NO_SUPPORT;
            if (!m_modify)
                return MAPI_E_NO_ACCESS;
            // Both strings are converted before the file is opened. The name is tested again after
            // that, since a pointer that is not null may still hold an empty string.
            std::wstring wanted = ParamText(name, flags);
            std::wstring note = ParamText(comment, flags);
            if (wanted.empty())
                return MAPI_E_INVALID_PARAMETER;
            int64_t id = 0;
            HRESULT made = WithFile(*m_store, [&](pst::File& file) -> HRESULT {
                return Transaction(file, [&]() -> HRESULT {
                    // The search for the name and the save share one transaction, so the answer
                    // still holds when the folder is written. Only this folder's direct subfolders
                    // are compared, without regard to case: "Drafts" collides with "DRAFTS" here
                    // but not with a "Drafts" one level down.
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
                    // The id is read after Save because the new object has none before: Save fills
                    // it in.
                    id = created.id;
                    return saved;
                });
            });
            // S_FALSE for an existing folder is no failure and passes this test. By now id is set
            // either way, to the folder found or to the one just saved.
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
            // The entry must carry this store's UID to give an id, so an entry ID that does not
            // fit is refused before a transaction starts.
            int64_t id = pst::ObjectOf(m_store->uid, entry, size);
            if (!id)
                return MAPI_E_INVALID_ENTRYID;
            return WithFile(*m_store, [&](pst::File& file) -> HRESULT {
                return Transaction(file, [&]() -> HRESULT {
                    pst::Object object;
                    // Only a subfolder of this folder is deleted.
                    if (!file.Load(id, object) || object.kind != pst::Kind::Folder || object.parent != m_id)
                        return MAPI_E_NOT_FOUND;
                    // Without the matching flag, contents prevent the deletion. Messages are
                    // tested first, so a folder with both and no flags gives MAPI_E_HAS_MESSAGES.
                    // Only direct children are looked at: with DEL_FOLDERS alone, messages inside
                    // a subfolder do not stop it.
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
    // Fills props only when the folder was found; on an error they stay as the caller passed them.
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

    // Loads, edits and saves the folder within one transaction, so the edit starts from the
    // properties as they are now. It works on the stored properties and not on FolderRow's, which
    // keeps computed values such as counts out of the file.
    HRESULT Change(const std::function<HRESULT(Row&)>& edit)
    {
        return WithFile(*m_store, [&](pst::File& file) -> HRESULT {
            return Transaction(file, [&]() -> HRESULT {
                pst::Object object;
                if (!file.Load(m_id, object))
                    return MAPI_E_NOT_FOUND;
                HRESULT edited = edit(object.props);
                // An edit that returns anything but S_OK, even a success code, is passed on
                // without saving.
                return edited == S_OK ? file.Save(object) : edited;
            });
        });
    }

    // Serves both GetHierarchyTable and OpenProperty. The rows are gathered first and then moved
    // into the table, which is therefore a snapshot: folders made later need a new table. It lists
    // direct subfolders only, whatever depth the flags ask for.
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
        // These are only the columns shown at first; each row holds all of the folder's
        // properties. The tags go through WidthTag so that the name column fits the string width
        // that NewTable is told.
        std::vector<ULONG> columns;
        for (ULONG tag : {PR_ENTRYID, PR_DISPLAY_NAME, PR_SUBFOLDERS, PR_OBJECT_TYPE, PR_CONTAINER_CLASS,
                          PR_CONTENT_COUNT, PR_ACCESS, PR_INSTANCE_KEY})
            columns.push_back(WidthTag(tag, flags));
        return NewTable(std::move(rows), columns, (flags & MAPI_UNICODE) != 0, table);
    }

    // The counterpart of Hierarchy for messages, and a snapshot as well. All rows are built inside
    // the callback because MessageRow reads each message's recipients and attachments from the
    // open file, so the cost grows with these too.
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

    // Passed on to each message and folder opened or created from here, so that they all work on
    // the same store.
    StoreRef m_store;
    int64_t m_id;
    bool m_modify;
};

}  // namespace

// Neither looks the id up nor checks the right to modify. A wrong id shows only when a method
// loads the folder and answers MAPI_E_NOT_FOUND, so callers must take the id from an object they
// have found and decide on the right themselves.
IMAPIFolder* NewFolder(StoreRef store, int64_t id, bool modify)
{
    return new Folder(std::move(store), id, modify);
}

}  // namespace hostsim::mapi::objects
