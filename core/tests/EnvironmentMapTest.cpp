// Expansion of the environment map and the user identity it stores.
#include "core/environment/EnvironmentMap.h"
#include "core/environment/UserIdentity.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// Fixed host facts let the tests compare against literal text. The temp path ends in a backslash
// and the roaming folder does not, and the defaults join each accordingly: "C:\Temp\" gives
// "C:\Temp\Zentavo", while the roaming folder gets "\Vrokmar\Zentavo".
EnvironmentMap::HostInfo TestHost()
{
    EnvironmentMap::HostInfo host;
    host.tempPath = L"C:\\Temp\\";
    host.appDataPath = L"C:\\users\\me\\AppData\\Roaming";
    host.uniqueUserId = L"PCNAME0105";
    host.language = 1033;
    return host;
}

} // namespace

TEST(EnvironmentMap, DefaultsBeforeAndAfterDriveLetters)
{
    EnvironmentMap map;
    map.LoadDefaults(TestHost());
    std::wstring value;
    // Get both fills its first argument and returns the expanded text. The edge-case test below
    // relies on the first, these lines on the second.
    EXPECT_EQ(map.Get(value, L"QVX_HOST_EXEC_PATH"), L"C:\\Temp\\Zentavo");
    EXPECT_EQ(map.Get(value, L"QVX_HOST_TEMP_PATH"), L"C:\\Temp\\Zentavo\\Temp");
    EXPECT_EQ(map.Get(value, L"QVX_HOST_APPDATA_PATH"), L"C:\\users\\me\\AppData\\Roaming\\Vrokmar\\Zentavo");
    EXPECT_EQ(map.Get(value, L"QVX_ENV_LANGUAGE"), L"1033");
    EXPECT_EQ(map.Get(value, L"QVX_IS_DEVICE_AVAILABLE"), L"false");
    EXPECT_EQ(map.Get(value, L"QVX_UNIQUE_USER_ID"), L"PCNAME0105");
    // IsAllResolved speaks of the latest Get, not of the whole map: it is true here although
    // g_szDocumentsPath cannot be resolved yet. It has to be asked straight after the Get it is
    // meant for.
    EXPECT_TRUE(map.IsAllResolved());

    // No drive letter is set yet. The marker takes the place of the missing name and the rest of
    // the path stays, so the text shows which value was lacking.
    EXPECT_EQ(map.Get(value, L"g_szDocumentsPath"),
              L"<undefined QVX_DEVICE_DATA_LETTER>\\Personal Data\\My Documents");
    EXPECT_FALSE(map.IsAllResolved());
    EXPECT_FALSE(map.IsResolved(L"g_szDocumentsPath"));

    map.Set(L"QVX_DEVICE_DATA_LETTER", L"E:");
    map.Set(L"QVX_DEVICE_EXE_LETTER", L"F:");
    EXPECT_EQ(map.Get(value, L"g_szDocumentsPath"), L"E:\\Personal Data\\My Documents");
    EXPECT_TRUE(map.IsResolved(L"g_szDocumentsPath"));
    EXPECT_EQ(map.Get(value, L"g_szOlkPath"), L"E:\\Personal Data\\Outlook");
    EXPECT_EQ(map.Get(value, L"g_szFolderIniFile"), L"E:\\ZentavoSettings\\My Folders\\My Folders.ini");
    EXPECT_EQ(map.Get(value, L"QVX_DEVICE_EXEC_PATH"), L"F:");

    // Values are stored as given; a later change of a nested name shows at once.
    std::wstring stored;
    ASSERT_TRUE(map.GetStored(L"g_szOlkPath", stored));
    EXPECT_EQ(stored, L"%QVX_DEVICE_DATA_PATH%\\Outlook");
    // Only the letter is set again. The next Get walks from g_szOlkPath to QVX_DEVICE_DATA_PATH to
    // QVX_DEVICE_DATA_LETTER and picks up "G:".
    map.Set(L"QVX_DEVICE_DATA_LETTER", L"G:");
    EXPECT_EQ(map.Get(value, L"g_szOlkPath"), L"G:\\Personal Data\\Outlook");
}

TEST(EnvironmentMap, DefaultsFromThisHost)
{
    EnvironmentMap map;
    map.LoadDefaults();
    // The overload without arguments takes its facts from the running machine, so the expected
    // values are asked from Windows here too. GetTempPathW ends its result with a backslash, which
    // is why "Zentavo" is appended without one.
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    std::wstring value;
    EXPECT_EQ(map.Get(value, L"QVX_HOST_EXEC_PATH"), std::wstring(temp) + L"Zentavo");
    EXPECT_EQ(map.Get(value, L"QVX_ENV_LANGUAGE"), std::to_wstring(GetUserDefaultLangID()));
    EXPECT_NE(map.Get(value, L"QVX_HOST_APPDATA_PATH").find(L"\\Vrokmar\\Zentavo"), std::wstring::npos);
    EXPECT_FALSE(map.Get(value, L"QVX_UNIQUE_USER_ID").empty());
}

TEST(EnvironmentMap, TempPathComesFromTheStoredText)
{
    EnvironmentMap map;
    EnvironmentMap::HostInfo host = TestHost();
    // The temp folder itself holds a reference. It must still be there in the stored
    // QVX_HOST_TEMP_PATH, which shows that the defaults are built from unexpanded text and that
    // "1033" appears only in Get.
    host.tempPath = L"C:\\%QVX_ENV_LANGUAGE%\\";
    map.LoadDefaults(host);
    std::wstring stored;
    ASSERT_TRUE(map.GetStored(L"QVX_HOST_TEMP_PATH", stored));
    EXPECT_EQ(stored, L"C:\\%QVX_ENV_LANGUAGE%\\Zentavo\\Temp");
    std::wstring value;
    EXPECT_EQ(map.Get(value, L"QVX_HOST_TEMP_PATH"), L"C:\\1033\\Zentavo\\Temp");
}

TEST(EnvironmentMap, EdgeCasesOfExpansion)
{
    EnvironmentMap map;
    map.LoadDefaults(TestHost());
    // A null expected text means that only the length is bounded. In "a%%b" the two signs enclose
    // an empty name, hence a marker without a name. In "%QVX_ENV_LANGUAGE%-%" the first pair is
    // replaced and the last sign, having no partner, stays as text.
    struct Case {
        const wchar_t* value;
        const wchar_t* expected;
        bool resolved;
    } cases[] = {
        {L"a%%b", L"a<undefined >b", false},
        {L"C:\\100% sure", L"C:\\100% sure", true},                       // a lone percent sign
        {L"%SELF%", L"%SELF%", false},                                     // names itself
        {L"%SELF%\\x", nullptr, false},                                    // names itself and grows
        {L"%QVX_ENV_LANGUAGE%-%", L"1033-%", true},
        {L"%PING%", nullptr, false},                                       // a cycle of two names
        {L"%NOPE%\\%QVX_ENV_LANGUAGE%", L"<undefined NOPE>\\1033", false},
    };
    map.Set(L"PING", L"%PONG%");
    map.Set(L"PONG", L"%PING%");
    for (const Case& c : cases) {
        map.Set(L"SELF", c.value);
        std::wstring value;
        map.Get(value, L"SELF");
        // "%SELF%\x" would gain another "\x" with each replacement, and PING and PONG lead to each
        // other for good. Expansion must therefore stop by itself, with a short text and an
        // unresolved result.
        if (c.expected)
            EXPECT_EQ(value, c.expected) << c.value;
        else
            EXPECT_LT(value.size(), 4096u) << value;
        EXPECT_EQ(map.IsAllResolved(), c.resolved) << c.value;
    }
    // The old content shows that a failed Get clears its argument. A missing name asked for
    // directly gives an empty text; the marker appears only for names nested in a value.
    std::wstring value = L"old";
    EXPECT_EQ(map.Get(value, L"NOT_THERE"), L"");
    EXPECT_FALSE(map.IsAllResolved());
    EXPECT_EQ(map.Get(value, L"QVX_DEVICE_SERIAL"), L"");
}

// Workers read paths while the user-interface thread changes other values;
// each worker's own answer must be the answer for the name it read.
TEST(EnvironmentMap, ConcurrentReadersGetTheirOwnAnswer)
{
    EnvironmentMap map;
    map.LoadDefaults(TestHost());
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                // Odd workers ask for a path that resolves, even ones for a path that does not, so
                // an answer meant for another thread's name would be counted. The writer changes a
                // third name, which keeps both right answers fixed.
                const bool resolved = map.IsResolved(t % 2 ? L"QVX_HOST_TEMP_PATH" : L"g_szSafeBrowsingOutputPath");
                if (resolved != (t % 2 == 1))
                    ++wrong;
            }
        });
    }
    for (int i = 0; i < 2000; ++i)
        map.Set(L"g_isNoTraceBrowsingEnabled", i % 2 ? L"true" : L"false");
    // The workers hold references to the map and the counter, so they must end before these go out
    // of scope and before the count is checked.
    for (auto& reader : readers)
        reader.join();
    EXPECT_EQ(wrong, 0);
}

TEST(EnvironmentMap, U3VariantTakesTheLaunchpadVariables)
{
    const std::pair<const wchar_t*, const wchar_t*> launchpad[] = {
        {L"U3_DEVICE_PATH", L"F:"}, {L"U3_DEVICE_DOCUMENT_PATH", L"F:\\Documents"},
        {L"U3_APP_DATA_PATH", L"F:\\System\\Apps\\Data"}, {L"U3_HOST_EXEC_PATH", L"C:\\U3\\Exec"},
        {L"U3_DEVICE_SERIAL", L"0000123"}, {L"U3_ENV_LANGUAGE", L"1031"}, {L"U3_IS_DEVICE_AVAILABLE", L"true"}};
    for (const auto& [name, value] : launchpad)
        SetEnvironmentVariableW(name, value);
    EnvironmentMap map;
    map.LoadDefaults(TestHost(), true);
    // The variables are removed before the first Get, so the values below must have been taken
    // during LoadDefaults. Removing them also keeps them from later tests in the same process.
    for (const auto& [name, value] : launchpad)
        SetEnvironmentVariableW(name, nullptr);
    std::wstring value;
    EXPECT_EQ(map.Get(value, L"g_szOlkPath"), L"F:\\Documents\\Zentavo\\Outlook");
    EXPECT_EQ(map.Get(value, L"g_szFolderIniFile"), L"F:\\System\\Apps\\Data\\My Folders\\My Folders.ini");
    EXPECT_EQ(map.Get(value, L"QVX_DEVICE_DATA_LETTER"), L"F:");
    // The launchpad's values win over the host facts passed in: this path starts at "C:\U3\Exec"
    // instead of "C:\Temp\", and the language is 1031 instead of 1033.
    EXPECT_EQ(map.Get(value, L"QVX_HOST_TEMP_PATH"), L"C:\\U3\\Exec\\Temp");
    EXPECT_EQ(map.Get(value, L"QVX_DEVICE_SERIAL"), L"0000123");
    EXPECT_EQ(map.Get(value, L"QVX_ENV_LANGUAGE"), L"1031");
    EXPECT_EQ(map.Get(value, L"U3_DEVICE_PRODUCT"), L"");   // missing: empty
    // The Get before this gave an empty text and still counts as resolved, unlike NOT_THERE above.
    EXPECT_TRUE(map.IsAllResolved());
    EXPECT_EQ(map.Get(value, L"QVX_HOST_APPDATA_PATH"), L"<undefined QVX_UNAVAILABLE>");
    EXPECT_FALSE(map.IsResolved(L"QVX_HOST_APPDATA_PATH"));
}

TEST(UserIdentity, UniqueIdIsComputerNameAndSidHex)
{
    std::wstring sid;
    GetUserSidHex(sid);
    ASSERT_FALSE(sid.empty());
    // Each byte of the SID becomes two hex digits, so an odd length would mean a lost digit.
    EXPECT_EQ(sid.size() % 2, 0u);
    EXPECT_EQ(sid.substr(0, 4), L"0105");   // revision 1, five sub-authorities of a user SID
    EXPECT_EQ(sid.find_first_not_of(L"0123456789ABCDEF"), std::wstring::npos);
    std::wstring id;
    GetUniqueUserId(id);
    // The id must be longer than the SID text it ends with, so something stands before it.
    ASSERT_GT(id.size(), sid.size());
    EXPECT_EQ(id.substr(id.size() - sid.size()), sid);
    std::unique_ptr<BYTE[]> buffer;
    // The two failures stay distinct: a null name is refused as an argument, and an unknown
    // account passes on the Windows lookup error as an HRESULT.
    EXPECT_EQ(LookupUserSid(nullptr, buffer), E_INVALIDARG);
    EXPECT_EQ(LookupUserSid(L"no such account here", buffer), HRESULT_FROM_WIN32(ERROR_NONE_MAPPED));
}
