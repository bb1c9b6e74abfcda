// Live update: the download percentage, the update source setting, the
// space rule and the replacement of the program beside the old one. The
// whole dialog against a served update runs from live_update_checks.py
// through LiveUpdateRun.DISABLED_Drive, which reports what happened.
#include "app/CLiveUpdateProgressDlg.h"
#include "app/CVelmoraDlg.h"
#include "app/LiveUpdateRules.h"
#include "app/tests/AppTestSupport.h"
#include "app/tests/StartupTestSupport.h"
#include "core/files/FileUtils.h"
#include "core/files/HtmlEscape.h"
#include "security/tests/ScriptedUsbAdapter.h"
#include "ui/messagebox/MessageBoxService.h"
#include "ui/messagebox/MessageBoxTypes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

namespace {

TEST(LiveUpdateRules, PercentStaysRightPastFourGigabytesOfProduct)
{
    // progress x 100 passes 32 bits at about 21 MB: a 40 MB download must
    // still count up to 100, never wrap or go negative.
    const struct {
        std::uint64_t progress, maximum;
        int percent;
    } rows[] = {
        {0, 0, 0},
        {5, 0, 0},
        {0, 40u << 20, 0},
        {(40u << 20) / 4, 40u << 20, 25},
        {(40u << 20) - 1, 40u << 20, 99},
        {40u << 20, 40u << 20, 100},
        {0xFFFFFFFFu, 0xFFFFFFFFu, 100},
        {0x7FFFFFFFu, 0xFFFFFFFFu, 49},
        {50, 40, 100},
    };
    for (const auto& row : rows)
        EXPECT_EQ(DownloadPercent(row.progress, row.maximum), row.percent) << row.progress << "/" << row.maximum;
}

TEST(LiveUpdateRules, SpaceCountsTheOldProgramAndSizesAbove4GB)
{
    EXPECT_TRUE(HasRoomForUpdate(0, 100, 100));
    EXPECT_TRUE(HasRoomForUpdate(60, 40, 100));
    EXPECT_FALSE(HasRoomForUpdate(59, 40, 100));
    EXPECT_FALSE(HasRoomForUpdate(0xFFFFFFFFull, 0, 0x100000000ull));
    EXPECT_TRUE(HasRoomForUpdate(0xFFFFFFFFull, 1, 0x100000000ull));
}

class LiveUpdateSource : public testing::Test {
protected:
    void SetUp() override { Clear(); }
    void TearDown() override { Clear(); }
    static void Clear() { ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kUpdateSourceKey, kUpdateSourceValue); }
    static void Set(const wchar_t* value)
    {
        ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, kUpdateSourceKey, kUpdateSourceValue, REG_SZ, value,
                                    static_cast<DWORD>((std::wcslen(value) + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
    }
};

TEST_F(LiveUpdateSource, RegistryAddressOverridesTheBuildOnlyWhenItIsHttp)
{
    const std::wstring builtIn = UpdateSourceAddress();
    EXPECT_NE(builtIn.find(L"/liveupdate/QvX-Zentavo-"), std::wstring::npos) << builtIn;
    EXPECT_EQ(builtIn.back(), L'/');

    const struct {
        const wchar_t* value;
        const wchar_t* address;   // null: the build's address stays
    } rows[] = {
        {L"http://127.0.0.1:8080/", L"http://127.0.0.1:8080/"},
        {L"HTTPS://updates.example/QvX-Zentavo-FD3", L"HTTPS://updates.example/QvX-Zentavo-FD3/"},
        {L"file:///C:/Windows/", nullptr},
        {L"\\\\server\\share\\", nullptr},
        {L"C:\\Updates\\", nullptr},
        {L"http://", nullptr},
        {L"http://host/a b/", nullptr},
        {L"", nullptr},
    };
    for (const auto& row : rows) {
        Set(row.value);
        EXPECT_EQ(UpdateSourceAddress(), row.address ? std::wstring(row.address) : builtIn) << row.value;
    }
}

TEST(LiveUpdateRules, OwnVersionIsTheProgramsFileVersion)
{
    std::wstring version;
    GetFileVersionString(version, (BinFolder() + L"\\Zentavo.exe").c_str());
    unsigned parts[4] = {};
    ASSERT_EQ(std::swscanf(version.c_str(), L"%u.%u.%u.%u", &parts[0], &parts[1], &parts[2], &parts[3]), 4) << version;
    EXPECT_EQ(parts[0] << 24 | parts[1] << 16 | parts[2] << 8 | parts[3], kOwnUpdateVersion) << version;
}

// Fails the write of block `failAt` (1 MiB blocks).
struct WriteFault {
    std::uint64_t failAt;
    int asked = 0;
    static bool Before(void* context, std::uint64_t)
    {
        auto* fault = static_cast<WriteFault*>(context);
        return static_cast<std::uint64_t>(fault->asked++) != fault->failAt;
    }
};

TEST(LiveUpdateRules, ReplacementFailingAtAnyBlockLeavesTheOldProgramWhole)
{
    ScratchFolder scratch;
    const std::wstring source = scratch / L"download.exe", target = scratch / L"Zentavo.exe";
    std::string newer(3 * (1 << 20) + 123, 'n');
    newer[0] = 'M';
    ASSERT_TRUE(WriteBytes(source, newer));
    ASSERT_TRUE(WriteBytes(target, "old program"));
    for (std::uint64_t failAt = 0; failAt < 4; ++failAt) {
        WriteFault fault{failAt};
        EXPECT_FALSE(ReplaceProgramFile(source.c_str(), target.c_str(), &WriteFault::Before, &fault)) << failAt;
        EXPECT_EQ(ReadBytes(target), "old program") << failAt;
        std::vector<std::wstring> names;
        ForEachFolderEntry(scratch.Path(), [&names](const WIN32_FIND_DATAW& entry) { names.push_back(entry.cFileName); });
        EXPECT_EQ(names.size(), 2u) << failAt << ": a working file was left beside the program";
    }
    EXPECT_TRUE(ReplaceProgramFile(source.c_str(), target.c_str()));
    EXPECT_EQ(ReadBytes(target), newer);
    // A program that cannot be read replaces nothing.
    EXPECT_FALSE(ReplaceProgramFile((scratch / L"missing.exe").c_str(), target.c_str()));
    EXPECT_EQ(ReadBytes(target), newer);
}

// --- the dialog against a served update, driven by live_update_checks.py

std::wstring Setting(const wchar_t* name)
{
    wchar_t value[1024] = {};
    const DWORD length = ::GetEnvironmentVariableW(name, value, 1024);
    return length < 1024 ? std::wstring(value, length) : std::wstring();
}

// The main window's side of the two messages: its answer to WM_USER+16 and
// what WM_USER+17 brought.
struct MainStandIn {
    static std::vector<std::wstring>* log;
    static LRESULT answer;

    static LRESULT CALLBACK Proc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam)
    {
        if (msg == kMsgBeforeUpdate) {
            log->push_back(L"before-update -> " + std::to_wstring(answer));
            return answer;
        }
        if (msg == kMsgEndForUpdate) {
            log->push_back(L"end-for-update " + std::to_wstring(wParam));
            return 0;
        }
        return ::DefWindowProcW(window, msg, wParam, lParam);
    }
};
std::vector<std::wstring>* MainStandIn::log = nullptr;
LRESULT MainStandIn::answer = 1;

// One report line: UTF-8, a line break inside shown as "\\n".
std::string WideToUtf8Line(const std::wstring& line)
{
    std::string text = WideToUtf8(line), out;
    for (char c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c != '\r')
            out += c;
    }
    return out + "\n";
}

// Settings (environment): LIVEUPDATE_REPORT the report file, _HOST the host
// working folder, _DRIVE the stick's letter, _FLAGS its security flags,
// _RUNNING the running program whose signer counts, _ANSWER "yes" or "no",
// _MAIN the main window's answer, _FREE the free bytes of the stick (unset:
// the drive's own), _LOGOUT "fail" when the device's logout fails. The report: one line per event (box, main window,
// percent), then the adapter's calls and "result N".
TEST(LiveUpdateRun, DISABLED_Drive)
{
    std::vector<std::wstring> log;
    auto startup = OpenQuietStartup();
    ASSERT_NE(startup, nullptr);
    startup->SetEnvVariable(L"QVX_HOST_EXEC_PATH", Setting(L"LIVEUPDATE_HOST"));

    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = &MainStandIn::Proc;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"LiveUpdateMainStandIn";
    ::RegisterClassW(&windowClass);
    const HWND main = ::CreateWindowW(L"LiveUpdateMainStandIn", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                      windowClass.hInstance, nullptr);
    ASSERT_NE(main, nullptr);
    MainStandIn::log = &log;
    MainStandIn::answer = Setting(L"LIVEUPDATE_MAIN") == L"0" ? 0 : 1;

    const bool yes = Setting(L"LIVEUPDATE_ANSWER") != L"no";
    MessageBoxService::Instance().SetRunner([&log, yes](const MessageBoxRequest& request) {
        log.push_back(L"box " + std::wstring(request.text ? request.text : L""));
        return (request.buttons & MB_BTN_YES) ? (yes ? MB_RESULT_YES : MB_RESULT_NO) : MB_RESULT_OK;
    });

    ScriptedUsbAdapter adapter;
    adapter.areaLetter1 = Setting(L"LIVEUPDATE_DRIVE").empty() ? 0 : Setting(L"LIVEUPDATE_DRIVE")[0];
    adapter.logoutResult = Setting(L"LIVEUPDATE_LOGOUT") != L"fail";
    if (!Setting(L"LIVEUPDATE_FLAGS").empty())
        adapter.securityFlags = static_cast<uint32_t>(std::wcstoul(Setting(L"LIVEUPDATE_FLAGS").c_str(), nullptr, 0));
    int result = 0;
    {
        CLiveUpdateProgressDlg dialog(*startup);
        dialog.UseAdapter(&adapter);
        dialog.UseMainWindow(main);
        dialog.UseRunningProgram(Setting(L"LIVEUPDATE_RUNNING"));
        if (!Setting(L"LIVEUPDATE_FREE").empty()) {
            const std::uint64_t free = std::wcstoull(Setting(L"LIVEUPDATE_FREE").c_str(), nullptr, 10);
            dialog.freeBytesOf = [&log, free](const std::wstring& root) {
                log.push_back(L"free " + root);
                return free;
            };
        }
        dialog.percentReported = [&log](int percent) {
            if (log.empty() || log.back() != L"percent " + std::to_wstring(percent))
                log.push_back(L"percent " + std::to_wstring(percent));
        };
        dialog.RunModal();
        result = dialog.GetResult();
    }
    // What was posted to the stand-in arrives now.
    MSG msg;
    while (::PeekMessageW(&msg, main, 0, 0, PM_REMOVE))
        ::DispatchMessageW(&msg);
    for (const std::string& call : adapter.Log())
        log.push_back(L"adapter " + std::wstring(call.begin(), call.end()));
    log.push_back(L"result " + std::to_wstring(result));
    MessageBoxService::Instance().SetRunner(nullptr);
    ::DestroyWindow(main);
    CloseQuietStartup(startup);

    FILE* report = _wfopen(Setting(L"LIVEUPDATE_REPORT").c_str(), L"wb");
    ASSERT_NE(report, nullptr);
    for (const std::wstring& line : log) {
        const std::string utf8 = WideToUtf8Line(line);
        std::fwrite(utf8.data(), 1, utf8.size(), report);
    }
    std::fclose(report);
}

} // namespace
