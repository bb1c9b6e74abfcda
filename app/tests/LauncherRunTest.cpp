// The launcher installation and the launcher options dialog as the program
// runs them, one step per run, driven by launcher_options_checks.py (which
// checks the files, the Run value and the settings file with outside tools).
// Settings (environment): LAUNCHER_STEP "install", "remove", "update",
// "autorun 0|1", "onetouch 0|1", "dialog"; LAUNCHER_HOST the host working
// folder; LAUNCHER_REPORT the report file. The report: one line per message
// box ("box TEXT"), then "result N".
#include "app/CLaunchSettingsDlg.h"
#include "app/LauncherSettings.h"
#include "app/tests/StartupTestSupport.h"
#include "core/environment/AppEnvironment.h"
#include "core/environment/EnvironmentMap.h"
#include "core/files/HtmlEscape.h"
#include "ui/messagebox/MessageBoxService.h"
#include "ui/messagebox/MessageBoxTypes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::wstring Setting(const wchar_t* name)
{
    wchar_t value[1024] = {};
    const DWORD length = ::GetEnvironmentVariableW(name, value, 1024);
    return length < 1024 ? std::wstring(value, length) : std::wstring();
}

TEST(LauncherRun, DISABLED_Step)
{
    auto startup = OpenQuietStartup();
    ASSERT_NE(startup, nullptr);
    SetAppEnvironment(&startup->GetEnvironment());
    startup->SetEnvVariable(L"QVX_HOST_EXEC_PATH", Setting(L"LAUNCHER_HOST"));
    std::vector<std::wstring> log;
    MessageBoxService::Instance().SetRunner([&log](const MessageBoxRequest& request) {
        log.push_back(L"box " + std::wstring(request.text ? request.text : L""));
        return MB_RESULT_OK;
    });

    const std::wstring step = Setting(L"LAUNCHER_STEP");
    const bool on = !step.empty() && step.back() == L'1';
    long long result = -1;
    {
        LauncherSettings launcher;
        if (step == L"install")
            result = launcher.Install(true);
        else if (step == L"remove")
            result = launcher.Install(false);
        else if (step == L"update")
            launcher.UpdateIfOlder(), result = 0;
        else if (step.rfind(L"autorun", 0) == 0)
            result = launcher.SetAutoRun(on);
        else if (step.rfind(L"onetouch", 0) == 0)
            result = launcher.SetOneTouchSync(on);
    }
    if (step == L"dialog") {
        CLaunchSettingsDlg dialog(nullptr);
        result = dialog.ShowIfWanted();
    }
    MessageBoxService::Instance().SetRunner(nullptr);
    SetAppEnvironment(nullptr);
    CloseQuietStartup(startup);

    std::string report;
    for (const std::wstring& line : log)
        report += WideToUtf8(line) + "\n";
    report += "result " + std::to_string(result) + "\n";
    FILE* file = _wfopen(Setting(L"LAUNCHER_REPORT").c_str(), L"wb");
    ASSERT_NE(file, nullptr);
    fwrite(report.data(), 1, report.size(), file);
    fclose(file);
}

} // namespace
