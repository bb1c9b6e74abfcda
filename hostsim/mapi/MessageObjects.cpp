// IMessage and IAttach of a personal folders store: properties held until
// the message is saved, recipients, attachments and the messages embedded
// in them, and copies into other messages.
#include "hostsim/mapi/NamedProps.h"
#include "hostsim/mapi/StoreParts.h"
#include "hostsim/mapi/Table.h"

namespace hostsim::mapi::objects {

namespace {

// The IMAPIProp side of an object that holds its properties until they
// are saved: attachments and messages.
template <class Interface>
class HeldProps : public MultiObject<Interface> {
public:
    HeldProps(const char* name, const IID& main, bool modify)
        : MultiObject<Interface>(main, {kIidMapiProp}), m_name(name), m_modify(modify)
    {
    }

    // Reading goes through the virtual Props, so values such as sizes are worked out afresh on
    // each call, while SetProps and DeleteProps touch only m_props. Deleting PR_OBJECT_TYPE, for
    // one, does not make it vanish from the answer, since Props puts it back.
    STDMETHODIMP GetProps(LPSPropTagArray tags, ULONG flags, ULONG* count, LPSPropValue* values) override
    {
        // The temporary string lives until the whole return statement has ended, so the pointer
        // from c_str stays valid while Run executes.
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
    // Whether changes are allowed. A successful SaveChanges clears it unless KEEP_OPEN_READWRITE
    // was given, and from then on setting, deleting and saving answer MAPI_E_NO_ACCESS.
    bool m_modify;
    // The held values. SaveChanges passes them on: those of an attachment go to its message, those
    // of a message to the file.
    Row m_props;
    // Shared with OpenValueStream when a property is opened as a stream, and applied to m_props at
    // the start of SaveChanges.
    OpenStreams m_streams;
};

class Message;

// Works on its own copy of one attachment's row. Changes reach the message only when SaveChanges
// calls PutAttachment, and reach the file only when the message is saved in turn. Two objects
// opened on the same number do not see each other's changes; the one saved last replaces the row.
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
        // The answer is built on a copy, so worked out values never get into m_props and are not
        // saved with them. The size is taken from m_props rather than from the copy, which keeps
        // PR_OBJECT_TYPE as added here out of the sum.
        Row props = m_props;
        SetProp(props, LongProp(PR_OBJECT_TYPE, MAPI_ATTACH));
        SetProp(props, LongProp(PR_ATTACH_SIZE, RowSize(m_props)));
        return props;
    }

    const StoreInfo& OwnerStore() const override;

    // Counted by hand: the constructor takes a reference and the destructor gives it back, so the
    // message outlives its open attachments.
    Message* m_message;
};

// Keeps the message and everything below it in memory. Load fills that tree, the editing methods
// change only the memory, and SaveChanges on the outermost message writes all of it in one
// transaction. SetReadFlag is the exception: on a stored message it writes its one flag at once.
class Message final : public HeldProps<IMessage> {
public:
    Message(StoreRef store, int64_t folder, bool modify)
        : HeldProps("IMessage", kIidMessage, modify), m_store(std::move(store)), m_folder(folder)
    {
        // The starting flags of a message not yet saved. Load replaces them along with the rest of
        // m_props, and WriteTree clears MSGFLAG_UNMODIFIED at the first save.
        SetProp(m_props, LongProp(PR_MESSAGE_FLAGS, MSGFLAG_UNSENT | MSGFLAG_UNMODIFIED));
    }
    ~Message() override
    {
        // Releasing an embedded message can run this destructor again for that message, and the
        // recursive mutex lets the same thread lock once more.
        std::lock_guard<std::recursive_mutex> guard(Lock());
        for (auto& embedded : m_embedded)
            embedded.second->Release();
    }

    // Reads a saved message with its recipients and attachments, and the
    // messages embedded in those (kept below their attachment).
    bool Load(pst::File& file, const pst::Object& object)
    {
        // A nonzero id marks the message as stored: Write then checks and replaces the stored
        // version, and SetReadFlag writes through to the file.
        m_id = object.id;
        m_folder = object.parent;
        m_props = object.props;
        for (pst::Object& recipient : file.Children(object.id, pst::Kind::Recipient))
            m_recipients.push_back(std::move(recipient.props));
        for (pst::Object& attachment : file.Children(object.id, pst::Kind::Attachment)) {
            const Prop* number = FindProp(attachment.props, PR_ATTACH_NUM);
            // An attachment holds at most one message, so the loop stops after the first. Loading
            // it goes through this same function, which brings in deeper levels as well.
            for (const pst::Object& inner : file.Children(attachment.id, pst::Kind::Message)) {
                auto* embedded = new Message(m_store, 0, m_modify);
                embedded->m_isEmbedded = true;
                embedded->Load(file, inner);
                m_embedded[number ? number->number : 0] = embedded;
                break;
            }
            // The move has to come last, because number points into the properties being moved
            // away.
            m_attachments.push_back(std::move(attachment.props));
        }
        // Remembered so that Write can tell whether someone else has saved the message since. Zero
        // stands for a message without a modification time.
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
        // MAPI_CREATE does not replace a message that is already there; the existing one is
        // returned. A new one enters m_embedded at once, but WriteTree reaches it only through a
        // row in m_attachments, so it is not written until its attachment has been saved too.
        auto found = m_embedded.find(number);
        if (found == m_embedded.end()) {
            if (!(flags & MAPI_CREATE))
                return MAPI_E_NOT_FOUND;
            auto* embedded = new Message(m_store, 0, true);
            embedded->m_isEmbedded = true;
            found = m_embedded.emplace(number, embedded).first;
        }
        // This reference belongs to the caller; the map keeps its own, which DeleteAttach or the
        // destructor releases.
        found->second->AddRef();
        *message = found->second;
        return S_OK;
    }

    // Takes an attachment's saved properties (Attach::SaveChanges).
    void PutAttachment(const Row& props)
    {
        // Matching by PR_ATTACH_NUM makes a second save of the same attachment replace its row
        // instead of adding another. An attachment fresh from CreateAttach has no row yet and is
        // appended here, which is the moment it becomes part of the message.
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
            // Has to run before the properties are written, since WriteTree copies m_props into
            // the stored object.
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
            // On failure m_modify stays as it was, so the caller can try again, for instance with
            // FORCE_SAVE after MAPI_E_OBJECT_CHANGED.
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
            // Recipients and attachments are not values in m_props, so these two tags are answered
            // with tables built from the lists. Anything else is treated as a value to be opened
            // as a stream.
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
            // Without an iid the target is taken to be an IMessage, which is what the cast below
            // relies on.
            if (!target || (iid && !IsEqualIID(*iid, kIidMessage)))
                return MAPI_E_INTERFACE_NOT_SUPPORTED;
            if (excludedIids && !iids)
                return MAPI_E_INVALID_PARAMETER;
            if (flags & MAPI_MOVE)
                return MAPI_E_NO_SUPPORT;
            // Fills the target through its interface but does not save it; the caller has to call
            // SaveChanges on the target.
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
                    // MAPI_BEST_ACCESS settles for a read-only attachment when the message is
                    // read-only, whereas MAPI_MODIFY fails in that case. With neither flag the
                    // attachment is read-only even if the message can be changed.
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
            // The number must be free among the saved attachments and also among those handed out
            // but not yet saved, which m_nextAttachment covers. With attachments 0 and 2 held, the
            // first call gives 3 and sets m_nextAttachment to 4; a second call before the first
            // attachment is saved still finds 3 from the list, but gives 4.
            ULONG next = 0;
            for (const Row& attachment : m_attachments)
                if (const Prop* existing = FindProp(attachment, PR_ATTACH_NUM))
                    next = std::max(next, existing->number + 1);
            next = std::max(next, m_nextAttachment);
            m_nextAttachment = next + 1;
            Row props;
            SetProp(props, LongProp(PR_ATTACH_NUM, next));
            // The row is not added to m_attachments here. An attachment released without
            // SaveChanges therefore leaves no trace but its used number.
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
            // The embedded message has to go with its attachment. CreateAttach can give the number
            // of a deleted loaded attachment out again, and the new attachment would otherwise
            // take over the old message. A caller who still holds the embedded message keeps it
            // alive through their own reference.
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
            // With none of the three flags the list given replaces the old recipients: they are
            // cleared here and each entry is then added as new.
            if (!(flags & (MODRECIP_ADD | MODRECIP_MODIFY | MODRECIP_REMOVE)))
                m_recipients.clear();
            for (ULONG i = 0; i < mods->cEntries; ++i) {
                const ADRENTRY& entry = mods->aEntries[i];
                Row row;
                HRESULT taken = TakeProps(entry.cValues, entry.rgPropVals, row);
                if (taken != S_OK)
                    return taken;
                // Entries are matched to recipients by PR_ROWID alone. An entry without one
                // matches nothing, so it removes nothing, and under MODRECIP_MODIFY it is added.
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
                // The new row replaces the old one whole; properties missing from the entry are
                // not kept from the earlier recipient.
                if ((flags & MODRECIP_MODIFY) && existing != m_recipients.end()) {
                    *existing = row;
                    continue;
                }
                // An added recipient gets one more than the highest row id in use, whatever id the
                // entry carried. With ids 0, 1 and 4 held the new one gets 5, and the first
                // recipient of an empty list gets 0.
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
            // A message never saved has nothing in the file to update; the flag goes out with its
            // first save.
            if (!m_id)
                return S_OK;
            // Only the flag is written; the modification time stays.
            return WithFile(*m_store, [&](pst::File& file) -> HRESULT {
                return Transaction(file, [&]() -> HRESULT {
                    // The stored object is loaded afresh and saved with only the flag changed, so
                    // unsaved edits in m_props do not slip into the file. As the time stays, the
                    // flag change does not make a later Write answer MAPI_E_OBJECT_CHANGED.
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
        // As with attachments, the worked out values go on a copy and leave m_props alone.
        Row props = m_props;
        // An entry id is built from the store's uid and the object's id, so there is none before
        // the first save. Embedded messages get neither an entry id nor a parent, being reached
        // through their attachment instead.
        if (m_id && !m_isEmbedded)
            SetProp(props, EntryProp(PR_ENTRYID, m_store->uid, m_id));
        if (!m_isEmbedded)
            SetProp(props, EntryProp(PR_PARENT_ENTRYID, m_store->uid, m_folder));
        SetProp(props, LongProp(PR_OBJECT_TYPE, MAPI_MESSAGE));
        SetProp(props, LongProp(PR_HASATTACH, m_attachments.empty() ? 0 : 1));
        if (const Prop* store = FindProp(m_store->row, PR_ENTRYID))
            SetProp(props, BinaryProp(PR_STORE_ENTRYID, store->bytes.data(), store->bytes.size()));
        SetProp(props, BinaryProp(PR_STORE_RECORD_KEY, m_store->uid.ab, 16));
        // MSGFLAG_HASATTACH follows the current attachment list rather than the held flag, so it
        // agrees with PR_HASATTACH even before a save.
        ULONG flags = FindProp(m_props, PR_MESSAGE_FLAGS) ? FindProp(m_props, PR_MESSAGE_FLAGS)->number : 0;
        flags = m_attachments.empty() ? (flags & ~MSGFLAG_HASATTACH) : (flags | MSGFLAG_HASATTACH);
        SetProp(props, LongProp(PR_MESSAGE_FLAGS, flags));
        // Adds up the held rows: a message of 300 bytes with two recipients of 40 and an
        // attachment of 1000 answers 1380. The contents of embedded messages are not counted.
        ULONG size = RowSize(m_props);
        for (const Row& row : m_recipients)
            size += RowSize(row);
        for (const Row& row : m_attachments)
            size += RowSize(row);
        SetProp(props, LongProp(PR_MESSAGE_SIZE, size));
        return props;
    }

    // Runs inside the transaction opened by SaveChanges. A stored message is replaced as a whole:
    // the old object is removed and the tree is written again from memory.
    HRESULT Write(pst::File& file, bool force)
    {
        pst::Object object;
        if (m_id) {
            if (!file.Load(m_id, object))
                return MAPI_E_NOT_FOUND;  // deleted meanwhile
            const Prop* time = FindProp(object.props, PR_LAST_MODIFICATION_TIME);
            // Someone else's save shows as a different stored time. If the message was loaded with
            // time 500 and the file now has 620, the save is refused unless FORCE_SAVE asks to
            // overwrite.
            if (!force && (time ? time->big : 0) != m_loadedTime)
                return MAPI_E_OBJECT_CHANGED;
            if (file.Remove(m_id) != S_OK)
                return MAPI_E_DISK_ERROR;
        }
        ULONGLONG now = file.NextTime();
        object = pst::Object{};
        // Reusing the id keeps entry ids handed out earlier pointing at this message. For a new
        // message it is 0, and the id it was given is read back from object after the write.
        object.id = m_id;
        object.parent = m_folder;
        HRESULT written = WriteTree(file, now, object);
        if (written != S_OK)
            return written;
        // Set only after the whole tree is written, so an error return above leaves the id and the
        // time used for the conflict check unchanged. Taking over the new time lets the same
        // object be saved again without conflicting with itself.
        m_id = object.id;
        m_loadedTime = now;
        return S_OK;
    }

    // The message's object (its id and parent set by the caller), its
    // recipients and attachments, and below those the embedded messages.
    HRESULT WriteTree(pst::File& file, ULONGLONG now, pst::Object& object)
    {
        // All messages in the tree get the same modification time, because now is passed down to
        // the embedded ones. The creation time is set only if missing and so survives later saves.
        SetProp(m_props, BigProp(PR_LAST_MODIFICATION_TIME, now));
        if (!FindProp(m_props, PR_CREATION_TIME))
            SetProp(m_props, BigProp(PR_CREATION_TIME, now));
        const Prop* kept = FindProp(m_props, PR_MESSAGE_FLAGS);
        SetProp(m_props, LongProp(PR_MESSAGE_FLAGS, (kept ? kept->number : 0) & ~MSGFLAG_UNMODIFIED));
        object.kind = pst::Kind::Message;
        object.props = m_props;
        if (file.Save(object) != S_OK)
            return MAPI_E_DISK_ERROR;
        // Recipients and attachments name the message as parent, so they can be saved only after
        // it has its id.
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
            // An embedded message is stored with the attachment as its parent, which is where Load
            // looks for it. The recursion writes its own recipients, attachments and deeper
            // messages, and an error at any depth is passed up to end the save.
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

    // The table gets copies of the rows, taken at the time of the call. The instance key is made
    // from the row id, which ModifyRecipients keeps distinct for the recipients it adds.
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

    // Lists the attachments already saved into the message; those created but not yet saved are
    // missing.
    HRESULT AttachmentTable(ULONG flags, LPMAPITABLE* table)
    {
        if (!table)
            return MAPI_E_INVALID_PARAMETER;
        std::vector<Row> rows;
        for (const Row& attachment : m_attachments) {
            Row row;
            // The data itself is left out so that a table does not carry every attachment's
            // contents. The comparison ignores the type, so it also covers PR_ATTACH_DATA_OBJ,
            // which has the same id.
            for (const Prop& prop : attachment)
                if (PROP_ID(prop.tag) != PROP_ID(PR_ATTACH_DATA_BIN))
                    row.push_back(prop);
            const Prop* number = FindProp(row, PR_ATTACH_NUM);
            ULONG key = number ? number->number : 0;
            SetProp(row, BinaryProp(PR_INSTANCE_KEY, &key, sizeof(key)));
            // Measured on the full attachment rather than on the shortened row, so the data left
            // out above still counts.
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
        // The names for the message and all its attachments are read in one go, as the file is
        // open only inside WithFile and the attachments are copied much later.
        std::vector<const Row*> named{&props};
        for (const Row& attachment : m_attachments)
            named.push_back(&attachment);
        HRESULT read = WithFile(*m_store, [&](pst::File& file) -> HRESULT {
            names = NamesOf(file, named);
            return S_OK;
        });
        if (FAILED(read))
            return read;
        // Replaces the tags in props by those of the target, and so must come before the
        // properties are set there.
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
            // The count grows with each entry filled, so the cleanup loop below does not run into
            // unused entries when building stops early.
            list->cEntries = 0;
            HRESULT made = S_OK;
            for (const Row& recipient : m_recipients) {
                std::vector<ULONG> tags;
                // PR_ROWID is dropped because the target gives out its own row ids. String
                // properties are asked for in Unicode whatever their held type.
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
            // MODRECIP_ADD keeps the recipients the target already has; passing no flag would
            // replace them.
            if (made == S_OK)
                made = target->ModifyRecipients(MODRECIP_ADD, list);
            // The property array of each entry is a separate allocation, so freeing the list alone
            // would leak them.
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
                // The target has already chosen a number in CreateAttach, and copying the old one
                // over it could collide with another attachment there.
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
                // The order is from the inside out: the embedded message is saved first, then the
                // attachment, which only now joins the target's list.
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
    // 0 until the message has been stored.
    int64_t m_id = 0;
    // The id of the parent object: the folder, or for a loaded embedded message its attachment. A
    // newly created embedded message has 0, and WriteTree is given the real parent by its caller.
    int64_t m_folder;
    std::vector<Row> m_recipients;
    std::vector<Row> m_attachments;
    std::map<ULONG, Message*> m_embedded;  // by attachment number, one reference each
    bool m_isEmbedded = false;             // held in an attachment, saved with its message
    // Lowest number CreateAttach may still give out; it only grows, so the number of an unsaved
    // attachment is not used twice.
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
    // Releasing the last reference to the message runs its destructor here, which locks again on
    // the same thread.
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
        // Changes only the message in memory. Without a later SaveChanges on the message the
        // attachment is lost with it.
        m_message->PutAttachment(m_props);
        if (!(flags & KEEP_OPEN_READWRITE))
            m_modify = false;
        return S_OK;
    });
}

STDMETHODIMP Attach::OpenProperty(ULONG tag, LPCIID iid, ULONG, ULONG flags, LPUNKNOWN* unknown)
{
    return Run("IAttach::OpenProperty", flags, false, [&]() -> HRESULT {
        // Only a request for IMessage on this tag opens the embedded message, which the owning
        // message keeps under the attachment's number. The same property asked for with another
        // interface goes to OpenValueStream.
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

}  // namespace

// Nothing is written until SaveChanges. The caller owns the reference and gives it up with
// Release.
IMessage* NewMessage(StoreRef store, int64_t folder, bool modify)
{
    return new Message(std::move(store), folder, modify);
}

// The file is used only while loading; a later save or flag change opens it again through the
// store.
IMessage* LoadMessage(StoreRef store, pst::File& file, const pst::Object& object, bool modify)
{
    auto* message = new Message(std::move(store), object.parent, modify);
    message->Load(file, object);
    return message;
}

}  // namespace hostsim::mapi::objects
