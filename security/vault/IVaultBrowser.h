#pragma once
// What the password vault page needs of Internet Explorer: the browser
// started (on one quoted web address, or on its home page) and every window
// of it closed once the user agreed. The browser pages make it; whoever
// hosts the page hands their maker in. UI thread only.
#include <functional>
#include <memory>
#include <string>

class IVaultBrowser {
public:
    virtual ~IVaultBrowser() = default;

    // arguments: null for the browser's home page. False when it did not start.
    virtual bool StartBrowser(const wchar_t* arguments) = 0;
    // Asks (Yes/No) whether every window of the browser may be closed; true
    // only for Yes, and without a question once the device is gone.
    virtual bool ConfirmClose() = 0;
    // Ends every window of the browser.
    virtual void CloseBrowser() = 0;
};

// Makes the browser for a page whose program folder is programFolder.
using VaultBrowserFactory = std::function<std::unique_ptr<IVaultBrowser>(const std::wstring& programFolder)>;
