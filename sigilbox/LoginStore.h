#pragma once
// The login database: where it lies, how a page URL is matched to saved
// sites, and every operation the exports and the dialogs run on it. Each
// operation opens its own connection (60 s busy timeout) and closes it
// before it returns. Database failures, and values the code page cannot
// hold, leave as CppSQLite3Exception; the calling export turns them into its
// failure result. Called on the host's user-interface thread.
#include "platform/sqlite/CppSQLite3.h"
#include "sigilbox/SigilboxApi.h"
#include "sigilbox/VaultCipher.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sigilbox {

// Code of the CppSQLite3Exception of a save whose password fields cannot be
// sealed: no vault password in the settings file, or not the database's.
inline constexpr int kNoVaultSecret = 1002;
inline constexpr int kProfileId = 1;

// What the library read from sigilbox.ini beside its own file.
struct StoreSettings {
    std::string store_path;        // UTF-8; "bad" when the file names none
    std::wstring protected_secret; // "Secret": hex of the user's protected vault password
};

// Reads "Settings" / "DBPath" (default "bad") and "Secret" of the file.
StoreSettings ReadStoreSettingsFile(const std::wstring& iniPath);
// The settings of this process, read at library attach from sigilbox.ini in
// the folder of the module that holds this code, together with the
// language modules.
StoreSettings& store_settings();
void read_store_settings();

// Host and domain of a page URL (see the .cpp for the steps).
void split_url(const std::wstring& url, std::wstring& host, std::wstring& domain);

// Number of sites matching at the first of the three levels that matches
// any: the URL; the host; then hosts of the same registrable domain and
// port. The host and domain levels take a site saved on a page of the same
// scheme, or an http site for an https page. A page without a host (file:,
// about:) matches nothing, an IP literal nothing beyond its host.
int count_site_matches(const StoreSettings& settings, const std::wstring& url);
// The lowest site id of the first level that matches, or 0.
int find_site_id(const StoreSettings& settings, const std::wstring& url);

// Saves one login in one transaction and returns its site id. With
// replaceSiteId not 0 that site and its fields go in the same transaction,
// so a failed save keeps it. Non-empty values of password fields are sealed.
int save_login(const StoreSettings& settings, const std::wstring& url, const std::wstring& title,
               const std::vector<FormFieldRecord>& fields, int replaceSiteId);

// The stored value of the field matching form name, type and a non-empty
// name or id; false when none or when a sealed value cannot be opened.
bool get_field_value(const StoreSettings& settings, int siteId, const FormFieldRecord& field, std::wstring& value);

// The values of the site's text fields joined by ","; what was joined until
// a failure. Never throws.
std::wstring get_account_names(const StoreSettings& settings, int siteId);

// Removes the site and its fields in one transaction.
void remove_site(const StoreSettings& settings, int siteId);

// Wipes the vault key this process keeps (at library unload).
void forget_vault_key() noexcept;

enum class RewrapResult {
    kNoKey,          // the database holds no vault key yet: nothing to do
    kAlready,        // the key opens with `to` already
    kRewrapped,      // opened with `from`, now sealed under `to`
    kWrongPassword,  // neither opens it: nothing changed
};
// Seals the database's vault key under the password `to` in place of
// `from` (UTF-16LE bytes of each, as the settings file's "Secret" holds
// them); its own connection on storePath (UTF-8). The sealed values stay as
// they are. Database failures throw CppSQLite3Exception.
RewrapResult rewrap_vault_key(const std::string& storePath, const SecretBytes& from, const SecretBytes& to);

struct SiteListEntry {
    std::int32_t id = 0;
    std::wstring domain;
    std::wstring url;
    std::wstring account;
};

// The sites handed out one by one (the exported iterator and the dialogs).
class SiteList {
public:
    // All sites ordered by domain and URL.
    void load_all(const StoreSettings& settings);
    // The sites the domain level would match for the URL, in table order.
    void load_domain_sites(const StoreSettings& settings, const std::wstring& url);

    bool failed() const noexcept { return m_failed; }
    const std::vector<SiteListEntry>& entries() const noexcept { return m_entries; }
    // The entry at the cursor, or null when the list failed or is used up.
    const SiteListEntry* current() const noexcept;
    void advance() noexcept { ++m_cursor; }

private:
    // Keeps a row when the filter, given its domain and URL, says so.
    using RowFilter = std::function<bool(const std::wstring& domain, const std::wstring& url)>;
    void load_site_list(const StoreSettings& settings, const char* sql, const RowFilter& keep = {});

    std::vector<SiteListEntry> m_entries;
    std::size_t m_cursor = 0;
    bool m_failed = true;
};

// The list of this process.
SiteList& site_list();

} // namespace sigilbox
