/*
 * Turns one MAPI message into a 32-bit identity value. ComputeItemIdentity opens the message,
 * reads its state, settles the item kind from the message class or, failing that, from the folder,
 * and has one of the record builders gather the properties that are then hashed. Text can be asked
 * for as Unicode or ANSI: the first property of a record settles the width, and the rest of that
 * record follows it. Buffers that MAPI hands out are copied into strings or values and freed in
 * the function that asked for them.
 */
#include "outlook/manager/ItemIdentity.h"

#include "outlook/mapi/MapiLoader.h"
#include "outlook/state/MessageIdentity.h"

#include <cstdio>

namespace mmapi_utils {

namespace {

constexpr IID kIidMessage = {0x00020307, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
// The property sets of the named ids that AppointmentRecord looks up; a numeric id identifies a
// property only together with its set.
constexpr GUID kPsetidAppointment = {0x00062002, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr GUID kPsetidCommon = {0x00062008, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// Accepts null, so callers can free after a failed read without testing first.
void FreeMapi(void* buffer)
{
    if (buffer)
        GetMapi32Proxy()->MAPIFreeBuffer(buffer);
}

// Only these two errors lead to a second read in the other width. A property that is simply absent
// fails with another code and is not asked for again.
bool WidthRefused(HRESULT hr)
{
    return hr == MAPI_E_BAD_CHARWIDTH || hr == MAPI_E_UNKNOWN_FLAGS;
}

// A text property in one width; empty when it cannot be read.
std::wstring ReadTextIn(IMAPIProp* object, ULONG tag, bool unicode)
{
    // No retry here: a refused width yields empty text, so that one record never mixes widths.
    SPropValue* value = nullptr;
    std::wstring text;
    if (MapiGetOneProp(object, TagInWidth(tag, unicode), &value, WidthFlag(unicode)) == S_OK)
        text = MapiValueText(*value);
    FreeMapi(value);
    return text;
}

// The first property of a record: in the width asked, once more in the
// other when the width is refused; *used is the width it came in.
std::wstring ReadFirstText(IMAPIProp* object, ULONG tag, bool unicode, bool* used)
{
    *used = unicode;
    SPropValue* value = nullptr;
    HRESULT hr = MapiGetOneProp(object, TagInWidth(tag, unicode), &value, WidthFlag(unicode));
    // With unicode true and MAPI_E_BAD_CHARWIDTH returned, *used becomes false and the text is
    // read as ANSI. The caller then reads the remaining properties as ANSI too. *used stays
    // switched even if the second read fails.
    if (WidthRefused(hr)) {
        *used = !unicode;
        hr = MapiGetOneProp(object, TagInWidth(tag, !unicode), &value, WidthFlag(!unicode));
    }
    std::wstring text;
    if (hr == S_OK)
        text = MapiValueText(*value);
    FreeMapi(value);
    return text;
}

// Appends the recipients to *out in a fixed order. False means the table could not be opened or
// queried, and nothing was appended then; a message without recipients gives true and an empty
// list. MailRecord hands that difference on in recipientsRead.
bool ReadRecipients(IMessage* message, bool unicode, std::vector<IdentityRecipient>* out)
{
    IMAPITable* table = nullptr;
    if (FAILED(message->GetRecipientTable(WidthFlag(unicode), &table)) || !table)
        return false;
    const ULONG nameTag = TagInWidth(PR_DISPLAY_NAME, unicode);
    const ULONG addressTag = TagInWidth(PR_EMAIL_ADDRESS, unicode);
    const ULONG typeTag = TagInWidth(PR_ADDRTYPE, unicode);
    // The positions here are the indexes given to RowColumn below: 0 name, 1 address, 2 address
    // type, 3 recipient type. Change both together.
    SizedSPropTagArray(4, columns) = {4, {nameTag, addressTag, typeTag, PR_RECIPIENT_TYPE}};
    SPropValue kinds[3]{};
    SRestriction each[3]{};
    for (int i = 0; i < 3; ++i) {
        kinds[i].ulPropTag = PR_RECIPIENT_TYPE;
        // Gives 1, 2 and 3, which are MAPI_TO, MAPI_CC and MAPI_BCC; rows with another recipient
        // type are left out.
        kinds[i].Value.l = i + 1;
        each[i].rt = RES_PROPERTY;
        each[i].res.resProperty.relop = RELOP_EQ;
        each[i].res.resProperty.ulPropTag = PR_RECIPIENT_TYPE;
        each[i].res.resProperty.lpProp = &kinds[i];
    }
    // The restriction points into each, and each into kinds, so the arrays must stay alive until
    // the query has run.
    SRestriction any{};
    any.rt = RES_OR;
    any.res.resOr.cRes = 3;
    any.res.resOr.lpRes = each;
    // Sorting on all four columns makes the record independent of the order in which the table
    // holds its rows; otherwise the same recipients could hash to different values.
    SizedSSortOrderSet(4, order) = {4, 0, 0,
                                    {{PR_RECIPIENT_TYPE, TABLE_SORT_ASCEND},
                                     {nameTag, TABLE_SORT_ASCEND},
                                     {addressTag, TABLE_SORT_ASCEND},
                                     {typeTag, TABLE_SORT_ASCEND}}};
    SRowSet* rows = nullptr;
    const HRESULT hr = MapiQueryAllRows(table, reinterpret_cast<SPropTagArray*>(&columns), &any,
                                        reinterpret_cast<SSortOrderSet*>(&order), 0, &rows);
    // Released before the result is tested, so that the failure path gives the table back as well.
    table->Release();
    if (FAILED(hr))
        return false;
    for (ULONG i = 0; i < rows->cRows; ++i) {
        const SRow& row = rows->aRow[i];
        IdentityRecipient recipient;
        // A column that RowColumn does not deliver leaves the field at its default; the recipient
        // is still added.
        if (const SPropValue* type = RowColumn(row, 3, PR_RECIPIENT_TYPE))
            recipient.type = type->Value.l;
        if (const SPropValue* name = RowColumn(row, 0, nameTag))
            recipient.displayName = MapiValueText(*name);
        if (const SPropValue* address = RowColumn(row, 1, addressTag))
            recipient.emailAddress = MapiValueText(*address);
        if (const SPropValue* kind = RowColumn(row, 2, typeTag))
            recipient.addressType = MapiValueText(*kind);
        out->push_back(recipient);
    }
    MapiFreeRows(rows);
    return true;
}

std::wstring MailRecord(IMessage* message, bool unicode)
{
    MailIdentityValues values;
    bool width = unicode;
    // Must be read first: it sets width, which the calls below depend on.
    values.subject = ReadFirstText(message, PR_SUBJECT, unicode, &width);
    values.senderName = ReadTextIn(message, PR_SENDER_NAME, width);
    values.senderAddressType = ReadTextIn(message, PR_SENDER_ADDRTYPE, width);
    values.senderEmailAddress = ReadTextIn(message, PR_SENDER_EMAIL_ADDRESS, width);
    values.recipientsRead = ReadRecipients(message, width, &values.recipients);
    return BuildMailIdentityText(values);
}

std::wstring ContactRecord(IMessage* message, bool unicode)
{
    ContactIdentityValues values;
    bool width = unicode;
    values.companyName = ReadFirstText(message, PR_COMPANY_NAME, unicode, &width);
    values.middleName = ReadTextIn(message, PR_MIDDLE_NAME, width);
    values.surname = ReadTextIn(message, PR_SURNAME, width);
    values.givenName = ReadTextIn(message, PR_GIVEN_NAME, width);
    return BuildContactIdentityText(values);
}

// Builds the record from the subject and a start time. The time comes from the first of four named
// properties that can be read, tried in the order of the wanted table; without one, the builder
// gets null instead of a zero time.
std::wstring AppointmentRecord(IMessage* message, bool unicode)
{
    bool width = unicode;
    const std::wstring subject = ReadFirstText(message, PR_SUBJECT, unicode, &width);
    MAPINAMEID names[4]{};
    const struct {
        const GUID* set;
        LONG id;
    } wanted[4] = {{&kPsetidAppointment, 0x820D}, {&kPsetidCommon, 0x8516}, {&kPsetidAppointment, 0x8235},
                   {&kPsetidCommon, 0x8502}};
    LPMAPINAMEID pointers[4]{};
    for (int i = 0; i < 4; ++i) {
        names[i].lpguid = const_cast<GUID*>(wanted[i].set);
        names[i].ulKind = MNID_ID;
        names[i].Kind.lID = wanted[i].id;
        pointers[i] = &names[i];
    }
    SPropTagArray* tags = nullptr;
    FILETIME start{};
    bool found = false;
    // With no create flag, names unknown to the store come back as PT_ERROR tags along with
    // MAPI_W_ERRORS_RETURNED. That warning is therefore accepted, and the loop skips those
    // entries.
    const HRESULT hr = message->GetIDsFromNames(4, pointers, 0, &tags);
    if ((hr == S_OK || hr == MAPI_W_ERRORS_RETURNED) && tags) {
        for (ULONG i = 0; i < tags->cValues && !found; ++i) {
            const ULONG tag = tags->aulPropTag[i];
            if (PROP_TYPE(tag) == PT_ERROR || PROP_ID(tag) == 0)
                continue;
            SPropValue* value = nullptr;
            // GetIDsFromNames supplies ids without a type, so the tag is rebuilt as PT_SYSTIME. If
            // 0x820D is missing but 0x8516 can be read, the latter is the start and the last two
            // are not tried.
            if (MapiGetOneProp(message, PROP_TAG(PT_SYSTIME, PROP_ID(tag)), &value, 0) == S_OK) {
                start = value->Value.ft;
                found = true;
            }
            FreeMapi(value);
        }
    }
    FreeMapi(tags);
    return BuildAppointmentIdentityText(subject, found ? &start : nullptr);
}

} // namespace

// The caller owns the returned message and must release it.
IMessage* OpenMessage(IMAPIFolder* folder, const MEntryID* id, ULONG flags)
{
    if (!folder || !id || id->GetSize() <= 0)
        return nullptr;
    ULONG type = 0;
    IMessage* message = nullptr;
    if (FAILED(folder->OpenEntry(id->GetSize(), reinterpret_cast<LPENTRYID>(const_cast<BYTE*>(id->GetData())),
                                 const_cast<IID*>(&kIidMessage), flags, &type,
                                 reinterpret_cast<IUnknown**>(&message))) ||
        !message)
        return nullptr;
    // An entry id can name something other than a message; such an object is released and reported
    // as null.
    if (type != MAPI_MESSAGE) {
        message->Release();
        return nullptr;
    }
    return message;
}

// The two properties are read independently, and an output whose property cannot be read keeps its
// old value. Either pointer may be null; the property still counts as read for the result.
int ReadMessageState(IMessage* message, FILETIME* lastModified, BOOL* read)
{
    bool any = false;
    SPropValue* value = nullptr;
    if (MapiGetOneProp(message, PR_LAST_MODIFICATION_TIME, &value, 0) == S_OK) {
        if (lastModified)
            *lastModified = value->Value.ft;
        any = true;
    }
    FreeMapi(value);
    // Reset because the buffer has just been freed; if the next read failed without setting value,
    // it would be freed twice.
    value = nullptr;
    if (MapiGetOneProp(message, PR_MESSAGE_FLAGS, &value, 0) == S_OK) {
        if (read)
            *read = (value->Value.l & MSGFLAG_READ) ? TRUE : FALSE;
        any = true;
    }
    FreeMapi(value);
    return any ? 0 : -1;
}

int GetFolderKindFromContainerClass(IMAPIFolder* folder, bool unicode)
{
    std::wstring containerClass;
    if (!folder || !MapiReadText(folder, PR_CONTAINER_CLASS, unicode, &containerClass))
        return 0;
    return GetItemKindFromClass(containerClass.c_str());
}

std::uint32_t ComputeItemIdentity(IMAPIFolder* folder, const MEntryID* id, FILETIME* lastModified, BOOL* read,
                                  bool unicode, const MCrc32& crc)
{
    // MAPI_BEST_ACCESS asks for the highest access the store grants, so a read-only message can
    // still be opened.
    IMessage* message = OpenMessage(folder, id, MAPI_BEST_ACCESS);
    if (!message)
        return 0;
    // Done before the class is looked at, so time and read flag are filled even when the identity
    // turns out to be 0.
    ReadMessageState(message, lastModified, read);
    std::uint32_t value = 0;
    bool width = unicode;
    SPropValue* classValue = nullptr;
    HRESULT hr = MapiGetOneProp(message, TagInWidth(PR_MESSAGE_CLASS, unicode), &classValue, WidthFlag(unicode));
    if (WidthRefused(hr)) {
        width = !unicode;
        hr = MapiGetOneProp(message, TagInWidth(PR_MESSAGE_CLASS, width), &classValue, WidthFlag(width));
    }
    if (hr == S_OK) {
        const std::wstring messageClass = MapiValueText(*classValue);
        int kind = GetItemKindFromClass(messageClass.c_str());
        // The folder decides only for a message class that maps to no kind.
        if (kind == 0)
            kind = GetFolderKindFromContainerClass(folder, unicode);
        std::wstring record;
        bool hasRecord = true;
        switch (kind) {
        // Each builder starts again from the manager's width, not from the one the class was read
        // in.
        case kOlkKindAppointment: record = AppointmentRecord(message, unicode); break;
        case kOlkKindContact: record = ContactRecord(message, unicode); break;
        case kOlkKindNote:
        case kOlkKindTask: {
            bool used = unicode;
            record = BuildSubjectIdentityText(ReadFirstText(message, PR_SUBJECT, unicode, &used));
            break;
        }
        case kOlkKindMail: record = MailRecord(message, unicode); break;
        // hasRecord keeps a kind without a record, which gives 0, apart from a record whose text
        // is empty, which is still hashed.
        default: hasRecord = false;
        }
        if (hasRecord)
            value = IdentityValueOf(crc, record);
    }
    FreeMapi(classValue);
    message->Release();
    return value;
}

} // namespace mmapi_utils
