// Drives the no-trace browsing engines for safe_browsing_checks.
//   zsafebrowse-tool <host folder> <Safe browsing folder|-> ie|ff session <archive> <ready> <go> [step]
//       Enable (and, for Internet Explorer, start the browser), write
//       "enable <ok> <runs>" and "browser <ok>" to <ready>, wait until <go>
//       exists, then Disable and print "disable <ok> <runs>". With [step] the
//       Internet Explorer switch stops at that step for good after writing
//       "step <n>" to <ready> (the check then ends the process).
//   ... ie|ff traces <mask>     DeleteTraces, prints "traces <ok> <runs>"
//   ... - recover               RecoverNoTraceBrowsing, prints "closed <ie> <ff>"
//   ... ie recover-stop <step>  the Internet Explorer recovery, ended like a
//       crash (after "stopped <step>") once it lowered its step to <step>;
//       prints "recovered <ok>" when it got past that
// <runs> lists each progress run as total:steps (and !failed runs).
#include "browser/safe/FirefoxSafeInternet.h"
#include "browser/safe/InternetExplorerSafeInternet.h"
#include "core/environment/AppEnvironment.h"
#include "core/environment/EnvironmentMap.h"
#include "storage/tools/HeadlessDialog.h"

#include <windows.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

// The headless progress dialog that also counts each run's total and steps.
class CountingDialog : public HeadlessDialog {
public:
    void BeginProgress(UINT total) override
    {
        std::lock_guard lock(m_lock);
        m_runs.push_back({total, 0, false});
    }
    void EndProgress(BOOL success) override
    {
        std::lock_guard lock(m_lock);
        if (!success) {
            m_failed = true;
            if (!m_runs.empty())
                m_runs.back().failed = true;
        }
    }
    void StepProgress(int delta) override
    {
        std::lock_guard lock(m_lock);
        if (!m_runs.empty())
            m_runs.back().steps += delta;
    }
    void ReportSystemError(DWORD code) override
    {
        std::printf("error %lu\n", static_cast<unsigned long>(code));
        m_failed = true;
    }
    void ReportError(int code, DWORD windowsCode, ...) override
    {
        std::printf("error %d %lu\n", code, static_cast<unsigned long>(windowsCode));
        m_failed = true;
    }
    // Each worker the engines start begins a new verdict.
    void SetWaitForWindow() override { m_failed = false; }
    bool HasFailed() override { return m_failed; }

    // "total:steps" per run since the last call, "!" after a failed one.
    std::string TakeRuns()
    {
        std::lock_guard lock(m_lock);
        std::string out;
        for (const Run& run : m_runs)
            out += " " + std::to_string(run.total) + ":" + std::to_string(run.steps) + (run.failed ? "!" : "");
        m_runs.clear();
        return out.empty() ? " -" : out;
    }

private:
    struct Run {
        UINT total;
        int steps;
        bool failed;
    };
    std::mutex m_lock;
    std::vector<Run> m_runs;
    bool m_failed = false;
};

void WriteReady(const std::wstring& path, const std::string& text)
{
    const std::wstring temporary = path + L".tmp";
    if (FILE* file = _wfopen(temporary.c_str(), L"wb")) {
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
        ::MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
    }
}

bool WaitForFile(const std::wstring& path)
{
    for (int i = 0; i < 3000; ++i) {   // 300 s
        if (::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES)
            return true;
        ::Sleep(100);
    }
    return false;
}

int Usage()
{
    std::fprintf(stderr, "usage: zsafebrowse-tool <host> <safe browsing|-> ie|ff session|traces|recover ...\n");
    return 2;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 5)
        return Usage();
    const std::wstring host = argv[1], output = std::wstring(argv[2]) == L"-" ? L"" : argv[2];
    const std::wstring browser = argv[3], command = argv[4];
    EnvironmentMap environment;
    environment.Set(L"QVX_HOST_EXEC_PATH", host);
    environment.Set(L"g_szSafeBrowsingOutputPath", output);
    SetAppEnvironment(&environment);
    std::setvbuf(stdout, nullptr, _IONBF, 0);

    if (command == L"recover") {
        RecoverNoTraceBrowsing();
        InternetExplorerSafeInternet explorer;
        explorer.SetPaths(host.c_str(), kUndefinedFolder);
        FirefoxSafeInternet firefox;
        firefox.SetPaths(host.c_str(), kUndefinedFolder);
        std::printf("closed %d %d\n", explorer.IsSessionClosed() ? 1 : 0, firefox.IsSessionClosed() ? 1 : 0);
        return 0;
    }
    std::unique_ptr<ISafeInternet> engine;
    InternetExplorerSafeInternet* explorer = nullptr;
    if (browser == L"ie")
        engine.reset(explorer = new InternetExplorerSafeInternet());
    else if (browser == L"ff")
        engine = std::make_unique<FirefoxSafeInternet>();
    else
        return Usage();
    CountingDialog dialog;
    engine->SetPaths(host.c_str(), output.empty() ? kUndefinedFolder : output.c_str());
    engine->SetProgress(&dialog);

    if (command == L"traces" && argc >= 6) {
        const bool ok = engine->DeleteTraces(_wtoi(argv[5]));
        std::printf("traces %d%s\n", ok ? 1 : 0, dialog.TakeRuns().c_str());
        return 0;
    }
    if (command == L"recover-stop" && argc >= 6 && explorer) {
        // A recovery that ends like a crash once it has lowered the step to <step>.
        const int stop = _wtoi(argv[5]);
        explorer->afterRecoveryStep = [stop](int step) {
            if (step != stop)
                return;
            std::printf("stopped %d\n", step);
            ::TerminateProcess(::GetCurrentProcess(), 0);
        };
        const bool back = explorer->RecoverHost();
        std::printf("recovered %d\n", back ? 1 : 0);
        return 0;
    }
    if (command != L"session" || argc < 8)
        return Usage();
    engine->SetFavoritesArchive(argv[5]);
    const std::wstring ready = argv[6], go = argv[7];
    if (argc >= 9 && explorer) {
        const int stop = _wtoi(argv[8]);
        explorer->afterStep = [&](int step) {
            if (step != stop)
                return;
            WriteReady(ready, "step " + std::to_string(step) + "\n");
            ::Sleep(INFINITE);
        };
    }
    engine->CloseBrowser();
    const bool enabled = engine->Enable();
    std::string report = "enable " + std::to_string(enabled ? 1 : 0) + dialog.TakeRuns() + "\n";
    if (explorer)
        report += "browser " + std::to_string(enabled && engine->StartBrowser(nullptr) ? 1 : 0) + "\n";
    std::printf("%s", report.c_str());
    WriteReady(ready, report);
    if (!WaitForFile(go))
        return 3;
    engine->CloseBrowser();
    const bool disabled = engine->Disable();
    std::printf("disable %d%s\n", disabled ? 1 : 0, dialog.TakeRuns().c_str());
    return 0;
}
