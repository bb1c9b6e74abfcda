// The loader and the table functions against the MAPI stand-in, reached only
// through the process-wide proxy as the Outlook layer reaches it.
#include "outlook/mapi/MapiLoader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace mmapi_utils;

namespace {

template <class T>
T Control(const char* name)
{
    return reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(GetMapi32Proxy()->module, name)));
}

// The pointers are looked up when the object is constructed, so each fixture object takes them
// from the module the proxy holds at that moment.
struct StandIn {
    ULONG(WINAPI* CallCount)(const char*) = Control<ULONG(WINAPI*)(const char*)>("HostSimMapi_CallCount");
    void(WINAPI* SetBusy)(ULONG) = Control<void(WINAPI*)(ULONG)>("HostSimMapi_SetBusy");
    void(WINAPI* SetBatch)(ULONG) = Control<void(WINAPI*)(ULONG)>("HostSimMapi_SetBatch");
    void(WINAPI* RefuseWidth)(int) = Control<void(WINAPI*)(int)>("HostSimMapi_RefuseWidth");
    LONG(WINAPI* LiveBuffers)() = Control<LONG(WINAPI*)()>("HostSimMapi_LiveBuffers");
    void(WINAPI* Reset)() = Control<void(WINAPI*)()>("HostSimMapi_Reset");
    void(WINAPI* FailCall)(const char*, ULONG, HRESULT) =
        Control<void(WINAPI*)(const char*, ULONG, HRESULT)>("HostSimMapi_FailCall");
};

// Run by the parent test from a copy of the program beside a mapi32.dll that
// lacks OpenStreamOnFile (found first by the system's search order).
TEST(MapiLoaderChild, AStubWithoutOpenStreamOnFileIsRefused)
{
    // With no buffer the call returns the size needed, which for the value "1" is 2 with the
    // terminator, and 0 when the variable is not set. A normal run of all tests therefore skips
    // this one.
    if (!GetEnvironmentVariableW(L"ZENTAVO_MAPI_LOADER_CHILD", nullptr, 0))
        GTEST_SKIP() << "run by MapiLoader.AStubWithoutOpenStreamOnFileIsRefused";
    Mapi32Proxy* mapi = GetMapi32Proxy();
    ASSERT_NE(mapi->module, nullptr);
    ASSERT_EQ(GetProcAddress(mapi->module, "HostSimMapi_CallCount"), nullptr) << "the stand-in was loaded";
    EXPECT_FALSE(mapi->HasAllEntryPoints());
    EXPECT_FALSE(mapi->Load());
    // A refused library still leaves the entry points that were found filled in. Callers must go
    // by HasAllEntryPoints or Load, not by a single pointer being set.
    EXPECT_NE(mapi->MAPIInitialize, nullptr);
    EXPECT_EQ(mapi->OpenStreamOnFile, nullptr);
    ReleaseMapi32Proxy();
}

TEST(MapiLoader, AStubWithoutOpenStreamOnFileIsRefused)
{
    wchar_t self[MAX_PATH] = {};
    ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
    std::wstring folder(self);
    folder.resize(folder.find_last_of(L"\\/") + 1);
    folder += L"mapi32-stub\\";
    ASSERT_NE(GetFileAttributesW((folder + L"mapi32.dll").c_str()), INVALID_FILE_ATTRIBUTES);
    const std::wstring copy = folder + L"loader-child.exe";
    // FALSE allows overwriting, so a copy left by an interrupted run does not stop this one.
    ASSERT_TRUE(CopyFileW(self, copy.c_str(), FALSE));
    // The filter matches the child suite alone. Without it the child would run this parent test
    // too and start further children. The quotes keep a path with spaces together as one argument.
    std::wstring command = L"\"" + copy + L"\" --gtest_filter=MapiLoaderChild.*";
    // The child inherits this process's environment, because none is passed to CreateProcessW. The
    // variable has to be set before the start: a skipped test also exits with 0, and the parent
    // would take that for success.
    SetEnvironmentVariableW(L"ZENTAVO_MAPI_LOADER_CHILD", L"1");
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    // CreateProcessW may write to the command line, hence the string's own mutable buffer and not
    // a literal.
    const BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                        &startup, &process);
    // Removed before the result is asserted, so a failed start cannot leave it set for later
    // tests. A child already started has its own copy of the environment.
    SetEnvironmentVariableW(L"ZENTAVO_MAPI_LOADER_CHILD", nullptr);
    ASSERT_TRUE(started);
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 120000), WAIT_OBJECT_0);
    // Starts as a failure, so an exit code that cannot be read does not pass for 0.
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    DeleteFileW(copy.c_str());
    EXPECT_EQ(code, 0u);
}

TEST(MapiLoader, TheStandInGivesAllSevenEntryPointsAndReloads)
{
    Mapi32Proxy* mapi = GetMapi32Proxy();
    ASSERT_TRUE(mapi->HasAllEntryPoints());
    // The same pointer must come back on every call, since callers fetch the proxy anew instead of
    // keeping it.
    EXPECT_EQ(GetMapi32Proxy(), mapi);
    EXPECT_TRUE(mapi->Load());
    EXPECT_TRUE(mapi->HasAllEntryPoints());
    ASSERT_NE(Control<void*>("HostSimMapi_CallCount"), nullptr) << "the loaded mapi32.dll is not the stand-in";
}

// A profile holding one personal folders store in a temporary file.
class MapiTables : public ::testing::Test {
protected:
    // MAPI must be initialized before the profile administration object is asked for. The profile
    // itself is made later, by Services, so that a test can choose what goes into it.
    void SetUp() override
    {
        m_standIn.Reset();
        ASSERT_EQ(Mapi()->MAPIInitialize(nullptr), S_OK);
        ASSERT_EQ(Mapi()->MAPIAdminProfiles(MAPI_UNICODE, &m_admin), S_OK);
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        m_file = std::wstring(temp) + L"zentavo-mapi-loader.pst";
    }
    // Runs even when SetUp stopped at a failed assertion, hence the null checks. The session goes
    // before the profile it is logged on to, the interfaces before MAPIUninitialize, and the
    // store's file last, when nothing here holds it open.
    void TearDown() override
    {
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
    static Mapi32Proxy* Mapi() { return GetMapi32Proxy(); }

    // Gives an empty profile and its service administration, which the caller must release and
    // which may be null. The result of the first deletion is ignored because usually there is no
    // old profile to remove.
    IMsgServiceAdmin* Services()
    {
        m_admin->DeleteProfile(const_cast<LPTSTR>(kProfile), MAPI_UNICODE);
        EXPECT_EQ(m_admin->CreateProfile(const_cast<LPTSTR>(kProfile), nullptr, 0, MAPI_UNICODE), S_OK);
        IMsgServiceAdmin* services = nullptr;
        EXPECT_EQ(m_admin->AdminServices(const_cast<LPTSTR>(kProfile), nullptr, 0, MAPI_UNICODE, &services), S_OK);
        return services;
    }

    // Goes the whole way from an empty profile to an open store: add the service, find its
    // identifier, give it its file, log on, then open the one store listed. The caller releases
    // the store, while the session stays in the fixture for TearDown. Call it once per test, as a
    // second call would overwrite the session pointer. Null means that a step failed.
    IMsgStore* Store()
    {
        IMsgServiceAdmin* services = Services();
        if (!services)
            return nullptr;
        EXPECT_EQ(services->CreateMsgService(const_cast<LPTSTR>(L"" MAPI_SERVICE_UNICODE_PST),
                                             const_cast<LPTSTR>(L"Loader Folders"), 0, MAPI_UNICODE),
                  S_OK);
        IMAPITable* table = nullptr;
        EXPECT_EQ(services->GetMsgServiceTable(0, &table), S_OK);
        SizedSPropTagArray(1, columns) = {1, {PR_SERVICE_UID}};
        SRowSet* rows = nullptr;
        EXPECT_EQ(MapiQueryAllRows(table, reinterpret_cast<SPropTagArray*>(&columns), nullptr, nullptr, 0, &rows), S_OK);
        table->Release();
        // The profile was just made and got one service, so any other number of rows means the
        // identifier in the first row cannot be relied on.
        if (!rows || rows->cRows != 1) {
            MapiFreeRows(rows);
            services->Release();
            return nullptr;
        }
        SPropValue path{};
        path.ulPropTag = PR_PST_PATH_W;
        path.Value.lpszW = m_file.data();
        EXPECT_EQ(services->ConfigureMsgService(reinterpret_cast<LPMAPIUID>(rows->aRow[0].lpProps[0].Value.bin.lpb), 0,
                                                MAPI_UNICODE, 1, &path),
                  S_OK);
        // The service identifier passed above points into these rows, so they can be freed only
        // after the configuration call.
        MapiFreeRows(rows);
        services->Release();
        EXPECT_EQ(Mapi()->MAPILogonEx(0, const_cast<LPTSTR>(kProfile), nullptr,
                                      MAPI_UNICODE | MAPI_EXTENDED | MAPI_EXPLICIT_PROFILE | MAPI_NO_MAIL, &m_session),
                  S_OK);
        if (!m_session)
            return nullptr;
        IMAPITable* stores = nullptr;
        EXPECT_EQ(m_session->GetMsgStoresTable(0, &stores), S_OK);
        SizedSPropTagArray(1, ids) = {1, {PR_ENTRYID}};
        EXPECT_EQ(MapiQueryAllRows(stores, reinterpret_cast<SPropTagArray*>(&ids), nullptr, nullptr, 0, &rows), S_OK);
        stores->Release();
        IMsgStore* store = nullptr;
        if (rows && rows->cRows == 1) {
            // A reference into the row set, not a copy, so the rows must outlive OpenMsgStore.
            const SBinary& id = rows->aRow[0].lpProps[0].Value.bin;
            EXPECT_EQ(m_session->OpenMsgStore(0, id.cb, reinterpret_cast<LPENTRYID>(id.lpb), nullptr,
                                              MAPI_BEST_ACCESS | MDB_NO_MAIL, &store),
                      S_OK);
        }
        MapiFreeRows(rows);
        return store;
    }

    static constexpr const wchar_t* kProfile = L"Zentavo MAPI loader test";
    StandIn m_standIn;
    IProfAdmin* m_admin = nullptr;
    IMAPISession* m_session = nullptr;
    std::wstring m_file;
};

TEST_F(MapiTables, ABusyTableIsWaitedOnUntilItAnswersAndTheRowsFreeWhole)
{
    IMsgServiceAdmin* services = Services();
    ASSERT_NE(services, nullptr);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(services->CreateMsgService(const_cast<LPTSTR>(L"" MAPI_SERVICE_CONTACTS), nullptr, 0, MAPI_UNICODE),
                  S_OK);
    IMAPITable* table = nullptr;
    ASSERT_EQ(services->GetMsgServiceTable(MAPI_UNICODE, &table), S_OK);
    // Taken after the table is open, so whatever the table itself holds does not count as a leak
    // of the query.
    const LONG before = m_standIn.LiveBuffers();
    const ULONG queries = m_standIn.CallCount("IMAPITable::QueryRows");
    const ULONG waits = m_standIn.CallCount("IMAPITable::WaitForCompletion");

    m_standIn.SetBusy(2);
    SRowSet* rows = nullptr;
    SizedSPropTagArray(1, columns) = {1, {PR_SERVICE_NAME_W}};
    ASSERT_EQ(MapiQueryAllRows(table, reinterpret_cast<SPropTagArray*>(&columns), nullptr, nullptr, 0, &rows), S_OK);
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(rows->cRows, 3u);
    EXPECT_EQ(MapiValueText(rows->aRow[0].lpProps[0]), L"" MAPI_SERVICE_CONTACTS);
    // Twice busy, once the rows, once no rows: the end of the table.
    EXPECT_EQ(m_standIn.CallCount("IMAPITable::QueryRows") - queries, 4u);
    EXPECT_EQ(m_standIn.CallCount("IMAPITable::WaitForCompletion") - waits, 2u);
    // Shows that the counter does see the rows while they are held. Otherwise the equality after
    // freeing would prove nothing.
    EXPECT_GT(m_standIn.LiveBuffers(), before);
    MapiFreeRows(rows);
    EXPECT_EQ(m_standIn.LiveBuffers(), before);
    MapiFreeRows(nullptr);

    // A maximum is kept, and the cursor stays where it was.
    ASSERT_EQ(MapiQueryAllRows(table, nullptr, nullptr, nullptr, 2, &rows), S_OK);
    EXPECT_EQ(rows->cRows, 2u);
    MapiFreeRows(rows);
    ASSERT_EQ(MapiQueryAllRows(table, nullptr, nullptr, nullptr, 0, &rows), S_OK);
    // The limit of 2 above read only part of the table. Getting all 3 now shows that the cursor
    // was put back, and that a maximum of 0 means no limit.
    EXPECT_EQ(rows->cRows, 3u);
    MapiFreeRows(rows);
    EXPECT_EQ(m_standIn.LiveBuffers(), before);
    table->Release();
    services->Release();
}

// MAPI gives a large table in parts; every row must still come back, in
// order, or the rows of a later part would look deleted to a sync.
TEST_F(MapiTables, AllRowsComeBackWhateverTheTableGivesPerCall)
{
    IMsgServiceAdmin* services = Services();
    ASSERT_NE(services, nullptr);
    // With 16 rows the batches below cover one row per call, uneven parts (7, 7 and 2) and
    // everything in a single call.
    const ULONG total = 16;
    for (ULONG i = 0; i < total; ++i)
        ASSERT_EQ(services->CreateMsgService(const_cast<LPTSTR>(L"" MAPI_SERVICE_CONTACTS), nullptr, 0, MAPI_UNICODE),
                  S_OK);
    IMAPITable* table = nullptr;
    ASSERT_EQ(services->GetMsgServiceTable(MAPI_UNICODE, &table), S_OK);
    SizedSPropTagArray(1, columns) = {1, {PR_SERVICE_UID}};
    const LONG before = m_standIn.LiveBuffers();
    // Copies the identifiers out, so they can still be compared after the rows are freed.
    // Comparing the vectors checks order as well as content.
    auto uids = [](const SRowSet* rows) {
        std::vector<std::vector<BYTE>> out;
        for (ULONG i = 0; i < rows->cRows; ++i) {
            const SBinary& bin = rows->aRow[i].lpProps[0].Value.bin;
            out.emplace_back(bin.lpb, bin.lpb + bin.cb);
        }
        return out;
    };
    std::vector<std::vector<BYTE>> whole;
    {
        // One call for all: what the parts must add up to.
        ASSERT_EQ(table->SetColumns(reinterpret_cast<SPropTagArray*>(&columns), 0), S_OK);
        m_standIn.SetBatch(1000);
        SRowSet* rows = nullptr;
        // TBL_NOADVANCE leaves the cursor at the start, so the loop below begins at the first row.
        ASSERT_EQ(table->QueryRows(1000, TBL_NOADVANCE, &rows), S_OK);
        whole = uids(rows);
        MapiFreeRows(rows);
        ASSERT_EQ(whole.size(), total);
    }

    for (ULONG batch : {1u, 7u, 100u}) {
        SCOPED_TRACE(batch);
        m_standIn.SetBatch(batch);
        SRowSet* rows = nullptr;
        ASSERT_EQ(MapiQueryAllRows(table, reinterpret_cast<SPropTagArray*>(&columns), nullptr, nullptr, 0, &rows),
                  S_OK);
        EXPECT_EQ(uids(rows), whole);
        MapiFreeRows(rows);

        // A maximum across parts, then the cursor still where it stood.
        ASSERT_EQ(MapiQueryAllRows(table, nullptr, nullptr, nullptr, 10, &rows), S_OK);
        // With a batch of 7 the limit falls inside the second part: 7 rows, then 3.
        EXPECT_EQ(rows->cRows, 10u);
        MapiFreeRows(rows);
        ASSERT_EQ(MapiQueryAllRows(table, nullptr, nullptr, nullptr, 0, &rows), S_OK);
        // No columns were passed, yet the identifiers are still in the first property: the column
        // set chosen earlier stays in force.
        EXPECT_EQ(uids(rows), whole);
        MapiFreeRows(rows);
        EXPECT_EQ(m_standIn.LiveBuffers(), before);
    }

    // A part that fails leaves nothing behind and no rows.
    m_standIn.SetBatch(3);
    m_standIn.FailCall("IMAPITable::QueryRows", 2, MAPI_E_CALL_FAILED);
    // A pointer that is neither null nor valid shows that the failing call itself writes null.
    SRowSet* rows = reinterpret_cast<SRowSet*>(1);
    EXPECT_EQ(MapiQueryAllRows(table, nullptr, nullptr, nullptr, 0, &rows), MAPI_E_CALL_FAILED);
    EXPECT_EQ(rows, nullptr);
    EXPECT_EQ(m_standIn.LiveBuffers(), before);
    table->Release();
    services->Release();
}

TEST_F(MapiTables, ARefusedWidthIsRetriedOnceInTheOther)
{
    // The value refused is 0 for neither width, 1 for Unicode and 2 for the narrow one. The field
    // widthUsed is the width of the last call made. In the second case Unicode is asked for and
    // refused, so a second call is made in the narrow width: 2 calls, ending with false.
    struct Case {
        int refused;
        bool unicode;
        HRESULT expected;
        ULONG calls;
        bool widthUsed;
    } cases[] = {
        {0, true, S_OK, 1, true},
        {1, true, S_OK, 2, false},
        {2, false, S_OK, 2, true},
        {2, true, S_OK, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refused * 10 + c.unicode);
        m_standIn.RefuseWidth(c.refused);
        const ULONG before = m_standIn.CallCount("IProfAdmin::GetProfileTable");
        IMAPITable* table = nullptr;
        // Starts as the opposite of what is expected, so the check fails if the callback never
        // runs.
        bool used = !c.widthUsed;
        EXPECT_EQ(MapiCallInWidth(c.unicode,
                                  [&](bool unicode) {
                                      used = unicode;
                                      return m_admin->GetProfileTable(WidthFlag(unicode), &table);
                                  }),
                  c.expected);
        EXPECT_EQ(used, c.widthUsed);
        EXPECT_EQ(m_standIn.CallCount("IProfAdmin::GetProfileTable") - before, c.calls);
        if (table)
            table->Release();
    }
    m_standIn.RefuseWidth(0);

    // The strings go in the width the call is made in.
    m_standIn.RefuseWidth(1);
    m_admin->DeleteProfile(const_cast<LPTSTR>(kProfile), MAPI_UNICODE);
    // Supplies the name in whichever width is asked for. The string and the flag must come from
    // the same argument, or the text would be read in the wrong width.
    MapiText name(kProfile);
    EXPECT_EQ(MapiCallInWidth(true,
                              [&](bool unicode) {
                                  return m_admin->CreateProfile(name.In(unicode), nullptr, 0, WidthFlag(unicode));
                              }),
              S_OK);
    m_standIn.RefuseWidth(0);
    // Reading the list back in Unicode shows that the name arrived intact through the narrow call.
    // The whole list is searched, as other profiles may exist.
    IMAPITable* table = nullptr;
    ASSERT_EQ(m_admin->GetProfileTable(MAPI_UNICODE, &table), S_OK);
    SizedSPropTagArray(1, columns) = {1, {PR_DISPLAY_NAME_W}};
    SRowSet* rows = nullptr;
    ASSERT_EQ(MapiQueryAllRows(table, reinterpret_cast<SPropTagArray*>(&columns), nullptr, nullptr, 0, &rows), S_OK);
    bool found = false;
    for (ULONG i = 0; i < rows->cRows; ++i)
        found = found || MapiValueText(rows->aRow[i].lpProps[0]) == kProfile;
    EXPECT_TRUE(found);
    MapiFreeRows(rows);
    table->Release();
}

TEST_F(MapiTables, OnePropertyReadAndAMissingOneIsNotFoundWithNothingToFree)
{
    IMsgStore* store = Store();
    ASSERT_NE(store, nullptr);
    const LONG before = m_standIn.LiveBuffers();
    SPropValue* value = nullptr;
    ASSERT_EQ(MapiGetOneProp(store, PR_DISPLAY_NAME_W, &value, MAPI_UNICODE), S_OK);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(MapiValueText(*value), L"Loader Folders");
    // A single property comes as a MAPI buffer, freed with MAPIFreeBuffer and not with
    // MapiFreeRows.
    Mapi()->MAPIFreeBuffer(value);
    EXPECT_EQ(m_standIn.LiveBuffers(), before);

    value = reinterpret_cast<SPropValue*>(1);
    EXPECT_EQ(MapiGetOneProp(store, PROP_TAG(PT_LONG, 0x6FF0), &value, 0), MAPI_E_NOT_FOUND);
    EXPECT_EQ(value, nullptr);
    EXPECT_EQ(m_standIn.LiveBuffers(), before);
    EXPECT_EQ(MapiGetOneProp(store, PR_DISPLAY_NAME_W, nullptr, 0), E_POINTER);

    // Text in either width, the other tried when one is refused; a missing
    // one is false in both.
    for (int refused : {0, 1, 2}) {
        // Each refusal is tried with both preferred widths, six combinations in all, and the
        // result must be the same whichever width is tried first.
        for (bool unicode : {true, false}) {
            SCOPED_TRACE(refused * 10 + unicode);
            m_standIn.RefuseWidth(refused);
            std::wstring text = L"old";
            EXPECT_TRUE(MapiReadText(store, PR_DISPLAY_NAME, unicode, &text));
            EXPECT_EQ(text, L"Loader Folders");
            text = L"old";
            EXPECT_FALSE(MapiReadText(store, PROP_TAG(PT_UNICODE, 0x6FF1), unicode, &text));
            // The earlier text must be cleared on failure, so a caller that ignores the result
            // does not go on with an old value.
            EXPECT_EQ(text, L"");
        }
    }
    m_standIn.RefuseWidth(0);
    EXPECT_EQ(m_standIn.LiveBuffers(), before);
    store->Release();
}

} // namespace
