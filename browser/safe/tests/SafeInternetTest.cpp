// The engines' contract without a session: the proxy block of prefs.js
// copied from the PC's profile into the device profile, and the calls that
// must change nothing.
#include "browser/safe/FirefoxSafeInternet.h"
#include "browser/safe/InternetExplorerSafeInternet.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Binary mode keeps CR LF as two characters, so that line ends can be compared too. A file that
// can't be opened reads as empty text.
std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteText(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // an engine opens it.
    std::ofstream(path, std::ios::binary) << text;
}

// prefs.js lines as Firefox writes them, sorted by name.
std::string Prefs(std::initializer_list<const char*> names, const char* value)
{
    // With no names the result is this header alone; the tests use its length to cut the header
    // off a longer text.
    std::string text = "# Mozilla User Preferences\r\n\r\n";
    for (const char* name : names)
        text += std::string("user_pref(\"") + name + "\", " + value + ");\r\n";
    return text;
}

// Gives each test an empty folder tree with a "host" folder in it. The process id in the name
// keeps test programs that run at the same time apart.
class ScratchFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        wchar_t temp[MAX_PATH] = {};
        ::GetTempPathW(MAX_PATH, temp);
        m_root = fs::path(temp) / (L"zsafe-" + std::to_wstring(::GetCurrentProcessId()));
        // An earlier process with the same id may have left its folder behind, and one test
        // expects "host" to be empty.
        fs::remove_all(m_root);
        fs::create_directories(m_root / "host");
    }
    void TearDown() override
    {
        ::SetEnvironmentVariableW(L"XRE_PROFILE_PATH", nullptr);
        // With an error code the removal does not throw, so a file still held open can't fail a
        // test that has already passed.
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }
    fs::path m_root;
};

// The block is a pair of offsets, start included and end excluded. Where there are no proxy
// preferences the two must be equal, wherever they lie in the text.
TEST(FindPreferenceBlock, TakesTheProxyPreferencesAfterTheFirstKeyUpToTheLastOne)
{
    struct Row {
        const char* name;
        std::string text;
        std::string block;
    };
    const std::string before = Prefs({"browser.a", "network.http.x"}, "1");
    // Cutting off the 30 characters of the header leaves bare preference lines, which can be
    // joined in the middle of a file.
    const std::string proxy = Prefs({"network.proxy.http", "network.proxy.http_port", "network.proxy.type"}, "2")
                                  .substr(Prefs({}, "").size());
    const std::string after = Prefs({"print.x", "signon.y"}, "3").substr(Prefs({}, "").size());
    // The rows move the block through the text: absent, between other lines, at the end and at the
    // very start. In "first key left out" the autoconfig_retry_interval_max line stays outside the
    // block, and only the ftp line after it is expected.
    const Row rows[] = {
        {"none", before + after, ""},
        {"middle", before + proxy + after, proxy},
        {"end", before + proxy, proxy},
        {"start", proxy + after, proxy},
        {"first key left out", Prefs({"network.proxy.autoconfig_retry_interval_max", "network.proxy.ftp"}, "4"),
         "user_pref(\"network.proxy.ftp\", 4);\r\n"},
        {"empty", "", ""},
    };
    for (const Row& row : rows) {
        const auto [start, end] = FirefoxSafeInternet::FindPreferenceBlock(row.text);
        // Both bounds are checked before substr uses them: a start behind the end would wrap the
        // unsigned length, and a start beyond the text would throw.
        ASSERT_LE(start, end) << row.name;
        ASSERT_LE(end, row.text.size()) << row.name;
        EXPECT_EQ(row.text.substr(start, end - start), row.block) << row.name;
    }
}

// SetPaths alone does the copying; no session is enabled. XRE_PROFILE_PATH names the PC's profile,
// and the device's profile lies below the output folder in Mozilla\profile.default.
TEST_F(ScratchFolder, SetPathsPutsThePcProxyBlockIntoTheDeviceProfile)
{
    const std::string pcProxy = "user_pref(\"network.proxy.http\", \"pc.proxy\");\n"
                                "user_pref(\"network.proxy.type\", 1);\n";
    const std::string pcPrefs = "user_pref(\"browser.x\", 1);\n" + pcProxy + "user_pref(\"print.y\", 2);\n";
    const std::string deviceHead = "# device\nuser_pref(\"browser.z\", 5);\n";
    const std::string deviceTail = "user_pref(\"signon.q\", 6);\n";
    const std::string deviceOld = "user_pref(\"network.proxy.http\", \"old\");\n";
    struct Row {
        const char* name;
        std::string pc;
        bool deviceExists;
        std::string device;
        std::string expected;
    };
    // In "replaced" the device's single old proxy line gives way to the PC's two, while the lines
    // around it stay. In "added at the end" the device has no proxy line yet, and the block goes
    // behind browser.z, where the sort order puts it.
    const Row rows[] = {
        {"replaced", pcPrefs, true, deviceHead + deviceOld + deviceTail, deviceHead + pcProxy + deviceTail},
        {"device file missing", pcPrefs, false, "", pcProxy},
        {"no proxy preferences anywhere", "user_pref(\"browser.x\", 1);\nuser_pref(\"print.y\", 2);\n", true,
         deviceHead + deviceTail, deviceHead + deviceTail},
        {"added at the end", pcProxy, true, deviceHead, deviceHead + pcProxy},
    };
    const fs::path pc = m_root / "pc", device = m_root / "safe" / "Mozilla" / "profile.default";
    for (const Row& row : rows) {
        WriteText(pc / "prefs.js", row.pc);
        fs::create_directories(device);
        // The row before left its prefs.js here; without this, "device file missing" would start
        // from the result of "replaced".
        fs::remove(device / "prefs.js");
        if (row.deviceExists)
            WriteText(device / "prefs.js", row.device);
        ::SetEnvironmentVariableW(L"XRE_PROFILE_PATH", pc.wstring().c_str());
        // A new engine for each row, so that no paths or settings carry over from the one before.
        FirefoxSafeInternet engine;
        engine.SetPaths((m_root / "host").wstring().c_str(), (m_root / "safe").wstring().c_str());
        // The file is written in text mode: line ends become CR LF.
        std::string expected;
        // For example, "a\nb" is expected as "a\r\nb"; the rows themselves hold plain line feeds.
        for (char c : row.expected)
            expected += c == '\n' ? std::string("\r\n") : std::string(1, c);
        EXPECT_EQ(ReadText(device / "prefs.js"), expected) << row.name;
    }
}

// Calls the engines in a state without device, dialog or session. The two ways to say "no device",
// "<undefined>" and empty text, are each given to one engine and must both end as "<undefined>".
TEST_F(ScratchFolder, WithoutASessionNothingChanges)
{
    const std::wstring host = (m_root / "host").wstring();
    InternetExplorerSafeInternet explorer;
    explorer.SetPaths(host.c_str(), kUndefinedFolder);
    FirefoxSafeInternet firefox;
    firefox.SetPaths(host.c_str(), L"");
    for (ISafeInternet* engine : {static_cast<ISafeInternet*>(&explorer), static_cast<ISafeInternet*>(&firefox)}) {
        EXPECT_EQ(engine->OutputFolder(), kUndefinedFolder);
        // Disable comes before any Enable here, and ending a session that never began counts as
        // success.
        EXPECT_TRUE(engine->Disable());
        EXPECT_FALSE(engine->DeleteTraces(TRACE_COOKIES | TRACE_CACHE));   // no progress dialog
        EXPECT_TRUE(engine->IsSessionClosed());
        EXPECT_FALSE(engine->Enable());                                    // no device
        EXPECT_FALSE(engine->IsEnabled());
    }
    // Proves that the refused Enable left no state file behind, which a later recovery would take
    // for an open session.
    EXPECT_TRUE(fs::is_empty(m_root / "host"));
    EXPECT_TRUE(explorer.IsBrowserInstalled());
}

// Only a nonzero "Enabled" in the engine's own section means an open session. The third row has
// the section without the key, the fourth has the key in another section, and both read as closed.
TEST_F(ScratchFolder, SessionIsClosedUnlessTheStateFileSaysEnabled)
{
    const fs::path host = m_root / "host";
    struct Row {
        const char* text;
        bool closed;
    };
    const Row rows[] = {{"[Safe IE]\r\nEnabled=1\r\n", false}, {"[Safe IE]\r\nEnabled=0\r\n", true},
                        {"[Safe IE]\r\nWindow Title=x\r\n", true}, {"[Other]\r\nEnabled=1\r\n", true}};
    for (const Row& row : rows) {
        WriteText(host / "SafeIE.ini", row.text);
        InternetExplorerSafeInternet engine;
        // No device is given, since the answer has to come from the state file alone; a recovery
        // asks the same question when the device is gone.
        engine.SetPaths(host.wstring().c_str(), L"<undefined>");
        EXPECT_EQ(engine.IsSessionClosed(), row.closed) << row.text;
    }
}

} // namespace
