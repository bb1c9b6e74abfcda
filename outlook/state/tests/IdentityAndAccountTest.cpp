/*
 * Checks the item kinds, CRC values, account list ownership and the account's registry forms. The
 * list test also writes an account record to a file and reads back every shorter part of it. The
 * registry test works on keys below its own root in HKEY_CURRENT_USER and deletes that tree at the
 * end.
 */
#include "outlook/state/MAccountList.h"
#include "outlook/state/MAccountPOP3.h"
#include "outlook/state/MessageIdentity.h"
#include "outlook/state/StateFile.h"
#include "outlook/state/tests/OlkStateTestSupport.h"
#include "platform/win32/RegKey.h"

#include <gtest/gtest.h>

TEST(MessageIdentity, ItemKindsFromClasses)
{
    // The cases pin down the edges of the prefix table. IPM.ImapX gives 10 because the Imap entry
    // also compares the terminating zero; IPX.Note gives 11 because the third letter is ignored;
    // IPXNote becomes IP.Note, lacks the second dot and gives 0. Lower case is not matched.
    const std::pair<const wchar_t*, int> cases[] = {
        {L"IPM.Note", 11},         {L"IPF.Note", 11},          {L"IPM.Note.SMIME", 11}, {L"IPM.Imap", 11},
        {L"IPM.ImapX", 10},        {L"IPF.Imap", 11},          {L"IPM.Appointment", 5}, {L"IPF.Appointment", 5},
        {L"IPM.Contact", 6},       {L"IPM.Journal", 7},        {L"IPM.StickyNote", 8},  {L"IPM.Task", 9},
        {L"IPM.TaskRequest", 9},   {L"IPM.DistList", 10},      {L"IPM.Schedule.Meeting.Request", 10},
        {L"IPM.", 10},             {L"IPM", 0},                {L"IP", 0},              {L"", 0},
        {L"ipm.note", 0},          {L"REPORT.IPM.Note.NDR", 0}, {L"IPXNote", 0},        {L"IPX.Note", 11},
        {nullptr, 0},
    };
    for (auto [name, kind] : cases)
        EXPECT_EQ(GetItemKindFromClass(name), kind) << (name ? name : L"(null)");
}

TEST(MCrc32, KnownValues)
{
    MCrc32 crc;
    std::uint32_t value = 1;
    EXPECT_EQ(crc.Compute("abc", 3, &value), 0);
    EXPECT_EQ(value, 0x352441C2u);
    EXPECT_EQ(crc.Compute("", 0, &value), 0);
    EXPECT_EQ(value, 0u);
    // Compute already worked without this call, so building the table here must not disturb its
    // results.
    crc.BuildTable();
    const unsigned char ff = 0xFF;
    EXPECT_EQ(crc.Compute(&ff, 1, &value), 0);
    // By hand: the start value 0xFFFFFFFF with byte FF picks table entry 0, which is 0; the shift
    // leaves 0x00FFFFFF, and the final inversion gives 0xFF000000.
    EXPECT_EQ(value, 0xFF000000u);
    // Identities take the text's UTF-16LE bytes, not its characters.
    EXPECT_EQ(IdentityValueOf(crc, L"a"), 0x3D3F4819u);
    // The bytes taken here are FC 00 AC 20, the low byte of each character first.
    EXPECT_EQ(IdentityValueOf(crc, L"\u00FC\u20AC"), 0xD428A52Eu);
}

TEST(MAccountList, RemoveDetachAndRecordsCutShort)
{
    MAccountList list;
    auto* first = new MAccountPOP3(L"one", 10);
    auto* second = new MAccountPOP3(L"two", 10);
    list.Add(first);
    list.Add(second);
    IQJOlkAccount* stranger = new MAccountPOP3(L"x", 10);
    IQJOlkAccount* pointer = stranger;
    // A failed Remove neither releases the account nor clears the pointer, so the test still has
    // to release it.
    EXPECT_EQ(list.Remove(&pointer), -1);
    EXPECT_EQ(pointer, stranger);
    stranger->Release();
    IQJOlkAccount* item = first;
    EXPECT_EQ(list.Remove(&item), 0);
    EXPECT_EQ(item, nullptr);
    EXPECT_EQ(list.GetCount(), 1);
    EXPECT_EQ(list.Detach(1), nullptr);
    IQJOlkAccount* detached = list.Detach(0);
    EXPECT_EQ(detached, second);
    EXPECT_EQ(list.GetCount(), 0);
    // Detach made the test the owner; adding the account again gives it back to the list, and
    // second stays usable because it is the same object.
    list.Add(detached);
    second->Fields().timeout = 60;
    second->Fields().organization = L"Vrokmar";

    TestFolder folder;
    for (int version : {0, 2}) {
        const std::wstring path = folder.Path(L"accounts" + std::to_wstring(version));
        ASSERT_EQ(WriteStateFile(path, [&](MMPrivateStream& stream) {
                      stream.SetVersion(version);
                      return list.Write(stream);
                  }),
                  0);
        const std::vector<BYTE> good = ReadBytes(path);
        // The last round takes the whole record and must read one account; a shorter one must fail
        // and leave the list empty, not with half an account.
        for (std::size_t size = 0; size <= good.size(); ++size) {
            win32::File file = OpenBytes(folder, std::vector<BYTE>(good.begin(), good.begin() + std::ptrdiff_t(size)));
            MMPrivateStream stream(file.Get(), version);
            MAccountList read;
            EXPECT_EQ(read.Read(stream, 10), size == good.size() ? 0 : -1) << version << " " << size;
            EXPECT_EQ(read.GetCount(), size == good.size() ? 1 : 0);
        }
    }
}

// An account read in the profile form and written in the Outlook 2000 form
// gets "POP3 Prompt for Password" = 1; with zeros left out an account
// without ports leaves the ports there untouched.
TEST(MAccountPOP3, ProfileFormToOutlook2000Form)
{
    const std::wstring root = L"Software\\Vrokmar\\Zentavo\\Tests\\outlook_state_tests";
    win32::RegKey profile, omi;
    ASSERT_TRUE(profile.Create(HKEY_CURRENT_USER, root + L"\\profile"));
    ASSERT_TRUE(omi.Create(HKEY_CURRENT_USER, root + L"\\omi"));
    MAccountPOP3 written(L"Privat", 10);
    written.Fields().pop3Server = L"pop.example.org";
    written.Fields().smtpUseSpa = 1;
    ASSERT_EQ(written.WriteToRegistry(profile.Get(), false), 0);
    // Planted so that a port left out can be told from a zero written over it: 995 must survive.
    ASSERT_TRUE(omi.SetDword(L"POP3 Port", 995));

    MAccountPOP3 account(nullptr, 10);
    EXPECT_EQ(account.ReadFromRegistry(profile.Get()), 0);
    EXPECT_EQ(account.GetName(), L"Privat");
    EXPECT_TRUE(account.GetSmtpUseSpa());
    MAccountPOP3 old(nullptr, MAccountPOP3::kOutlook2000);
    old.Fields() = account.Fields();
    EXPECT_EQ(old.WriteToRegistry(omi.Get(), false), 0);
    DWORD value = 0;
    EXPECT_TRUE(omi.QueryDword(L"POP3 Prompt for Password", value));
    EXPECT_EQ(value, 1u);
    EXPECT_TRUE(omi.QueryDword(L"POP3 Port", value));
    EXPECT_EQ(value, 995u);
    // This value was not there before, and an account without ports must not create it.
    EXPECT_FALSE(omi.QueryDword(L"SMTP Port", value));

    MAccountPOP3 empty(nullptr, 10);
    EXPECT_EQ(empty.WriteToRegistry(profile.Get(), false), -1) << "nothing to write";
    // The handles go first, because an open handle would keep a deleted key alive until it is
    // closed.
    profile.Close();
    omi.Close();
    ::RegDeleteTreeW(HKEY_CURRENT_USER, root.c_str());
}
