// The MAPI stand-in as a program sees it: loaded by name as "mapi32.dll",
// reached only through its entry points and interfaces.
#include "hostsim/mapi/MapiClient.h"

#include <mapiutil.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// The four ids share the tail C0 00 00 00 00 00 00 46 and differ in the first field alone; with 0
// there it is the id of IUnknown. A wrong digit would show as E_NOINTERFACE from QueryInterface,
// not as a build error.
const IID kIidMapiTable = {0x00020301, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID kIidProfAdmin = {0x0002031C, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID kIidMsgServiceAdmin = {0x0002031D, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID kIidUnknown = {0, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// Relative to HKEY_CURRENT_USER: the helpers that use it open it under that root, and ProfileKey
// appends a profile name after a backslash.
const wchar_t kProfilesKey[] = MAPI_PROFILES_KEY_W;

struct Mapi {
    HMODULE module = nullptr;
    LPMAPIINITIALIZE Initialize = nullptr;
    LPMAPIUNINITIALIZE Uninitialize = nullptr;
    LPMAPIADMINPROFILES AdminProfiles = nullptr;
    LPMAPILOGONEX LogonEx = nullptr;
    LPMAPIALLOCATEBUFFER AllocateBuffer = nullptr;
    LPMAPIALLOCATEMORE AllocateMore = nullptr;
    LPMAPIFREEBUFFER FreeBuffer = nullptr;
    LPOPENSTREAMONFILE OpenStreamOnFile = nullptr;
    LPFGETCOMPONENTPATH GetComponentPath = nullptr;
    // Takes an export's name ("MAPILogonEx") or "Interface::Method". Calls that were refused or
    // made to fail are counted too, which the expected numbers below rely on.
    ULONG(WINAPI* CallCount)(const char*) = nullptr;
    void(WINAPI* SetBusy)(ULONG) = nullptr;
    void(WINAPI* SetBatch)(ULONG) = nullptr;
    void(WINAPI* RefuseWidth)(int) = nullptr;
    // Name, which call from now on (1 is the next), and the result that call gives. Calls of other
    // names in between do not use up the number.
    void(WINAPI* FailCall)(const char*, ULONG, HRESULT) = nullptr;
    // Counts blocks, not chains: a buffer with one MAPIAllocateMore child adds two. Tests compare
    // it with a value taken earlier, never with zero.
    LONG(WINAPI* LiveBuffers)() = nullptr;
    void(WINAPI* SetComponentPath)(const char*) = nullptr;
    void(WINAPI* Reset)() = nullptr;
};

// T is deduced from the field, so the signature is the one declared in Mapi and nothing checks it
// against the export. GetProcAddress gives null for a missing name, and that null is stored as it
// is. The step through void* keeps compilers from warning about a cast between unlike function
// types.
template <class T>
void Take(HMODULE module, const char* name, T& entry)
{
    entry = reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// Loads the library on first use and keeps it for the life of the process. The initialiser of a
// function-local static runs once even when several threads arrive together, so the worker threads
// below can call this freely, and the pointers do not change afterwards.
Mapi& TheMapi()
{
    static Mapi mapi = [] {
        Mapi m;
        m.module = LoadLibraryW(L"mapi32.dll");
        // With no module the pointers all stay null. The loader test then fails on module and the
        // fixture on CallCount, before either calls through one of them.
        if (!m.module)
            return m;
        Take(m.module, "MAPIInitialize", m.Initialize);
        Take(m.module, "MAPIUninitialize", m.Uninitialize);
        Take(m.module, "MAPIAdminProfiles", m.AdminProfiles);
        Take(m.module, "MAPILogonEx", m.LogonEx);
        Take(m.module, "MAPIAllocateBuffer", m.AllocateBuffer);
        Take(m.module, "MAPIAllocateMore", m.AllocateMore);
        Take(m.module, "MAPIFreeBuffer", m.FreeBuffer);
        Take(m.module, "OpenStreamOnFile", m.OpenStreamOnFile);
        Take(m.module, "FGetComponentPath", m.GetComponentPath);
        Take(m.module, "HostSimMapi_CallCount", m.CallCount);
        Take(m.module, "HostSimMapi_SetBusy", m.SetBusy);
        Take(m.module, "HostSimMapi_SetBatch", m.SetBatch);
        Take(m.module, "HostSimMapi_RefuseWidth", m.RefuseWidth);
        Take(m.module, "HostSimMapi_FailCall", m.FailCall);
        Take(m.module, "HostSimMapi_LiveBuffers", m.LiveBuffers);
        Take(m.module, "HostSimMapi_SetComponentPath", m.SetComponentPath);
        Take(m.module, "HostSimMapi_Reset", m.Reset);
        return m;
    }();
    return mapi;
}

// Any failure to open counts as absent, a refused access as much as a missing key.
bool KeyExists(const std::wstring& path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

std::wstring ProfileKey(const std::wstring& name)
{
    return std::wstring(kProfilesKey) + L"\\" + name;
}

// Empty when there is no such value, when it is not a REG_SZ or when it does not fit. TearDown
// takes empty to mean that there is no default to put back.
std::wstring DefaultProfileValue()
{
    wchar_t buffer[256] = {};
    // RegGetValueW counts in bytes. With two-byte characters the buffer has 512 and 510 are
    // offered, so the last character stays zero whatever is written.
    DWORD size = sizeof(buffer) - sizeof(wchar_t);
    if (RegGetValueW(HKEY_CURRENT_USER, kProfilesKey, MAPI_DEFAULT_PROFILE_VALUE_W, RRF_RT_REG_SZ, nullptr, buffer,
                     &size)
        != ERROR_SUCCESS)
        return {};
    return buffer;
}

using hostsim::mapi::client::Ref;

// A row set is one allocation for the set and one for the properties of each row, so freeing the
// set alone would leave the rows behind. Null is accepted, because callers come here after a
// failed query as well.
void FreeRows(SRowSet* rows)
{
    if (!rows)
        return;
    // The rows go first: aRow lies inside the block that the last call frees, so the property
    // pointers could not be read after it.
    for (ULONG i = 0; i < rows->cRows; ++i)
        TheMapi().FreeBuffer(rows->aRow[i].lpProps);
    TheMapi().FreeBuffer(rows);
}

// A column of every row read as text ("" where the column came back as an error).
std::vector<std::wstring> TextColumn(IMAPITable* table, ULONG tag)
{
    std::vector<std::wstring> texts;
    SizedSPropTagArray(1, columns) = {1, {tag}};
    // A failed step gives a single marker text instead of an empty list. An empty list is a valid
    // expectation for a restriction that matches nothing, and a failure must not pass for it.
    if (table->SetColumns(reinterpret_cast<LPSPropTagArray>(&columns), 0) != S_OK)
        return {L"<SetColumns failed>"};
    // Rewinds, so the same table can be read again for another column; the services test reads
    // names and then display names from one table.
    table->SeekRow(BOOKMARK_BEGINNING, 0, nullptr);
    SRowSet* rows = nullptr;
    if (hostsim::mapi::client::QueryAllRows(table, &rows) != S_OK)
        return {L"<QueryRows failed>"};
    for (ULONG i = 0; i < rows->cRows; ++i) {
        const SPropValue& value = rows->aRow[i].lpProps[0];
        // The width is judged by the tag that came back, not the one asked for. An absent column
        // comes back as PT_ERROR and falls through to the empty text, so the list keeps one entry
        // per row and positions still match.
        if (PROP_TYPE(value.ulPropTag) == PT_UNICODE)
            texts.push_back(value.Value.lpszW);
        else if (PROP_TYPE(value.ulPropTag) == PT_STRING8) {
            // Widens byte by byte, which is right for ASCII alone; the names used in these tests
            // are ASCII.
            std::string narrow = value.Value.lpszA;
            texts.push_back(std::wstring(narrow.begin(), narrow.end()));
        } else
            texts.push_back(L"");
    }
    FreeRows(rows);
    return texts;
}

// Copies the bytes, so the result may be kept after FreeRows has released the row. Empty when the
// column is not binary, which includes one that came back as an error. The index is not checked
// against cValues.
std::vector<BYTE> BinaryAt(const SRow& row, ULONG index)
{
    const SPropValue& value = row.lpProps[index];
    if (PROP_TYPE(value.ulPropTag) != PT_BINARY)
        return {};
    return std::vector<BYTE>(value.Value.bin.lpb, value.Value.bin.lpb + value.Value.bin.cb);
}

// Gives each test an initialised MAPI on its own thread and a profile administration object, then
// removes the profiles and files the test made. Tests register what they create in m_profiles and
// m_files, or use the helpers, which do it for them; whatever is not registered stays on the
// machine.
class MapiStandIn : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes before any other call through the table of pointers: with the wrong library loaded
        // the controls are null, and calling Reset would crash instead of failing with this
        // message.
        ASSERT_NE(TheMapi().CallCount, nullptr) << "the loaded mapi32.dll is not the stand-in";
        // Exact call counts are expected in the tests, so what earlier tests left in the library
        // is dropped before this one starts.
        TheMapi().Reset();
        ASSERT_EQ(TheMapi().Initialize(nullptr), S_OK);
        ASSERT_EQ(TheMapi().AdminProfiles(MAPI_UNICODE, &m_admin), S_OK);
        // Read before the test body runs, since a test may set its own default profile. TearDown
        // puts this one back.
        m_savedDefault = DefaultProfileValue();
    }
    void TearDown() override
    {
        // Comes before the cleanup calls below, which pass MAPI_UNICODE and could otherwise still
        // meet a width refusal or a failure the test had asked for.
        TheMapi().Reset();
        // The results are ignored: a test may have deleted its profile itself, and
        // MAPI_E_NOT_FOUND is then the normal answer.
        for (const std::wstring& name : m_profiles)
            m_admin->DeleteProfile(const_cast<LPTSTR>(name.c_str()), MAPI_UNICODE);
        if (!m_savedDefault.empty())
            m_admin->SetDefaultProfile(const_cast<LPTSTR>(m_savedDefault.c_str()), MAPI_UNICODE);
        // The interface is released while this thread still has MAPI initialised. The files go
        // last, when the profiles that name them are deleted and MAPI is closed here.
        m_admin->Release();
        TheMapi().Uninitialize();
        for (const std::wstring& file : m_files)
            DeleteFileW(file.c_str());
    }

    // A new profile, deleted again after the test.
    void NewProfile(const std::wstring& name)
    {
        // Removes a profile left over from a run that was cut short; without this CreateProfile
        // would answer MAPI_E_NO_ACCESS for a name already taken. Usually there is none, so the
        // result is not looked at.
        m_admin->DeleteProfile(const_cast<LPTSTR>(name.c_str()), MAPI_UNICODE);
        ASSERT_EQ(m_admin->CreateProfile(const_cast<LPTSTR>(name.c_str()), nullptr, 0, MAPI_UNICODE), S_OK);
        // Reached only when the creation succeeded, so TearDown is given names that really were
        // created here.
        m_profiles.push_back(name);
    }

    // Adds a service and returns the UID of the newest service (the last row).
    MAPIUID AddService(IMsgServiceAdmin* services, const wchar_t* service, const wchar_t* display)
    {
        // Stays all zero when the service cannot be found again. CreateMsgService hands back no
        // UID, so it is read from the service table, where services stand oldest first and the new
        // one is therefore last.
        MAPIUID uid{};
        EXPECT_EQ(services->CreateMsgService(const_cast<LPTSTR>(service), const_cast<LPTSTR>(display), 0, MAPI_UNICODE),
                  S_OK);
        Ref<IMAPITable> table;
        EXPECT_EQ(services->GetMsgServiceTable(MAPI_UNICODE, &table), S_OK);
        // The order here fixes the indexes used below: 0 is the UID and 1 the service name.
        SizedSPropTagArray(2, columns) = {2, {PR_SERVICE_UID, PR_SERVICE_NAME_W}};
        table->SetColumns(reinterpret_cast<LPSPropTagArray>(&columns), 0);
        SRowSet* rows = nullptr;
        EXPECT_EQ(hostsim::mapi::client::QueryAllRows(table.p, &rows), S_OK);
        if (rows && rows->cRows) {
            const SRow& last = rows->aRow[rows->cRows - 1];
            // Confirms that the last row really is the service just added, before its UID is
            // trusted for later calls.
            EXPECT_STREQ(last.lpProps[1].Value.lpszW, service);
            std::vector<BYTE> bytes = BinaryAt(last, 0);
            // A MAPIUID is 16 bytes. An error column gives an empty vector, and the size check
            // keeps memcpy from reading past it.
            if (bytes.size() == sizeof(uid))
                memcpy(&uid, bytes.data(), sizeof(uid));
        }
        FreeRows(rows);
        return uid;
    }

    // A personal folders service of the given width on a file of the demo device.
    MAPIUID AddPersonalFolders(IMsgServiceAdmin* services, const wchar_t* service, const std::wstring& display,
                               const std::wstring& file)
    {
        // An old file of the same name is removed first, so a file found later was made by this
        // service. The name is registered before the service is created, so cleanup covers a
        // half-finished setup as well.
        DeleteFileW(file.c_str());
        m_files.push_back(file);
        MAPIUID uid = AddService(services, service, display.c_str());
        // The values point into the caller's strings, which live through the call. Both string
        // tags are the wide ones, to agree with the MAPI_UNICODE passed along with them.
        SPropValue props[3] = {};
        props[0].ulPropTag = PR_PST_PATH_W;
        props[0].Value.lpszW = const_cast<wchar_t*>(file.c_str());
        props[1].ulPropTag = PR_DISPLAY_NAME_W;
        props[1].Value.lpszW = const_cast<wchar_t*>(display.c_str());
        props[2].ulPropTag = PR_PST_ENCRYPTION;
        props[2].Value.l = static_cast<LONG>(PSTF_COMPRESSABLE_ENCRYPTION);
        EXPECT_EQ(services->ConfigureMsgService(&uid, 0, MAPI_UNICODE, 3, props), S_OK);
        return uid;
    }

    // One reference, obtained in SetUp and released in TearDown; tests use it without releasing
    // it.
    IProfAdmin* m_admin = nullptr;
    std::vector<std::wstring> m_profiles;
    std::vector<std::wstring> m_files;
    std::wstring m_savedDefault;
};

// A plain TEST, not one of the fixture: it needs MAPI not yet initialised on this thread, and the
// fixture's SetUp would initialise it.
TEST(MapiLoader, MapiByNameIsTheStandInFromTheSystemFolder)
{
    Mapi& mapi = TheMapi();
    ASSERT_NE(mapi.module, nullptr);
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(mapi.module, path, MAX_PATH);
    wchar_t system[MAX_PATH] = {};
    GetSystemDirectoryW(system, MAX_PATH);
    // Windows paths ignore case, and the two calls may spell the folder differently.
    EXPECT_EQ(_wcsicmp(path, (std::wstring(system) + L"\\mapi32.dll").c_str()), 0) << path;
    EXPECT_NE(mapi.CallCount, nullptr);
    for (void* entry : {(void*)mapi.Initialize, (void*)mapi.Uninitialize, (void*)mapi.AdminProfiles,
                        (void*)mapi.LogonEx, (void*)mapi.AllocateBuffer, (void*)mapi.FreeBuffer,
                        (void*)mapi.OpenStreamOnFile, (void*)mapi.AllocateMore, (void*)mapi.GetComponentPath})
        EXPECT_NE(entry, nullptr);
    // Nothing answers before MAPIInitialize.
    IProfAdmin* admin = nullptr;
    EXPECT_EQ(mapi.AdminProfiles(0, &admin), MAPI_E_NOT_INITIALIZED);
    IMAPISession* session = nullptr;
    EXPECT_EQ(mapi.LogonEx(0, nullptr, nullptr, MAPI_USE_DEFAULT | MAPI_EXTENDED, &session), MAPI_E_NOT_INITIALIZED);
    // A refused logon is counted as well. No Reset runs before this test, so the 1 also depends on
    // no earlier logon in the same process.
    EXPECT_EQ(mapi.CallCount("MAPILogonEx"), 1u);
}

TEST_F(MapiStandIn, DefaultProfileWithPersonalFoldersOnTheDeviceLogsOnAndListsItsStore)
{
    const std::wstring name = L"Zentavo MAPI test one";
    NewProfile(name);
    // A second profile of the same name is refused, and the first one stays as it was.
    EXPECT_EQ(m_admin->CreateProfile(const_cast<LPTSTR>(name.c_str()), nullptr, 0, MAPI_UNICODE), MAPI_E_NO_ACCESS);
    ASSERT_EQ(m_admin->SetDefaultProfile(const_cast<LPTSTR>(name.c_str()), MAPI_UNICODE), S_OK);
    EXPECT_EQ(DefaultProfileValue(), name);
    EXPECT_TRUE(KeyExists(ProfileKey(name)));

    {
        Ref<IMAPITable> profiles;
        ASSERT_EQ(m_admin->GetProfileTable(0, &profiles), S_OK);
        SizedSPropTagArray(2, columns) = {2, {PR_DISPLAY_NAME_A, PR_DEFAULT_PROFILE}};
        profiles->SetColumns(reinterpret_cast<LPSPropTagArray>(&columns), 0);
        SRowSet* rows = nullptr;
        ASSERT_EQ(profiles->QueryRows(100, 0, &rows), S_OK);
        int found = 0;
        for (ULONG i = 0; i < rows->cRows; ++i)
            if (std::string(rows->aRow[i].lpProps[0].Value.lpszA) == "Zentavo MAPI test one") {
                ++found;
                EXPECT_EQ(rows->aRow[i].lpProps[1].ulPropTag, PR_DEFAULT_PROFILE);
                EXPECT_TRUE(rows->aRow[i].lpProps[1].Value.b);
            }
        EXPECT_EQ(found, 1);
        FreeRows(rows);
    }

    const std::wstring file = L"E:\\zentavo-mapi-test-one.pst";
    {
        // The inner block releases the administration object before the file is inspected and the
        // session logs on.
        Ref<IMsgServiceAdmin> services;
        ASSERT_EQ(m_admin->AdminServices(const_cast<LPTSTR>(name.c_str()), nullptr, 0, MAPI_UNICODE, &services), S_OK);
        AddPersonalFolders(services.p, L"" MAPI_SERVICE_UNICODE_PST, L"Device Folders", file);
    }
    HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE) << "the service did not create its file";
    char header[16] = {};
    DWORD read = 0;
    ReadFile(handle, header, 16, &read, nullptr);
    CloseHandle(handle);
    // An SQLite file begins with 16 bytes: the 15 characters shown and a zero. Giving the length
    // 16 takes the literal's own terminator into the comparison, and a short read fails it.
    EXPECT_EQ(std::string(header, read), std::string("SQLite format 3", 16));

    Ref<IMAPISession> session;
    // No profile name is passed; MAPI_USE_DEFAULT picks the one made the default above.
    // MAPI_EXTENDED asks for the IMAPISession used from here on.
    ASSERT_EQ(TheMapi().LogonEx(0, nullptr, nullptr, MAPI_USE_DEFAULT | MAPI_EXTENDED | MAPI_NO_MAIL, &session), S_OK);
    std::vector<BYTE> storeKey;
    {
        Ref<IMAPITable> stores;
        ASSERT_EQ(session->GetMsgStoresTable(MAPI_UNICODE, &stores), S_OK);
        SizedSPropTagArray(5, columns) = {
            5, {PR_DISPLAY_NAME_W, PR_RESOURCE_FLAGS, PR_INSTANCE_KEY, PR_MDB_PROVIDER, PR_ENTRYID}};
        stores->SetColumns(reinterpret_cast<LPSPropTagArray>(&columns), 0);
        SRowSet* rows = nullptr;
        ASSERT_EQ(stores->QueryRows(100, 0, &rows), S_OK);
        ASSERT_EQ(rows->cRows, 1u);
        const SRow& row = rows->aRow[0];
        EXPECT_STREQ(row.lpProps[0].Value.lpszW, L"Device Folders");
        // No call has chosen a default store; the only one configured holds that place by itself.
        EXPECT_EQ(row.lpProps[1].Value.l & STATUS_DEFAULT_STORE, STATUS_DEFAULT_STORE);
        storeKey = BinaryAt(row, 2);
        EXPECT_EQ(storeKey.size(), 16u);
        // The macro expands to a braced list of bytes, so it can initialise an array but cannot be
        // compared directly.
        const BYTE personalFolders[16] = MSPST_UID_PROVIDER;
        EXPECT_EQ(BinaryAt(row, 3), std::vector<BYTE>(personalFolders, personalFolders + 16));
        EXPECT_FALSE(BinaryAt(row, 4).empty());
        FreeRows(rows);
    }
    {
        // The provider row of the store agrees with it on instance key and display name.
        Ref<IMsgServiceAdmin> services;
        ASSERT_EQ(session->AdminServices(0, &services), S_OK);
        Ref<IMAPITable> providers;
        ASSERT_EQ(services->GetProviderTable(0, &providers), S_OK);
        // The restriction points to this value and the value to the text, so both must live at
        // least until Restrict returns. Tag and text are narrow, matching the calls made with
        // flags 0.
        SPropValue wanted{};
        wanted.ulPropTag = PR_DISPLAY_NAME_A;
        wanted.Value.lpszA = const_cast<char*>("Device Folders");
        SRestriction restriction{};
        restriction.rt = RES_CONTENT;
        restriction.res.resContent.ulFuzzyLevel = FL_FULLSTRING;
        restriction.res.resContent.ulPropTag = PR_DISPLAY_NAME_A;
        restriction.res.resContent.lpProp = &wanted;
        // The display name is not among the columns, yet the restriction on it still finds the
        // row: restrictions look at the whole row, not at the columns chosen for output.
        SizedSPropTagArray(2, columns) = {2, {PR_INSTANCE_KEY, PR_SERVICE_NAME_A}};
        providers->SetColumns(reinterpret_cast<LPSPropTagArray>(&columns), 0);
        ASSERT_EQ(providers->Restrict(&restriction, 0), S_OK);
        SRowSet* rows = nullptr;
        ASSERT_EQ(providers->QueryRows(100, 0, &rows), S_OK);
        ASSERT_EQ(rows->cRows, 1u);
        // The instance key links the two tables: it is how a store in the session's list is traced
        // to its provider and, through the second column, to the service that brought it.
        EXPECT_EQ(BinaryAt(rows->aRow[0], 0), storeKey);
        EXPECT_STREQ(rows->aRow[0].lpProps[1].Value.lpszA, MAPI_SERVICE_UNICODE_PST);
        FreeRows(rows);
    }

    // Deleted while in use: hidden, its name still taken, its key kept until the last logoff.
    ASSERT_EQ(m_admin->DeleteProfile(const_cast<LPTSTR>(name.c_str()), MAPI_UNICODE), S_OK);
    // The open session keeps the key alive; the same check is made again after Logoff and must
    // then give the opposite answer.
    EXPECT_TRUE(KeyExists(ProfileKey(name)));
    {
        Ref<IMAPITable> profiles;
        ASSERT_EQ(m_admin->GetProfileTable(MAPI_UNICODE, &profiles), S_OK);
        for (const std::wstring& listed : TextColumn(profiles.p, PR_DISPLAY_NAME_W))
            EXPECT_NE(listed, name);
    }
    EXPECT_EQ(m_admin->CreateProfile(const_cast<LPTSTR>(name.c_str()), nullptr, 0, MAPI_UNICODE), MAPI_E_NO_ACCESS);
    // For a second delete the profile is already gone, although its key is still there and
    // CreateProfile still refuses the name.
    EXPECT_EQ(m_admin->DeleteProfile(const_cast<LPTSTR>(name.c_str()), MAPI_UNICODE), MAPI_E_NOT_FOUND);
    IMAPISession* second = nullptr;
    EXPECT_EQ(TheMapi().LogonEx(0, const_cast<LPTSTR>(name.c_str()), nullptr,
                                MAPI_UNICODE | MAPI_EXTENDED | MAPI_EXPLICIT_PROFILE, &second),
              MAPI_E_LOGON_FAILED);
    {
        // The session still works on its profile.
        Ref<IMAPITable> stores;
        EXPECT_EQ(session->GetMsgStoresTable(MAPI_UNICODE, &stores), S_OK);
    }
    // The last user leaves, so the deletion asked for earlier is carried out now: the key
    // disappears, and the default no longer names this profile.
    ASSERT_EQ(session->Logoff(0, 0, 0), S_OK);
    EXPECT_FALSE(KeyExists(ProfileKey(name)));
    EXPECT_NE(DefaultProfileValue(), name);
}

TEST_F(MapiStandIn, ServicesAreListedOldestFirstAndInternetMailKeepsItsAccountName)
{
    const std::wstring name = L"Zentavo MAPI test services";
    NewProfile(name);
    Ref<IMsgServiceAdmin> services;
    ASSERT_EQ(m_admin->AdminServices(const_cast<LPTSTR>(name.c_str()), nullptr, 0, MAPI_UNICODE, &services), S_OK);
    // An unknown service name is refused and adds no row, as the list of exactly three services
    // below confirms.
    EXPECT_EQ(services->CreateMsgService(const_cast<LPTSTR>(L"NO SUCH SERVICE"), nullptr, 0, MAPI_UNICODE),
              MAPI_E_NOT_FOUND);
    // The order of these three calls is the order expected from the table. The mail service is
    // given a display name but keeps "Internet E-mail", while personal folders take the name they
    // are configured with.
    AddService(services.p, L"" MAPI_SERVICE_CONTACTS, nullptr);
    MAPIUID mail = AddService(services.p, L"" MAPI_SERVICE_INTERNET_MAIL, L"ignored: the service names itself");
    AddPersonalFolders(services.p, L"" MAPI_SERVICE_ANSI_PST, L"Archive", L"E:\\zentavo-mapi-test-archive.pst");

    {
        Ref<IMAPITable> table;
        ASSERT_EQ(services->GetMsgServiceTable(0, &table), S_OK);
        EXPECT_EQ(TextColumn(table.p, PR_SERVICE_NAME_A),
                  (std::vector<std::wstring>{L"CONTAB", L"IMAIL", L"MSPST MS"}));
        EXPECT_EQ(TextColumn(table.p, PR_DISPLAY_NAME_A),
                  (std::vector<std::wstring>{L"Outlook Address Book", L"Internet E-mail", L"Archive"}));
    }

    // The Internet mail service as the Outlook layer sets it up.
    SPropValue props[2] = {};
    props[0].ulPropTag = PR_INET_MAIL_ACCOUNT_NAME_A;
    props[0].Value.lpszA = const_cast<char*>("pop.example");
    props[1].ulPropTag = PR_DISPLAY_NAME_A;
    props[1].Value.lpszA = const_cast<char*>("Internet E-mail - pop.example");
    // Addresses the mail service by the UID AddService returned, though it is no longer the
    // newest. The strings are narrow, so the flags are 0.
    ASSERT_EQ(services->ConfigureMsgService(&mail, 0, 0, 2, props), S_OK);

    // Spells the UID as 32 lower-case hex digits, byte by byte in memory order, for the registry
    // section of the service. A byte 0x0A becomes "0a". Each swprintf writes two digits and a
    // zero, and the next one overwrites that zero; the 33rd character holds the last.
    wchar_t section[33] = {};
    for (int i = 0; i < 16; ++i)
        swprintf(section + i * 2, 3, L"%02x", mail.ab[i]);
    std::wstring key = ProfileKey(name) + L"\\" + section;
    char value[64] = {};
    // One byte is held back so the zeroed buffer still ends in a zero when a value fills the rest.
    DWORD size = sizeof(value) - 1;
    ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, key.c_str(), L"001e3d0b", RRF_RT_ANY, nullptr, value, &size),
              ERROR_SUCCESS);
    EXPECT_STREQ(value, "MailServiceEntry");
    // RegGetValueW left the number of bytes it stored here, 17 for "MailServiceEntry" with its
    // terminator, so the room available has to be stated again before the next call.
    size = sizeof(value) - 1;
    ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, key.c_str(), L"001e661f", RRF_RT_ANY, nullptr, value, &size),
              ERROR_SUCCESS);
    EXPECT_STREQ(value, "pop.example");

    // The provider administration of one service sees that service's provider only.
    Ref<IProviderAdmin> providerAdmin;
    ASSERT_EQ(services->AdminProviders(&mail, 0, &providerAdmin), S_OK);
    Ref<IMAPITable> providers;
    ASSERT_EQ(providerAdmin->GetProviderTable(0, &providers), S_OK);
    EXPECT_EQ(TextColumn(providers.p, PR_DISPLAY_NAME_A),
              (std::vector<std::wstring>{L"Internet E-mail - pop.example"}));
    // An all-zero UID stands for no service in this profile and gives MAPI_E_NOT_FOUND, not the
    // providers of the whole profile.
    MAPIUID unknown{};
    IProviderAdmin* none = nullptr;
    EXPECT_EQ(services->AdminProviders(&unknown, 0, &none), MAPI_E_NOT_FOUND);
}

// Restrictions and sort orders on the provider table of a profile with
// five services.
TEST_F(MapiStandIn, RestrictionsAndSortOrders)
{
    const std::wstring name = L"Zentavo MAPI test tables";
    NewProfile(name);
    Ref<IMsgServiceAdmin> services;
    ASSERT_EQ(m_admin->AdminServices(const_cast<LPTSTR>(name.c_str()), nullptr, 0, MAPI_UNICODE, &services), S_OK);
    // The expected lists below depend on this order and on the spelling. The lower-case "beta"
    // tells the sorts apart: by plain character codes it would come after all the capitalised
    // names, while ignoring case puts it between Alpha and Gamma.
    AddPersonalFolders(services.p, L"" MAPI_SERVICE_UNICODE_PST, L"beta", L"E:\\zentavo-mapi-test-b.pst");
    AddService(services.p, L"" MAPI_SERVICE_CONTACTS, nullptr);
    AddPersonalFolders(services.p, L"" MAPI_SERVICE_ANSI_PST, L"Alpha", L"E:\\zentavo-mapi-test-a.pst");
    AddService(services.p, L"" MAPI_SERVICE_INTERNET_MAIL, nullptr);
    AddPersonalFolders(services.p, L"" MAPI_SERVICE_UNICODE_PST, L"Gamma", L"E:\\zentavo-mapi-test-g.pst");

    // The restrictions built below hold pointers to these values and not copies, so the values
    // must stay alive and unchanged until the last case has run.
    static SPropValue alphaUpper{PR_DISPLAY_NAME_W, 0, {}};
    alphaUpper.Value.lpszW = const_cast<wchar_t*>(L"ALPHA");
    static SPropValue mmaA{PR_DISPLAY_NAME_A, 0, {}};
    mmaA.Value.lpszA = const_cast<char*>("mma");
    static SPropValue outPrefix{PR_DISPLAY_NAME_W, 0, {}};
    outPrefix.Value.lpszW = const_cast<wchar_t*>(L"Out");
    static SPropValue store{PR_RESOURCE_TYPE, 0, {}};
    store.Value.l = MAPI_STORE_PROVIDER;
    static SPropValue unicodePst{PR_SERVICE_NAME_A, 0, {}};
    unicodePst.Value.lpszA = const_cast<char*>(MAPI_SERVICE_UNICODE_PST);

    // The tag is taken from the value itself, so the property looked at and the value compared
    // with it cannot differ in tag.
    auto content = [](ULONG fuzzy, SPropValue* value) {
        SRestriction r{};
        r.rt = RES_CONTENT;
        r.res.resContent = {fuzzy, value->ulPropTag, value};
        return r;
    };
    auto property = [](ULONG relop, SPropValue* value) {
        SRestriction r{};
        r.rt = RES_PROPERTY;
        r.res.resProperty = {relop, value->ulPropTag, value};
        return r;
    };
    // RES_AND and RES_OR point to an array of parts. Copying the outer restriction into a Case
    // does not copy the array, so it has to outlive the cases too.
    static SRestriction pair[2];
    pair[0] = property(RELOP_EQ, &store);
    pair[1] = property(RELOP_EQ, &unicodePst);
    static SRestriction either[2];
    either[0] = content(FL_PREFIX, &outPrefix);
    either[1] = content(FL_FULLSTRING | FL_IGNORECASE, &alphaUpper);
    SRestriction andBoth{};
    andBoth.rt = RES_AND;
    andBoth.res.resAnd = {2, pair};
    SRestriction orEither{};
    orEither.rt = RES_OR;
    orEither.res.resOr = {2, either};

    // A separate flag says whether to restrict at all. It cannot be read from the restriction,
    // because a zeroed SRestriction has rt 0, which is RES_AND and so a restriction of its own.
    struct Case {
        const char* what;
        SRestriction restriction;
        bool restrict;
        std::vector<SSortOrder> sort;
        std::vector<std::wstring> expected;
    };
    // For "and", the store providers are beta, Alpha and Gamma; Alpha belongs to the ANSI service
    // and drops out, leaving beta and Gamma in creation order. "mma" is narrow and is found in
    // Gamma although the table was opened wide. With two sort keys the type decides first, so the
    // two rows that are not stores lead; the three stores tie on type and fall back to the name.
    const std::vector<Case> cases = {
        {"no restriction, creation order", {}, false, {},
         {L"beta", L"Outlook Address Book", L"Alpha", L"Internet E-mail", L"Gamma"}},
        {"full string, case matters", content(FL_FULLSTRING, &alphaUpper), true, {}, {}},
        {"full string, case ignored", content(FL_FULLSTRING | FL_IGNORECASE, &alphaUpper), true, {}, {L"Alpha"}},
        {"substring in the other width", content(FL_SUBSTRING, &mmaA), true, {}, {L"Gamma"}},
        {"prefix", content(FL_PREFIX, &outPrefix), true, {}, {L"Outlook Address Book"}},
        {"property equal", property(RELOP_EQ, &store), true, {}, {L"beta", L"Alpha", L"Gamma"}},
        {"property not equal", property(RELOP_NE, &store), true, {}, {L"Outlook Address Book", L"Internet E-mail"}},
        {"and", andBoth, true, {}, {L"beta", L"Gamma"}},
        {"or", orEither, true, {}, {L"Outlook Address Book", L"Alpha"}},
        {"sorted ascending, case ignored", {}, false, {{PR_DISPLAY_NAME_W, TABLE_SORT_ASCEND}},
         {L"Alpha", L"beta", L"Gamma", L"Internet E-mail", L"Outlook Address Book"}},
        {"restricted and sorted descending", property(RELOP_EQ, &store), true,
         {{PR_DISPLAY_NAME_A, TABLE_SORT_DESCEND}}, {L"Gamma", L"beta", L"Alpha"}},
        {"sorted by two keys", {}, false,
         {{PR_RESOURCE_TYPE, TABLE_SORT_DESCEND}, {PR_DISPLAY_NAME_W, TABLE_SORT_ASCEND}},
         {L"Internet E-mail", L"Outlook Address Book", L"Alpha", L"beta", L"Gamma"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ref<IMAPITable> table;
        // A fresh table for each case, since a restriction or a sort order stays with the table it
        // was set on.
        ASSERT_EQ(services->GetProviderTable(MAPI_UNICODE, &table), S_OK);
        if (c.restrict) {
            // Restrict takes a pointer to a non-const restriction and the cases are const, so it
            // gets a copy. The inner pointers still lead to the shared values.
            SRestriction restriction = c.restriction;
            ASSERT_EQ(table->Restrict(&restriction, 0), S_OK);
        }
        if (!c.sort.empty()) {
            // A sort order set has a variable length: a fixed head and then one entry per key, so
            // the macro works out the bytes for this number of keys. The vector starts zeroed,
            // which leaves the category counts at 0 for a plain sort.
            std::vector<BYTE> buffer(CbNewSSortOrderSet(c.sort.size()));
            auto* order = reinterpret_cast<SSortOrderSet*>(buffer.data());
            order->cSorts = static_cast<ULONG>(c.sort.size());
            for (size_t i = 0; i < c.sort.size(); ++i)
                order->aSort[i] = c.sort[i];
            ASSERT_EQ(table->SortTable(order, 0), S_OK);
        }
        // TextColumn selects its column and rewinds only now; the restriction and sort order set
        // above stay in force through both.
        EXPECT_EQ(TextColumn(table.p, PR_DISPLAY_NAME_W), c.expected);
    }
}

TEST_F(MapiStandIn, ColumnsComeInTheWidthAskedAndAbsentOnesAsErrors)
{
    const std::wstring name = L"Zentavo MAPI test columns";
    NewProfile(name);
    Ref<IMsgServiceAdmin> services;
    ASSERT_EQ(m_admin->AdminServices(const_cast<LPTSTR>(name.c_str()), nullptr, 0, MAPI_UNICODE, &services), S_OK);
    AddService(services.p, L"" MAPI_SERVICE_CONTACTS, nullptr);

    Ref<IMAPITable> table;
    ASSERT_EQ(services->GetMsgServiceTable(MAPI_UNICODE, &table), S_OK);
    Ref<IUnknown> unknown;
    // QueryInterface adds a reference when it succeeds, and the Ref releases it. For an interface
    // the table does not have, it answers E_NOINTERFACE.
    EXPECT_EQ(table->QueryInterface(kIidUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    IUnknown* wrong = nullptr;
    EXPECT_EQ(table->QueryInterface(kIidProfAdmin, reinterpret_cast<void**>(&wrong)), E_NOINTERFACE);
    Ref<IMAPITable> same;
    EXPECT_EQ(table->QueryInterface(kIidMapiTable, reinterpret_cast<void**>(&same)), S_OK);

    // A property the service row does not carry, asked for to see what stands in its place.
    const ULONG absent = PROP_TAG(PT_LONG, 0x6F01);
    // The display name is asked for in both widths in one set: each column comes back in the width
    // of its own tag, whatever width the table was opened in.
    SizedSPropTagArray(4, columns) = {4, {PR_DISPLAY_NAME_A, absent, PR_DISPLAY_NAME_W, PR_SERVICE_NAME}};
    ASSERT_EQ(table->SetColumns(reinterpret_cast<LPSPropTagArray>(&columns), 0), S_OK);
    SRowSet* rows = nullptr;
    ASSERT_EQ(table->QueryRows(10, TBL_NOADVANCE, &rows), S_OK);
    ASSERT_EQ(rows->cRows, 1u);
    const SPropValue* values = rows->aRow[0].lpProps;
    ASSERT_EQ(rows->aRow[0].cValues, 4u);
    EXPECT_EQ(values[0].ulPropTag, PR_DISPLAY_NAME_A);
    EXPECT_STREQ(values[0].Value.lpszA, "Outlook Address Book");
    // The absent column keeps its place and its id, and only the type changes to PT_ERROR, with
    // the reason in Value.err. Code that reads a row by index must check the type before it uses
    // the value.
    EXPECT_EQ(values[1].ulPropTag, PROP_TAG(PT_ERROR, 0x6F01));
    EXPECT_EQ(values[1].Value.err, MAPI_E_NOT_FOUND);
    EXPECT_EQ(values[2].ulPropTag, PR_DISPLAY_NAME_W);
    EXPECT_STREQ(values[2].Value.lpszW, L"Outlook Address Book");
    EXPECT_EQ(values[3].ulPropTag, PR_SERVICE_NAME_W);  // PT_TSTRING is the wide form here
    FreeRows(rows);

    // TBL_NOADVANCE left the row to read again; then the table is at its end.
    ASSERT_EQ(table->QueryRows(10, 0, &rows), S_OK);
    EXPECT_EQ(rows->cRows, 1u);
    FreeRows(rows);
    ASSERT_EQ(table->QueryRows(10, 0, &rows), S_OK);
    // The end of the table is S_OK with an empty set, not an error. The set is still an allocation
    // and has to be freed.
    EXPECT_EQ(rows->cRows, 0u);
    FreeRows(rows);
}

TEST_F(MapiStandIn, ControlsRefuseAWidthFailANamedCallAndKeepTablesBusy)
{
    const std::wstring name = L"Zentavo MAPI test controls";
    const std::string narrow(name.begin(), name.end());

    // With 1 the wide calls are refused and the narrow ones work; the same name is therefore
    // created through a call without MAPI_UNICODE, its char pointer cast to the LPTSTR the
    // signature wants.
    TheMapi().RefuseWidth(1);
    EXPECT_EQ(m_admin->CreateProfile(const_cast<LPTSTR>(name.c_str()), nullptr, 0, MAPI_UNICODE),
              MAPI_E_BAD_CHARWIDTH);
    ASSERT_EQ(m_admin->CreateProfile(reinterpret_cast<LPTSTR>(const_cast<char*>(narrow.c_str())), nullptr, 0, 0), S_OK);
    // Registered by hand: NewProfile makes wide calls, which are refused at this point. The wide
    // calls that follow need the refusal lifted first.
    m_profiles.push_back(name);
    TheMapi().RefuseWidth(0);

    // The second CreateMsgService from now fails, once.
    TheMapi().FailCall("IMsgServiceAdmin::CreateMsgService", 2, MAPI_E_CALL_FAILED);
    Ref<IMsgServiceAdmin> services;
    ASSERT_EQ(m_admin->AdminServices(const_cast<LPTSTR>(name.c_str()), nullptr, 0, MAPI_UNICODE, &services), S_OK);
    LPTSTR contacts = const_cast<LPTSTR>(L"" MAPI_SERVICE_CONTACTS);
    EXPECT_EQ(services->CreateMsgService(contacts, nullptr, 0, MAPI_UNICODE), S_OK);
    EXPECT_EQ(services->CreateMsgService(contacts, nullptr, 0, MAPI_UNICODE), MAPI_E_CALL_FAILED);
    EXPECT_EQ(services->CreateMsgService(contacts, nullptr, 0, MAPI_UNICODE), S_OK);
    EXPECT_EQ(TheMapi().CallCount("IMsgServiceAdmin::CreateMsgService"), 3u);

    // Busy twice, then the rows; the way MapiQueryAllRows waits in between.
    Ref<IMAPITable> table;
    ASSERT_EQ(services->GetMsgServiceTable(MAPI_UNICODE, &table), S_OK);
    // The next two QueryRows answer MAPI_E_BUSY and the third gives the rows. The limit of ten
    // waits ends the loop with a failed check if the table never becomes ready.
    TheMapi().SetBusy(2);
    SRowSet* rows = nullptr;
    HRESULT hr;
    int waits = 0;
    while ((hr = table->QueryRows(0x0FFFFFFF, TBL_NOADVANCE, &rows)) == MAPI_E_BUSY && waits < 10) {
        ASSERT_EQ(table->WaitForCompletion(0, 1000, nullptr), S_OK);
        ++waits;
    }
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(waits, 2);
    // Two of the three creations succeeded, and the one made to fail left no row behind.
    EXPECT_EQ(rows->cRows, 2u);
    FreeRows(rows);
    // The two busy answers are calls as well: 2 busy + 1 with rows = 3, and one wait for each busy
    // answer.
    EXPECT_EQ(TheMapi().CallCount("IMAPITable::QueryRows"), 3u);
    EXPECT_EQ(TheMapi().CallCount("IMAPITable::WaitForCompletion"), 2u);
}

TEST_F(MapiStandIn, EachRowIsOneAllocationChainAndFreedRowSetsLeaveNothing)
{
    const std::wstring name = L"Zentavo MAPI test buffers";
    NewProfile(name);
    Ref<IMsgServiceAdmin> services;
    ASSERT_EQ(m_admin->AdminServices(const_cast<LPTSTR>(name.c_str()), nullptr, 0, MAPI_UNICODE, &services), S_OK);
    for (int i = 0; i < 3; ++i)
        AddService(services.p, L"" MAPI_SERVICE_CONTACTS, nullptr);

    // Taken after the services exist, so the differences below come from the table and its rows
    // alone.
    const LONG before = TheMapi().LiveBuffers();
    Ref<IMAPITable> table;
    ASSERT_EQ(services->GetMsgServiceTable(MAPI_UNICODE, &table), S_OK);
    SRowSet* rows = nullptr;
    ASSERT_EQ(table->QueryRows(100, TBL_NOADVANCE, &rows), S_OK);
    ASSERT_EQ(rows->cRows, 3u);
    // The set and the three rows are at least four blocks, hence more than before + 3. The exact
    // number is left open, as each row may hold further blocks for its strings.
    EXPECT_GT(TheMapi().LiveBuffers(), before + 3);
    FreeRows(rows);
    // The table is still open here, so it holds no counted buffers of its own between queries.
    EXPECT_EQ(TheMapi().LiveBuffers(), before);

    // Freeing the set alone leaves exactly the rows' chains, each freed by one call.
    ASSERT_EQ(table->QueryRows(100, 0, &rows), S_OK);
    // The pointers are copied out first: they are stored inside the set, which the next call
    // frees.
    std::vector<SPropValue*> chains;
    for (ULONG i = 0; i < rows->cRows; ++i)
        chains.push_back(rows->aRow[i].lpProps);
    TheMapi().FreeBuffer(rows);
    EXPECT_GT(TheMapi().LiveBuffers(), before);
    for (SPropValue* chain : chains)
        TheMapi().FreeBuffer(chain);
    EXPECT_EQ(TheMapi().LiveBuffers(), before);

    // MAPIAllocateMore hangs off its parent and goes with it.
    void* parent = nullptr;
    void* child = nullptr;
    ASSERT_EQ(TheMapi().AllocateBuffer(16, &parent), S_OK);
    ASSERT_EQ(TheMapi().AllocateMore(32, parent, &child), S_OK);
    // Parent and child count as two blocks, yet one FreeBuffer on the parent takes both away. The
    // child must not be freed by itself.
    EXPECT_EQ(TheMapi().LiveBuffers(), before + 2);
    TheMapi().FreeBuffer(parent);
    EXPECT_EQ(TheMapi().LiveBuffers(), before);
}

// A large table comes in parts, as from the real store: each QueryRows gives
// at most the batch size, the cursor moves on by what was given, and only a
// call past the end gives no rows.
TEST_F(MapiStandIn, TablesAnswerInBatchesUntilACallGivesNoRows)
{
    // A value inherited from the environment would replace the default that the case with batch 0
    // expects.
    SetEnvironmentVariableW(L"ZENTAVO_MAPI_BATCH", nullptr);
    const std::wstring name = L"Zentavo MAPI test batches";
    NewProfile(name);
    Ref<IMsgServiceAdmin> services;
    ASSERT_EQ(m_admin->AdminServices(const_cast<LPTSTR>(name.c_str()), nullptr, 0, MAPI_UNICODE, &services), S_OK);
    const ULONG total = 20;
    for (ULONG i = 0; i < total; ++i)
        ASSERT_EQ(services->CreateMsgService(const_cast<LPTSTR>(L"" MAPI_SERVICE_CONTACTS), nullptr, 0, MAPI_UNICODE),
                  S_OK);

    // Reads a newly opened table to its end and returns the UIDs in order, so runs with different
    // batch sizes can be compared for lost, repeated or reordered rows. The sizes list also
    // records the final 0.
    auto readAll = [&](ULONG* calls, std::vector<ULONG>* sizes) {
        std::vector<std::vector<BYTE>> uids;
        Ref<IMAPITable> table;
        EXPECT_EQ(services->GetMsgServiceTable(MAPI_UNICODE, &table), S_OK);
        SizedSPropTagArray(1, columns) = {1, {PR_SERVICE_UID}};
        table->SetColumns(reinterpret_cast<LPSPropTagArray>(&columns), 0);
        *calls = 0;
        for (;;) {
            SRowSet* rows = nullptr;
            // calls goes up only after a successful query. The limit of 100 is well above the 21
            // calls that batch size 1 needs for 20 rows, so it stops only a table that does not
            // end.
            if (table->QueryRows(50, 0, &rows) != S_OK || ++*calls > 100) {
                ADD_FAILURE() << "QueryRows failed or never ended";
                FreeRows(rows);
                break;
            }
            const ULONG got = rows->cRows;
            sizes->push_back(got);
            for (ULONG i = 0; i < got; ++i)
                uids.push_back(BinaryAt(rows->aRow[i], 0));
            FreeRows(rows);
            if (!got)
                break;
        }
        return uids;
    };

    // A batch larger than the 50 rows asked for: all 20 arrive at once, and the next call gives
    // none. This run is the reference the smaller batches must match.
    TheMapi().SetBatch(100);
    ULONG calls = 0;
    std::vector<ULONG> sizes;
    const std::vector<std::vector<BYTE>> whole = readAll(&calls, &sizes);
    ASSERT_EQ(whole.size(), total);
    EXPECT_EQ(sizes, (std::vector<ULONG>{20, 0}));

    struct Case {
        ULONG batch;
        std::vector<ULONG> sizes;
    };
    // 20 rows in sevens come as 7, 7 and 6. The closing 0 is the same in each case and is added in
    // the loop.
    const Case cases[] = {
        {1, std::vector<ULONG>(20, 1)},
        {7, {7, 7, 6}},
        {0, {7, 7, 6}},  // nothing set: the default
    };
    for (const Case& c : cases) {
        TheMapi().SetBatch(c.batch);
        sizes.clear();
        EXPECT_EQ(readAll(&calls, &sizes), whole) << "batch " << c.batch;
        std::vector<ULONG> expected = c.sizes;
        expected.push_back(0);
        EXPECT_EQ(sizes, expected) << "batch " << c.batch;
    }

    // The size is taken from the environment first, then the registry.
    TheMapi().SetBatch(0);
    const wchar_t* key = L"Software\\Vrokmar\\Zentavo\\HostSim\\Mapi";
    const DWORD nine = 9;
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key, L"QueryRowsBatch", REG_DWORD, &nine, sizeof(nine)),
              ERROR_SUCCESS);
    sizes.clear();
    readAll(&calls, &sizes);
    EXPECT_EQ(sizes, (std::vector<ULONG>{9, 9, 2, 0}));
    // The registry still says 9, so 15, 5 and 0 shows that the environment goes first.
    SetEnvironmentVariableW(L"ZENTAVO_MAPI_BATCH", L"15");
    sizes.clear();
    readAll(&calls, &sizes);
    EXPECT_EQ(sizes, (std::vector<ULONG>{15, 5, 0}));
    // Both settings are removed again: the variable would last for the rest of the process, and
    // the registry value beyond it.
    SetEnvironmentVariableW(L"ZENTAVO_MAPI_BATCH", nullptr);
    RegDeleteKeyValueW(HKEY_CURRENT_USER, key, L"QueryRowsBatch");
}

TEST_F(MapiStandIn, ThreadsShareTheLibraryThroughItsOneLock)
{
    const std::wstring name = L"Zentavo MAPI test threads";
    NewProfile(name);
    const LONG before = TheMapi().LiveBuffers();
    // The workers count their failures here and the main thread checks the sum after joining them,
    // so a failed step in one worker does not end the test early.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            // Each thread that calls MAPI initialises it for itself.
            if (TheMapi().Initialize(nullptr) != S_OK) {
                ++failures;
                return;
            }
            IMsgServiceAdmin* services = nullptr;
            if (m_admin->AdminServices(const_cast<LPTSTR>(name.c_str()), nullptr, 0, MAPI_UNICODE, &services) != S_OK) {
                ++failures;
                TheMapi().Uninitialize();
                return;
            }
            for (int i = 0; i < 10; ++i) {
                IMAPITable* table = nullptr;
                SRowSet* rows = nullptr;
                // The chain stops at the first failure and leaves table or rows null; FreeRows
                // accepts that and the table is checked before its release, so one failed round
                // does not leak into the buffer count.
                if (services->CreateMsgService(const_cast<LPTSTR>(L"" MAPI_SERVICE_CONTACTS), nullptr, 0,
                                               MAPI_UNICODE)
                        != S_OK
                    || services->GetMsgServiceTable(MAPI_UNICODE, &table) != S_OK
                    || table->QueryRows(1000, 0, &rows) != S_OK)
                    ++failures;
                FreeRows(rows);
                if (table)
                    table->Release();
            }
            services->Release();
            // Balances the Initialize at the top of the thread, after the thread's last interface
            // is released.
            TheMapi().Uninitialize();
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures, 0);
    // Four threads with ten creations each. A lost update would show here, in the row count at the
    // end, or as a leaked buffer.
    EXPECT_EQ(TheMapi().CallCount("IMsgServiceAdmin::CreateMsgService"), 40u);
    EXPECT_EQ(TheMapi().LiveBuffers(), before);
    Ref<IMsgServiceAdmin> services;
    ASSERT_EQ(m_admin->AdminServices(const_cast<LPTSTR>(name.c_str()), nullptr, 0, MAPI_UNICODE, &services), S_OK);
    Ref<IMAPITable> table;
    ASSERT_EQ(services->GetMsgServiceTable(MAPI_UNICODE, &table), S_OK);
    ULONG count = 0;
    EXPECT_EQ(table->GetRowCount(0, &count), S_OK);
    EXPECT_EQ(count, 40u);
}

// MAPI is initialised per thread: an object made on one thread answers
// another thread only while that thread has initialised MAPI itself, and
// its initialisations nest.
TEST_F(MapiStandIn, AThreadThatNeverInitialisedIsRefused)
{
    const std::wstring name = L"Zentavo MAPI test thread init";
    NewProfile(name);
    // A new thread starts without MAPI, however often the main thread has initialised it. It is
    // joined at once, so the bodies may write to locals by reference and the checks afterwards see
    // finished values.
    auto onThread = [](const std::function<void()>& body) { std::thread(body).join(); };
    auto tableOf = [&](HRESULT* made) {
        IMsgServiceAdmin* services = nullptr;
        *made = m_admin->AdminServices(const_cast<LPTSTR>(name.c_str()), nullptr, 0, MAPI_UNICODE, &services);
        if (services)
            services->Release();
    };
    // Each starts as the opposite of what is expected of it, so a body that stops early cannot
    // pass the checks.
    HRESULT bare = S_OK, admin = S_OK, logon = S_OK, initialised = E_FAIL, nested = E_FAIL, ended = S_OK;
    onThread([&] {
        tableOf(&bare);
        IProfAdmin* other = nullptr;
        admin = TheMapi().AdminProfiles(0, &other);
        IMAPISession* session = nullptr;
        logon = TheMapi().LogonEx(0, nullptr, nullptr, MAPI_USE_DEFAULT | MAPI_EXTENDED, &session);
        TheMapi().Uninitialize();  // one too many changes nothing
        ASSERT_EQ(TheMapi().Initialize(nullptr), S_OK);
        // The second initialisation makes the depth 2. One Uninitialize brings it to 1 and calls
        // still work; the next brings it to 0 and they are refused again.
        ASSERT_EQ(TheMapi().Initialize(nullptr), S_OK);
        tableOf(&initialised);
        TheMapi().Uninitialize();
        tableOf(&nested);
        TheMapi().Uninitialize();
        tableOf(&ended);
    });
    EXPECT_EQ(bare, MAPI_E_NOT_INITIALIZED);
    EXPECT_EQ(admin, MAPI_E_NOT_INITIALIZED);
    EXPECT_EQ(logon, MAPI_E_NOT_INITIALIZED);
    EXPECT_EQ(initialised, S_OK);
    EXPECT_EQ(nested, S_OK);
    EXPECT_EQ(ended, MAPI_E_NOT_INITIALIZED);
    // The thread that initialised keeps its MAPI through all of it.
    HRESULT here = E_FAIL;
    tableOf(&here);
    EXPECT_EQ(here, S_OK);
}

// The default store is the profile's: a new session finds the one set last;
// until one is set it is the first store configured.
TEST_F(MapiStandIn, TheDefaultStoreIsKeptInTheProfileForEveryLaterSession)
{
    const std::wstring name = L"Zentavo MAPI test default store";
    NewProfile(name);
    {
        Ref<IMsgServiceAdmin> services;
        ASSERT_EQ(m_admin->AdminServices(const_cast<LPTSTR>(name.c_str()), nullptr, 0, MAPI_UNICODE, &services), S_OK);
        // The order matters: until a default is set, the first store configured holds that place.
        AddPersonalFolders(services.p, L"" MAPI_SERVICE_UNICODE_PST, L"First Folders", L"E:\\zentavo-mapi-first.pst");
        AddPersonalFolders(services.p, L"" MAPI_SERVICE_UNICODE_PST, L"Second Folders",
                           L"E:\\zentavo-mapi-second.pst");
    }
    // (display name, default, entry id) of each store, as a new session sees them.
    struct Store {
        std::wstring name;
        bool isDefault;
        std::vector<BYTE> id;
    };
    // Logs on anew each time, so the flags read come from the profile and not from what an open
    // session remembers.
    auto stores = [&] {
        std::vector<Store> out;
        Ref<IMAPISession> session;
        EXPECT_EQ(TheMapi().LogonEx(0, const_cast<LPTSTR>(name.c_str()), nullptr,
                                    MAPI_UNICODE | MAPI_EXTENDED | MAPI_EXPLICIT_PROFILE | MAPI_NO_MAIL, &session),
                  S_OK);
        if (!session.p)
            return out;
        Ref<IMAPITable> table;
        EXPECT_EQ(session->GetMsgStoresTable(MAPI_UNICODE, &table), S_OK);
        SizedSPropTagArray(3, columns) = {3, {PR_DISPLAY_NAME_W, PR_RESOURCE_FLAGS, PR_ENTRYID}};
        table->SetColumns(reinterpret_cast<LPSPropTagArray>(&columns), 0);
        SRowSet* rows = nullptr;
        EXPECT_EQ(hostsim::mapi::client::QueryAllRows(table.p, &rows), S_OK);
        for (ULONG i = 0; rows && i < rows->cRows; ++i)
            out.push_back({rows->aRow[i].lpProps[0].Value.lpszW,
                           (rows->aRow[i].lpProps[1].Value.l & STATUS_DEFAULT_STORE) != 0, BinaryAt(rows->aRow[i], 2)});
        FreeRows(rows);
        session->Logoff(0, 0, 0);
        return out;
    };
    // Collects all the stores flagged as default, so two at once, or none, would fail the
    // comparison just as a wrong one would.
    auto defaults = [&] {
        std::vector<std::wstring> out;
        for (const Store& store : stores())
            if (store.isDefault)
                out.push_back(store.name);
        return out;
    };
    std::vector<Store> before = stores();
    ASSERT_EQ(before.size(), 2u);
    EXPECT_EQ(defaults(), std::vector<std::wstring>{L"First Folders"});

    // This session stays open while stores() opens and closes others, so they must see its change
    // before it logs off.
    Ref<IMAPISession> session;
    ASSERT_EQ(TheMapi().LogonEx(0, const_cast<LPTSTR>(name.c_str()), nullptr,
                                MAPI_UNICODE | MAPI_EXTENDED | MAPI_EXPLICIT_PROFILE | MAPI_NO_MAIL, &session),
              S_OK);
    std::vector<BYTE>& second = before[1].id;
    ASSERT_EQ(session->SetDefaultStore(MAPI_DEFAULT_STORE, static_cast<ULONG>(second.size()),
                                       reinterpret_cast<LPENTRYID>(second.data())),
              S_OK);
    EXPECT_EQ(defaults(), std::vector<std::wstring>{L"Second Folders"});
    // A store of no profile, and a kind of default personal folders do not have.
    std::vector<BYTE> foreign = second;
    // Changing one byte of a valid entry id keeps its length and shape but makes it match no store
    // in the profile.
    foreign.back() ^= 0x5A;
    EXPECT_EQ(session->SetDefaultStore(MAPI_DEFAULT_STORE, static_cast<ULONG>(foreign.size()),
                                       reinterpret_cast<LPENTRYID>(foreign.data())),
              MAPI_E_NOT_FOUND);
    EXPECT_EQ(session->SetDefaultStore(5 /* primary store */, static_cast<ULONG>(before[0].id.size()),
                                       reinterpret_cast<LPENTRYID>(before[0].id.data())),
              MAPI_E_NO_SUPPORT);
    // Neither refused call may have moved the default.
    EXPECT_EQ(defaults(), std::vector<std::wstring>{L"Second Folders"});
    // And back: one default at a time.
    ASSERT_EQ(session->SetDefaultStore(MAPI_DEFAULT_STORE, static_cast<ULONG>(before[0].id.size()),
                                       reinterpret_cast<LPENTRYID>(before[0].id.data())),
              S_OK);
    EXPECT_EQ(defaults(), std::vector<std::wstring>{L"First Folders"});
    session->Logoff(0, 0, 0);
}

TEST_F(MapiStandIn, OpenStreamOnFileReadsAFileByItsAnsiName)
{
    wchar_t folder[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, folder);
    const std::wstring path = std::wstring(folder) + L"zentavo-mapi-stream.bin";
    m_files.push_back(path);
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    // 15 bytes, the text without its terminator; the size and the read below expect the same
    // number.
    WriteFile(file, "attachment data", 15, &written, nullptr);
    CloseHandle(file);

    std::string narrow(path.begin(), path.end());
    IStream* stream = nullptr;
    // STGM_READ alone leaves the name narrow, so the char pointer is cast to the declared LPTSTR.
    // The two allocation functions come from the same library, so what one allocates the other can
    // free.
    ASSERT_EQ(TheMapi().OpenStreamOnFile(TheMapi().AllocateBuffer, TheMapi().FreeBuffer, STGM_READ,
                                         reinterpret_cast<LPTSTR>(narrow.data()), nullptr, &stream),
              S_OK);
    STATSTG stat{};
    EXPECT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(stat.cbSize.QuadPart, 15u);
    // One byte more than is read, and zeroed, so the 15 bytes end in a terminator for the string
    // comparison.
    char data[16] = {};
    ULONG read = 0;
    EXPECT_EQ(stream->Read(data, 15, &read), S_OK);
    EXPECT_STREQ(data, "attachment data");
    stream->Release();

    std::string missing = narrow + ".missing";
    // Cleared so that the last check shows the failed call handed out no stream, and does not see
    // the released one.
    stream = nullptr;
    EXPECT_NE(TheMapi().OpenStreamOnFile(TheMapi().AllocateBuffer, TheMapi().FreeBuffer, STGM_READ,
                                         reinterpret_cast<LPTSTR>(missing.data()), nullptr, &stream),
              S_OK);
    EXPECT_EQ(stream, nullptr);
}

TEST_F(MapiStandIn, ComponentPathIsTheOneATestSets)
{
    char path[MAX_PATH] = {};
    TheMapi().SetComponentPath("C:\\Program Files\\Office\\MSMAPI32.DLL");
    EXPECT_TRUE(TheMapi().GetComponentPath(const_cast<char*>("{component}"), nullptr, path, MAX_PATH, TRUE));
    EXPECT_STREQ(path, "C:\\Program Files\\Office\\MSMAPI32.DLL");
    // Eight characters cannot hold the path with its terminator, so the answer is FALSE.
    EXPECT_FALSE(TheMapi().GetComponentPath(const_cast<char*>("{component}"), nullptr, path, 8, TRUE));

    // Wine's mapistub.dll forwards to ours.
    HMODULE stub = LoadLibraryW(L"mapistub.dll");
    ASSERT_NE(stub, nullptr);
    auto stubbed = reinterpret_cast<LPFGETCOMPONENTPATH>(
        reinterpret_cast<void*>(GetProcAddress(stub, "FGetComponentPath")));
    ASSERT_NE(stubbed, nullptr);
    // Wipes the path left by the earlier call, so the comparison below can pass only on what the
    // forwarded call writes.
    memset(path, 0, sizeof(path));
    EXPECT_TRUE(stubbed(const_cast<char*>("{component}"), nullptr, path, MAX_PATH, TRUE));
    EXPECT_STREQ(path, "C:\\Program Files\\Office\\MSMAPI32.DLL");
    FreeLibrary(stub);

    TheMapi().SetComponentPath("");
    EXPECT_FALSE(TheMapi().GetComponentPath(const_cast<char*>("{component}"), nullptr, path, MAX_PATH, TRUE));
}

}  // namespace
