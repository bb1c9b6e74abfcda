#pragma once
// Saving the login form of the browser's top document into the password
// store and filling saved logins back into it, through the document object
// model and the store library's binding. UI thread of the browser; the
// store's dialogs run modally over the browser's window.
#include "sigilbox/SigilboxApi.h"

#include <exdisp.h>
#include <mshtml.h>

#include <string>

namespace sigilbox {
class SigilboxLibrary;
}

namespace sigilboxie {

class PassKeeper {
public:
    explicit PassKeeper(sigilbox::SigilboxLibrary& library) noexcept : m_library(library) {}
    PassKeeper(const PassKeeper&) = delete;
    PassKeeper& operator=(const PassKeeper&) = delete;

    // Collects the text and password fields with their values (document
    // order) and hands them to add_url; tells the outcome in a message box
    // over the browser's window (saved, failed, or nothing to save; nothing
    // after a cancel in the store's dialog). A page that cannot be read ends
    // it without a message (its failure is returned).
    HRESULT Save(IWebBrowser2* browser);
    // On a page with a password field and a saved login (find_site may ask
    // the user to choose), sets every text and password field to its saved
    // value, emptying those without one. A fill asked for while one runs
    // (from the choice dialog's message loop) is ignored.
    HRESULT Fill(IWebBrowser2* browser);

private:
    struct Page;
    HRESULT ReadPage(IWebBrowser2* browser, Page& page) const;
    HWND BrowserWindow(IWebBrowser2* browser) const;

    sigilbox::SigilboxLibrary& m_library;
    bool m_filling = false;
};

// True when the element's type takes part in saving and filling: "text" or
// "password", compared exactly in the user's default locale.
bool IsLoginFieldType(const std::wstring& type);

} // namespace sigilboxie
