/*
 * Binds sigilbox.dll at run time and forwards calls to it through function pointers, so a host can
 * start and run without the library. Load opens the module and fills the pointers, the forwarding
 * methods test their own pointer before each call, and Unload clears everything. Shared makes one
 * binding for the process and hands the same object to each caller.
 */
#include "sigilbox/SigilboxLibrary.h"

#include "sigilbox/LibraryLanguage.h"

namespace sigilbox {

namespace {

// The cast is unchecked: Fn must match the export's parameters and calling convention exactly, or
// the call corrupts the stack.
template <class Fn> Fn Entry(HMODULE module, const char* name)
{
    return module ? reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(module, name))) : nullptr;
}

} // namespace

SigilboxLibrary::~SigilboxLibrary()
{
    Unload();
}

SigilboxLibrary& SigilboxLibrary::Shared()
{
    // Never destroyed: the store library stays loaded until the process
    // ends (freeing it while the process is torn down is not safe).
    static SigilboxLibrary* shared = [] {
        auto* library = new SigilboxLibrary;
        library->Load(ModuleFolder());
        return library;
    }();
    return *shared;
}

bool SigilboxLibrary::Load(const std::wstring& folder)
{
    // Dropping the earlier module first keeps its load count balanced. If the new load fails, the
    // object is left unbound and does not fall back to the old library.
    Unload();
    m_module = ::LoadLibraryW((folder + L"sigilbox.dll").c_str());
    m_addUrl = Entry<AddUrlFn>(m_module, "add_url");
    m_findSite = Entry<FindSiteFn>(m_module, "find_site");
    m_getSiteItem = Entry<GetSiteItemFn>(m_module, "get_site_item");
    m_resetSiteIterator = Entry<ResetSiteIteratorFn>(m_module, "ResetSiteIterator");
    m_getNextSite = Entry<GetNextSiteFn>(m_module, "GetNextSite");
    m_removeSiteItem = Entry<RemoveSiteItemFn>(m_module, "RemoveSiteItem");
    m_aboutDlg = Entry<AboutDlgFn>(m_module, "about_dlg");
    m_configDlg = Entry<ConfigDlgFn>(m_module, "config_dlg");
    // A library that lacks some of the names still gives true; HasAddUrl and HasFindSite answer
    // for single entries.
    return m_module != nullptr;
}

void SigilboxLibrary::Unload() noexcept
{
    if (m_module)
        ::FreeLibrary(m_module);
    // The pointers lead into the freed module, so they must go with it. Clearing them also makes a
    // second Unload harmless, as when the destructor follows an explicit call.
    m_module = nullptr;
    m_addUrl = nullptr;
    m_findSite = nullptr;
    m_getSiteItem = nullptr;
    m_resetSiteIterator = nullptr;
    m_getNextSite = nullptr;
    m_removeSiteItem = nullptr;
    m_aboutDlg = nullptr;
    m_configDlg = nullptr;
}

int SigilboxLibrary::AddUrl(HWND parent, const wchar_t* url, const wchar_t* title,
                            const std::vector<FormFieldRecord>& fields) const
{
    // The vector itself crosses the library boundary, so host and library must be built with the
    // same std::vector layout.
    return m_addUrl ? m_addUrl(parent, url, title, &fields) : kAddDatabaseError;
}

int SigilboxLibrary::FindSite(HWND parent, const wchar_t* url) const
{
    return m_findSite ? m_findSite(parent, url) : 0;
}

bool SigilboxLibrary::GetSiteItem(int siteId, const FormFieldRecord& field, wchar_t* value, int valueChars) const
{
    if (!m_getSiteItem)
        return false;
    // True means only that the entry was called: for a field it does not find, the export leaves
    // value filled with zeros.
    m_getSiteItem(siteId, &field, value, valueChars);
    return true;
}

void SigilboxLibrary::ResetSiteIterator() const
{
    if (m_resetSiteIterator)
        m_resetSiteIterator();
}

int SigilboxLibrary::GetNextSite(wchar_t* domain, std::uint32_t* domainChars, wchar_t* url, std::uint32_t* urlChars,
                                 wchar_t* account, std::uint32_t* accountChars, int* siteId) const
{
    return m_getNextSite ? m_getNextSite(domain, domainChars, url, urlChars, account, accountChars, siteId)
                         : kNextSiteNone;
}

int SigilboxLibrary::RemoveSiteItem(int siteId) const
{
    return m_removeSiteItem ? m_removeSiteItem(siteId) : 0;
}

void SigilboxLibrary::AboutDlg(HWND parent) const
{
    if (m_aboutDlg)
        m_aboutDlg(parent);
}

void SigilboxLibrary::ConfigDlg(HWND parent) const
{
    if (m_configDlg)
        m_configDlg(parent);
}

} // namespace sigilbox
