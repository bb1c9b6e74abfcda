// Stores and folder trees against the MAPI stand-in: a profile with one
// personal folders store whose folders the tests make through MAPI itself.
#include "outlook/mapi/MMsgStoreInfo.h"
#include "outlook/mapi/MapiLoader.h"
#include "outlook/mapi/tests/MapiTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace mmapi_utils;

namespace {

// Fetches an extra export of the loaded MAPI module by name. The caller states the function type,
// which nothing checks against the export, and a name that is not exported comes back as null.
template <class T>
T Control(const char* name)
{
    return reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(GetMapi32Proxy()->module, name)));
}

Mapi32Proxy* Mapi()
{
    return GetMapi32Proxy();
}

// What MakeFolder writes on the last folder of its path. Each default means that the property is
// not written at all.
struct FolderProps {
    const wchar_t* containerClass = nullptr;
    // Any value from 0 up is written as PR_ACCESS, so an access of 0 can be set too.
    LONG access = -1;
    LONG flag36de = 0;
};

// Gives each test a new profile with one personal folders store, opened through a session of its
// own. Tests shape the folders through m_store, then read them back through objects from NewStore,
// which share the session and the store's entry identifier.
class StoreTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        Control<void(WINAPI*)()>("HostSimMapi_Reset")();
        ASSERT_EQ(Mapi()->MAPIInitialize(nullptr), S_OK);
        ASSERT_EQ(Mapi()->MAPIAdminProfiles(MAPI_UNICODE, &m_admin), S_OK);
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        m_file = std::wstring(temp) + L"zentavo-mapi-tree.pst";
        // The file and the profile may be left from a run that broke off, and CreateProfile
        // refuses a name that is taken. Neither deletion is checked, since usually there is
        // nothing to delete.
        DeleteFileW(m_file.c_str());
        m_admin->DeleteProfile(const_cast<LPTSTR>(kProfile), MAPI_UNICODE);
        ASSERT_EQ(m_admin->CreateProfile(const_cast<LPTSTR>(kProfile), nullptr, 0, MAPI_UNICODE), S_OK);
        AddPstStore(m_admin, kProfile, kStoreName, m_file);
        // A fatal assertion inside a helper only leaves the helper, so the set-up has to ask for
        // the failure and stop by itself.
        if (HasFatalFailure())
            return;
        SRowSet* rows = nullptr;
        // MAPI_EXPLICIT_PROFILE keeps MAPI from using the default profile in place of the one
        // named here.
        ASSERT_EQ(Mapi()->MAPILogonEx(0, const_cast<LPTSTR>(kProfile), nullptr,
                                      MAPI_UNICODE | MAPI_EXTENDED | MAPI_EXPLICIT_PROFILE | MAPI_NO_MAIL, &m_session),
                  S_OK);
        IMAPITable* stores = nullptr;
        ASSERT_EQ(m_session->GetMsgStoresTable(0, &stores), S_OK);
        SizedSPropTagArray(1, ids) = {1, {PR_ENTRYID}};
        ASSERT_EQ(MapiQueryAllRows(stores, reinterpret_cast<SPropTagArray*>(&ids), nullptr, nullptr, 0, &rows), S_OK);
        stores->Release();
        ASSERT_EQ(rows->cRows, 1u);
        const SBinary& id = rows->aRow[0].lpProps[0].Value.bin;
        m_storeId = std::vector<BYTE>(id.lpb, id.lpb + id.cb);
        MapiFreeRows(rows);
        ASSERT_EQ(m_session->OpenMsgStore(0, id.cb, reinterpret_cast<LPENTRYID>(m_storeId.data()), nullptr,
                                          MAPI_BEST_ACCESS | MDB_NO_MAIL, &m_store),
                  S_OK);
    }
    void TearDown() override
    {
        // This runs even when SetUp stopped half way, hence the null checks. The order matters:
        // the store goes before its session, the session before its profile is deleted, and every
        // MAPI object before MAPIUninitialize; the file comes last, when nothing should hold it
        // open.
        if (m_store)
            m_store->Release();
        if (m_session) {
            m_session->Logoff(0, 0, 0);
            m_session->Release();
        }
        if (m_admin) {
            m_admin->DeleteProfile(const_cast<LPTSTR>(kProfile), MAPI_UNICODE);
            m_admin->Release();
        }
        Mapi()->MAPIUninitialize();
        DeleteFileW(m_file.c_str());
    }

    // A folder made through MAPI below the IPM subtree, folder by folder.
    void MakeFolder(const std::wstring& path, FolderProps props = {})
    {
        // The walk starts at the IPM subtree and not at the store's root, so paths given here
        // carry no store name, unlike those FindFolder takes.
        SPropValue* subtree = nullptr;
        ASSERT_EQ(MapiGetOneProp(m_store, PR_IPM_SUBTREE_ENTRYID, &subtree, 0), S_OK);
        ULONG type = 0;
        IMAPIFolder* folder = nullptr;
        ASSERT_EQ(m_store->OpenEntry(subtree->Value.bin.cb, reinterpret_cast<LPENTRYID>(subtree->Value.bin.lpb),
                                     nullptr, MAPI_BEST_ACCESS, &type, reinterpret_cast<IUnknown**>(&folder)),
                  S_OK);
        Mapi()->MAPIFreeBuffer(subtree);
        size_t start = 0;
        // For "Inbox\\Projects" the first cut is at 5, which gives "Inbox" and moves start to 6;
        // the second search finds no backslash, takes "Projects" and leaves the loop with folder
        // on it.
        while (start <= path.size()) {
            const size_t cut = path.find(L'\\', start);
            const std::wstring name = path.substr(start, cut == std::wstring::npos ? std::wstring::npos : cut - start);
            IMAPIFolder* child = nullptr;
            // OPEN_IF_EXISTS lets a path run through folders that are already there, such as
            // Inbox, or a parent that an earlier call made.
            ASSERT_EQ(folder->CreateFolder(FOLDER_GENERIC, const_cast<LPTSTR>(name.c_str()), nullptr, nullptr,
                                           OPEN_IF_EXISTS | MAPI_UNICODE, &child),
                      S_OK);
            // The child is open by now, so the parent can go; the walk holds one folder at a time.
            folder->Release();
            folder = child;
            if (cut == std::wstring::npos)
                break;
            start = cut + 1;
        }
        // The properties reach the last folder only: for "Inbox\\Projects\\Deep" the class is set
        // on Deep, and Projects is left without one.
        std::vector<SPropValue> values;
        // One value is filled again for each property, which works because push_back copies it;
        // the class text itself is only pointed to and has to last until SetProps.
        SPropValue value{};
        if (props.containerClass) {
            value.ulPropTag = PR_CONTAINER_CLASS_W;
            value.Value.lpszW = const_cast<wchar_t*>(props.containerClass);
            values.push_back(value);
        }
        if (props.access >= 0) {
            value.ulPropTag = PR_ACCESS;
            value.Value.l = props.access;
            values.push_back(value);
        }
        if (props.flag36de) {
            value.ulPropTag = PROP_TAG(PT_LONG, 0x36DE);
            value.Value.l = props.flag36de;
            values.push_back(value);
        }
        if (!values.empty()) {
            EXPECT_EQ(folder->SetProps(static_cast<ULONG>(values.size()), values.data(), nullptr), S_OK);
        }
        folder->Release();
    }

    // Makes a store object that still has to be opened and that the caller ends with Release.
    // Every one stands for the same file, so a test can set up both sides, or read the file
    // afresh, with several of them.
    MMsgStoreInfo* NewStore(int side = kOlkComputerSide)
    {
        return new MMsgStoreInfo(nullptr, kStoreName, nullptr, L"" MAPI_SERVICE_UNICODE_PST, true,
                                 new MEntryID(static_cast<std::int32_t>(m_storeId.size()), m_storeId.data()), side);
    }

    static std::vector<std::wstring> Names(IQJOlkFolder* folder)
    {
        std::vector<std::wstring> names;
        // GetChildCount reads the children on first use, so calling this may load them.
        for (int i = 0; i < folder->GetChildCount(); ++i)
            names.push_back(folder->GetChild(i)->GetName());
        return names;
    }

    static constexpr const wchar_t* kProfile = L"Zentavo MAPI store tree test";
    static constexpr const wchar_t* kStoreName = L"Tree Folders";
    IProfAdmin* m_admin = nullptr;
    IMAPISession* m_session = nullptr;
    IMsgStore* m_store = nullptr;
    std::vector<BYTE> m_storeId;
    std::wstring m_file;
};

TEST_F(StoreTree, KindsClassesAndFoldersLeftOut)
{
    MakeFolder(L"Imap", {L"IPF.Imap"});
    MakeFolder(L"ImapSub", {L"IPF.Imap.Sub"});
    MakeFolder(L"Custom", {L"IPF.Note.Custom"});
    MakeFolder(L"Plain", {L"IPM"});
    MakeFolder(L"Diary", {L"IPF.Journal"});
    MakeFolder(L"Bare");
    // The next two folders differ only in the value of property 0x36DE: with 0x10000000 the folder
    // is left out of the tree, with 0x20000000 it stays as a mail folder.
    MakeFolder(L"Hidden", {L"IPF.Note", -1, 0x10000000});
    MakeFolder(L"Flagged", {L"IPF.Note", -1, 0x20000000});
    // A mail class does not keep this folder in the tree: with PR_ACCESS at 1 it is left out.
    MakeFolder(L"Private", {L"IPF.Note", 1});
    MakeFolder(L"Inbox\\Projects", {L"IPF.Note"});

    MMsgStoreInfo* store = NewStore();
    // A null session is refused with -1, and the same object can still be opened afterwards.
    ASSERT_EQ(store->Open(nullptr), -1);
    ASSERT_EQ(store->Open(m_session), 0);
    IQJOlkFolder* root = store->GetRootFolder();
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->GetPath(), kStoreName);
    const std::vector<std::wstring> names = Names(root);
    for (const wchar_t* absent : {L"Hidden", L"Private"})
        EXPECT_EQ(std::count(names.begin(), names.end(), absent), 0) << absent;

    // A null class means that only the kind is compared, as these folders were not given a class
    // by the test. Imap and ImapSub show that a suffix changes the kind.
    const struct {
        const wchar_t* path;
        OlkFolderKind kind;
        const wchar_t* containerClass;
    } cases[] = {
        {L"Inbox", kOlkFolderInbox, nullptr},
        {L"Outbox", kOlkFolderOutbox, nullptr},
        {L"Sent Items", kOlkFolderSentItems, nullptr},
        {L"Deleted Items", kOlkFolderDeletedItems, nullptr},
        {L"Calendar", kOlkFolderCalendar, nullptr},
        {L"Contacts", kOlkFolderContacts, nullptr},
        {L"Journal", kOlkFolderJournal, nullptr},
        {L"Notes", kOlkFolderNotes, nullptr},
        {L"Tasks", kOlkFolderTasks, nullptr},
        {L"Imap", kOlkFolderMail, L"IPF.Imap"},
        {L"ImapSub", kOlkFolderOtherIpm, L"IPF.Imap.Sub"},
        {L"Custom", kOlkFolderMail, L"IPF.Note.Custom"},
        {L"Plain", kOlkFolderUnknown, L"IPM"},
        {L"Diary", kOlkFolderJournal, L"IPF.Journal"},
        {L"Bare", kOlkFolderUnknown, L""},
        {L"Flagged", kOlkFolderMail, L"IPF.Note"},
        {L"Inbox\\Projects", kOlkFolderMail, L"IPF.Note"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // FindFolder wants the full path with the store's name in front, the same form GetPath
        // gives back.
        MFolder* folder = store->FindFolder((std::wstring(kStoreName) + L"\\" + c.path).c_str(), nullptr);
        ASSERT_NE(folder, nullptr);
        EXPECT_EQ(folder->GetKind(), c.kind);
        if (c.containerClass) {
            EXPECT_STREQ(folder->GetContainerClass(), c.containerClass);
        }
        EXPECT_EQ(std::wstring(folder->GetPath()), std::wstring(kStoreName) + L"\\" + c.path);
        // The same pointer has to come back, not an equal folder: the tree holds one object for
        // this folder, whichever way it is looked up.
        EXPECT_EQ(store->FindFolder(nullptr, folder->GetEntryID()), folder);
    }

    // A journal folder without a class gets one from its kind; kinds 0 and
    // 10 have none to give.
    MFolder* bare = store->FindFolder(L"Tree Folders\\Bare", nullptr);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(store->ApplyContainerClass(kOlkFolderJournal, bare->GetMapiFolder(), bare), 0);
    // "IPM.Activity" is the class that kOlkFolderJournal falls back to, and the folder object
    // shows it at once, without a new reading.
    EXPECT_STREQ(bare->GetContainerClass(), L"IPM.Activity");
    EXPECT_EQ(store->ApplyContainerClass(kOlkFolderOtherIpm, bare->GetMapiFolder(), bare), -1);
    EXPECT_EQ(store->ApplyContainerClass(kOlkFolderUnknown, bare->GetMapiFolder(), bare), -1);
    store->Release();
}

TEST_F(StoreTree, LookupsKeepTheirCaseRules)
{
    MakeFolder(L"Inbox\\Projects\\Deep", {L"IPF.Note"});
    MMsgStoreInfo* store = NewStore();
    ASSERT_EQ(store->Open(m_session), 0);
    MFolder* deep = store->FindFolder(L"Tree Folders\\Inbox\\Projects\\Deep", nullptr);
    ASSERT_NE(deep, nullptr);
    EXPECT_STREQ(deep->GetName(), L"Deep");
    // The store's name and the folders' names are both compared with case, so either one in lower
    // case finds nothing.
    EXPECT_EQ(store->FindFolder(L"tree folders\\Inbox", nullptr), nullptr);
    EXPECT_EQ(store->FindFolder(L"Tree Folders\\inbox", nullptr), nullptr);
    // The root cannot be found by path: the store's name alone gives null, with or without a
    // backslash after it.
    EXPECT_EQ(store->FindFolder(L"Tree Folders", nullptr), nullptr);
    EXPECT_EQ(store->FindFolder(L"Tree Folders\\", nullptr), nullptr);
    EXPECT_EQ(store->FindFolder(L"Tree Folders\\Inbox\\Nothing", nullptr), nullptr);
    // An identifier wins over the path; an unknown one falls back to it.
    EXPECT_EQ(store->FindFolder(L"Tree Folders\\Inbox", deep->GetEntryID()), deep);
    const BYTE unknownBytes[] = {1, 2, 3, 4};
    MEntryID unknown(4, unknownBytes);
    EXPECT_STREQ(store->FindFolder(L"Tree Folders\\Inbox", &unknown)->GetName(), L"Inbox");
    // Without a path there is nothing to fall back to, so an unknown identifier gives null.
    EXPECT_EQ(store->FindFolder(nullptr, &unknown), nullptr);
    store->Release();
}

TEST_F(StoreTree, AFailedReceiveFolderLeavesTheInboxUnknown)
{
    // The failure is set before Open, which makes the call; Open still has to answer 0.
    Control<void(WINAPI*)(const char*, ULONG, HRESULT)>("HostSimMapi_FailCall")("IMsgStore::GetReceiveFolder", 1,
                                                                                 MAPI_E_CALL_FAILED);
    MMsgStoreInfo* store = NewStore();
    ASSERT_EQ(store->Open(m_session), 0);
    EXPECT_EQ(store->GetSpecialFolderId(MMsgStoreInfo::kInbox), nullptr);
    // Outlook keeps the calendar's identifier as a property of the Inbox folder, so it is lost
    // together with the inbox, while the outbox's comes from the store itself.
    EXPECT_EQ(store->GetSpecialFolderId(MMsgStoreInfo::kCalendar), nullptr);
    EXPECT_NE(store->GetSpecialFolderId(MMsgStoreInfo::kOutbox), nullptr);
    MFolder* inbox = store->FindFolder(L"Tree Folders\\Inbox", nullptr);
    ASSERT_NE(inbox, nullptr);
    // The folder stays in the tree and only its kind is lost. It must not pass for the outbox
    // either, whose identifier is still known.
    EXPECT_NE(inbox->GetKind(), kOlkFolderInbox);
    EXPECT_NE(inbox->GetKind(), kOlkFolderOutbox);
    store->Release();
}

TEST_F(StoreTree, EnsureFolderPathCreatesNestedFoldersWithTheSourceClass)
{
    MakeFolder(L"Source", {L"IPF.Contact"});
    MMsgStoreInfo* store = NewStore();
    ASSERT_EQ(store->Open(m_session), 0);
    MFolder* source = store->FindFolder(L"Tree Folders\\Source", nullptr);
    ASSERT_NE(source, nullptr);
    MFolder* root = static_cast<MFolder*>(store->GetRootFolder());
    // "inbox" in lower case reaches the existing Inbox, as the path below shows, so this walk
    // ignores case where FindFolder does not. Made and Deeper are both new, and both take the
    // class of source.
    MFolder* made = store->EnsureFolderPath(source, L"inbox\\Made\\Deeper", root, m_store);
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(made->GetPath(), L"Tree Folders\\Inbox\\Made\\Deeper");
    EXPECT_STREQ(made->GetContainerClass(), L"IPF.Contact");
    // An empty path has no folder to make and gives back the folder it started from.
    EXPECT_EQ(store->EnsureFolderPath(nullptr, L"", root, m_store), root);
    // Without a source the class is "IPM.Post".
    ASSERT_NE(store->EnsureFolderPath(nullptr, L"Posted", root, m_store), nullptr);
    // A folder of another store: its path without that store's name.
    MMsgStoreInfo* other = new MMsgStoreInfo(nullptr, L"Elsewhere", nullptr, nullptr, false, nullptr, kOlkDeviceSide);
    // This folder is built by hand and exists in no MAPI store. Its name and class are all that
    // CreateFolderFor has to work from, so the class is set before that call.
    MFolder* distant = new MFolder(other, L"Far", nullptr, kOlkDeviceSide);
    distant->SetParent(nullptr);
    distant->SetContainerClass(L"IPF.Task");
    MFolder* distantMade = store->CreateFolderFor(distant);
    ASSERT_NE(distantMade, nullptr);
    EXPECT_STREQ(distantMade->GetPath(), L"Tree Folders\\Far");
    // The test made both objects and releases both, the folder before the store it was built with.
    distant->Release();
    other->Release();
    store->Release();

    // A fresh reading finds them, the classes stored in the file.
    store = NewStore();
    ASSERT_EQ(store->Open(m_session), 0);
    const struct {
        const wchar_t* path;
        const wchar_t* containerClass;
        OlkFolderKind kind;
    } cases[] = {{L"Tree Folders\\Inbox\\Made", L"IPF.Contact", kOlkFolderContacts},
                 {L"Tree Folders\\Inbox\\Made\\Deeper", L"IPF.Contact", kOlkFolderContacts},
                 {L"Tree Folders\\Posted", L"IPM.Post", kOlkFolderOtherIpm},
                 {L"Tree Folders\\Far", L"IPF.Task", kOlkFolderTasks}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        MFolder* folder = store->FindFolder(c.path, nullptr);
        ASSERT_NE(folder, nullptr);
        EXPECT_STREQ(folder->GetContainerClass(), c.containerClass);
        EXPECT_EQ(folder->GetKind(), c.kind);
    }
    MFolder* inbox = store->FindFolder(L"Tree Folders\\Inbox", nullptr);
    // Comparing the whole list also catches a second Made, or a Deeper that landed one level too
    // high.
    EXPECT_EQ(Names(inbox), std::vector<std::wstring>{L"Made"});
    store->Release();
}

TEST_F(StoreTree, PairingIsMadeFromTheComputerSideAndATakenFolderAnswersOne)
{
    MMsgStoreInfo* computer = NewStore(kOlkComputerSide);
    MMsgStoreInfo* device = NewStore(kOlkDeviceSide);
    // This store is never opened: pairing stores works without their folders.
    MMsgStoreInfo* device2 = NewStore(kOlkDeviceSide);
    ASSERT_EQ(computer->Open(m_session), 0);
    ASSERT_EQ(device->Open(m_session), 0);
    MMsgStoreInfo* computer2 = NewStore(kOlkComputerSide);
    // Both stores are of the computer side, so the pairing is refused although they are different
    // objects.
    EXPECT_EQ(computer->SetPartner(computer2), -3);
    computer2->Release();
    EXPECT_EQ(computer->SetPartner(device), 0);
    // One call sets both ends, so the device store knows its partner without a call of its own.
    EXPECT_EQ(device->GetPartner(), computer);

    MFolder* a = computer->FindFolder(L"Tree Folders\\Inbox", nullptr);
    MFolder* b = computer->FindFolder(L"Tree Folders\\Tasks", nullptr);
    MFolder* x = device->FindFolder(L"Tree Folders\\Inbox", nullptr);
    ASSERT_TRUE(a && b && x);
    // The same rule holds for folders: a and b are both of the computer side.
    EXPECT_EQ(a->SetPartner(3, b), -3);
    EXPECT_EQ(a->SetPartner(3, x), 0);
    int rule = 0;
    IQJOlkFolder* other = nullptr;
    ASSERT_TRUE(x->GetPartner(&rule, &other));
    EXPECT_EQ(rule, 3);
    EXPECT_EQ(other, a);
    // x already belongs to a, so b gets 1 and nothing changes: b stays without a partner, and x
    // keeps a with rule 3, not 5.
    EXPECT_EQ(b->SetPartner(5, x), 1);
    EXPECT_FALSE(b->GetPartner(&rule, &other));
    ASSERT_TRUE(x->GetPartner(&rule, &other));
    EXPECT_EQ(rule, 3);
    EXPECT_EQ(other, a);

    // A new partner store clears the pairings of the old one.
    EXPECT_EQ(computer->SetPartner(device2), 0);
    EXPECT_EQ(device->GetPartner(), nullptr);
    EXPECT_EQ(device2->GetPartner(), computer);
    // The folders lose their partners on both sides, although only the stores were paired anew.
    EXPECT_FALSE(a->GetPartner(&rule, &other));
    EXPECT_FALSE(x->GetPartner(&rule, &other));
    // The call that gave 1 above now gives 0, because x is free. It works even though the computer
    // store is now paired with device2 and x is a folder of device.
    EXPECT_EQ(b->SetPartner(5, x), 0);
    // A null folder ends the pairing, and x at the other end is cleared as well.
    EXPECT_EQ(b->SetPartner(0, nullptr), 0);
    EXPECT_FALSE(x->GetPartner(&rule, &other));
    computer->Release();
    device->Release();
    device2->Release();
}

TEST_F(StoreTree, DeletionAsksTheFolderParentAndSizesAddUp)
{
    MakeFolder(L"Inbox\\Projects\\Old", {L"IPF.Note"});
    MakeFolder(L"Inbox\\Projects\\Older", {L"IPF.Note"});
    MMsgStoreInfo* store = NewStore();
    ASSERT_EQ(store->Open(m_session), 0);
    MFolder* old = store->FindFolder(L"Tree Folders\\Inbox\\Projects\\Old", nullptr);
    MFolder* older = store->FindFolder(L"Tree Folders\\Inbox\\Projects\\Older", nullptr);
    ASSERT_TRUE(old && older);
    // The root folder and null are both refused with -3.
    EXPECT_EQ(store->DeleteFolder(store->GetRootFolder()), -3);
    EXPECT_EQ(store->DeleteFolder(nullptr), -3);
    EXPECT_EQ(store->DeleteFolder(old), 0);
    // With the MAPI folders released the parent is opened by its identifier.
    static_cast<MFolder*>(store->GetRootFolder())->ReleaseMapiFolders();
    EXPECT_EQ(store->DeleteFolder(older), 0);
    // Starts at 7 so that the zero written on failure can be seen.
    DWORD size = 7;
    // The object outlives the deletion of its MAPI folder and can still be asked, but there is no
    // size left to read.
    EXPECT_EQ(older->GetContentSize(&size), -1);
    EXPECT_EQ(size, 0u);
    MMsgStoreInfo* elsewhere = NewStore();
    ASSERT_EQ(elsewhere->Open(m_session), 0);
    // The folder comes from another store object, and that is enough for -3, even though both
    // objects stand for the same file.
    EXPECT_EQ(store->DeleteFolder(elsewhere->FindFolder(L"Tree Folders\\Inbox", nullptr)), -3);
    elsewhere->Release();
    store->Release();

    // A new object reads the tree again, so this shows that the folders are gone from the file and
    // not just from the objects used above.
    store = NewStore();
    ASSERT_EQ(store->Open(m_session), 0);
    EXPECT_EQ(store->FindFolder(L"Tree Folders\\Inbox\\Projects\\Old", nullptr), nullptr);
    EXPECT_EQ(store->FindFolder(L"Tree Folders\\Inbox\\Projects\\Older", nullptr), nullptr);
    MFolder* projects = store->FindFolder(L"Tree Folders\\Inbox\\Projects", nullptr);
    ASSERT_NE(projects, nullptr);

    // Two messages: their sizes summed.
    for (const wchar_t* subject : {L"One", L"Two, a longer subject"}) {
        IMessage* message = nullptr;
        ASSERT_EQ(projects->GetMapiFolder()->CreateMessage(nullptr, 0, &message), S_OK);
        SPropValue value{};
        value.ulPropTag = PR_SUBJECT_W;
        value.Value.lpszW = const_cast<wchar_t*>(subject);
        ASSERT_EQ(message->SetProps(1, &value, nullptr), S_OK);
        // A new message does not appear in the folder's contents table until it is saved.
        ASSERT_EQ(message->SaveChanges(0), S_OK);
        message->Release();
    }
    IMAPITable* contents = nullptr;
    ASSERT_EQ(projects->GetMapiFolder()->GetContentsTable(0, &contents), S_OK);
    SizedSPropTagArray(1, columns) = {1, {PR_MESSAGE_SIZE}};
    SRowSet* rows = nullptr;
    ASSERT_EQ(MapiQueryAllRows(contents, reinterpret_cast<SPropTagArray*>(&columns), nullptr, nullptr, 0, &rows), S_OK);
    contents->Release();
    ASSERT_EQ(rows->cRows, 2u);
    // The expected sum comes straight from the contents table, which makes it independent of
    // GetContentSize.
    const DWORD expected = rows->aRow[0].lpProps[0].Value.l + rows->aRow[1].lpProps[0].Value.l;
    MapiFreeRows(rows);
    // Without this check, two sizes of zero would let the comparison below pass without proving
    // anything.
    EXPECT_GT(expected, 0u);
    EXPECT_EQ(projects->GetContentSize(&size), 0);
    EXPECT_EQ(size, expected);
    store->Release();
}

} // namespace
