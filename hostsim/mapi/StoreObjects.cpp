// IMsgStore of a personal folders store, the opening of its objects by
// entry id, and OpenStore.
#include "hostsim/mapi/StoreParts.h"

#include "hostsim/mapi/PstFile.h"

namespace hostsim::mapi {

namespace objects {

namespace {

// Holds no open file, only the shared description of the store (path, uid, profile row) and
// whether changes are allowed. Opening a folder or message passes both limits on: the description
// goes to the new object, and m_modify trims the flags.
class MsgStore final : public MultiObject<IMsgStore> {
public:
    MsgStore(StoreRef store, bool modify)
        : MultiObject(kIidMsgStore, {kIidMapiProp}), m_store(std::move(store)), m_modify(modify)
    {
    }

    // Nothing can be pending, since SetProps and DeleteProps are refused.
    STDMETHODIMP SaveChanges(ULONG) override { return S_OK; }
    STDMETHODIMP GetProps(LPSPropTagArray tags, ULONG flags, ULONG* count, LPSPropValue* values) override
    {
        // The properties are put together anew on each call; they come from memory, without
        // opening the file.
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
    // Compares the bytes and does not look at the store they belong to. Differing sizes or a null
    // entry mean unequal, not an error; only a null result is refused.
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
            // On a store opened read-only an explicit MAPI_MODIFY fails, while MAPI_BEST_ACCESS is
            // taken out of the flags and the object opens for reading. Left in, it would let
            // OpenObject hand out a writable folder or message.
            if ((flags & MAPI_MODIFY) && !m_modify)
                return MAPI_E_NO_ACCESS;
            ULONG allowed = m_modify ? flags : (flags & ~MAPI_BEST_ACCESS);
            return OpenObject(m_store, size, entry, iid, allowed, type, object);
        });
    }
    STDMETHODIMP SetReceiveFolder(LPTSTR, ULONG, ULONG, LPENTRYID) override { return MAPI_E_NO_SUPPORT; }
    // Both results are allocated with MAPIAllocateBuffer and belong to the caller, who frees them
    // with MAPIFreeBuffer. explicitClass may be null when the caller does not want the class.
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
            // Only the first three characters count, in any case: "IPM.Note" and "ipm" give "IPM",
            // while "REPORT.IPM" and an empty class give "".
            std::wstring registered = _wcsnicmp(wanted.c_str(), L"IPM", 3) == 0 ? L"IPM" : L"";
            // The inbox has a fixed object id, so its entry id is built without opening the file.
            std::vector<BYTE> id = pst::EntryId(m_store->uid, pst::kInbox);
            if (MAPIAllocateBuffer(static_cast<ULONG>(id.size()), reinterpret_cast<void**>(entry)) != S_OK)
                return MAPI_E_NOT_ENOUGH_MEMORY;
            memcpy(*entry, id.data(), id.size());
            *size = static_cast<ULONG>(id.size());
            if (explicitClass) {
                Row row{TextProp(PR_MESSAGE_CLASS_W, registered)};
                std::string narrow = Narrow(registered);
                // Counts the closing null, which the copy below takes along: "IPM" needs 4 bytes
                // narrow and 8 with two-byte characters.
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
    // There is nothing to shut down, because the store keeps no connection between calls.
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
    // Takes over only a few properties of the profile's row, so that things like the file's path
    // stay out of the answer. PROP_ID ignores the string type, so either form of a name passes.
    Row Props() const
    {
        Row props;
        for (const Prop& prop : m_store->row)
            if (PROP_ID(prop.tag) == PROP_ID(PR_DISPLAY_NAME) || PROP_ID(prop.tag) == PROP_ID(PR_ENTRYID)
                || PROP_ID(prop.tag) == PROP_ID(PR_MDB_PROVIDER) || PROP_ID(prop.tag) == PROP_ID(PR_PROVIDER_DISPLAY))
                props.push_back(prop);
        // The uid kept inside the file, the same one that entry ids of its folders and messages
        // are built on.
        SetProp(props, BinaryProp(PR_RECORD_KEY, m_store->uid.ab, 16));
        SetProp(props, BinaryProp(PR_STORE_RECORD_KEY, m_store->uid.ab, 16));
        SetProp(props, LongProp(PR_OBJECT_TYPE, MAPI_STORE));
        // Only the Unicode personal folders file takes strings beyond the code page.
        const Prop* service = FindProp(m_store->row, PR_SERVICE_NAME_W);
        // An exact comparison is enough, since CreateService stores the name in the table's own
        // spelling.
        bool unicode = service && service->text == L"" MAPI_SERVICE_UNICODE_PST;
        SetProp(props, LongProp(PR_STORE_SUPPORT_MASK, STORE_ENTRYID_UNIQUE | STORE_MODIFY_OK | STORE_CREATE_OK
                                                           | STORE_ATTACH_OK | (unicode ? STORE_UNICODE_OK : 0)
                                                           | (m_modify ? 0 : STORE_READONLY)));
        // Four of these folders have their entry ids set below; the inbox is found through
        // GetReceiveFolder instead.
        SetProp(props, LongProp(PR_VALID_FOLDER_MASK, FOLDER_IPM_SUBTREE_VALID | FOLDER_IPM_INBOX_VALID
                                                          | FOLDER_IPM_OUTBOX_VALID | FOLDER_IPM_WASTEBASKET_VALID
                                                          | FOLDER_IPM_SENTMAIL_VALID));
        SetProp(props, EntryProp(PR_IPM_SUBTREE_ENTRYID, m_store->uid, pst::kIpmSubtree));
        SetProp(props, EntryProp(PR_IPM_OUTBOX_ENTRYID, m_store->uid, pst::kOutbox));
        SetProp(props, EntryProp(PR_IPM_SENTMAIL_ENTRYID, m_store->uid, pst::kSentItems));
        SetProp(props, EntryProp(PR_IPM_WASTEBASKET_ENTRYID, m_store->uid, pst::kDeletedItems));
        return props;
    }

    // Shared with the folders and messages opened from here, which are handed the same reference.
    StoreRef m_store;
    // Settled by OpenStore from its flags and not changed afterwards.
    bool m_modify;
};

}  // namespace

// Checks come in a fixed order: the entry id, the object's existence, the interface asked for,
// then access. On any failure the object stays null; type is optional and written only on success.
HRESULT OpenObject(const StoreRef& store, ULONG size, LPENTRYID entry, LPCIID iid, ULONG flags, ULONG* type,
                   LPUNKNOWN* object)
{
    if (!object)
        return MAPI_E_INVALID_PARAMETER;
    *object = nullptr;
    // No entry id at all, size 0 and null, means the root folder.
    int64_t id = pst::kRootFolder;
    if (size || entry) {
        // Object ids in use start at 1, so 0 can stand for an entry id that is not of this store.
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
            // Folders carry their own access rights. With read access only, MAPI_MODIFY ends in
            // MAPI_E_NO_ACCESS, while MAPI_BEST_ACCESS gives a folder that cannot be changed.
            ULONG access = AccessOf(found.props);
            if (!(access & MAPI_ACCESS_READ))
                return MAPI_E_NO_ACCESS;
            bool mayModify = (access & MAPI_ACCESS_MODIFY) != 0;
            if (wantsModify && !mayModify)
                return MAPI_E_NO_ACCESS;
            if (type)
                *type = MAPI_FOLDER;
            *object = NewFolder(store, id, wantsModify || (bestAccess && mayModify));
            return S_OK;
        }
        if (found.kind == pst::Kind::Message) {
            if (iid && !IsEqualIID(*iid, kIidMessage) && !IsEqualIID(*iid, kIidMapiProp))
                return MAPI_E_INTERFACE_NOT_SUPPORTED;
            // No access rights are looked up for a message: either flag opens it for changes. It
            // is loaded through the file already open for this call.
            IMessage* message = LoadMessage(store, file, found, wantsModify || bestAccess);
            if (type)
                *type = MAPI_MESSAGE;
            *object = message;
            return S_OK;
        }
        // Recipients and attachments have ids in the same numbering, so an entry id can name one,
        // but they are not opened this way.
        return MAPI_E_NOT_FOUND;
    });
}

}  // namespace objects

using objects::MsgStore;
using objects::StoreInfo;

// MAPI_BEST_ACCESS counts like MAPI_MODIFY here: with either flag the store is writable, with
// neither it is read-only.
HRESULT OpenStore(const std::wstring& path, const Row& storeRow, ULONG flags, IMsgStore** store)
{
    if (!store)
        return MAPI_E_INVALID_PARAMETER;
    *store = nullptr;
    // Opened without creating, so a file that was deleted since its configuration is reported and
    // not replaced by an empty one. The connection serves to prove the file and read its uid, and
    // closes on return.
    pst::File file;
    HRESULT opened = file.Open(path, false);
    if (opened != S_OK)
        return opened;
    // Shared ownership, because objects opened from the store may still be in use after the store
    // itself is released.
    auto info = std::make_shared<StoreInfo>();
    info->path = path;
    info->uid = file.Uid();
    // A copy of the row as it was at opening: later changes to the profile, such as a new display
    // name, do not reach this store object.
    info->row = storeRow;
    *store = new MsgStore(info, (flags & (MAPI_BEST_ACCESS | MAPI_MODIFY)) != 0);
    return S_OK;
}

}  // namespace hostsim::mapi
