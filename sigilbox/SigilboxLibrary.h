#pragma once
// The binding of sigilbox.dll that its hosts share: the module and its eight
// entries, each null when missing. A call through an entry that is not bound
// is skipped and gives the result of a missing library (add_url: -1,
// find_site and GetNextSite: 0, RemoveSiteItem: 0). UI thread of the host.
#include "sigilbox/SigilboxApi.h"

#include <string>
#include <vector>

namespace sigilbox {

class SigilboxLibrary {
public:
    SigilboxLibrary() noexcept = default;
    SigilboxLibrary(const SigilboxLibrary&) = delete;
    SigilboxLibrary& operator=(const SigilboxLibrary&) = delete;
    ~SigilboxLibrary();

    // The binding of the module this code is linked into: made at its first
    // use (never under the loader lock) from that module's own folder.
    static SigilboxLibrary& Shared();

    // Frees a module bound earlier, loads folder + "sigilbox.dll" (folder
    // ends with a backslash) and looks up the eight names. True when the
    // module loaded.
    bool Load(const std::wstring& folder);
    void Unload() noexcept;
    bool IsLoaded() const noexcept { return m_module != nullptr; }

    bool HasAddUrl() const noexcept { return m_addUrl != nullptr; }
    bool HasFindSite() const noexcept { return m_findSite != nullptr; }

    int AddUrl(HWND parent, const wchar_t* url, const wchar_t* title,
               const std::vector<FormFieldRecord>& fields) const;
    int FindSite(HWND parent, const wchar_t* url) const;
    // False (value untouched) when the entry is missing.
    bool GetSiteItem(int siteId, const FormFieldRecord& field, wchar_t* value, int valueChars) const;
    void ResetSiteIterator() const;
    int GetNextSite(wchar_t* domain, std::uint32_t* domainChars, wchar_t* url, std::uint32_t* urlChars,
                    wchar_t* account, std::uint32_t* accountChars, int* siteId) const;
    int RemoveSiteItem(int siteId) const;
    void AboutDlg(HWND parent) const;
    void ConfigDlg(HWND parent) const;

private:
    HMODULE m_module = nullptr;
    AddUrlFn m_addUrl = nullptr;
    FindSiteFn m_findSite = nullptr;
    GetSiteItemFn m_getSiteItem = nullptr;
    ResetSiteIteratorFn m_resetSiteIterator = nullptr;
    GetNextSiteFn m_getNextSite = nullptr;
    RemoveSiteItemFn m_removeSiteItem = nullptr;
    AboutDlgFn m_aboutDlg = nullptr;
    ConfigDlgFn m_configDlg = nullptr;
};

} // namespace sigilbox
