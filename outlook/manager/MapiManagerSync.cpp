// The sync run: profile pair, store pairs, folder trees and folder pairs,
// where items are paired by remembered ids or identity, then deleted,
// updated or copied as each folder's rule allows.
#include "outlook/manager/ItemIdentity.h"
#include "outlook/manager/MapiManager.h"

#include "outlook/mapi/MPrivateProfile.h"
#include "outlook/mapi/MapiLoader.h"
#include "outlook/state/MSyncIdsPair.h"
#include "outlook/state/MessageIdentity.h"

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace mmapi_utils {

namespace {

constexpr ULONG kLogonFlags = 0x28032;
constexpr ULONG kPropLongTermEntryIdFromTable = PROP_TAG(PT_BINARY, 0x6670);
constexpr IID kIidMessage = {0x00020307, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
// On every copy the run makes: the entry id of the item it was copied from
// (a property that never leaves the store). A run cut off between a copy
// and the save of its pair finds the two again by it.
constexpr ULONG kPropCopiedFrom = PROP_TAG(PT_BINARY, 0x7C5A);
// On every item an update overwrote: the modification time of the item it
// was overwritten from. A run cut off between the update and the save of
// the pair's states sees by it that the item holds its partner's present
// form, not an edit of its own.
constexpr ULONG kPropCopiedAt = PROP_TAG(PT_SYSTIME, 0x7C5B);

using IdList = std::vector<std::unique_ptr<MEntryID>>;

void FreeMapi(void* buffer)
{
    if (buffer)
        GetMapi32Proxy()->MAPIFreeBuffer(buffer);
}

// MAPI takes entry ids through non-const pointers. The result points into the id itself, which
// must outlive the call it is used in.
LPENTRYID AsEntry(const MEntryID* id)
{
    return reinterpret_cast<LPENTRYID>(const_cast<BYTE*>(id->GetData()));
}

// The third choice is for copying new items, where a refresh rule counts as well; deletions and
// updates name just two rules.
bool Allows(int rule, int a, int b, int c = -1)
{
    return rule == a || rule == b || rule == c;
}

// Joins the halves so that times compare as single numbers: high 2 and low 3 give 8589934595. A
// result of 0 is used below for "no time known".
ULONGLONG TimeOf(const FILETIME& time)
{
    return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

ULONGLONG TimeOf(const SyncItemId& item)
{
    return (static_cast<ULONGLONG>(item.modificationTimeHigh) << 32) | item.modificationTimeLow;
}

// The flag is stored as exactly 1 or 0 because the change test compares it with those numbers;
// another nonzero value would look like a change in each run.
void SetState(SyncItemId& item, const FILETIME& time, BOOL read)
{
    item.modificationTimeLow = time.dwLowDateTime;
    item.modificationTimeHigh = time.dwHighDateTime;
    item.readFlag = read ? 1 : 0;
}

// Copies the id, so the caller's own id can still be moved into the work list afterwards.
SyncItemId ItemOf(const MEntryID& id, const FILETIME& time, BOOL read)
{
    SyncItemId item;
    item.id = std::make_unique<MEntryID>(id);
    SetState(item, time, read);
    return item;
}

// Opens the store through the session it carries. Null stands for a foreign class, a missing
// session, a missing id or a failed open; otherwise the caller has to release the result.
IMsgStore* OpenStoreOf(IQJOlkMsgStoreInfo* info)
{
    auto* store = dynamic_cast<MMsgStoreInfo*>(info);
    if (!store || !store->GetSession() || !store->GetEntryID() || store->GetEntryID()->GetSize() <= 0)
        return nullptr;
    IMsgStore* opened = nullptr;
    if (FAILED(store->GetSession()->OpenMsgStore(0, store->GetEntryID()->GetSize(), AsEntry(store->GetEntryID()),
                                                 nullptr, MAPI_BEST_ACCESS, &opened)))
        return nullptr;
    return opened;
}

// Opened with MAPI_MODIFY because the run creates and deletes items in it. The caller releases the
// folder.
IMAPIFolder* OpenFolder(IMsgStore* store, IQJOlkFolder* folder)
{
    auto* own = dynamic_cast<MFolder*>(folder);
    const MEntryID* id = own ? own->GetEntryID() : nullptr;
    if (!store || !id || id->GetSize() <= 0)
        return nullptr;
    ULONG type = 0;
    IMAPIFolder* opened = nullptr;
    if (FAILED(store->OpenEntry(id->GetSize(), AsEntry(id), const_cast<IID*>(&kIidMapiFolder), MAPI_MODIFY, &type,
                                reinterpret_cast<IUnknown**>(&opened))))
        return nullptr;
    return opened;
}

// When the item cannot be opened the result is -1, and time and read keep the values the caller
// gave them.
int ReadItemState(IMAPIFolder* folder, const MEntryID* id, FILETIME* time, BOOL* read)
{
    IMessage* message = OpenMessage(folder, id, 0);
    if (!message)
        return -1;
    const int result = ReadMessageState(message, time, read);
    message->Release();
    return result;
}

// Serves the progress display: an item that cannot be opened gives an empty subject, and the step
// is reported all the same.
std::wstring ReadItemSubject(IMAPIFolder* folder, const MEntryID* id, bool unicode)
{
    std::wstring subject;
    if (IMessage* message = OpenMessage(folder, id, 0)) {
        MapiReadText(message, PR_SUBJECT, unicode, &subject);
        message->Release();
    }
    return subject;
}

int DeleteItem(IMAPIFolder* folder, const MEntryID* id)
{
    SBinary entry{static_cast<ULONG>(id->GetSize()), const_cast<BYTE*>(id->GetData())};
    ENTRYLIST list{1, &entry};
    const HRESULT hr = folder->DeleteMessages(&list, 0, nullptr, 0);
    // An item that is already gone counts as deleted, so that its pair can be forgotten rather
    // than tried again in each run.
    return SUCCEEDED(hr) || hr == MAPI_E_NOT_FOUND || hr == MAPI_W_PARTIAL_COMPLETION ? 0 : -1;
}

// Ids leave the list whether or not their deletion worked. The list is empty afterwards, so none
// of these items can be paired or copied back later in the same run.
int DeleteAllListedItems(IMAPIFolder* folder, IdList& list)
{
    int result = 0;
    while (!list.empty()) {
        result = DeleteItem(folder, list.back().get());
        list.pop_back();
    }
    return result;
}

// A new copy of the source item in the target folder; nothing is left in
// the target when the copy fails.
int CopyNewItem(IMAPIFolder* source, const MEntryID* id, IMAPIFolder* target, FILETIME* sourceTime, BOOL* sourceRead,
                std::unique_ptr<MEntryID>* newId, FILETIME* newTime)
{
    IMessage* original = OpenMessage(source, id, 0);
    if (!original)
        return -1;
    // The state is taken before the copy, so the pair will record the source as it was when the
    // copying began.
    ReadMessageState(original, sourceTime, sourceRead);
    IMessage* copy = nullptr;
    if (FAILED(target->CreateMessage(const_cast<IID*>(&kIidMessage), 0, &copy)) || !copy) {
        original->Release();
        return -1;
    }
    const bool copied = SUCCEEDED(original->CopyTo(0, nullptr, nullptr, 0, nullptr, const_cast<IID*>(&kIidMessage),
                                                   copy, 0, nullptr));
    original->Release();
    if (copied) {
        // A store that refuses the mark still gets the copy; only a cut-off
        // run cannot find it again then.
        SPropValue from{};
        // The mark is set before the one save of the copy and is stored with it, so there is no
        // moment at which a saved copy exists and its mark is still to be written.
        from.ulPropTag = kPropCopiedFrom;
        from.Value.bin.cb = static_cast<ULONG>(id->GetSize());
        from.Value.bin.lpb = const_cast<BYTE*>(id->GetData());
        copy->SetProps(1, &from, nullptr);
    }
    std::unique_ptr<MEntryID> made;
    // A new message has no entry id until it is saved, and it must stay open to read the id and
    // the modification time back.
    if (copied && SUCCEEDED(copy->SaveChanges(KEEP_OPEN_READONLY))) {
        SPropValue* value = nullptr;
        if (MapiGetOneProp(copy, PR_ENTRYID, &value, 0) == S_OK && value->Value.bin.cb > 0)
            made = std::make_unique<MEntryID>(static_cast<std::int32_t>(value->Value.bin.cb), value->Value.bin.lpb);
        FreeMapi(value);
        ReadMessageState(copy, newTime, nullptr);
    }
    copy->Release();
    if (!made)
        return -1;
    *newId = std::move(made);
    return 0;
}

// An opened message without recipients or attachments (until it is saved):
// 0, or -1 when one cannot be removed.
int ClearRecipientsAndAttachments(IMessage* message)
{
    // With flags of 0, ModifyRecipients replaces the whole recipient table; an empty list
    // therefore clears it.
    ADRLIST none{};
    if (FAILED(message->ModifyRecipients(0, &none)))
        return -1;
    IMAPITable* table = nullptr;
    if (FAILED(message->GetAttachmentTable(0, &table)) || !table)
        return -1;
    SizedSPropTagArray(1, columns) = {1, {PR_ATTACH_NUM}};
    SRowSet* rows = nullptr;
    const HRESULT hr = MapiQueryAllRows(table, reinterpret_cast<SPropTagArray*>(&columns), nullptr, nullptr, 0, &rows);
    table->Release();
    if (FAILED(hr))
        return -1;
    // The first attachment that cannot be deleted ends the loop. The -1 makes CopyItemOver release
    // the item unsaved, which leaves the stored item as it was.
    int result = 0;
    for (ULONG i = 0; i < rows->cRows && result == 0; ++i)
        if (const SPropValue* number = RowColumn(rows->aRow[i], 0, PR_ATTACH_NUM))
            if (FAILED(message->DeleteAttach(static_cast<ULONG>(number->Value.l), 0, nullptr, 0)))
                result = -1;
    MapiFreeRows(rows);
    return result;
}

// The target item overwritten from the source; -1 when the copy or its
// save failed (the target then keeps its old state).
int CopyItemOver(IMAPIFolder* source, const MEntryID* sourceId, IMAPIFolder* target, const MEntryID* targetId,
                 bool mail, FILETIME* newTime)
{
    IMessage* original = OpenMessage(source, sourceId, 0);
    if (!original)
        return -1;
    // A mail whose flags cannot be read is taken as read. For kinds other than mail the value is
    // not used.
    BOOL read = TRUE;
    if (mail) {
        SPropValue* flags = nullptr;
        if (MapiGetOneProp(original, PR_MESSAGE_FLAGS, &flags, 0) == S_OK)
            read = (flags->Value.l & MSGFLAG_READ) ? TRUE : FALSE;
        FreeMapi(flags);
    }
    // Read before the copy, since this is the time written into the mark that says which form of
    // the source the target holds.
    FILETIME originalTime{};
    ReadMessageState(original, &originalTime, nullptr);
    IMessage* item = OpenMessage(target, targetId, MAPI_MODIFY);
    if (!item) {
        original->Release();
        return -1;
    }
    // A copy adds the source's recipients and attachments to those the
    // target has: the target's go first, or every update would double them.
    int result = ClearRecipientsAndAttachments(item);
    if (result == 0 && FAILED(original->CopyTo(0, nullptr, nullptr, 0, nullptr, const_cast<IID*>(&kIidMessage), item,
                                               0, nullptr)))
        result = -1;
    original->Release();
    if (result == 0) {
        // The mark is saved together with the new contents, so it cannot claim an update that did
        // not reach the store. PairSideByKnownIds does not need it; it serves the comparison in
        // SyncFolderPair when both sides look changed.
        SPropValue at{};
        at.ulPropTag = kPropCopiedAt;
        at.Value.ft = originalTime;
        item->SetProps(1, &at, nullptr);
    }
    // This save makes the clearing, the copy and the mark take effect together. It keeps the item
    // open for writing because the read flag is set next.
    if (result == 0 && FAILED(item->SaveChanges(KEEP_OPEN_READWRITE)))
        result = -1;
    if (result == 0) {
        if (mail)
            item->SetReadFlag(read ? SUPPRESS_RECEIPT : CLEAR_READ_FLAG);
        // Read last, after the read flag was set: this is the time the next run will compare with,
        // and an earlier one could look like an edit.
        ReadMessageState(item, newTime, nullptr);
    }
    item->Release();
    return result;
}

// The states the contents table gave for its items (last modification time
// and read flag), by the id ReadItemIds listed: a run that finds nothing
// changed opens no item to learn them.
class ListedStates {
public:
    // An id that is listed twice keeps the state of its last row.
    void Add(const MEntryID& id, const FILETIME& time, BOOL read)
    {
        m_states[Key(id)] = {time, read};
    }
    // false when the table gave no state for the id.
    bool Find(const MEntryID* id, FILETIME* time, BOOL* read) const
    {
        // A null id is treated as not found, so the caller falls back to the item itself.
        const auto found = id ? m_states.find(Key(*id)) : m_states.end();
        if (found == m_states.end())
            return false;
        *time = found->second.first;
        *read = found->second.second;
        return true;
    }

private:
    // The bytes are taken with an explicit length because entry ids may contain zeros. The match
    // is byte for byte, so an id must be looked up in the form in which it was listed.
    static std::string Key(const MEntryID& id)
    {
        return std::string(reinterpret_cast<const char*>(id.GetData()), static_cast<std::size_t>(id.GetSize()));
    }
    std::unordered_map<std::string, std::pair<FILETIME, BOOL>> m_states;
};

// An item's state from its folder's table, or from the item itself where
// the table gave none.
int ReadListedState(const ListedStates& states, IMAPIFolder* folder, const MEntryID* id, FILETIME* time, BOOL* read)
{
    // The cheap way first: opening an item costs far more than this lookup, and most runs ask for
    // the state of each paired item.
    if (states.Find(id, time, read))
        return 0;
    return ReadItemState(folder, id, time, read);
}

// The entry ids of a folder's items in table order, with the states the
// table gives; ItemStep(0) before each row.
int ReadItemIds(IMAPIFolder* folder, bool longTermIds, bool unicode, IQJOlkSyncProgress* progress, IdList* out,
                ListedStates* states)
{
    IMAPITable* table = nullptr;
    if (FAILED(MapiCallInWidth(unicode, [&](bool width) { return folder->GetContentsTable(WidthFlag(width), &table); })) ||
        !table)
        return -1;
    // The long-term id is asked for first where the store uses it, and the plain entry id stands
    // second as a reserve for rows without it. The positions matter: the reads below name columns
    // 0 to 3.
    SizedSPropTagArray(4, columns) = {4, {longTermIds ? kPropLongTermEntryIdFromTable : PR_ENTRYID, PR_ENTRYID,
                                          PR_LAST_MODIFICATION_TIME, PR_MESSAGE_FLAGS}};
    SRowSet* rows = nullptr;
    const HRESULT hr = MapiQueryAllRows(table, reinterpret_cast<SPropTagArray*>(&columns), nullptr, nullptr, 0, &rows);
    table->Release();
    if (FAILED(hr))
        return -1;
    int result = 0;
    for (ULONG i = 0; i < rows->cRows; ++i) {
        // A return of -5 from the progress object stops the run. The loop is left by break rather
        // than return, so that the rows are still freed.
        if (progress && progress->ItemStep(kOlkStepItemRead, nullptr) == -5) {
            result = -5;
            break;
        }
        const SRow& row = rows->aRow[i];
        // A row that lacks a property carries an error tag in that column, so the tag is checked
        // before the value is used. If column 0 is no id, the plain entry id in column 1 is taken.
        const SPropValue* id = row.cValues > 0 && (row.lpProps[0].ulPropTag == columns.aulPropTag[0] ||
                                                   row.lpProps[0].ulPropTag == PR_ENTRYID)
                                   ? &row.lpProps[0]
                                   : RowColumn(row, 1, PR_ENTRYID);
        // Rows without an id are left out: an item that cannot be named can be neither opened nor
        // paired.
        if (id && id->Value.bin.cb > 0) {
            out->push_back(std::make_unique<MEntryID>(static_cast<std::int32_t>(id->Value.bin.cb), id->Value.bin.lpb));
            // Only a row that holds both is taken; the others are read from the item.
            const SPropValue* time = RowColumn(row, 2, PR_LAST_MODIFICATION_TIME);
            const SPropValue* flags = RowColumn(row, 3, PR_MESSAGE_FLAGS);
            if (states && time && flags)
                states->Add(*out->back(), time->Value.ft, (flags->Value.l & MSGFLAG_READ) ? TRUE : FALSE);
        }
    }
    MapiFreeRows(rows);
    return result;
}

// Either id may be null when that side's item is gone. A state of 0 says nothing special is known;
// kPartnerGone is set on the side that still has its item.
std::unique_ptr<MSyncIdsPair> MakePair(std::unique_ptr<MEntryID> computer, std::unique_ptr<MEntryID> device,
                                       int computerState, int deviceState)
{
    auto pair = std::make_unique<MSyncIdsPair>();
    pair->SetComputerItem(std::move(computer));
    pair->SetDeviceItem(std::move(device));
    pair->SetComputerState(computerState);
    pair->SetDeviceState(deviceState);
    return pair;
}

using WorkList = std::vector<std::unique_ptr<MSyncIdsPair>>;

// A plain search that uses IsEqual rather than comparing bytes. A null id gives the end of the
// list.
IdList::iterator FindId(IdList& list, const MEntryID* id)
{
    for (auto it = list.begin(); it != list.end(); ++it)
        if (id && (*it)->IsEqual(*id))
            return it;
    return list.end();
}

// The items of one side whose remembered partner is on the other side are
// paired with it; those whose partner is gone are marked on their own side.
void PairSideByKnownIds(IdList& side, IdList& other, bool computerSide, MFolderMapping* mapping, WorkList& work)
{
    for (auto it = side.begin(); it != side.end();) {
        // The mapping is asked with the id of one side and answers with the remembered item of the
        // other side.
        SyncItemId* partner = computerSide ? mapping->FindDeviceItem(it->get()) : mapping->FindComputerItem(it->get());
        if (!partner) {
            ++it;
            continue;
        }
        // Ids are moved out before their entries are erased, so the pair becomes their owner.
        std::unique_ptr<MEntryID> mine = std::move(*it), theirs;
        if (auto found = FindId(other, partner->id.get()); found != other.end()) {
            // Taken out of the other list at once, so that the second pass and the later pairing
            // steps do not meet the item again.
            theirs = std::move(*found);
            other.erase(found);
        }
        // The remembered partner is not in its folder any more. The mark goes on the side that
        // still has its item, and SyncFolderPair decides by the rule whether that item is deleted
        // as well.
        const int gone = theirs ? 0 : MSyncIdsPair::kPartnerGone;
        work.push_back(computerSide ? MakePair(std::move(mine), std::move(theirs), gone, 0)
                                    : MakePair(std::move(theirs), std::move(mine), 0, gone));
        it = side.erase(it);
    }
}

void PairItemsByKnownIds(IdList& computer, IdList& device, MFolderMapping* mapping, WorkList& work)
{
    if (mapping->GetItemPairs().empty())
        return;
    // The order leaves little for the second call. With pairs A-1 and B-2, a computer holding A
    // and a device holding 1 and 2, the first call joins A with 1; the second finds 2 alone and
    // marks its partner B as gone.
    PairSideByKnownIds(computer, device, true, mapping, work);
    PairSideByKnownIds(device, computer, false, mapping, work);
}

// The modification time of the item an update last overwrote this one
// from; 0 when it carries none.
ULONGLONG ReadCopiedAt(IMAPIFolder* folder, const MEntryID* id)
{
    // 0 doubles as "no mark", which is why the caller makes sure that the time it compares with is
    // not 0.
    ULONGLONG at = 0;
    if (IMessage* message = OpenMessage(folder, id, 0)) {
        SPropValue* value = nullptr;
        if (MapiGetOneProp(message, kPropCopiedAt, &value, 0) == S_OK)
            at = TimeOf(value->Value.ft);
        FreeMapi(value);
        message->Release();
    }
    return at;
}

// The entry id an item was copied from by an earlier run; null when it
// carries none.
std::unique_ptr<MEntryID> ReadCopiedFrom(IMAPIFolder* folder, const MEntryID* id)
{
    // Null covers an item that cannot be opened as well as one without the mark; both then stay in
    // their list for pairing by identity.
    std::unique_ptr<MEntryID> from;
    if (IMessage* message = OpenMessage(folder, id, 0)) {
        SPropValue* value = nullptr;
        if (MapiGetOneProp(message, kPropCopiedFrom, &value, 0) == S_OK && value->Value.bin.cb > 0)
            from = std::make_unique<MEntryID>(static_cast<std::int32_t>(value->Value.bin.cb), value->Value.bin.lpb);
        FreeMapi(value);
        message->Release();
    }
    return from;
}

// Items without a pair that a run copied from an item without a pair on the
// other side (the run was cut off before it saved the pair) are paired with
// it, with their present states.
void PairCopiesWithTheirSources(IMAPIFolder* computerFolder, IMAPIFolder* deviceFolder, IdList& computer,
                                IdList& device, MFolderMapping* mapping, WorkList& work)
{
    // Handles one direction: copyList is searched for marks that name an item in sourceList. Both
    // lists hold only items that remembered ids did not pair, so a mark whose source is paired
    // already finds nothing.
    auto pairFrom = [&](IMAPIFolder* copies, IdList& copyList, IMAPIFolder* sources, IdList& sourceList,
                        bool copiesOnDevice) {
        // The walk ends when no sources are left, which saves opening the remaining items just to
        // read their marks.
        for (auto it = copyList.begin(); it != copyList.end() && !sourceList.empty();) {
            const std::unique_ptr<MEntryID> from = ReadCopiedFrom(copies, it->get());
            const auto source = from ? FindId(sourceList, from.get()) : sourceList.end();
            if (source == sourceList.end()) {
                ++it;
                continue;
            }
            FILETIME copyTime{}, sourceTime{};
            BOOL copyRead = FALSE, sourceRead = FALSE;
            ReadItemState(copies, it->get(), &copyTime, &copyRead);
            ReadItemState(sources, source->get(), &sourceTime, &sourceRead);
            // Built while both list entries still hold their ids; they are moved into the work
            // list a few lines further down.
            SyncItemId copyItem = ItemOf(**it, copyTime, copyRead), sourceItem = ItemOf(**source, sourceTime, sourceRead);
            // AddItemPair and MakePair take the computer's item first, so the direction decides
            // which of the two that is.
            if (copiesOnDevice) {
                mapping->AddItemPair(std::move(sourceItem), std::move(copyItem));
                work.push_back(MakePair(std::move(*source), std::move(*it), 0, 0));
            } else {
                mapping->AddItemPair(std::move(copyItem), std::move(sourceItem));
                work.push_back(MakePair(std::move(*it), std::move(*source), 0, 0));
            }
            // Source and copy live in different lists, so erasing here leaves the loop's iterator
            // valid.
            sourceList.erase(source);
            it = copyList.erase(it);
        }
    };
    // Copies on the device are looked for first, then copies on the computer among what the first
    // call left.
    pairFrom(deviceFolder, device, computerFolder, computer, true);
    pairFrom(computerFolder, computer, deviceFolder, device, false);
}

// An item's identity with the state read at the same opening. A value of 0 means no usable
// identity, and such an item is not paired.
struct Identified {
    std::uint32_t value = 0;
    FILETIME time{};
    BOOL read = FALSE;
};

// The last and weakest way of pairing, for items known neither by id nor by mark. It opens each
// item still in the lists, so it is skipped when one side has none.
void PairItemsByIdentity(IMAPIFolder* computerFolder, IMAPIFolder* deviceFolder, IdList& computer, IdList& device,
                         WorkList& work, MFolderMapping* mapping, bool unicode, const MCrc32& crc)
{
    if (computer.empty() || device.empty())
        return;
    auto identify = [&](IMAPIFolder* folder, IdList& list) {
        std::vector<Identified> values(list.size());
        for (size_t i = 0; i < list.size(); ++i)
            values[i].value = ComputeItemIdentity(folder, list[i].get(), &values[i].time, &values[i].read, unicode, crc);
        return values;
    };
    std::vector<Identified> computerValues = identify(computerFolder, computer);
    std::vector<Identified> deviceValues = identify(deviceFolder, device);
    // Items that share an identity on either side (three mails of the same
    // subject, sender and recipients; contacts without name or company) are
    // not told apart by it: joining them would let one's update overwrite
    // another. Only an identity held by exactly one item on each side
    // pairs; the rest are copied as new and pair by id from then on.
    std::map<std::uint32_t, std::pair<int, int>> holders;
    for (const Identified& value : computerValues)
        ++holders[value.value].first;
    for (const Identified& value : deviceValues)
        ++holders[value.value].second;
    auto unique = [&](std::uint32_t value) {
        // Say the computer holds identities 7, 7 and 9 and the device 7 and 9. Identity 9 pairs; 7
        // has two holders on the computer, so all three of its items stay in the lists and are
        // treated as new.
        const auto& [onComputer, onDevice] = holders[value];
        return onComputer == 1 && onDevice == 1;
    };
    std::vector<bool> computerTaken(computer.size()), deviceTaken(device.size());
    for (size_t c = 0; c < computer.size(); ++c) {
        if (computerValues[c].value == 0 || !unique(computerValues[c].value))
            continue;
        for (size_t d = 0; d < device.size(); ++d) {
            if (deviceTaken[d] || deviceValues[d].value != computerValues[c].value)
                continue;
            // The mapping gets its own copies of the ids before the originals are moved on the
            // next line.
            mapping->AddItemPair(ItemOf(*computer[c], computerValues[c].time, computerValues[c].read),
                                 ItemOf(*device[d], deviceValues[d].time, deviceValues[d].read));
            work.push_back(MakePair(std::move(computer[c]), std::move(device[d]), 0, 0));
            // Moved-out entries stay in the lists as null ids until the sweep, so that positions
            // keep matching the identity values.
            computerTaken[c] = deviceTaken[d] = true;
            break;
        }
    }
    // Closes the gaps while keeping the order; what is left counts as new items later on.
    auto sweep = [](IdList& list, const std::vector<bool>& taken) {
        IdList kept;
        for (size_t i = 0; i < list.size(); ++i)
            if (!taken[i])
                kept.push_back(std::move(list[i]));
        list.swap(kept);
    };
    sweep(computer, computerTaken);
    sweep(device, deviceTaken);
}

} // namespace

namespace {

// A folder with a rule but no partner gets the folder of the same path in
// the other store (made when missing) as its partner; then its subfolders.
void EnsurePartnerFolders(IQJOlkFolder* folder, IQJOlkMsgStoreInfo* otherStore)
{
    int rule = 0;
    IQJOlkFolder* partner = nullptr;
    if (folder->GetPartner(&rule, &partner) && !partner)
        if (auto* other = dynamic_cast<MMsgStoreInfo*>(otherStore))
            if (MFolder* made = other->CreateFolderFor(folder)) {
                // Whichever side the walk is on, the partner is set from the computer folder,
                // because SyncFolderTree reads rule and partner there.
                if (folder->GetSide() == kOlkComputerSide)
                    folder->SetPartner(rule, made);
                else
                    made->SetPartner(rule, folder);
            }
    for (int i = 0; i < folder->GetChildCount(); ++i)
        EnsurePartnerFolders(folder->GetChild(i), otherStore);
}

// Completes the partners in both directions before any items are handled. The roots themselves get
// no partner, only the folders below them.
int PairStoreFolders(IQJOlkMsgStoreInfo* computerStore, IQJOlkMsgStoreInfo* deviceStore)
{
    IQJOlkFolder* computerRoot = computerStore->GetRootFolder();
    if (!computerRoot)
        return -1;
    for (int i = 0; i < computerRoot->GetChildCount(); ++i)
        EnsurePartnerFolders(computerRoot->GetChild(i), deviceStore);
    IQJOlkFolder* deviceRoot = deviceStore->GetRootFolder();
    for (int i = 0; deviceRoot && i < deviceRoot->GetChildCount(); ++i)
        EnsurePartnerFolders(deviceRoot->GetChild(i), computerStore);
    return 0;
}

} // namespace

// A shell around the run, which has many ways out: EndSync is thus called once for each of them,
// refusals and stops included.
int MapiManager::SyncProfilePair(IQJOlkProfile* computerProfile, IQJOlkProfile* deviceProfile,
                                 IQJOlkSyncProgress* progress)
{
    const int result = RunProfilePairSync(computerProfile, deviceProfile, progress);
    if (progress)
        progress->EndSync();
    return result;
}

// Prepares what the folder work needs, in this order: a MAPI session, the opened device profile,
// decrypted store files, the pairing. It then syncs store by store and saves. Results are -3 for
// unsuitable profiles, -5 when the progress object stops the run, -1 or a passed-on code for
// failures.
int MapiManager::RunProfilePairSync(IQJOlkProfile* computerProfile, IQJOlkProfile* deviceProfile,
                                    IQJOlkSyncProgress* progress)
{
    MPrivateProfile* device = AsDeviceProfile(deviceProfile);
    if (!IsComputerProfile(computerProfile) || !device)
        return -3;
    IMAPISession* session = nullptr;
    // The first store that has a session lends it. AddRef makes the run's hold its own, so the
    // Release at the end does not take the store's reference away.
    for (int i = 0; i < computerProfile->GetStoreCount() && !session; ++i)
        if (auto* store = dynamic_cast<MMsgStoreInfo*>(computerProfile->GetStore(i)))
            if ((session = store->GetSession()))
                session->AddRef();
    if (!session) {
        // No store has a session yet, so a logon by profile name gives one, which the run then
        // owns.
        MapiText name(computerProfile->GetName());
        if (FAILED(MapiCallInWidth(m_unicode, [&](bool width) {
                return GetMapi32Proxy()->MAPILogonEx(0, name.In(width), nullptr, kLogonFlags | WidthFlag(width),
                                                     &session);
            })) ||
            !session)
            return -1;
    }
    // The run opens stores through their own sessions; the profile's
    // session is held for the length of the run.
    std::unique_ptr<IMAPISession, void (*)(IMAPISession*)> held(session, [](IMAPISession* s) { s->Release(); });

    if (!device->IsMapiProfileCreated()) {
        device->SetStorage(m_deviceStorage);
        const int opened = device->OpenMapiProfile();
        if (opened != 0 && opened != 1)
            return opened;
    }
    // Store files are decrypted before the stores are opened further down; one that cannot be
    // decrypted ends the run before anything is changed.
    for (int i = 0; i < device->GetStoreCount(); ++i) {
        auto* store = dynamic_cast<MPrivateMsgStoreInfo*>(device->GetStore(i));
        if (m_deviceStorage && store && !m_deviceStorage->DecryptFile(store->GetStoreFile()))
            return -1;
    }
    if (progress && progress->BeginProfilePair(computerProfile, device) == -5) {
        device->CloseMapiProfile();
        return -5;
    }

    // Null when the pairings file exists but cannot be read. Going on without it would treat items
    // copied earlier as new and copy them again.
    MProfileFolderMapping* pairing = PairingFor(computerProfile, device);
    if (!pairing)
        return -1;

    int result = 0;
    for (int i = 0; i < computerProfile->GetStoreCount() && result == 0; ++i) {
        IQJOlkMsgStoreInfo* store = computerProfile->GetStore(i);
        IQJOlkMsgStoreInfo* partner = store ? store->GetPartner() : nullptr;
        // A store without a device partner or without mapped folders has nothing to sync and does
        // not count as an error.
        if (!partner || partner->GetSide() != kOlkDeviceSide || CountMappedFoldersInTree(store->GetRootFolder()) == 0)
            continue;
        // Has to precede the sync of the stores: SyncFolderTree does not sync a folder that has a
        // rule but no partner.
        result = PairStoreFolders(store, partner);
        if (result == 0)
            result = SyncStorePair(store, partner, progress, pairing);
    }
    // Whatever the run gave: the items it copied are paired, so that a
    // later run finds them rather than copying them again.
    const int saved = SavePairings();
    // Damage found while loading is reported once, and only by a run that otherwise succeeded.
    // After a failed run the flag stays set, so a later good run reports it.
    if (result == 0 && saved == 0 && m_pairingsDamaged) {
        m_pairingsDamaged = false;
        return kOlkStateDamaged;
    }
    return result != 0 ? result : saved;
}

// Opens both stores for the length of the call and walks the computer's top folders. The folder
// tree of the computer store leads; device folders are reached as partners.
int MapiManager::SyncStorePair(IQJOlkMsgStoreInfo* computerStore, IQJOlkMsgStoreInfo* deviceStore,
                               IQJOlkSyncProgress* progress, MProfileFolderMapping* pairing)
{
    IMsgStore* computer = OpenStoreOf(computerStore);
    IMsgStore* device = OpenStoreOf(deviceStore);
    auto release = [&] {
        if (computer)
            computer->Release();
        if (device)
            device->Release();
    };
    if (!computer || !device) {
        release();
        return -1;
    }
    if (progress && progress->BeginStore(computerStore) == -5) {
        release();
        return -5;
    }
    auto* own = dynamic_cast<MMsgStoreInfo*>(computerStore);
    // Concerns the computer store only; SyncFolderPair reads the device folder with plain entry
    // ids in every case.
    const bool longTermIds = own && own->UsesLongTermIds();
    IQJOlkFolder* root = computerStore->GetRootFolder();
    const int count = root ? root->GetChildCount() : 0;
    // A root without subfolders is reported as -1 rather than as an empty success.
    int firstError = count > 0 ? 0 : -1;
    for (int i = 0; i < count; ++i) {
        const int result = SyncFolderTree(root->GetChild(i), computer, device, longTermIds, progress, pairing);
        if (result == -5) {
            firstError = -5;
            break;
        }
        // An error in one top folder does not keep the others from being synced, while -5 ends the
        // loop. With results 0, -1 and -3 the caller gets -1, the first error.
        if (result != 0 && firstError == 0)
            firstError = result;
    }
    release();
    return firstError;
}

// Syncs the folder itself, then its subfolders. Unlike the top level in SyncStorePair, a failure
// here ends the branch: the subfolders of a failed folder are not visited.
int MapiManager::SyncFolderTree(IQJOlkFolder* computerFolder, IMsgStore* computerStore, IMsgStore* deviceStore,
                                bool longTermIds, IQJOlkSyncProgress* progress, MProfileFolderMapping* pairing)
{
    if (!computerFolder)
        return 0;
    int rule = 0;
    IQJOlkFolder* partner = nullptr;
    // A folder without a rule or partner is not synced itself, but the walk still goes down into
    // it.
    if (computerFolder->GetPartner(&rule, &partner) && rule != 0 && partner) {
        if (partner->GetSide() != kOlkDeviceSide)
            return -3;
        IMAPIFolder* computer = OpenFolder(computerStore, computerFolder);
        // The device folder is opened only once the computer folder is, so on failure there is at
        // most the computer folder to release.
        IMAPIFolder* device = computer ? OpenFolder(deviceStore, partner) : nullptr;
        if (!computer || !device) {
            if (computer)
                computer->Release();
            return -1;
        }
        auto* own = dynamic_cast<MFolder*>(computerFolder);
        auto* other = dynamic_cast<MFolder*>(partner);
        // The mapping is found or made by both folders' paths and ids. It holds the rule and the
        // item pairs that SyncFolderPair works on.
        MFolderMapping* mapping = pairing->FindOrAddMapping(computerFolder->GetPath(), own->GetEntryID(),
                                                            partner->GetPath(), other ? other->GetEntryID() : nullptr);
        int result = 0;
        if (mapping) {
            mapping->SetSyncRule(rule);
            if (progress && progress->BeginFolder(computerFolder) == -5)
                result = -5;
            else
                result = SyncFolderPair(longTermIds, computerFolder->GetKind(), computer, device, mapping, progress);
        }
        // Released before the result is looked at, so a failed or stopped folder leaves nothing
        // open.
        computer->Release();
        device->Release();
        if (result != 0)
            return result;
    }
    int result = 0;
    for (int i = 0; i < computerFolder->GetChildCount() && result == 0; ++i)
        result = SyncFolderTree(computerFolder->GetChild(i), computerStore, deviceStore, longTermIds, progress, pairing);
    return result;
}

// Lists both folders, pairs their items by three methods, deletes or updates the pairs as the rule
// allows, then copies what stayed unpaired. The pairings are saved after each change, so a run may
// end at any point between items. Returns -5 when stopped, -1 on failure, else what EndFolder
// gives.
int MapiManager::SyncFolderPair(bool longTermIds, int kind, IMAPIFolder* computerFolder, IMAPIFolder* deviceFolder,
                                MFolderMapping* mapping, IQJOlkSyncProgress* progress)
{
    IdList computer, device;
    ListedStates computerStates, deviceStates;
    // Both lists are fixed here, before anything is written. Items the run itself creates are not
    // in them and so cannot be taken for new ones.
    int result = ReadItemIds(computerFolder, longTermIds, m_unicode, progress, &computer, &computerStates);
    if (result == 0)
        result = ReadItemIds(deviceFolder, false, m_unicode, progress, &device, &deviceStates);
    if (result != 0)
        return result;

    const int rule = mapping->GetSyncRule();
    const bool mail = IsMailKind(kind);
    if (rule == kOlkRuleImportRefresh || rule == kOlkRuleExportRefresh) {
        // The forgotten pairs reach the device before anything is deleted:
        // cut off later, no run takes the deleted side for partners gone.
        mapping->ClearItemPairs();
        if (SavePairings() != 0)
            return -1;
        // Deleting also empties the list. With one side's list empty and no pairs remembered,
        // nothing can be paired below, and all items of the other side go through copyNew.
        if (rule == kOlkRuleImportRefresh)
            DeleteAllListedItems(computerFolder, computer);
        else
            DeleteAllListedItems(deviceFolder, device);
    }
    if (progress && progress->ItemStep(kOlkStepMappingDone, nullptr) == -5)
        return -5;

    // Each step takes the items it pairs out of the two lists, so the order ranks the evidence:
    // remembered ids, then the mark of an earlier copy, then identity. What remains in the lists
    // is new.
    WorkList work;
    PairItemsByKnownIds(computer, device, mapping, work);
    // The two steps that follow only add pairs, so a changed number shows that there is something
    // to save.
    const std::size_t known = mapping->GetItemPairs().size();
    PairCopiesWithTheirSources(computerFolder, deviceFolder, computer, device, mapping, work);
    PairItemsByIdentity(computerFolder, deviceFolder, computer, device, work, mapping, m_unicode, m_crc);
    // Every pair is on the device before the write it allows: a run cut
    // off later finds the items it wrote paired, never doubled, and an
    // update's states recorded with the update.
    if (mapping->GetItemPairs().size() != known && SavePairings() != 0)
        return -1;

    FolderSyncCounters counts;
    // Reports the item about to be changed and gives the progress object the chance to stop the
    // run before the write. The subject is read only when somebody is there to see it.
    auto step = [&](IMAPIFolder* folder, const MEntryID* id) {
        if (!progress)
            return 0;
        const std::wstring subject = ReadItemSubject(folder, id, m_unicode);
        return progress->ItemStep(kOlkStepItemChange, subject.c_str());
    };
    auto bothUnchanged = [&] {
        ++counts.unchangedOnComputer;
        ++counts.unchangedOnDevice;
    };
    for (auto it = work.rbegin(); it != work.rend(); ++it) {
        MSyncIdsPair& pair = **it;
        MEntryID* c = pair.GetComputerItem();
        MEntryID* d = pair.GetDeviceItem();
        // The item is still on the computer, but its partner on the device is gone.
        if (pair.GetComputerState() == MSyncIdsPair::kPartnerGone) {
            if (pair.GetDeviceState() != 0) {
                bothUnchanged();
            } else if (Allows(rule, kOlkRuleSynchronize, kOlkRuleImport) && c) {
                if (step(computerFolder, c) == -5)
                    return -5;
                // The pair is forgotten only after the deletion worked, and saved at once. If the
                // deletion fails the pair stays, and the next run finds the partner gone again and
                // retries.
                if (DeleteItem(computerFolder, c) == 0) {
                    ++counts.deletedOnComputer;
                    mapping->RemoveByComputerItem(c);
                    if (SavePairings() != 0)
                        return -1;
                }
            } else {
                ++counts.unchangedOnComputer;
            }
        } else if (pair.GetComputerState() == 0 && pair.GetDeviceState() == MSyncIdsPair::kPartnerGone) {
            // The mirror case: the computer's item is gone, and synchronize or export lets the
            // deletion reach the device.
            if (Allows(rule, kOlkRuleSynchronize, kOlkRuleExport) && d) {
                if (step(deviceFolder, d) == -5)
                    return -5;
                if (DeleteItem(deviceFolder, d) == 0) {
                    ++counts.deletedOnDevice;
                    mapping->RemoveByDeviceItem(d);
                    if (SavePairings() != 0)
                        return -1;
                }
            } else {
                ++counts.unchangedOnDevice;
            }
        } else if (pair.GetComputerState() == 0 && pair.GetDeviceState() == 0) {
            // Asked crosswise: the device id yields the remembered computer item and the computer
            // id the remembered device item. The pointers lead into the mapping, so SetState on
            // them changes what the next save writes.
            SyncItemId* rememberedComputer = mapping->FindComputerItem(d);
            SyncItemId* rememberedDevice = mapping->FindDeviceItem(c);
            if (!rememberedComputer || !rememberedDevice) {
                bothUnchanged();
                continue;
            }
            FILETIME computerTime{}, deviceTime{};
            BOOL computerRead = FALSE, deviceRead = FALSE;
            ReadListedState(computerStates, computerFolder, c, &computerTime, &computerRead);
            ReadListedState(deviceStates, deviceFolder, d, &deviceTime, &deviceRead);
            // A change is any difference from the remembered time, not just a later one. For mail
            // the read flag counts too: same time, remembered flag 0, now read, and the computer
            // side is changed.
            bool computerChanged =
                TimeOf(computerTime) != TimeOf(*rememberedComputer) ||
                (mail && (computerRead ? 1u : 0u) != rememberedComputer->readFlag);
            bool deviceChanged = TimeOf(deviceTime) != TimeOf(*rememberedDevice) ||
                                 (mail && (deviceRead ? 1u : 0u) != rememberedDevice->readFlag);
            // Both changed, but one side holds the other's present form: an
            // update whose states a cut-off run never saved. The source's
            // state is taken as it is; the overwritten side goes back to the
            // source where the rule lets it (the same form, or an edit made
            // since), else its state is taken too.
            if (computerChanged && deviceChanged) {
                // The test for 0 comes first because an item without a mark gives 0 as well, and
                // two unknown times must not count as a match. It also saves opening the item.
                const bool deviceHoldsComputer =
                    TimeOf(computerTime) != 0 && ReadCopiedAt(deviceFolder, d) == TimeOf(computerTime);
                const bool computerHoldsDevice = !deviceHoldsComputer && TimeOf(deviceTime) != 0 &&
                                                 ReadCopiedAt(computerFolder, c) == TimeOf(deviceTime);
                if (deviceHoldsComputer) {
                    SetState(*rememberedComputer, computerTime, computerRead);
                    // Under synchronize the device stays changed, so the code below copies the
                    // device item over the computer's, edits included. Under export that is not
                    // allowed: the device's state is taken as well, and the pair ends up
                    // unchanged.
                    computerChanged = false;
                    if (!Allows(rule, kOlkRuleSynchronize, kOlkRuleImport)) {
                        SetState(*rememberedDevice, deviceTime, deviceRead);
                        deviceChanged = false;
                    }
                } else if (computerHoldsDevice) {
                    // The same with the sides exchanged: the computer item carries the mark of the
                    // device item's present time.
                    SetState(*rememberedDevice, deviceTime, deviceRead);
                    deviceChanged = false;
                    if (!Allows(rule, kOlkRuleSynchronize, kOlkRuleExport)) {
                        SetState(*rememberedComputer, computerTime, computerRead);
                        computerChanged = false;
                    }
                }
                // Saved before any copying, so that a run cut off now does not have to work out
                // the marks again.
                if ((deviceHoldsComputer || computerHoldsDevice) && SavePairings() != 0)
                    return -1;
            }
            const int conflictMode = m_settings.GetConflictMode();
            bool updateDevice = false, updateComputer = false;
            if (computerChanged && deviceChanged) {
                // In a real conflict the mode names the winner, and the rule must also allow
                // writing in that direction. Otherwise nothing is copied and the remembered states
                // stay, so the next run meets the same conflict again.
                updateDevice = conflictMode == kConflictComputerWins &&
                               Allows(rule, kOlkRuleSynchronize, kOlkRuleExport);
                updateComputer = conflictMode == kConflictDeviceWins &&
                                 Allows(rule, kOlkRuleSynchronize, kOlkRuleImport);
            } else if (computerChanged) {
                // With one side changed there is no conflict and the mode plays no part. If the
                // rule forbids the direction the change is left alone, and its state is not
                // remembered either.
                updateDevice = Allows(rule, kOlkRuleSynchronize, kOlkRuleExport);
            } else if (deviceChanged) {
                updateComputer = Allows(rule, kOlkRuleSynchronize, kOlkRuleImport);
            }
            FILETIME newTime{};
            if (updateDevice) {
                if (step(computerFolder, c) == -5)
                    return -5;
                if (CopyItemOver(computerFolder, c, deviceFolder, d, mail, &newTime) == 0) {
                    // The target's new time comes from after its save, and its read flag is the
                    // source's, which CopyItemOver passed on for mail. Recording the old time
                    // would make the update itself look like an edit in the next run.
                    SetState(*rememberedDevice, newTime, computerRead);
                    // The state seen before the copy is recorded. An edit made to the source
                    // meanwhile has another time and shows up as a change in the next run.
                    SetState(*rememberedComputer, computerTime, computerRead);
                    ++counts.updatedOnDevice;
                    ++counts.unchangedOnComputer;
                    if (SavePairings() != 0)
                        return -1;
                }
            } else if (updateComputer) {
                if (step(deviceFolder, d) == -5)
                    return -5;
                if (CopyItemOver(deviceFolder, d, computerFolder, c, mail, &newTime) == 0) {
                    // As above with the sides exchanged: the computer item was overwritten, so it
                    // gets the new time and the device's read flag.
                    SetState(*rememberedComputer, newTime, deviceRead);
                    SetState(*rememberedDevice, deviceTime, deviceRead);
                    ++counts.updatedOnComputer;
                    ++counts.unchangedOnDevice;
                    if (SavePairings() != 0)
                        return -1;
                }
            } else {
                bothUnchanged();
            }
        } else {
            bothUnchanged();
        }
    }

    // New items: copied where the rule allows, mails only within the filters.
    auto copyNew = [&](IdList& list, IMAPIFolder* from, IMAPIFolder* to, bool toDevice) {
        // The list is used up from its end, which makes removing an id cheap; new items are
        // therefore copied in the reverse of the table's order.
        while (!list.empty()) {
            std::unique_ptr<MEntryID> id = std::move(list.back());
            list.pop_back();
            // A mail held back by the filters gets no pair. It is judged afresh in the next run
            // and will be copied then if the limits have changed.
            if (mail && !PassesFilters(from, id.get()))
                continue;
            if (step(from, id.get()) == -5)
                return -5;
            FILETIME sourceTime{}, newTime{};
            BOOL sourceRead = FALSE;
            std::unique_ptr<MEntryID> made;
            // Unlike a failed update, which is passed over, a failed copy ends the folder with -1.
            // Items copied before it are already paired and saved.
            if (CopyNewItem(from, id.get(), to, &sourceTime, &sourceRead, &made, &newTime) != 0)
                return -1;
            SyncItemId source = ItemOf(*id, sourceTime, sourceRead);
            // The copy is recorded with the source's read flag; CopyNewItem reads back only the
            // copy's time.
            SyncItemId copy = ItemOf(*made, newTime, sourceRead);
            // AddItemPair expects the computer's item first, so the direction decides whether that
            // is the source or the copy.
            if (toDevice) {
                mapping->AddItemPair(std::move(source), std::move(copy));
                ++counts.addedOnDevice;
            } else {
                mapping->AddItemPair(std::move(copy), std::move(source));
                ++counts.addedOnComputer;
            }
            if (SavePairings() != 0)
                return -1;
        }
        return 0;
    };
    // Synchronize copies both ways, computer to device first; the other rules named here copy in
    // one direction. An error or a stop in the first direction keeps the second from starting.
    if (Allows(rule, kOlkRuleSynchronize, kOlkRuleExport, kOlkRuleExportRefresh))
        result = copyNew(computer, computerFolder, deviceFolder, true);
    if (result == 0 && Allows(rule, kOlkRuleSynchronize, kOlkRuleImport, kOlkRuleImportRefresh))
        result = copyNew(device, deviceFolder, computerFolder, false);
    if (result != 0)
        return result;
    // Reached only when the folder was worked through to the end, so the counts are not reported
    // for a stopped or failed one. The return value of EndFolder becomes the result, which lets
    // the progress object stop the run here too.
    return progress ? progress->EndFolder(counts.addedOnComputer, counts.deletedOnComputer, counts.updatedOnComputer,
                                          counts.unchangedOnComputer, counts.addedOnDevice, counts.deletedOnDevice,
                                          counts.updatedOnDevice, counts.unchangedOnDevice)
                    : 0;
}

} // namespace mmapi_utils
