// The registration script run forwards and backwards under a scratch key of
// HKCU; what it left is read back with the registry API.
#include "platform/com/RegistryScript.h"

#include <gtest/gtest.h>

#include <string>

using com::RunRegistryScript;

namespace {

// The process id in the name keeps test runs in parallel processes from touching each other's
// keys.
const std::wstring kScratch = L"Software\\Vrokmar\\ZentavoTests\\RegistryScript-" +
                              std::to_wstring(::GetCurrentProcessId());

// `path` is appended as it stands, so it starts with a backslash, or is empty to ask for the
// scratch key itself.
bool KeyExists(const std::wstring& path)
{
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, (kScratch + path).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    ::RegCloseKey(key);
    return true;
}

// "type:data" of a value ("" when missing): REG_SZ text, REG_DWORD decimal,
// REG_BINARY hex.
std::wstring Value(const std::wstring& path, const wchar_t* name)
{
    BYTE data[512] = {};
    DWORD size = sizeof(data), type = 0;
    if (::RegGetValueW(HKEY_CURRENT_USER, (kScratch + path).c_str(), name, RRF_RT_ANY, &type, data, &size) !=
        ERROR_SUCCESS)
        return L"";
    if (type == REG_SZ)
        return L"s:" + std::wstring(reinterpret_cast<wchar_t*>(data));
    if (type == REG_DWORD)
        return L"d:" + std::to_wstring(*reinterpret_cast<DWORD*>(data));
    // What isn't text or a number falls through to hex, so an empty binary value reads "b:" and
    // stays distinct from the "" of a missing one.
    std::wstring hex = L"b:";
    for (DWORD i = 0; i < size; ++i) {
        wchar_t two[3];
        swprintf(two, 3, L"%02x", data[i]);
        hex += two;
    }
    return hex;
}

void Put(const std::wstring& path, const wchar_t* name, const wchar_t* text)
{
    ::RegSetKeyValueW(HKEY_CURRENT_USER, (kScratch + path).c_str(), name, REG_SZ, text,
                      static_cast<DWORD>((wcslen(text) + 1) * sizeof(wchar_t)));
}

// Nests down to kScratch, so the two must name the same path. The outer keys are NoRemove so that
// unregistering leaves them alone. Below them come a plain key, a NoRemove key and a ForceRemove
// key, and Programmable followed by Sub checks a key without value or block.
const std::wstring kScript = L"HKCU { NoRemove Software { NoRemove Vrokmar { NoRemove ZentavoTests {\n"
                             L"  NoRemove 'RegistryScript-%PID%' {\n"
                             L"    Plain = s 'plain' { Inner = s '%MODULE%' { val Number = d '42' } }\n"
                             L"    NoRemove Kept { val Flag = b '0aff' val Empty = b '' }\n"
                             L"    ForceRemove '{5A454E54-0000-4000-8000-000000000001}' = s 'Forced'\n"
                             L"    { ForceRemove Programmable Sub { val 'Two Words' = s 'x' } }\n"
                             L"  } } } } }\n";

} // namespace

// Clears the scratch key before and after each test, so each starts without it whatever an earlier
// run left.
class RegistryScriptTest : public ::testing::Test {
protected:
    void SetUp() override { Clear(); }
    void TearDown() override { Clear(); }
    // Results are ignored because the key may be missing here, as before a first test.
    static void Clear() { ::RegDeleteTreeW(HKEY_CURRENT_USER, kScratch.c_str()); ::RegDeleteKeyW(HKEY_CURRENT_USER, kScratch.c_str()); }

    static HRESULT Run(bool registering, const std::wstring& script = kScript)
    {
        // The quote in the module path puts the doubling of quotes in replacements to the test.
        return RunRegistryScript(script,
                                 {{L"MODULE", L"C:\\it's\\module.dll"},
                                  {L"PID", std::to_wstring(::GetCurrentProcessId())}},
                                 registering);
    }
};

TEST_F(RegistryScriptTest, RegisterWritesEveryKeyAndValue)
{
    ASSERT_EQ(Run(true), S_OK);
    EXPECT_EQ(Value(L"\\Plain", nullptr), L"s:plain");
    // Replace doubles the quote and the parser halves it again, so the path arrives as given.
    EXPECT_EQ(Value(L"\\Plain\\Inner", nullptr), L"s:C:\\it's\\module.dll");
    EXPECT_EQ(Value(L"\\Plain\\Inner", L"Number"), L"d:42");
    EXPECT_EQ(Value(L"\\Kept", L"Flag"), L"b:0aff");
    EXPECT_EQ(Value(L"\\Kept", L"Empty"), L"b:");
    EXPECT_EQ(Value(L"\\{5A454E54-0000-4000-8000-000000000001}", nullptr), L"s:Forced");
    EXPECT_TRUE(KeyExists(L"\\{5A454E54-0000-4000-8000-000000000001}\\Programmable"));
    EXPECT_EQ(Value(L"\\{5A454E54-0000-4000-8000-000000000001}\\Sub", L"Two Words"), L"s:x");
}

// Both entries are planted before registering: one under the ForceRemove key, which is deleted and
// made anew, one in a key without flags, which is only opened.
TEST_F(RegistryScriptTest, ForceRemoveReplacesOnRegistering)
{
    Put(L"\\{5A454E54-0000-4000-8000-000000000001}\\Stray", L"old", L"left over");
    Put(L"\\Plain", L"foreign", L"kept");
    ASSERT_EQ(Run(true), S_OK);
    EXPECT_FALSE(KeyExists(L"\\{5A454E54-0000-4000-8000-000000000001}\\Stray"));
    EXPECT_EQ(Value(L"\\Plain", L"foreign"), L"s:kept") << "a key without flags keeps what it held";
}

// Unregisters three times over the same keys. Plain first survives through the subkey Other, then
// through the value KeepMe, and goes once neither is left.
TEST_F(RegistryScriptTest, UnregisterKeepsNoRemoveAndKeysStillInUse)
{
    ASSERT_EQ(Run(true), S_OK);
    Put(L"\\{5A454E54-0000-4000-8000-000000000001}\\Sub\\Foreign", nullptr, L"inside");
    Put(L"\\Plain\\Other", nullptr, L"someone else's");
    Put(L"\\Kept", L"Foreign", L"stays");
    ASSERT_EQ(Run(false), S_OK);
    EXPECT_FALSE(KeyExists(L"\\{5A454E54-0000-4000-8000-000000000001}")) << "ForceRemove goes whole";
    EXPECT_FALSE(KeyExists(L"\\Plain\\Inner"));
    EXPECT_TRUE(KeyExists(L"\\Plain")) << "a key with a subkey left stays";
    EXPECT_TRUE(KeyExists(L"\\Kept"));
    EXPECT_EQ(Value(L"\\Kept", L"Flag"), L"") << "named values go";
    EXPECT_EQ(Value(L"\\Kept", L"Foreign"), L"s:stays");
    EXPECT_TRUE(KeyExists(L"")) << "NoRemove";

    ::RegDeleteKeyW(HKEY_CURRENT_USER, (kScratch + L"\\Plain\\Other").c_str());
    Put(L"\\Plain", L"KeepMe", L"someone else's");
    // Inner and the ForceRemove key went in the first pass, so this run meets missing keys and
    // values and must still return S_OK.
    ASSERT_EQ(Run(false), S_OK) << "what is gone already counts as removed";
    EXPECT_TRUE(KeyExists(L"\\Plain")) << "a key with a value of someone else's stays";
    EXPECT_EQ(Value(L"\\Plain", L"KeepMe"), L"s:someone else's");
    EXPECT_EQ(Value(L"\\Plain", nullptr), L"") << "the script's own value goes";

    ::RegDeleteKeyValueW(HKEY_CURRENT_USER, (kScratch + L"\\Plain").c_str(), L"KeepMe");
    ASSERT_EQ(Run(false), S_OK);
    EXPECT_FALSE(KeyExists(L"\\Plain")) << "empty now";
}

TEST_F(RegistryScriptTest, ScriptsThatDoNotParseWriteNothing)
{
    // In order: blocks left open, an unterminated quote, an unknown root, an unknown value type,
    // and a val line without a value.
    const wchar_t* broken[] = {
        L"HKCU { NoRemove Software { NoRemove Vrokmar { NoRemove ZentavoTests { 'RegistryScript-%PID%' = s 'x' }",
        L"HKCU { NoRemove Software { NoRemove Vrokmar { NoRemove ZentavoTests { 'RegistryScript-%PID% } } } } }",
        L"HKXX { Key }",
        L"HKCU { NoRemove Software { NoRemove Vrokmar { NoRemove ZentavoTests { 'RegistryScript-%PID%' = q 'x' } } } } }",
        L"HKCU { NoRemove Software { NoRemove Vrokmar { NoRemove ZentavoTests { val 'RegistryScript-%PID%' } } } } }",
    };
    for (const wchar_t* script : broken) {
        SCOPED_TRACE(::testing::PrintToString(std::wstring(script)));
        EXPECT_EQ(Run(true, script), E_INVALIDARG);
        // The scratch key itself must be missing, as the parse fails before anything is written.
        EXPECT_FALSE(KeyExists(L""));
    }
}
