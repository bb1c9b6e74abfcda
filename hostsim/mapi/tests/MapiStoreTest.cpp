// Personal folders stores of the MAPI stand-in, reached as a program reaches
// them: a profile with a personal folders service, a logon, OpenMsgStore.
#include "hostsim/mapi/MapiClient.h"

#include <mapiutil.h>
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Only the first field varies; the rest is the fixed tail of the OLE identifiers.
// MapiIid(0x00020307) gives {00020307-0000-0000-C000-000000000046}.
constexpr IID MapiIid(unsigned long first)
{
    return {first, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
}
const IID kIidMapiTable = MapiIid(0x00020301);
const IID kIidMapiFolder = MapiIid(0x0002030C);
const IID kIidMessage = MapiIid(0x00020307);
// Spelled out although it has the same tail: this is the plain OLE stream interface, outside the
// 0002xxxx range of the MAPI ones.
const IID kIidStream = {0x0000000C, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
// Asked for when attachment data is read back; the object that returns is used through IStream
// like the other.
const IID kIidStreamDocfile = MapiIid(0x0002032B);

using hostsim::mapi::client::Ref;

// Calls go through this table of entry points rather than an import library, so a test can look at
// a pointer such as CallCount before it uses the library.
hostsim::mapi::client::Entries& TheMapi()
{
    return hostsim::mapi::client::Mapi();
}

using Bytes = std::vector<BYTE>;

// Each row's property array is an allocation of its own, so the arrays go first; freeing the set
// first would lose the pointers to them. Null is accepted.
void FreeRows(SRowSet* rows)
{
    if (!rows)
        return;
    for (ULONG i = 0; i < rows->cRows; ++i)
        TheMapi().FreeBuffer(rows->aRow[i].lpProps);
    TheMapi().FreeBuffer(rows);
}

// One property of an object: PT_ERROR tag when it did not come back.
struct Value {
    // Three outcomes stay apart: the tag asked for, a tag of type PT_ERROR when the object lacks
    // the property, and 0 when GetProps itself failed. A test for PT_ERROR therefore also proves
    // that the call worked.
    ULONG tag = 0;
    // Holds longs, booleans and, under a PT_ERROR tag, the error code. Look at the tag before
    // reading a number as a value.
    LONG number = 0;
    std::wstring text;
    Bytes bytes;
    // A FILETIME joined into one 64-bit number, so that times compare with the ordinary operators.
    ULONGLONG time = 0;
};

// Asks for a single tag, copies the value out by its type and frees the MAPI buffer, so the result
// stays valid after the object is released. The object must not be null.
Value ReadProp(IMAPIProp* object, ULONG tag)
{
    // The macro declares an array of fixed size with the layout of SPropTagArray, which is why it
    // has to be cast for the call.
    SizedSPropTagArray(1, tags) = {1, {tag}};
    ULONG count = 0;
    LPSPropValue values = nullptr;
    Value value;
    // A missing property makes GetProps return MAPI_W_ERRORS_RETURNED, which is a success code.
    // Comparing with S_OK here would drop the PT_ERROR tag that callers look for.
    if (FAILED(object->GetProps(reinterpret_cast<LPSPropTagArray>(&tags), MAPI_UNICODE, &count, &values)) || !count)
        return value;
    const SPropValue& v = values[0];
    value.tag = v.ulPropTag;
    switch (PROP_TYPE(v.ulPropTag)) {
    case PT_LONG:
    case PT_ERROR:
        value.number = v.Value.l;
        break;
    case PT_BOOLEAN:
        value.number = v.Value.b;
        break;
    case PT_UNICODE:
        value.text = v.Value.lpszW;
        break;
    case PT_STRING8:
        // Widens one char at a time without a code page, which is exact for ASCII text.
        value.text = std::wstring(v.Value.lpszA, v.Value.lpszA + strlen(v.Value.lpszA));
        break;
    case PT_BINARY:
        // The length comes from cb, so zero bytes inside the data survive.
        value.bytes.assign(v.Value.bin.lpb, v.Value.bin.lpb + v.Value.bin.cb);
        break;
    case PT_SYSTIME:
        // High half first: 0x01DC0000 and 0x12345678 become 0x01DC000012345678, the value the
        // named property test expects.
        value.time = (static_cast<ULONGLONG>(v.Value.ft.dwHighDateTime) << 32) | v.Value.ft.dwLowDateTime;
        break;
    }
    TheMapi().FreeBuffer(values);
    return value;
}

// The pointer goes into lpszW, so the tag must be of type PT_UNICODE. The cast only satisfies the
// non-const field of the structure.
HRESULT SetText(IMAPIProp* object, ULONG tag, const std::wstring& text)
{
    SPropValue value{};
    value.ulPropTag = tag;
    value.Value.lpszW = const_cast<wchar_t*>(text.c_str());
    // No problem array is requested. SetProps can return S_OK and still refuse a single property,
    // so a test that cares about this calls SetProps itself, as the one with the stray named id
    // does.
    return object->SetProps(1, &value, nullptr);
}

// For PT_LONG tags only, since the number is put into the l member of the union.
HRESULT SetLong(IMAPIProp* object, ULONG tag, LONG number)
{
    SPropValue value{};
    value.ulPropTag = tag;
    value.Value.l = number;
    return object->SetProps(1, &value, nullptr);
}

// The rows of a table with the given columns.
std::vector<std::vector<Value>> Rows(IMAPITable* table, std::vector<ULONG> columns)
{
    std::vector<std::vector<Value>> out;
    // The number of columns is known only at run time, so the macro computes the bytes for the
    // variable-length tag array.
    std::vector<BYTE> buffer(CbNewSPropTagArray(columns.size()));
    auto* tags = reinterpret_cast<LPSPropTagArray>(buffer.data());
    tags->cValues = static_cast<ULONG>(columns.size());
    for (size_t i = 0; i < columns.size(); ++i)
        tags->aulPropTag[i] = columns[i];
    // Sets the columns first, so that a value's position in a row is the position of its tag in
    // the argument. Callers index rows that way. On failure the result is empty, which looks the
    // same as a table without rows.
    if (table->SetColumns(tags, 0) != S_OK)
        return out;
    SRowSet* rows = nullptr;
    if (hostsim::mapi::client::QueryAllRows(table, &rows) != S_OK)
        return out;
    for (ULONG r = 0; r < rows->cRows; ++r) {
        std::vector<Value> row;
        for (ULONG c = 0; c < rows->aRow[r].cValues; ++c) {
            const SPropValue& v = rows->aRow[r].lpProps[c];
            // Types not handled below, such as PT_SYSTIME and PT_STRING8, leave only the tag
            // filled. Ask for wide text, binary, long or boolean columns.
            Value value;
            value.tag = v.ulPropTag;
            if (PROP_TYPE(v.ulPropTag) == PT_UNICODE)
                value.text = v.Value.lpszW;
            else if (PROP_TYPE(v.ulPropTag) == PT_BINARY)
                value.bytes.assign(v.Value.bin.lpb, v.Value.bin.lpb + v.Value.bin.cb);
            else if (PROP_TYPE(v.ulPropTag) == PT_LONG || PROP_TYPE(v.ulPropTag) == PT_ERROR)
                value.number = v.Value.l;
            else if (PROP_TYPE(v.ulPropTag) == PT_BOOLEAN)
                value.number = v.Value.b;
            row.push_back(value);
        }
        out.push_back(std::move(row));
    }
    // The values were copied above, so nothing returned points into the row set.
    FreeRows(rows);
    return out;
}

// A profile "ZentavoStoreTest..." with personal folders on the demo device.
class MapiStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(TheMapi().CallCount, nullptr) << "the loaded mapi32.dll is not the stand-in";
        TheMapi().Reset();
        ASSERT_EQ(TheMapi().Initialize(nullptr), S_OK);
        ASSERT_EQ(TheMapi().AdminProfiles(MAPI_UNICODE, &m_admin), S_OK);
    }
    // Undoes the set-up from the inside out: sessions, the profiles they used, the administration
    // object, the library, and the files last, when no session is left to use them. The stores and
    // folders a test held in Ref locals are already released by then.
    void TearDown() override
    {
        for (IMAPISession* session : m_sessions) {
            session->Logoff(0, 0, 0);
            session->Release();
        }
        for (const std::wstring& name : m_profiles)
            m_admin->DeleteProfile(const_cast<LPTSTR>(name.c_str()), MAPI_UNICODE);
        m_admin->Release();
        TheMapi().Uninitialize();
        for (const std::wstring& file : m_files)
            DeleteFileW(file.c_str());
    }

    // A profile whose one store lies in file (created unless keep), logged on.
    IMAPISession* Profile(const std::wstring& name, const std::wstring& file, bool keep = false)
    {
        // Removes a profile left behind by an interrupted run. The result is ignored, because
        // normally there is none and the call is then expected to fail.
        m_admin->DeleteProfile(const_cast<LPTSTR>(name.c_str()), MAPI_UNICODE);
        EXPECT_EQ(m_admin->CreateProfile(const_cast<LPTSTR>(name.c_str()), nullptr, 0, MAPI_UNICODE), S_OK);
        m_profiles.push_back(name);
        if (!keep)
            DeleteFileW(file.c_str());
        // Noted even when keep is set, so a file that the test copied into place is deleted at the
        // end too.
        m_files.push_back(file);
        Ref<IMsgServiceAdmin> services;
        EXPECT_EQ(m_admin->AdminServices(const_cast<LPTSTR>(name.c_str()), nullptr, 0, MAPI_UNICODE, &services), S_OK);
        // The empty wide literal in front turns the service name from the macro into a wide string
        // by literal concatenation, matching MAPI_UNICODE.
        EXPECT_EQ(services->CreateMsgService(const_cast<LPTSTR>(L"" MAPI_SERVICE_UNICODE_PST),
                                             const_cast<LPTSTR>(L"Device Folders"), 0, MAPI_UNICODE),
                  S_OK);
        // CreateMsgService does not hand back the new service's identifier, so it is read from the
        // service table. A new profile holds just this one service, hence the single row.
        Ref<IMAPITable> table;
        EXPECT_EQ(services->GetMsgServiceTable(0, &table), S_OK);
        auto rows = Rows(table.p, {PR_SERVICE_UID});
        EXPECT_EQ(rows.size(), 1u);
        SPropValue path{};
        path.ulPropTag = PR_PST_PATH_W;
        path.Value.lpszW = const_cast<wchar_t*>(file.c_str());
        // The path is given as a configuration property, so no dialog is needed. With an empty
        // table at() throws, and the test fails instead of reading past the end.
        EXPECT_EQ(services->ConfigureMsgService(reinterpret_cast<LPMAPIUID>(rows.at(0).at(0).bytes.data()), 0,
                                                MAPI_UNICODE, 1, &path),
                  S_OK);
        IMAPISession* session = nullptr;
        // MAPI_EXPLICIT_PROFILE keeps the logon from falling back to a default profile if the name
        // is not usable.
        EXPECT_EQ(TheMapi().LogonEx(0, const_cast<LPTSTR>(name.c_str()), nullptr,
                                    MAPI_UNICODE | MAPI_EXTENDED | MAPI_EXPLICIT_PROFILE | MAPI_NO_MAIL, &session),
                  S_OK);
        // The fixture keeps the one reference and logs off in TearDown. Callers use the session
        // but must not release it.
        if (session)
            m_sessions.push_back(session);
        return session;
    }

    // Finds the store's entry id in the session's table of stores and opens it. Returns null
    // unless there is exactly one store. The caller owns the reference and puts it into a Ref;
    // flags of 0 open the store read-only.
    IMsgStore* OpenStore(IMAPISession* session, ULONG flags = MAPI_BEST_ACCESS)
    {
        Ref<IMAPITable> stores;
        EXPECT_EQ(session->GetMsgStoresTable(0, &stores), S_OK);
        auto rows = Rows(stores.p, {PR_ENTRYID});
        if (rows.size() != 1)
            return nullptr;
        Bytes& id = rows[0][0].bytes;
        IMsgStore* store = nullptr;
        EXPECT_EQ(session->OpenMsgStore(0, static_cast<ULONG>(id.size()), reinterpret_cast<LPENTRYID>(id.data()),
                                        nullptr, flags | MDB_NO_MAIL, &store),
                  S_OK);
        return store;
    }

    // An empty id opens the root folder of the store, which one test uses on purpose. Failures are
    // recorded but do not stop the test, so callers check the pointer before they use it; the
    // caller owns the reference.
    static IMAPIFolder* OpenFolder(IMsgStore* store, const Bytes& id, ULONG flags = MAPI_BEST_ACCESS)
    {
        ULONG type = 0;
        IMAPIFolder* folder = nullptr;
        HRESULT hr = store->OpenEntry(static_cast<ULONG>(id.size()), reinterpret_cast<LPENTRYID>(const_cast<BYTE*>(id.data())),
                                      nullptr, flags, &type, reinterpret_cast<LPUNKNOWN*>(&folder));
        EXPECT_EQ(hr, S_OK);
        EXPECT_EQ(type, static_cast<ULONG>(MAPI_FOLDER));
        return folder;
    }

    // Finds the inbox as the receive folder for ordinary mail, rather than by name. The id is
    // allocated by MAPI, so it is copied and then freed here.
    static Bytes Inbox(IMsgStore* store)
    {
        ULONG size = 0;
        LPENTRYID id = nullptr;
        // Without MAPI_UNICODE in the flags the class name is read as 8-bit text, whatever LPTSTR
        // is in this build. That is why a narrow literal is cast.
        EXPECT_EQ(store->GetReceiveFolder(reinterpret_cast<LPTSTR>(const_cast<char*>("IPM.Note")), 0, &size, &id,
                                          nullptr),
                  S_OK);
        Bytes bytes(reinterpret_cast<BYTE*>(id), reinterpret_cast<BYTE*>(id) + size);
        TheMapi().FreeBuffer(id);
        return bytes;
    }

    // A saved mail with two recipients and an attachment holding data.
    static Bytes NewMail(IMAPIFolder* folder, const std::wstring& subject, const Bytes& data)
    {
        // The ASSERT macros return without a value and cannot be used in a function with a result,
        // so this helper checks with EXPECT and goes on after a failure.
        Ref<IMessage> message;
        EXPECT_EQ(folder->CreateMessage(nullptr, 0, &message), S_OK);
        EXPECT_EQ(SetText(message.p, PR_SUBJECT_W, subject), S_OK);
        EXPECT_EQ(SetText(message.p, PR_MESSAGE_CLASS_W, L"IPM.Note"), S_OK);
        SizedADRLIST(2, list) = {};
        list.cEntries = 2;
        // The address list only points at these arrays, so they have to live until
        // ModifyRecipients returns.
        SPropValue to[3] = {}, cc[3] = {};
        const wchar_t* names[2] = {L"Ann Archer", L"Carl Cole"};
        const wchar_t* mails[2] = {L"ann@example.org", L"carl@example.org"};
        SPropValue* sets[2] = {to, cc};
        // Pass 0 makes Ann Archer a MAPI_TO recipient and pass 1 makes Carl Cole a MAPI_CC one.
        // Tests rely on this order when they look at rows 0 and 1.
        for (int i = 0; i < 2; ++i) {
            sets[i][0].ulPropTag = PR_DISPLAY_NAME_W;
            sets[i][0].Value.lpszW = const_cast<wchar_t*>(names[i]);
            sets[i][1].ulPropTag = PR_EMAIL_ADDRESS_W;
            sets[i][1].Value.lpszW = const_cast<wchar_t*>(mails[i]);
            sets[i][2].ulPropTag = PR_RECIPIENT_TYPE;
            sets[i][2].Value.l = i == 0 ? MAPI_TO : MAPI_CC;
            list.aEntries[i].cValues = 3;
            list.aEntries[i].rgPropVals = sets[i];
        }
        EXPECT_EQ(message->ModifyRecipients(MODRECIP_ADD, reinterpret_cast<LPADRLIST>(&list)), S_OK);
        ULONG number = 0;
        Ref<IAttach> attach;
        EXPECT_EQ(message->CreateAttach(nullptr, 0, &number, &attach), S_OK);
        EXPECT_EQ(SetLong(attach.p, PR_ATTACH_METHOD, ATTACH_BY_VALUE), S_OK);
        EXPECT_EQ(SetText(attach.p, PR_ATTACH_LONG_FILENAME_W, L"notes.txt"), S_OK);
        {
            // The inner scope releases the stream before the attachment is saved.
            Ref<IStream> stream;
            EXPECT_EQ(attach->OpenProperty(PR_ATTACH_DATA_BIN, &kIidStream, 0, MAPI_CREATE | MAPI_MODIFY,
                                           stream.As<IUnknown>()),
                      S_OK);
            ULONG written = 0;
            if (stream.p) {
                EXPECT_EQ(stream->Write(data.data(), static_cast<ULONG>(data.size()), &written), S_OK);
            }
        }
        // Saving works outwards: the attachment into the message, then the message into the store.
        // With the two swapped, the stored message would lack the attachment.
        EXPECT_EQ(attach->SaveChanges(0), S_OK);
        // KEEP_OPEN_READWRITE keeps the object usable after the save, so that its entry id can
        // still be read below.
        EXPECT_EQ(message->SaveChanges(KEEP_OPEN_READWRITE), S_OK);
        return ReadProp(message.p, PR_ENTRYID).bytes;
    }

    // Unlike OpenFolder, this records no failure of its own. Tests that expect an opening to fail
    // pass result to get the code, and the returned pointer stays null. The caller owns the
    // reference.
    static IMessage* OpenMessage(IMsgStore* store, const Bytes& id, ULONG flags = MAPI_BEST_ACCESS,
                                 HRESULT* result = nullptr)
    {
        ULONG type = 0;
        IMessage* message = nullptr;
        HRESULT hr = store->OpenEntry(static_cast<ULONG>(id.size()), reinterpret_cast<LPENTRYID>(const_cast<BYTE*>(id.data())),
                                      &kIidMessage, flags, &type, reinterpret_cast<LPUNKNOWN*>(&message));
        if (result)
            *result = hr;
        return message;
    }

    IProfAdmin* m_admin = nullptr;
    std::vector<std::wstring> m_profiles;
    std::vector<std::wstring> m_files;
    std::vector<IMAPISession*> m_sessions;
};

TEST_F(MapiStore, NewStoreHasItsSpecialFoldersAndAFolderTree)
{
    IMAPISession* session = Profile(L"ZentavoStoreTestTree", L"E:\\zentavo-store-tree.pst");
    ASSERT_NE(session, nullptr);
    Ref<IMsgStore> store;
    store.p = OpenStore(session);
    ASSERT_NE(store.p, nullptr);

    // The plain S_OK expected below also means that none of the four is missing, since a missing
    // one would turn it into MAPI_W_ERRORS_RETURNED.
    SizedSPropTagArray(4, special) = {4, {PR_VALID_FOLDER_MASK, PR_IPM_OUTBOX_ENTRYID, PR_IPM_SENTMAIL_ENTRYID,
                                          PR_IPM_WASTEBASKET_ENTRYID}};
    ULONG count = 0;
    LPSPropValue values = nullptr;
    ASSERT_EQ(store->GetProps(reinterpret_cast<LPSPropTagArray>(&special), 0, &count, &values), S_OK);
    // 0x1C is 0x04 + 0x08 + 0x10, the valid bits for the outbox, the wastebasket and the sent mail
    // folder, whose ids were requested with it. Other bits may be set as well.
    EXPECT_EQ(values[0].Value.l & 0x1C, 0x1C);
    TheMapi().FreeBuffer(values);
    EXPECT_EQ(ReadProp(store.p, PR_STORE_SUPPORT_MASK).number & STORE_UNICODE_OK, static_cast<LONG>(STORE_UNICODE_OK));

    Bytes inbox = Inbox(store.p);
    Ref<IMAPIFolder> inboxFolder;
    inboxFolder.p = OpenFolder(store.p, inbox);
    ASSERT_NE(inboxFolder.p, nullptr);
    // The inbox names calendar, contacts, journal, notes and tasks; each opens with its class.
    const wchar_t* classes[5] = {L"IPF.Appointment", L"IPF.Contact", L"IPF.Journal", L"IPF.StickyNote", L"IPF.Task"};
    // The ids lie in consecutive properties, 0x36D0 for i = 0 up to 0x36D4 for i = 4, in the order
    // of the classes above.
    for (ULONG i = 0; i < 5; ++i) {
        Value id = ReadProp(inboxFolder.p, PROP_TAG(PT_BINARY, 0x36D0 + i));
        // Must hold before the folder is opened: a missing property has empty bytes, and an empty
        // id would open the root folder instead of failing.
        ASSERT_EQ(id.tag, PROP_TAG(PT_BINARY, 0x36D0 + i));
        Ref<IMAPIFolder> folder;
        folder.p = OpenFolder(store.p, id.bytes);
        ASSERT_NE(folder.p, nullptr);
        EXPECT_EQ(ReadProp(folder.p, PR_CONTAINER_CLASS_W).text, classes[i]);
    }

    // The IPM subtree: folders made with OPEN_IF_EXISTS, a hidden one and one nobody may read.
    Value subtreeId = ReadProp(store.p, PR_IPM_SUBTREE_ENTRYID);
    Ref<IMAPIFolder> subtree;
    subtree.p = OpenFolder(store.p, subtreeId.bytes);
    ASSERT_NE(subtree.p, nullptr);
    Ref<IMAPIFolder> projects, again, secret;
    ASSERT_EQ(subtree->CreateFolder(FOLDER_GENERIC, reinterpret_cast<LPTSTR>(const_cast<wchar_t*>(L"Projects")), nullptr,
                                    nullptr, MAPI_UNICODE, &projects),
              S_OK);
    Ref<IMAPIFolder> collision;
    // Differs from the existing name only in case, so folder names are expected to be compared
    // without regard to case.
    EXPECT_EQ(subtree->CreateFolder(FOLDER_GENERIC, reinterpret_cast<LPTSTR>(const_cast<wchar_t*>(L"projects")), nullptr,
                                    nullptr, MAPI_UNICODE, &collision),
              MAPI_E_COLLISION);
    // The same name, now narrow and with OPEN_IF_EXISTS, yields the existing folder; the equal
    // entry ids below prove that no second one was made.
    ASSERT_EQ(subtree->CreateFolder(FOLDER_GENERIC, reinterpret_cast<LPTSTR>(const_cast<char*>("Projects")), nullptr,
                                    nullptr, OPEN_IF_EXISTS, &again),
              S_OK);
    EXPECT_EQ(ReadProp(again.p, PR_ENTRYID).bytes, ReadProp(projects.p, PR_ENTRYID).bytes);
    ASSERT_EQ(subtree->CreateFolder(FOLDER_GENERIC, reinterpret_cast<LPTSTR>(const_cast<char*>("Secret")), nullptr,
                                    nullptr, 0, &secret),
              S_OK);
    // Access without the read bit makes the folder unreadable from the next opening on. The object
    // already open here can still be asked for its id.
    EXPECT_EQ(SetLong(secret.p, PR_ACCESS, MAPI_ACCESS_MODIFY), S_OK);
    Bytes secretId = ReadProp(secret.p, PR_ENTRYID).bytes;
    ULONG type = 0;
    IUnknown* denied = nullptr;
    EXPECT_EQ(store->OpenEntry(static_cast<ULONG>(secretId.size()), reinterpret_cast<LPENTRYID>(secretId.data()),
                               nullptr, MAPI_BEST_ACCESS, &type, &denied),
              MAPI_E_NO_ACCESS);

    Ref<IMAPITable> hierarchy;
    ASSERT_EQ(subtree->OpenProperty(PR_CONTAINER_HIERARCHY, &kIidMapiTable, 0, 0, hierarchy.As<IUnknown>()), S_OK);
    // PR_ENTRYID is asked for twice and 0x36DE is a property these folders lack. Both must still
    // take up their place in the row, or the indexes used below would shift.
    auto rows = Rows(hierarchy.p, {PR_ENTRYID, PR_DISPLAY_NAME_W, PR_SUBFOLDERS, PR_OBJECT_TYPE, PR_ENTRYID,
                                   PROP_TAG(PT_LONG, 0x36DE), PR_ACCESS});
    std::vector<std::wstring> names;
    for (auto& row : rows) {
        names.push_back(row[1].text);
        EXPECT_EQ(row[3].number, MAPI_FOLDER);
        EXPECT_EQ(PROP_TYPE(row[5].tag), static_cast<ULONG>(PT_ERROR));
        // 0x3F is the six MAPI_ACCESS bits together. The folder that refused to open is still
        // listed, with the access it was given.
        EXPECT_EQ(row[6].number, row[1].text == L"Secret" ? MAPI_ACCESS_MODIFY : 0x3F) << row[1].text.c_str();
    }
    // The folders the store came with are listed first, then those made here in the order of their
    // creation. Child does not exist yet, and would not be a direct subfolder anyway.
    EXPECT_EQ(names, (std::vector<std::wstring>{L"Inbox", L"Outbox", L"Sent Items", L"Deleted Items", L"Calendar",
                                                 L"Contacts", L"Journal", L"Notes", L"Tasks", L"Drafts", L"Projects",
                                                 L"Secret"}));

    // DeleteFolder: only a subfolder, refused with contents unless asked.
    Ref<IMAPIFolder> child;
    ASSERT_EQ(projects->CreateFolder(FOLDER_GENERIC, reinterpret_cast<LPTSTR>(const_cast<char*>("Child")), nullptr,
                                     nullptr, 0, &child),
              S_OK);
    Bytes projectsId = ReadProp(projects.p, PR_ENTRYID).bytes;
    Bytes childId = ReadProp(child.p, PR_ENTRYID).bytes;
    Ref<IMAPIFolder> root;
    root.p = OpenFolder(store.p, {});
    // Child lies in Projects, so the root does not find it among its own subfolders, even with
    // both delete flags set.
    EXPECT_EQ(root->DeleteFolder(static_cast<ULONG>(childId.size()), reinterpret_cast<LPENTRYID>(childId.data()), 0,
                                 nullptr, DEL_MESSAGES | DEL_FOLDERS),
              MAPI_E_NOT_FOUND);
    EXPECT_EQ(subtree->DeleteFolder(static_cast<ULONG>(projectsId.size()), reinterpret_cast<LPENTRYID>(projectsId.data()),
                                    0, nullptr, 0),
              MAPI_E_HAS_FOLDERS);
    // With both flags the contents go as well. The refused attempt before this one must have left
    // the folder whole.
    EXPECT_EQ(subtree->DeleteFolder(static_cast<ULONG>(projectsId.size()), reinterpret_cast<LPENTRYID>(projectsId.data()),
                                    0, nullptr, DEL_MESSAGES | DEL_FOLDERS),
              S_OK);
    HRESULT opened = S_OK;
    // Child was deleted along with its parent. OpenMessage is used although the id is a folder's,
    // because it hands back the error code without recording a failure.
    EXPECT_EQ(OpenMessage(store.p, childId, 0, &opened), nullptr);
    EXPECT_EQ(opened, MAPI_E_NOT_FOUND);
}

TEST_F(MapiStore, MessagesSaveCopyDeleteAndKeepTheirTimes)
{
    // Two profiles with a file each, since the copying below has to cross from one store to
    // another.
    IMAPISession* first = Profile(L"ZentavoStoreTestOne", L"E:\\zentavo-store-one.pst");
    IMAPISession* second = Profile(L"ZentavoStoreTestTwo", L"E:\\zentavo-store-two.pst");
    ASSERT_TRUE(first && second);
    Ref<IMsgStore> one, two;
    one.p = OpenStore(first);
    two.p = OpenStore(second);
    ASSERT_TRUE(one.p && two.p);
    Ref<IMAPIFolder> inbox, target;
    inbox.p = OpenFolder(one.p, Inbox(one.p));
    target.p = OpenFolder(two.p, Inbox(two.p));
    ASSERT_TRUE(inbox.p && target.p);

    // The zero in the middle shows whether the data is handled by length or cut off like a string.
    const Bytes data = {'h', 'e', 'l', 'l', 'o', 0, 1, 2};
    Bytes mail = NewMail(inbox.p, L"Quarterly figures", data);
    // Four bytes of flags, sixteen that identify the store and eight more for the object: 4 + 16 +
    // 8 = 28.
    ASSERT_EQ(mail.size(), 28u);

    Ref<IMessage> message;
    message.p = OpenMessage(one.p, mail);
    ASSERT_NE(message.p, nullptr);
    EXPECT_EQ(ReadProp(message.p, PR_SUBJECT_W).text, L"Quarterly figures");
    // The subject was written as wide text. Asked for by its narrow tag it must come back under
    // that tag, converted, and not under the wide one or as an error.
    Value subjectNarrow = ReadProp(message.p, PR_SUBJECT_A);
    EXPECT_EQ(subjectNarrow.tag, static_cast<ULONG>(PR_SUBJECT_A));
    EXPECT_EQ(ReadProp(message.p, PR_MESSAGE_FLAGS).number & MSGFLAG_HASATTACH, MSGFLAG_HASATTACH);
    EXPECT_GT(ReadProp(message.p, PR_MESSAGE_SIZE).number, static_cast<LONG>(data.size()));
    {
        Ref<IMAPITable> recipients;
        ASSERT_EQ(message->GetRecipientTable(MAPI_UNICODE, &recipients), S_OK);
        auto rows = Rows(recipients.p, {PR_DISPLAY_NAME_W, PR_RECIPIENT_TYPE});
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0][0].text, L"Ann Archer");
        EXPECT_EQ(rows[1][1].number, MAPI_CC);
        // A restriction on the recipient type.
        SPropValue cc{};
        cc.ulPropTag = PR_RECIPIENT_TYPE;
        cc.Value.l = MAPI_CC;
        SRestriction only{};
        only.rt = RES_PROPERTY;
        only.res.resProperty.relop = RELOP_EQ;
        only.res.resProperty.ulPropTag = PR_RECIPIENT_TYPE;
        only.res.resProperty.lpProp = &cc;
        ASSERT_EQ(recipients->Restrict(&only, 0), S_OK);
        // The first reading moved the cursor, so it is put back explicitly before the restricted
        // rows are read.
        recipients->SeekRow(BOOKMARK_BEGINNING, 0, nullptr);
        auto restricted = Rows(recipients.p, {PR_DISPLAY_NAME_W});
        ASSERT_EQ(restricted.size(), 1u);
        EXPECT_EQ(restricted[0][0].text, L"Carl Cole");
    }
    {
        Ref<IAttach> attach;
        ASSERT_EQ(message->OpenAttach(0, nullptr, 0, &attach), S_OK);
        Ref<IStream> stream;
        // Opened with flags of 0 for reading, and through another interface id than the one the
        // data was written with.
        ASSERT_EQ(attach->OpenProperty(PR_ATTACH_DATA_BIN, &kIidStreamDocfile, 0, 0, stream.As<IUnknown>()), S_OK);
        STATSTG stat{};
        ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
        EXPECT_EQ(stat.cbSize.QuadPart, data.size());
        Bytes read(data.size());
        ULONG got = 0;
        ASSERT_EQ(stream->Read(read.data(), static_cast<ULONG>(read.size()), &got), S_OK);
        EXPECT_EQ(read, data);
    }

    // Named properties: unknown names come back as PT_ERROR tags, created ones are found again.
    {
        GUID set = {0x00062004, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
        MAPINAMEID known{}, unknown{};
        known.lpguid = &set;
        known.ulKind = MNID_ID;
        known.Kind.lID = 0x8083;
        unknown = known;
        unknown.Kind.lID = 0x8084;
        LPMAPINAMEID names[2] = {&known, &unknown};
        LPSPropTagArray tags = nullptr;
        // Only the first of the two names is passed with MAPI_CREATE, so the second stays unknown
        // to the store.
        ASSERT_EQ(message->GetIDsFromNames(1, names, MAPI_CREATE, &tags), S_OK);
        ULONG created = tags->aulPropTag[0];
        TheMapi().FreeBuffer(tags);
        // Without MAPI_CREATE a name the store lacks is reported, not added: the call returns a
        // warning and the known name still gets its id.
        ASSERT_EQ(message->GetIDsFromNames(2, names, 0, &tags), MAPI_W_ERRORS_RETURNED);
        EXPECT_EQ(tags->aulPropTag[0], created);
        // Ids from 0x8000 upwards are the range for named properties; lower ones have a fixed
        // meaning.
        EXPECT_GE(PROP_ID(created), 0x8000u);
        EXPECT_EQ(PROP_TYPE(tags->aulPropTag[1]), static_cast<ULONG>(PT_ERROR));
        TheMapi().FreeBuffer(tags);
    }

    // Modification times: each save later than the one before, even at once;
    // the read flag changes neither the time nor anything but MSGFLAG_READ.
    ULONGLONG saved = ReadProp(message.p, PR_LAST_MODIFICATION_TIME).time;
    ASSERT_NE(saved, 0u);
    ULONGLONG previous = saved;
    // The saves follow each other so fast that the clock may not have moved between two of them.
    // The strict comparison requires the stored time to advance all the same.
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(SetText(message.p, PR_BODY_W, L"body " + std::to_wstring(i)), S_OK);
        ASSERT_EQ(message->SaveChanges(KEEP_OPEN_READWRITE), S_OK);
        ULONGLONG now = ReadProp(message.p, PR_LAST_MODIFICATION_TIME).time;
        EXPECT_GT(now, previous);
        previous = now;
    }
    LONG flags = ReadProp(message.p, PR_MESSAGE_FLAGS).number;
    // Takes effect without SaveChanges. The message is opened again below to see what the store
    // holds, not what this object remembers.
    ASSERT_EQ(message->SetReadFlag(0), S_OK);
    {
        Ref<IMessage> reread;
        reread.p = OpenMessage(one.p, mail, 0);
        ASSERT_NE(reread.p, nullptr);
        EXPECT_EQ(ReadProp(reread.p, PR_MESSAGE_FLAGS).number, flags | MSGFLAG_READ);
        EXPECT_EQ(ReadProp(reread.p, PR_LAST_MODIFICATION_TIME).time, previous);
        EXPECT_EQ(ReadProp(reread.p, PR_BODY_W).text, L"body 4");
        // Read-only: no changes.
        EXPECT_EQ(SetText(reread.p, PR_SUBJECT_W, L"x"), MAPI_E_NO_ACCESS);
        EXPECT_EQ(reread->SaveChanges(0), MAPI_E_NO_ACCESS);
    }
    {
        // A second opening saved first: the first one's save is refused unless forced.
        Ref<IMessage> other;
        other.p = OpenMessage(one.p, mail);
        ASSERT_EQ(SetText(other.p, PR_SUBJECT_W, L"Changed elsewhere"), S_OK);
        ASSERT_EQ(other->SaveChanges(0), S_OK);
        // The forced save has to restore this subject over the one written by the other opening,
        // because the copy made later is checked for it.
        ASSERT_EQ(SetText(message.p, PR_SUBJECT_W, L"Quarterly figures"), S_OK);
        EXPECT_EQ(message->SaveChanges(KEEP_OPEN_READWRITE), MAPI_E_OBJECT_CHANGED);
        EXPECT_EQ(message->SaveChanges(KEEP_OPEN_READWRITE | FORCE_SAVE), S_OK);
    }

    // A copy into the other store: an id of that store, the same properties, recipients and attachment.
    Bytes copyId;
    {
        Ref<IMessage> copy;
        ASSERT_EQ(target->CreateMessage(nullptr, 0, &copy), S_OK);
        // The body is left out of the copy on purpose; further down it must come back as PT_ERROR
        // while the subject and class are there.
        SizedSPropTagArray(1, excluded) = {1, {PR_BODY_W}};
        ASSERT_EQ(message->CopyTo(0, nullptr, reinterpret_cast<LPSPropTagArray>(&excluded), 0, nullptr, &kIidMessage,
                                  copy.p, 0, nullptr),
                  S_OK);
        // CopyTo only fills the open target message. It is stored by this save, after which its
        // entry id is read.
        ASSERT_EQ(copy->SaveChanges(KEEP_OPEN_READWRITE), S_OK);
        copyId = ReadProp(copy.p, PR_ENTRYID).bytes;
    }
    ASSERT_EQ(copyId.size(), 28u);
    EXPECT_NE(copyId, mail);
    // Bytes 4 to 19 identify the store. Comparing just these shows that the ids differ in their
    // store, not merely in the object.
    EXPECT_NE(Bytes(copyId.begin() + 4, copyId.begin() + 20), Bytes(mail.begin() + 4, mail.begin() + 20));
    HRESULT wrongStore = S_OK;
    // An id from another store is rejected as invalid, unlike the id of a deleted object, which
    // gives MAPI_E_NOT_FOUND.
    EXPECT_EQ(OpenMessage(one.p, copyId, 0, &wrongStore), nullptr);
    EXPECT_EQ(wrongStore, MAPI_E_INVALID_ENTRYID);
    {
        Ref<IMessage> copy;
        copy.p = OpenMessage(two.p, copyId, 0);
        ASSERT_NE(copy.p, nullptr);
        EXPECT_EQ(ReadProp(copy.p, PR_SUBJECT_W).text, L"Quarterly figures");
        EXPECT_EQ(ReadProp(copy.p, PR_MESSAGE_CLASS_W).text, L"IPM.Note");
        EXPECT_EQ(PROP_TYPE(ReadProp(copy.p, PR_BODY_W).tag), static_cast<ULONG>(PT_ERROR));
        Ref<IMAPITable> recipients;
        ASSERT_EQ(copy->GetRecipientTable(0, &recipients), S_OK);
        EXPECT_EQ(Rows(recipients.p, {PR_DISPLAY_NAME_W}).size(), 2u);
        Ref<IAttach> attach;
        ASSERT_EQ(copy->OpenAttach(0, nullptr, 0, &attach), S_OK);
        Value copied = ReadProp(attach.p, PR_ATTACH_DATA_BIN);
        EXPECT_EQ(copied.bytes, data);
    }

    // DeleteMessages: one transaction, partial when some are not there.
    Bytes second2 = NewMail(inbox.p, L"Second", data);
    // The id in the middle belongs to the other store and cannot be found here. The one after it
    // must be deleted nevertheless, which the empty contents table shows.
    SBinary entries[3] = {{static_cast<ULONG>(mail.size()), mail.data()},
                          {static_cast<ULONG>(copyId.size()), copyId.data()},
                          {static_cast<ULONG>(second2.size()), second2.data()}};
    ENTRYLIST list = {3, entries};
    EXPECT_EQ(inbox->DeleteMessages(&list, 0, nullptr, 0), MAPI_W_PARTIAL_COMPLETION);
    Ref<IMAPITable> contents;
    ASSERT_EQ(inbox->GetContentsTable(0, &contents), S_OK);
    EXPECT_EQ(Rows(contents.p, {PR_ENTRYID}).size(), 0u);
    // Only the first entry is left in the list, a message that is already gone. Even then the
    // answer is partial completion, not an error.
    list.cValues = 1;
    EXPECT_EQ(inbox->DeleteMessages(&list, 0, nullptr, 0), MAPI_W_PARTIAL_COMPLETION);
}

TEST_F(MapiStore, ChangesToAMessageAsOneTable)
{
    IMAPISession* first = Profile(L"ZentavoStoreTestTableA", L"E:\\zentavo-store-table-a.pst");
    IMAPISession* second = Profile(L"ZentavoStoreTestTableB", L"E:\\zentavo-store-table-b.pst");
    ASSERT_TRUE(first && second);
    Ref<IMsgStore> store, other;
    store.p = OpenStore(first);
    other.p = OpenStore(second);
    ASSERT_TRUE(store.p && other.p);
    Ref<IMAPIFolder> inbox, otherInbox;
    inbox.p = OpenFolder(store.p, Inbox(store.p));
    otherInbox.p = OpenFolder(other.p, Inbox(other.p));
    ASSERT_TRUE(inbox.p && otherInbox.p);

    // How the modification time after the action must relate to the one before it.
    enum class Time { Same, Later };
    struct Case {
        const char* name;
        // Acts on the saved message; answers the id of a copy, if it makes one.
        std::function<Bytes(IMessage*, const Bytes&)> act;
        Time time;
        LONG readAfter;  // MSGFLAG_READ expected afterwards
        // When false, the test stops after checking that the message is not found, and neither
        // time nor readAfter is looked at.
        bool exists;
    };
    const std::vector<Case> cases = {
        {"edit and save", [](IMessage* m, const Bytes&) {
             EXPECT_EQ(SetText(m, PR_SUBJECT_W, L"edited"), S_OK);
             EXPECT_EQ(m->SaveChanges(KEEP_OPEN_READWRITE), S_OK);
             return Bytes{};
         }, Time::Later, 0, true},
        {"save unchanged with FORCE_SAVE", [](IMessage* m, const Bytes&) {
             // Nothing was changed, yet a forced save counts as a modification and moves the time.
             EXPECT_EQ(m->SaveChanges(FORCE_SAVE), S_OK);
             return Bytes{};
         }, Time::Later, 0, true},
        {"set read flag", [](IMessage* m, const Bytes&) {
             EXPECT_EQ(m->SetReadFlag(0), S_OK);
             return Bytes{};
         }, Time::Same, MSGFLAG_READ, true},
        {"set then clear read flag", [](IMessage* m, const Bytes&) {
             EXPECT_EQ(m->SetReadFlag(0), S_OK);
             EXPECT_EQ(m->SetReadFlag(CLEAR_READ_FLAG), S_OK);
             return Bytes{};
         }, Time::Same, 0, true},
        {"delete", [&](IMessage*, const Bytes& id) {
             SBinary entry = {static_cast<ULONG>(id.size()), const_cast<BYTE*>(id.data())};
             ENTRYLIST list = {1, &entry};
             // The message is still held open by the loop below while it is deleted, and the
             // deletion must succeed regardless.
             EXPECT_EQ(inbox->DeleteMessages(&list, 0, nullptr, 0), S_OK);
             return Bytes{};
         }, Time::Same, 0, false},
        {"copy into the other store", [&](IMessage* m, const Bytes&) {
             Ref<IMessage> copy;
             EXPECT_EQ(otherInbox->CreateMessage(nullptr, 0, &copy), S_OK);
             // No properties are excluded here. Reading the source for a copy must leave its time
             // and flags alone.
             EXPECT_EQ(m->CopyTo(0, nullptr, nullptr, 0, nullptr, &kIidMessage, copy.p, 0, nullptr), S_OK);
             EXPECT_EQ(copy->SaveChanges(KEEP_OPEN_READWRITE), S_OK);
             return ReadProp(copy.p, PR_ENTRYID).bytes;
         }, Time::Same, 0, true},
    };
    const Bytes data = {'a', 'b', 'c'};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a mail of its own, so no action sees the effects of the one before.
        Bytes id = NewMail(inbox.p, L"table", data);
        ULONGLONG before = 0;
        LONG flagsBefore = 0;
        Bytes copyId;
        {
            // The scope releases the message before it is opened again, so the checks below read
            // the stored state.
            Ref<IMessage> message;
            message.p = OpenMessage(store.p, id);
            ASSERT_NE(message.p, nullptr);
            before = ReadProp(message.p, PR_LAST_MODIFICATION_TIME).time;
            flagsBefore = ReadProp(message.p, PR_MESSAGE_FLAGS).number;
            copyId = c.act(message.p, id);
        }
        HRESULT opened = S_OK;
        Ref<IMessage> after;
        after.p = OpenMessage(store.p, id, 0, &opened);
        if (!c.exists) {
            EXPECT_EQ(opened, MAPI_E_NOT_FOUND);
            continue;
        }
        ASSERT_NE(after.p, nullptr);
        ULONGLONG time = ReadProp(after.p, PR_LAST_MODIFICATION_TIME).time;
        if (c.time == Time::Same)
            EXPECT_EQ(time, before);
        else
            EXPECT_GT(time, before);
        // Only the read bit may differ. If the flags were 0x10 before and readAfter is
        // MSGFLAG_READ (0x01), 0x11 is expected; with a readAfter of 0 it stays 0x10.
        EXPECT_EQ(ReadProp(after.p, PR_MESSAGE_FLAGS).number, (flagsBefore & ~MSGFLAG_READ) | c.readAfter);
        // Only the copying case returns an id; the others answer with empty bytes and skip this
        // part.
        if (!copyId.empty()) {
            EXPECT_NE(Bytes(copyId.begin() + 4, copyId.begin() + 20), Bytes(id.begin() + 4, id.begin() + 20));
            Ref<IMessage> copy;
            copy.p = OpenMessage(other.p, copyId, 0);
            ASSERT_NE(copy.p, nullptr);
            EXPECT_EQ(ReadProp(copy.p, PR_SUBJECT_W).text, L"table");
            Ref<IMAPITable> recipients;
            ASSERT_EQ(copy->GetRecipientTable(0, &recipients), S_OK);
            EXPECT_EQ(Rows(recipients.p, {PR_EMAIL_ADDRESS_W}).size(), 2u);
            Ref<IAttach> attach;
            ASSERT_EQ(copy->OpenAttach(0, nullptr, 0, &attach), S_OK);
            EXPECT_EQ(ReadProp(attach.p, PR_ATTACH_DATA_BIN).bytes, data);
        }
    }
}

TEST_F(MapiStore, EntryIdsSurviveACopyOfTheFileOpenedUnderAnotherProfile)
{
    IMAPISession* first = Profile(L"ZentavoStoreTestOrig", L"E:\\zentavo-store-orig.pst");
    ASSERT_NE(first, nullptr);
    Bytes mail, folderId;
    {
        // The scope releases store and folder before the file is copied, leaving only the session
        // logged on.
        Ref<IMsgStore> store;
        store.p = OpenStore(first);
        Ref<IMAPIFolder> inbox;
        inbox.p = OpenFolder(store.p, Inbox(store.p));
        mail = NewMail(inbox.p, L"Travels", {1, 2, 3});
        folderId = ReadProp(inbox.p, PR_ENTRYID).bytes;
    }
    // Closed between calls: the file can be copied while the session lasts.
    ASSERT_TRUE(CopyFileW(L"E:\\zentavo-store-orig.pst", L"E:\\zentavo-store-copy.pst", FALSE));
    // The last argument keeps the file. Without it Profile would delete the copy just made and
    // start with a new store.
    IMAPISession* second = Profile(L"ZentavoStoreTestCopy", L"E:\\zentavo-store-copy.pst", true);
    ASSERT_NE(second, nullptr);
    Ref<IMsgStore> store;
    store.p = OpenStore(second);
    ASSERT_NE(store.p, nullptr);
    // Equal ids under a different profile and path mean that they come from the file itself.
    EXPECT_EQ(Inbox(store.p), folderId);
    Ref<IMessage> message;
    message.p = OpenMessage(store.p, mail, 0);
    ASSERT_NE(message.p, nullptr);
    EXPECT_EQ(ReadProp(message.p, PR_SUBJECT_W).text, L"Travels");

    // Read straight from the file: the store's tables as sqlite3 sees them.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2("E:\\zentavo-store-copy.pst", &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* query = nullptr;
    // 0x0037001F is the wide subject tag: property id 0x0037 with type 0x001F. The file holds a
    // single message, so the first row is enough.
    ASSERT_EQ(sqlite3_prepare_v2(db,
                                 "SELECT p.value FROM props p JOIN objects o ON o.id = p.object "
                                 "WHERE o.kind = 'message' AND p.tag = 0x0037001F",
                                 -1, &query, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(query), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(query, 0)), "Travels");
    // The statement goes before the connection, because sqlite3_close refuses to close while one
    // is open. The text compared above belonged to the statement and is invalid from here on.
    sqlite3_finalize(query);
    sqlite3_close(db);
}

TEST_F(MapiStore, ContentsTablesSortAndRestrictAndReadOnlyOpeningsRefuseChanges)
{
    IMAPISession* session = Profile(L"ZentavoStoreTestSort", L"E:\\zentavo-store-sort.pst");
    ASSERT_NE(session, nullptr);
    Ref<IMsgStore> store;
    store.p = OpenStore(session);
    Ref<IMAPIFolder> inbox;
    inbox.p = OpenFolder(store.p, Inbox(store.p));
    ASSERT_NE(inbox.p, nullptr);
    // Saved in an order that is not alphabetical, with Delta after them. Sorting by time, latest
    // first, must therefore give Delta, Bravo, Alpha, Charlie.
    for (const wchar_t* subject : {L"Charlie", L"Alpha", L"Bravo"})
        NewMail(inbox.p, subject, {1});
    {
        Ref<IMessage> contact;
        ASSERT_EQ(inbox->CreateMessage(nullptr, 0, &contact), S_OK);
        ASSERT_EQ(SetText(contact.p, PR_MESSAGE_CLASS_W, L"IPM.Contact"), S_OK);
        ASSERT_EQ(SetText(contact.p, PR_SUBJECT_W, L"Delta"), S_OK);
        ASSERT_EQ(contact->SaveChanges(0), S_OK);
    }
    Ref<IMAPITable> contents;
    ASSERT_EQ(inbox->GetContentsTable(MAPI_UNICODE, &contents), S_OK);
    struct Case {
        ULONG tag;
        ULONG order;
        std::vector<std::wstring> subjects;
    };
    for (const Case& c : std::vector<Case>{{PR_SUBJECT_W, TABLE_SORT_ASCEND, {L"Alpha", L"Bravo", L"Charlie", L"Delta"}},
                                           {PR_LAST_MODIFICATION_TIME, TABLE_SORT_DESCEND,
                                            {L"Delta", L"Bravo", L"Alpha", L"Charlie"}}}) {
        // One sort column and no categories. In the second pass the table's columns are just the
        // subject, left from the first reading, so sorting by time uses a property that is not
        // among the columns.
        SizedSSortOrderSet(1, sort) = {1, 0, 0, {{c.tag, c.order}}};
        ASSERT_EQ(contents->SortTable(reinterpret_cast<LPSSortOrderSet>(&sort), 0), S_OK);
        contents->SeekRow(BOOKMARK_BEGINNING, 0, nullptr);
        std::vector<std::wstring> subjects;
        for (auto& row : Rows(contents.p, {PR_SUBJECT_W}))
            subjects.push_back(row[0].text);
        EXPECT_EQ(subjects, c.subjects);
    }
    SPropValue note{};
    note.ulPropTag = PR_MESSAGE_CLASS_W;
    note.Value.lpszW = const_cast<wchar_t*>(L"IPM.Contact");
    // The negation points to the inner restriction, which points to the property value; the three
    // locals must exist while Restrict runs. One of the four messages is a contact, so three
    // remain.
    SRestriction notContacts{}, isContact{};
    isContact.rt = RES_CONTENT;
    isContact.res.resContent.ulFuzzyLevel = FL_FULLSTRING;
    isContact.res.resContent.ulPropTag = PR_MESSAGE_CLASS_W;
    isContact.res.resContent.lpProp = &note;
    notContacts.rt = RES_NOT;
    notContacts.res.resNot.lpRes = &isContact;
    ASSERT_EQ(contents->Restrict(&notContacts, 0), S_OK);
    contents->SeekRow(BOOKMARK_BEGINNING, 0, nullptr);
    EXPECT_EQ(Rows(contents.p, {PR_SUBJECT_W}).size(), 3u);

    // Opened without MAPI_BEST_ACCESS or MAPI_MODIFY: nothing may change.
    Ref<IMAPIFolder> readOnly;
    readOnly.p = OpenFolder(store.p, Inbox(store.p), 0);
    Ref<IMessage> refused;
    EXPECT_EQ(readOnly->CreateMessage(nullptr, 0, &refused), MAPI_E_NO_ACCESS);
    EXPECT_EQ(SetText(readOnly.p, PR_COMMENT_W, L"x"), MAPI_E_NO_ACCESS);
    Ref<IMsgStore> readOnlyStore;
    // The store itself is read-only this time. Asking for MAPI_MODIFY on one of its folders must
    // then fail, so an object gets no more access than its store has.
    readOnlyStore.p = OpenStore(session, 0);
    ASSERT_NE(readOnlyStore.p, nullptr);
    Bytes inboxId = Inbox(readOnlyStore.p);
    ULONG type = 0;
    IUnknown* object = nullptr;
    EXPECT_EQ(readOnlyStore->OpenEntry(static_cast<ULONG>(inboxId.size()), reinterpret_cast<LPENTRYID>(inboxId.data()),
                                       nullptr, MAPI_MODIFY, &type, &object),
              MAPI_E_NO_ACCESS);
}

TEST_F(MapiStore, OpenStreamOnFileIsReadOnlyAndCounted)
{
    const char path[] = "E:\\zentavo-store-stream.txt";
    HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, "0123456789", 10, &written, nullptr);
    CloseHandle(file);
    // Handing the file to the fixture's list has it deleted in TearDown, after the stream is
    // released.
    m_files.push_back(L"E:\\zentavo-store-stream.txt");
    // Counted relative to this value, so the check does not depend on calls made earlier.
    ULONG before = TheMapi().CallCount("OpenStreamOnFile");
    Ref<IStream> stream;
    ASSERT_EQ(TheMapi().OpenStreamOnFile(TheMapi().AllocateBuffer, TheMapi().FreeBuffer, STGM_READ,
                                         reinterpret_cast<LPTSTR>(const_cast<char*>(path)), nullptr, &stream),
              S_OK);
    STATSTG stat{};
    ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(stat.cbSize.QuadPart, 10u);
    ULONG put = 0;
    // The stream was opened with STGM_READ alone. Any failure code will do.
    EXPECT_TRUE(FAILED(stream->Write("x", 1, &put)));
    IStream* missing = nullptr;
    EXPECT_NE(TheMapi().OpenStreamOnFile(TheMapi().AllocateBuffer, TheMapi().FreeBuffer, STGM_READ,
                                         reinterpret_cast<LPTSTR>(const_cast<char*>("E:\\no-such-file.txt")), nullptr,
                                         &missing),
              S_OK);
    // One successful opening and one of a file that does not exist: failed calls are counted too.
    EXPECT_EQ(TheMapi().CallCount("OpenStreamOnFile"), before + 2);
}

}  // namespace

namespace {

// The named properties of every object of one kind in a store file, read
// with SQLite: (name set, kind, name, value as text), sorted.
std::vector<std::string> NamedValues(const std::wstring& file, const char* kind)
{
    std::vector<std::string> out;
    // Copies each wide character into a char, which is right for the ASCII paths used here.
    std::string path(file.begin(), file.end());
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // SQLite usually returns a handle even when opening fails, and it has to be closed as
        // well.
        sqlite3_close(db);
        // A marker row keeps a file that cannot be opened from looking like one without named
        // properties.
        return {"<cannot open>"};
    }
    sqlite3_stmt* statement = nullptr;
    // Masking to 32 bits undoes a sign, because tags from 0x80000000 up may be stored as negative
    // numbers. Tag 0x8001001F gives 0x8001 after the shift, and less 32768 that is row 1 of names.
    // The ids differ between stores, so they are not used for sorting; the rows are ordered by
    // name and value, and two files can be compared.
    const char* sql =
        "SELECT hex(n.guid), n.kind, n.name, CAST(p.value AS TEXT), ((p.tag & 4294967295) >> 16) FROM props p "
        "JOIN objects o ON o.id = p.object LEFT JOIN names n ON n.id = ((p.tag & 4294967295) >> 16) - 32768 "
        "WHERE o.kind = ? AND ((p.tag & 4294967295) >> 16) >= 32768 ORDER BY 1, 2, 3, 4";
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK) {
        // SQLITE_STATIC makes SQLite keep the pointer instead of a copy, so kind must stay valid
        // until the statement is finalized.
        sqlite3_bind_text(statement, 1, kind, -1, SQLITE_STATIC);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            std::string row;
            for (int column = 0; column < 4; ++column) {
                const unsigned char* text = sqlite3_column_text(statement, column);
                // A tag whose id has no name shows as its bare id.
                row += (text ? reinterpret_cast<const char*>(text)
                             : column == 0 ? "no name for " + std::to_string(sqlite3_column_int(statement, 4)) : "")
                           + std::string("|");
            }
            out.push_back(row);
        }
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return out;
}

// Named property ids of an object's store, made when missing.
std::vector<ULONG> NamedIds(IMAPIProp* object, std::vector<MAPINAMEID> names)
{
    // Pointers into the parameter, which is this function's own copy and lives until the call is
    // done.
    std::vector<LPMAPINAMEID> pointers;
    for (MAPINAMEID& name : names)
        pointers.push_back(&name);
    LPSPropTagArray tags = nullptr;
    std::vector<ULONG> ids;
    // A warning does not count as success here, so the result is then empty. Callers compare its
    // size with the number of names. Only the ids are returned; the caller adds the type with
    // PROP_TAG.
    if (object->GetIDsFromNames(static_cast<ULONG>(names.size()), pointers.data(), MAPI_CREATE, &tags) == S_OK)
        for (ULONG i = 0; i < tags->cValues; ++i)
            ids.push_back(PROP_ID(tags->aulPropTag[i]));
    TheMapi().FreeBuffer(tags);
    return ids;
}

// These sets are not const because MAPINAMEID holds a plain pointer to its GUID. Nothing here
// writes to them.
GUID kAppointmentSet = {0x00062002, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
GUID kCommonSet = {0x00062008, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
GUID kPublicStrings = {0x00020329, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// Stores the pointer to the set, not a copy, so the set must outlive the result. The globals above
// do.
MAPINAMEID ById(GUID* set, LONG id)
{
    MAPINAMEID name{};
    name.lpguid = set;
    name.ulKind = MNID_ID;
    name.Kind.lID = id;
    return name;
}

// Keeps pointers to the set and to the text alike; callers pass string literals, which last.
MAPINAMEID ByString(GUID* set, const wchar_t* text)
{
    MAPINAMEID name{};
    name.lpguid = set;
    name.ulKind = MNID_STRING;
    name.Kind.lpwstrName = const_cast<wchar_t*>(text);
    return name;
}

}  // namespace

// Each store numbers its names itself: a copy into another store (CopyTo,
// CopyMessages) carries every named property of the message, of its
// attachments and of the message embedded in one under the ids the target
// store has for the same names, and a named id the target never gave out
// is refused rather than kept nameless.
TEST_F(MapiStore, NamedPropertiesKeepTheirNamesInAnotherStore)
{
    const std::wstring sourceFile = L"E:\\zentavo-store-names-a.pst";
    const std::wstring targetFile = L"E:\\zentavo-store-names-b.pst";
    Ref<IMsgStore> source, target;
    source.p = OpenStore(Profile(L"ZentavoStoreTestNamesA", sourceFile));
    target.p = OpenStore(Profile(L"ZentavoStoreTestNamesB", targetFile));
    ASSERT_TRUE(source.p && target.p);
    // The stores met other names first, so the same name has other ids.
    ASSERT_EQ(NamedIds(source.p, {ById(&kCommonSet, 0x8580)}).size(), 1u);
    ASSERT_EQ(NamedIds(target.p, {ByString(&kPublicStrings, L"Other"), ById(&kCommonSet, 0x8501)}).size(), 2u);
    const std::vector<ULONG> ids = NamedIds(
        source.p, {ById(&kAppointmentSet, 0x820D), ByString(&kPublicStrings, L"Colour"), ById(&kCommonSet, 0x8501)});
    ASSERT_EQ(ids.size(), 3u);

    Ref<IMAPIFolder> inbox, targetInbox;
    inbox.p = OpenFolder(source.p, Inbox(source.p));
    targetInbox.p = OpenFolder(target.p, Inbox(target.p));
    Ref<IMessage> original;
    ASSERT_EQ(inbox->CreateMessage(nullptr, 0, &original), S_OK);
    SPropValue values[3] = {};
    values[0].ulPropTag = PROP_TAG(PT_SYSTIME, ids[0]);
    // FILETIME has its low half first, so this is 0x01DC000012345678.
    values[0].Value.ft = {0x12345678, 0x01DC0000};
    values[1].ulPropTag = PROP_TAG(PT_UNICODE, ids[1]);
    values[1].Value.lpszW = const_cast<wchar_t*>(L"blue");
    values[2].ulPropTag = PROP_TAG(PT_LONG, ids[2]);
    values[2].Value.l = 15;
    ASSERT_EQ(original->SetProps(3, values, nullptr), S_OK);
    ASSERT_EQ(SetText(original.p, PR_SUBJECT_W, L"Review"), S_OK);
    {
        ULONG number = 0;
        Ref<IAttach> attach;
        ASSERT_EQ(original->CreateAttach(nullptr, 0, &number, &attach), S_OK);
        ASSERT_EQ(SetLong(attach.p, PR_ATTACH_METHOD, ATTACH_BY_VALUE), S_OK);
        // The same name as on the message but with another value, so a mix-up between the two
        // objects would show.
        ASSERT_EQ(SetText(attach.p, PROP_TAG(PT_UNICODE, ids[1]), L"green"), S_OK);
        ASSERT_EQ(attach->SaveChanges(0), S_OK);
    }
    {
        // A message embedded in a second attachment, with a name of its own.
        ULONG number = 0;
        Ref<IAttach> attach;
        ASSERT_EQ(original->CreateAttach(nullptr, 0, &number, &attach), S_OK);
        ASSERT_EQ(SetLong(attach.p, PR_ATTACH_METHOD, ATTACH_EMBEDDED_MSG), S_OK);
        Ref<IMessage> inner;
        ASSERT_EQ(attach->OpenProperty(PR_ATTACH_DATA_OBJ, &kIidMessage, 0, MAPI_CREATE | MAPI_MODIFY,
                                       inner.As<IUnknown>()),
                  S_OK);
        ASSERT_EQ(SetText(inner.p, PR_SUBJECT_W, L"Inner"), S_OK);
        ASSERT_EQ(SetText(inner.p, PROP_TAG(PT_UNICODE, ids[1]), L"red"), S_OK);
        // Three levels are saved from the inside out: the embedded message, its attachment, then
        // the outer message. A skipped or later save would leave the inner change out of the copy.
        ASSERT_EQ(inner->SaveChanges(0), S_OK);
        ASSERT_EQ(attach->SaveChanges(0), S_OK);
    }
    ASSERT_EQ(original->SaveChanges(KEEP_OPEN_READWRITE), S_OK);

    Ref<IMessage> copy;
    ASSERT_EQ(targetInbox->CreateMessage(nullptr, 0, &copy), S_OK);
    ASSERT_EQ(original->CopyTo(0, nullptr, nullptr, 0, nullptr, &kIidMessage, copy.p, 0, nullptr), S_OK);
    ASSERT_EQ(copy->SaveChanges(KEEP_OPEN_READWRITE), S_OK);

    // Read through the target's own ids for the names.
    const std::vector<ULONG> there = NamedIds(
        target.p, {ById(&kAppointmentSet, 0x820D), ByString(&kPublicStrings, L"Colour"), ById(&kCommonSet, 0x8501)});
    // NamedIds creates what is missing, so getting three ids does not prove that the copy brought
    // the names along. The values read through them do.
    ASSERT_EQ(there.size(), 3u);
    // The premise of the test: were the ids the same in both stores, a copy that kept the source's
    // ids would pass unnoticed.
    EXPECT_NE(there, ids);
    EXPECT_EQ(ReadProp(copy.p, PROP_TAG(PT_SYSTIME, there[0])).time, 0x01DC000012345678ull);
    EXPECT_EQ(ReadProp(copy.p, PROP_TAG(PT_UNICODE, there[1])).text, L"blue");
    EXPECT_EQ(ReadProp(copy.p, PROP_TAG(PT_LONG, there[2])).number, 15);
    {
        Ref<IAttach> attach;
        // Attachments are numbered from 0, so 1 is the one with the embedded message.
        ASSERT_EQ(copy->OpenAttach(1, nullptr, 0, &attach), S_OK);
        Ref<IMessage> inner;
        ASSERT_EQ(attach->OpenProperty(PR_ATTACH_DATA_OBJ, &kIidMessage, 0, 0, inner.As<IUnknown>()), S_OK);
        EXPECT_EQ(ReadProp(inner.p, PR_SUBJECT_W).text, L"Inner");
        EXPECT_EQ(ReadProp(inner.p, PROP_TAG(PT_UNICODE, there[1])).text, L"red");
    }

    // The folder's CopyMessages makes a second copy the same way.
    Bytes originalId = ReadProp(original.p, PR_ENTRYID).bytes;
    SBinary entry{static_cast<ULONG>(originalId.size()), originalId.data()};
    ENTRYLIST list{1, &entry};
    ASSERT_EQ(inbox->CopyMessages(&list, nullptr, targetInbox.p, 0, nullptr, 0), S_OK);

    // Both files, read with SQLite: the same names with the same values
    // (the embedded message's among the messages'), twice in the target.
    for (const char* kind : {"message", "attachment"}) {
        SCOPED_TRACE(kind);
        const std::vector<std::string> before = NamedValues(sourceFile, kind);
        // Three named values on the outer message and one on the embedded message make four; the
        // first attachment has the only one of its kind.
        EXPECT_EQ(before.size(), std::string(kind) == "message" ? 4u : 1u);
        std::vector<std::string> twice;
        // Equal rows are neighbours in a sorted list, so doubling each in place gives the order
        // the target's query returns for two copies.
        for (const std::string& row : before)
            twice.insert(twice.end(), {row, row});
        EXPECT_EQ(NamedValues(targetFile, kind), twice);
    }

    // A named id the target store never handed out is not kept.
    SPropValue stray{};
    stray.ulPropTag = PROP_TAG(PT_LONG, 0x8040);
    stray.Value.l = 1;
    LPSPropProblemArray problems = nullptr;
    // The call as a whole succeeds and the refusal appears only in the problem array, which MAPI
    // allocates and the test frees.
    ASSERT_EQ(copy->SetProps(1, &stray, &problems), S_OK);
    ASSERT_NE(problems, nullptr);
    ASSERT_EQ(problems->cProblem, 1u);
    EXPECT_EQ(problems->aProblem[0].scode, MAPI_E_UNEXPECTED_ID);
    TheMapi().FreeBuffer(problems);
    EXPECT_EQ(PROP_TYPE(ReadProp(copy.p, stray.ulPropTag).tag), static_cast<ULONG>(PT_ERROR));
}
