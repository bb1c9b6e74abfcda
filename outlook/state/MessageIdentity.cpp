/*
 * Turns an item's class into a kind number and its properties into a tagged text whose checksum
 * serves as the identity. The Build functions add their fields in a fixed order through Tagged,
 * and IdentityValueOf runs the CRC over the result. Both sides must yield the same text for the
 * same item, so a changed tag, field order or date format changes the identity values.
 */
#include "outlook/state/MessageIdentity.h"

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <tuple>

namespace {

struct KindPattern {
    const wchar_t* pattern;
    std::size_t compared;   // characters compared; 9 for "IP..Imap" takes in its end
    int kind;
};

// The first match wins, so the catch-all entry stands last; placed earlier it would turn notes
// into kind 10. The counts make most entries prefixes: IPM.TaskRequest agrees with the 8
// characters of the task entry and gives 9.
constexpr KindPattern kKindPatterns[] = {
    {L"IP..Note", 8, kOlkKindMail},        {L"IP..Imap", 9, kOlkKindMail},
    {L"IP..Appointment", 15, kOlkKindAppointment}, {L"IP..Contact", 11, kOlkKindContact},
    {L"IP..Journal", 11, kOlkKindJournal}, {L"IP..StickyNote", 14, kOlkKindNote},
    {L"IP..Task", 8, kOlkKindTask},        {L"IP..", 4, kOlkKindOther},
};

void Tagged(std::wstring& text, const wchar_t* tag, const std::wstring& value)
{
    text += tag;
    text += value;
    text += L"<end>";
}

} // namespace

int GetItemKindFromClass(const wchar_t* messageClass)
{
    if (!messageClass)
        return kOlkKindNone;
    std::wstring name = messageClass;
    // The third letter is overwritten so that one table serves both families: IPM.Note and
    // IPF.Note both become IP..Note. A name of three characters or fewer stays as it is and
    // matches no entry.
    if (name.size() > 3 && name[0] == L'I' && name[1] == L'P')
        name[2] = L'.';
    for (const KindPattern& entry : kKindPatterns)
        if (std::wcsncmp(name.c_str(), entry.pattern, entry.compared) == 0)
            return entry.kind;
    return kOlkKindNone;
}

std::wstring BuildMailIdentityText(const MailIdentityValues& values)
{
    std::wstring text;
    Tagged(text, L"<PR_SUBJECT>:", values.subject);
    Tagged(text, L"<PR_SENDER_NAME>:", values.senderName);
    Tagged(text, L"<PR_SENDER_ADDRTYPE>:", values.senderAddressType);
    Tagged(text, L"<PR_SENDER_EMAIL_ADDRESS>:", values.senderEmailAddress);
    text += L"<RECIPS>:";
    // An unread table leaves the RECIPS part empty, while a table read without a kept recipient
    // still adds an empty MAPI_TO part, so the two cases give different texts.
    if (values.recipientsRead) {
        std::vector<const IdentityRecipient*> kept;
        for (const IdentityRecipient& recipient : values.recipients)
            if (recipient.type >= 1 && recipient.type <= 3)
                kept.push_back(&recipient);
        std::stable_sort(kept.begin(), kept.end(), [](const IdentityRecipient* a, const IdentityRecipient* b) {
            return std::tie(a->type, a->displayName, a->emailAddress, a->addressType) <
                   std::tie(b->type, b->displayName, b->emailAddress, b->addressType);
        });
        text += L"<MAPI_TO>:";
        for (const IdentityRecipient* recipient : kept) {
            Tagged(text, L"<DN>:", recipient->displayName);
            Tagged(text, L"<EA>:", recipient->emailAddress);
            Tagged(text, L"<AT>:", recipient->addressType);
        }
        text += L"<end>";
    }
    text += L"<end>";
    return text;
}

std::wstring BuildContactIdentityText(const ContactIdentityValues& values)
{
    std::wstring text;
    Tagged(text, L"<PR_COMPANY_NAME>:", values.companyName);
    Tagged(text, L"<PR_MIDDLE_NAME>:", values.middleName);
    Tagged(text, L"<PR_SURNAME>:", values.surname);
    Tagged(text, L"<PR_GIVEN_NAME>:", values.givenName);
    return text;
}

std::wstring BuildAppointmentIdentityText(const std::wstring& subject, const FILETIME* start)
{
    std::wstring text;
    Tagged(text, L"<PR_SUBJECT>:", subject);
    std::wstring when;
    SYSTEMTIME time{};
    // A null or unconvertible start leaves the date text empty. Otherwise year 2001, month 2, day
    // 3, 04:05:06.007 becomes 20010203-040506007, without a shift to local time, so the machine's
    // time zone does not enter the identity.
    if (start && ::FileTimeToSystemTime(start, &time)) {
        wchar_t buffer[32];
        std::swprintf(buffer, 32, L"%04d%02d%02d-%02d%02d%02d%03d", time.wYear, time.wMonth, time.wDay, time.wHour,
                      time.wMinute, time.wSecond, time.wMilliseconds);
        when = buffer;
    }
    Tagged(text, L"<PR_START_DATE>:", when);
    return text;
}

std::wstring BuildSubjectIdentityText(const std::wstring& subject)
{
    std::wstring text;
    Tagged(text, L"<PR_SUBJECT>:", subject);
    return text;
}

std::uint32_t IdentityValueOf(const MCrc32& crc, const std::wstring& text)
{
    static_assert(sizeof(wchar_t) == 2, "identity texts are UTF-16LE");
    std::uint32_t value = 0;
    // Compute takes a length in bytes, so a text of 3 characters passes 6.
    if (crc.Compute(text.data(), text.size() * sizeof(wchar_t), &value) != 0)
        return 0;
    return value;
}
