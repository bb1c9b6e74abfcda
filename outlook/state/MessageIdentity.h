#pragma once
// The identity records by which the sync run recognises one Outlook item on
// both sides: a tagged text built from a few properties that a copy keeps,
// and its CRC-32 over the UTF-16LE bytes. Here the texts are built from
// property values; reading the values from a message is the sync run's.
// A property that could not be read is passed as an empty text.
#include "outlook/state/MCrc32.h"

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

// OlkFolderKind values of the item kinds that have records.
enum OlkItemKind : int {
    kOlkKindNone = 0,
    kOlkKindAppointment = 5,
    kOlkKindContact = 6,
    kOlkKindJournal = 7,
    kOlkKindNote = 8,
    kOlkKindTask = 9,
    kOlkKindOther = 10,
    kOlkKindMail = 11,
};

// The OlkFolderKind of a message or container class ("IPM.Note" and
// "IPF.Note" both give 11); 0 for a null or unknown class.
int GetItemKindFromClass(const wchar_t* messageClass);

struct IdentityRecipient {
    std::int32_t type = 0;   // MAPI_TO 1, MAPI_CC 2, MAPI_BCC 3; others are left out
    std::wstring displayName;
    std::wstring emailAddress;
    std::wstring addressType;
};

struct MailIdentityValues {
    std::wstring subject;
    std::wstring senderName;
    std::wstring senderAddressType;
    std::wstring senderEmailAddress;
    bool recipientsRead = false;   // the recipient table could be opened and read
    std::vector<IdentityRecipient> recipients;
};

struct ContactIdentityValues {
    std::wstring companyName;
    std::wstring middleName;
    std::wstring surname;
    std::wstring givenName;
};

// Recipients of the types kept, ordered by type, display name, e-mail
// address and address type (code units), whatever order they came in, so
// that both sides order them alike.
std::wstring BuildMailIdentityText(const MailIdentityValues& values);
std::wstring BuildContactIdentityText(const ContactIdentityValues& values);
// start: the first readable of the four start properties, or null.
std::wstring BuildAppointmentIdentityText(const std::wstring& subject, const FILETIME* start);
// Notes and tasks.
std::wstring BuildSubjectIdentityText(const std::wstring& subject);

// The CRC-32 of the text's UTF-16LE bytes; 0 without a table.
std::uint32_t IdentityValueOf(const MCrc32& crc, const std::wstring& text);
