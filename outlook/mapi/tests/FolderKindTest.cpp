// Folder kinds from container classes, and the classes kinds fall back to.
#include "outlook/mapi/FolderKind.h"

#include <gtest/gtest.h>

namespace {

TEST(FolderKind, FromTheContainerClass)
{
    // The rows pin the edges of the rule. A suffix leaves "IPF.Note.Custom" mail but turns
    // "IPF.Imap.Sub" into kOlkFolderOtherIpm. "IPX.Task" still counts as tasks while "XPF.Note" is
    // unknown. "IPM." with its dot is kOlkFolderOtherIpm, "IPM" without it is unknown, and case
    // matters, so "ipf.note" is unknown.
    const struct {
        const wchar_t* containerClass;
        OlkFolderKind kind;
    } cases[] = {
        {L"IPF.Note", kOlkFolderMail},          {L"IPF.Note.Custom", kOlkFolderMail},
        {L"IPM.Note", kOlkFolderMail},          {L"IPF.Imap", kOlkFolderMail},
        {L"IPF.Imap.Sub", kOlkFolderOtherIpm},  {L"IPF.Appointment", kOlkFolderCalendar},
        {L"IPF.Contact", kOlkFolderContacts},   {L"IPM.Contact.X", kOlkFolderContacts},
        {L"IPF.Journal", kOlkFolderJournal},    {L"IPF.StickyNote", kOlkFolderNotes},
        {L"IPF.Task", kOlkFolderTasks},         {L"IPX.Task", kOlkFolderTasks},
        {L"IPF.Post", kOlkFolderOtherIpm},      {L"IPM.", kOlkFolderOtherIpm},
        {L"IPM", kOlkFolderUnknown},            {L"", kOlkFolderUnknown},
        {L"ipf.note", kOlkFolderUnknown},       {L"XPF.Note", kOlkFolderUnknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.containerClass);
        EXPECT_EQ(FolderKindFromClass(c.containerClass), c.kind);
    }
}

TEST(FolderKind, TheClassAKindFallsBackTo)
{
    // The two directions are not inverses: inbox, deleted items and mail share "IPM.Post", from
    // which the kind cannot be told again.
    const struct {
        OlkFolderKind kind;
        const wchar_t* containerClass;
    } cases[] = {
        {kOlkFolderInbox, L"IPM.Post"},     {kOlkFolderDeletedItems, L"IPM.Post"}, {kOlkFolderMail, L"IPM.Post"},
        {kOlkFolderCalendar, L"IPM.Appointment"}, {kOlkFolderContacts, L"IPM.Contacts"},
        {kOlkFolderJournal, L"IPM.Activity"}, {kOlkFolderNotes, L"IPM.StickyNote"}, {kOlkFolderTasks, L"IPM.Task"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        ASSERT_NE(FallbackContainerClass(c.kind), nullptr);
        EXPECT_STREQ(FallbackContainerClass(c.kind), c.containerClass);
    }
    // A kind without a class gives null and not an empty text, so callers have to test the result
    // before using it.
    EXPECT_EQ(FallbackContainerClass(kOlkFolderUnknown), nullptr);
    EXPECT_EQ(FallbackContainerClass(kOlkFolderOtherIpm), nullptr);
}

} // namespace
