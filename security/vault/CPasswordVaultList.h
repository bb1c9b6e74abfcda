#pragma once
// The list of saved web logins on the password vault page (control 1487):
// one row per site of sigilbox.dll's listing (domain, address, account
// name; the site id as the row's data). The list holds the page's binding
// of the library; a double click opens the row's address in Internet
// Explorer through the page's browser. UI thread only.
#include "security/vault/IVaultBrowser.h"
#include "sigilbox/SigilboxLibrary.h"
#include "ui/treelist/CTreeListCtrl.h"

#include <string>

class CPasswordVaultList : public CTreeListCtrl {
public:
    static constexpr UINT kListStyle = 0x304541F8;

    CPasswordVaultList() = default;
    ~CPasswordVaultList() override;

    // folder ends with a backslash.
    bool LoadLibrary(const std::wstring& folder) { return m_library.Load(folder); }
    void UnloadLibrary() { m_library.Unload(); }
    bool IsLibraryLoaded() const { return m_library.IsLoaded(); }
    // Not owned; null opens nothing on a double click.
    void SetBrowser(IVaultBrowser* browser) { m_browser = browser; }

    // Style, columns, font; once the window exists.
    void Initialize();
    void Relabel();
    // Lists the library's sites again (no rows without the library).
    void Refresh();
    // Deletes the selected rows' sites; refusals keep their rows and are
    // named in one message.
    void DeleteSelected();
    // Opens the selected row's address in the browser: only http:// and
    // https:// addresses, as one argument. False when nothing started.
    bool OpenSelected();

private:
    FW_DECLARE_MESSAGE_MAP()

    LRESULT OnDoubleClick(WPARAM wParam, LPARAM lParam);

    sigilbox::SigilboxLibrary m_library;
    IVaultBrowser* m_browser = nullptr;
    fw::ImageList m_images;
};
