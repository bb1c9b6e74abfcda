#include "browser/safe/FirefoxSafeInternet.h"
#include "browser/safe/InternetExplorerSafeInternet.h"
#include "core/environment/AppEnvironment.h"
#include "core/language/CMultilangSupport.h"

namespace {

// The state file is read before the engine is set up, so that a closed
// session costs nothing (setting up touches the device and the profiles).
void RecoverEngine(ISafeInternet& engine, const std::wstring& stateFile, const wchar_t* section,
                   const std::wstring& programFolder, const std::wstring& outputFolder)
{
    if (::GetPrivateProfileIntW(section, L"Enabled", 0, (programFolder + stateFile).c_str()) == 0)
        return;
    engine.SetPaths(programFolder.c_str(), outputFolder.c_str());
    engine.SetMultilang(&CMultilangSupport::Instance());
    if (!engine.IsSessionClosed())
        engine.Recover();
}

} // namespace

void RecoverNoTraceBrowsing()
{
    const std::wstring programFolder = GetAppEnvVariable(L"QVX_HOST_EXEC_PATH");
    if (programFolder.empty())
        return;   // no host working folder, so no state file either
    std::wstring outputFolder = GetAppEnvVariable(L"g_szSafeBrowsingOutputPath");
    const DWORD attributes = outputFolder.empty() ? INVALID_FILE_ATTRIBUTES : ::GetFileAttributesW(outputFolder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        outputFolder = kUndefinedFolder;
    {
        FirefoxSafeInternet firefox;
        RecoverEngine(firefox, L"\\SafeFirefox.ini", FirefoxSafeInternet::kStateSection, programFolder, outputFolder);
    }
    InternetExplorerSafeInternet explorer;
    RecoverEngine(explorer, L"\\SafeIE.ini", InternetExplorerSafeInternet::kStateSection, programFolder,
                  outputFolder);
}
