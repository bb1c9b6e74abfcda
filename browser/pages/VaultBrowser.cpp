/*
 * Puts the no-trace engine and the shared close warning behind the interface the vault page uses,
 * with one engine for each browser object.
 */
#include "browser/pages/VaultBrowser.h"

#include "browser/pages/ConfirmCloseBrowserWindows.h"
#include "browser/safe/InternetExplorerSafeInternet.h"
#include "core/environment/AppEnvironment.h"
#include "core/language/CMultilangSupport.h"

namespace {

class InternetExplorerForVault final : public IVaultBrowser {
public:
    explicit InternetExplorerForVault(const std::wstring& programFolder)
    {
        // The output path is read once, here, so the variable must be set before the browser is
        // made.
        m_engine.SetPaths(programFolder.c_str(), GetAppEnvVariable(L"g_szSafeBrowsingOutputPath").c_str());
        m_engine.SetMultilang(&CMultilangSupport::Instance());
    }

    bool StartBrowser(const wchar_t* arguments) override { return m_engine.StartBrowser(arguments); }
    bool ConfirmClose() override { return ConfirmCloseBrowserWindows(kBrowserInternetExplorer); }
    void CloseBrowser() override { m_engine.CloseBrowser(); }

private:
    InternetExplorerSafeInternet m_engine;
};

} // namespace

VaultBrowserFactory InternetExplorerVaultBrowser()
{
    // Captures nothing and may be called repeatedly; the caller owns each result.
    return [](const std::wstring& programFolder) -> std::unique_ptr<IVaultBrowser> {
        return std::make_unique<InternetExplorerForVault>(programFolder);
    };
}
