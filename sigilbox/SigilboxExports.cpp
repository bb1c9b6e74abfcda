// The eight exports of sigilbox.dll and its entry point. No exception and no
// database error leaves an export: each turns them into its failure result.
#include "sigilbox/LibraryLanguage.h"
#include "sigilbox/LoginStore.h"
#include "sigilbox/SigilboxApi.h"
#include "sigilbox/SigilboxDialogs.h"

#include <commctrl.h>

#include <algorithm>
#include <cwchar>

namespace {

HINSTANCE g_module = nullptr;

// What the library needs before its first call does anything: the common
// controls, the settings beside the library and the language modules. Done
// here, at the first export call, never under the loader lock of attach.
void EnsureStarted()
{
    static bool started = false;
    if (started)
        return;
    started = true;
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_COOL_CLASSES | ICC_BAR_CLASSES | ICC_LISTVIEW_CLASSES};
    ::InitCommonControlsEx(&controls);
    sigilbox::read_store_settings();
}

std::wstring Text(const wchar_t* text)
{
    return text ? std::wstring(text) : std::wstring();
}

// Copies text and its terminator when *chars (the buffer's size) holds it;
// *chars becomes the size needed either way.
bool HandOut(const std::wstring& text, wchar_t* buffer, std::uint32_t* chars)
{
    const auto need = static_cast<std::uint32_t>(text.size() + 1);
    const std::uint32_t had = *chars;
    *chars = need;
    if (had < need || !buffer)
        return false;
    std::copy_n(text.c_str(), need, buffer);
    return true;
}

// Re-reads the language index and runs the dialog modally over parent.
template <class Dialog> void RunDialog(HWND parent)
{
    try {
        EnsureStarted();
        sigilbox::ReadLanguageIndex();
        Dialog dialog(parent);
        dialog.DoModal();
    } catch (...) {
    }
}

} // namespace

using sigilbox::FormFieldRecord;

extern "C" int __cdecl add_url(HWND parent, const wchar_t* url, const wchar_t* title,
                               const std::vector<FormFieldRecord>* fields)
{
    try {
        EnsureStarted();
        const std::wstring page = Text(url);
        int matches = 0;
        try {
            matches = sigilbox::count_site_matches(sigilbox::store_settings(), page);
        } catch (const std::exception&) {
            matches = 0;
        }
        int replaceSiteId = 0;
        if (matches != 0) {
            sigilbox::ReadLanguageIndex();
            sigilbox::CSelectReplaceDlg dialog(parent);
            dialog.SetMode(sigilbox::CSelectReplaceDlg::kSaveMode, page);
            const INT_PTR answer = dialog.DoModal();
            if (answer == 1009)
                replaceSiteId = dialog.ChosenSiteId();
            else if (answer != 1006)
                return sigilbox::kAddCancelled;
        }
        static const std::vector<FormFieldRecord> none;
        // The replaced login goes in the save's own transaction: a failed
        // save leaves it in place.
        sigilbox::save_login(sigilbox::store_settings(), page, Text(title), fields ? *fields : none, replaceSiteId);
        return sigilbox::kAddSaved;
    } catch (...) {
        return sigilbox::kAddDatabaseError;
    }
}

extern "C" int __cdecl find_site(HWND parent, const wchar_t* url)
{
    try {
        EnsureStarted();
        const std::wstring page = Text(url);
        if (sigilbox::count_site_matches(sigilbox::store_settings(), page) > 1) {
            sigilbox::ReadLanguageIndex();
            sigilbox::CSelectReplaceDlg dialog(parent);
            dialog.SetMode(sigilbox::CSelectReplaceDlg::kChooseMode, page);
            dialog.DoModal();
            return dialog.ChosenSiteId();
        }
        return sigilbox::find_site_id(sigilbox::store_settings(), page);
    } catch (...) {
        return 0;
    }
}

extern "C" void __cdecl get_site_item(int siteId, const FormFieldRecord* field, wchar_t* value, int valueChars)
{
    if (!value || valueChars <= 0)
        return;
    std::wmemset(value, L'\0', static_cast<size_t>(valueChars));
    if (!field)
        return;
    try {
        EnsureStarted();
        std::wstring found;
        if (!sigilbox::get_field_value(sigilbox::store_settings(), siteId, *field, found))
            return;
        // No terminator after valueChars characters: the caller keeps one there.
        std::copy_n(found.c_str(), std::min(found.size(), static_cast<size_t>(valueChars)), value);
        ::SecureZeroMemory(found.data(), found.size() * sizeof(wchar_t));
    } catch (...) {
        std::wmemset(value, L'\0', static_cast<size_t>(valueChars));
    }
}

extern "C" void __cdecl ResetSiteIterator()
{
    try {
        EnsureStarted();
        sigilbox::site_list().load_all(sigilbox::store_settings());
    } catch (...) {
    }
}

extern "C" int __cdecl GetNextSite(wchar_t* domain, std::uint32_t* domainChars, wchar_t* url,
                                   std::uint32_t* urlChars, wchar_t* account, std::uint32_t* accountChars,
                                   int* siteId)
{
    const sigilbox::SiteListEntry* entry = sigilbox::site_list().current();
    if (!entry)
        return sigilbox::kNextSiteNone;
    if (siteId)
        *siteId = entry->id;
    if (!domainChars || !HandOut(entry->domain, domain, domainChars))
        return sigilbox::kNextSiteDomainTooSmall;
    if (!urlChars || !HandOut(entry->url, url, urlChars))
        return sigilbox::kNextSiteUrlTooSmall;
    if (!accountChars || !HandOut(entry->account, account, accountChars))
        return sigilbox::kNextSiteAccountTooSmall;
    sigilbox::site_list().advance();
    return sigilbox::kNextSiteHandedOut;
}

extern "C" int __cdecl RemoveSiteItem(int siteId)
{
    try {
        EnsureStarted();
        sigilbox::remove_site(sigilbox::store_settings(), siteId);
        return 1;
    } catch (...) {
        return 0;
    }
}

extern "C" void __cdecl about_dlg(HWND parent)
{
    RunDialog<sigilbox::CAboutDlg>(parent);
}

extern "C" void __cdecl config_dlg(HWND parent)
{
    RunDialog<sigilbox::CConfigDlg>(parent);
}

// Attach keeps the module handle and nothing else: loading libraries,
// reading files or switching the locale under the loader lock can deadlock
// the host (EnsureStarted does that work at the first call).
BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        g_module = module;
        ::DisableThreadLibraryCalls(module);
    } else if (reason == DLL_PROCESS_DETACH) {
        sigilbox::forget_vault_key();
    }
    return TRUE;
}
