/*
 * Case-sensitive prefix matching turns a container class into a folder kind, and a switch gives a
 * kind its default class. The two are not inverses: kOlkFolderMail gives IPM.Post, which reads
 * back as kOlkFolderOtherIpm.
 */
#include "outlook/mapi/FolderKind.h"

#include <cwchar>

OlkFolderKind FolderKindFromClass(const std::wstring& containerClass)
{
    std::wstring text = containerClass;
    // IPM.Note and IPF.Note both become IP..Note here, so one set of prefixes serves both. A bare
    // IPM is too short to change and ends as kOlkFolderUnknown.
    if (text.size() > 3 && text.compare(0, 2, L"IP") == 0)
        text[2] = L'.';
    auto begins = [&](const wchar_t* prefix) { return text.compare(0, std::wcslen(prefix), prefix) == 0; };
    if (begins(L"IP..Note") || text == L"IP..Imap")
        return kOlkFolderMail;
    // The first match wins, so the catch-all IP.. must stay last.
    static const struct {
        const wchar_t* prefix;
        OlkFolderKind kind;
    } rules[] = {{L"IP..Appointment", kOlkFolderCalendar}, {L"IP..Contact", kOlkFolderContacts},
                 {L"IP..Journal", kOlkFolderJournal},      {L"IP..StickyNote", kOlkFolderNotes},
                 {L"IP..Task", kOlkFolderTasks},           {L"IP..", kOlkFolderOtherIpm}};
    for (const auto& rule : rules)
        if (begins(rule.prefix))
            return rule.kind;
    return kOlkFolderUnknown;
}

const wchar_t* FallbackContainerClass(OlkFolderKind kind)
{
    switch (kind) {
    case kOlkFolderInbox:
    case kOlkFolderOutbox:
    case kOlkFolderSentItems:
    case kOlkFolderDeletedItems:
    case kOlkFolderMail:
        return L"IPM.Post";
    case kOlkFolderCalendar:
        return L"IPM.Appointment";
    case kOlkFolderContacts:
        return L"IPM.Contacts";
    case kOlkFolderJournal:
        return L"IPM.Activity";
    case kOlkFolderNotes:
        return L"IPM.StickyNote";
    case kOlkFolderTasks:
        return L"IPM.Task";
    default:
        return nullptr;
    }
}
