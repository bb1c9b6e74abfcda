#include "sigilbox/LoginStore.h"

#include "sigilbox/LibraryLanguage.h"
#include "sigilbox/PublicSuffix.h"
#include "sigilbox/StoreText.h"
#include "sigilbox/VaultCipher.h"

#include <windows.h>

#include <cwctype>
#include <utility>

namespace sigilbox {

namespace {

constexpr char kCountByUrl[] =
    "select count(id) from site where profile_id = %d and url = %Q and match_type in (3, 2, 1)";
constexpr char kIdByUrl[] = "select id from site where profile_id = %d and url = %Q and match_type in (3, 2, 1)";
constexpr char kSitesByHost[] =
    "select id, domain, url from site where profile_id = %d and domain = %Q and match_type in (2, 1) order by id";
// The domain level compares registrable domains, which SQL cannot tell:
// every candidate is judged here.
constexpr char kDomainCandidates[] =
    "select id, domain, url from site where profile_id = %d and match_type = 1 order by id";
constexpr char kAllSites[] = "select id, domain, url from site where profile_id = %d order by domain, url";

constexpr char kVaultKeyQuery[] = "select value_text from settings where profile_id = %d and name = 'vault_key'";
constexpr char kVaultKeyInsert[] =
    "insert into settings (profile_id, name, value_text) values (%d, 'vault_key', %Q)";

// A connection to the store; the file must exist (the library never makes one).
void OpenStore(CppSQLite3DB& db, const StoreSettings& settings)
{
    db.open(settings.store_path.c_str(), SQLITE_OPEN_READWRITE);
}

// The parts of a URL the levels compare.
struct UrlParts {
    std::wstring scheme;    // lower case; empty when the URL names none
    std::wstring host;      // as split_url gives it: user part and port included
    std::wstring hostName;  // without them
    std::wstring port;      // ":8443", or empty
    bool hasHost = false;   // a page of a host: not file:, about: and the like
};

// 1. host = url; 2. drop what precedes the first "//"; 3. drop a leading
// "//" (unless that is all); 4. cut at the first "/".
std::wstring HostOf(const std::wstring& url)
{
    std::wstring host = url;
    const size_t slashes = host.find(L"//");
    if (slashes != std::wstring::npos)
        host.erase(0, slashes);
    if (host.size() > 1 && host.compare(0, 2, L"//") == 0)
        host.erase(0, 2);
    const size_t slash = host.find(L'/');
    if (slash != std::wstring::npos)
        host.erase(slash);
    return host;
}

UrlParts PartsOf(const std::wstring& url)
{
    UrlParts parts;
    parts.host = HostOf(url);
    const size_t slashes = url.find(L"//");
    const size_t colon = url.find(L':');
    if (colon != std::wstring::npos && colon > 0 && (slashes == std::wstring::npos || colon < slashes)) {
        std::wstring scheme = url.substr(0, colon);
        bool valid = std::iswalpha(scheme[0]) != 0;
        for (wchar_t& c : scheme) {
            valid = valid && (std::iswalnum(c) || c == L'+' || c == L'-' || c == L'.');
            c = static_cast<wchar_t>(std::towlower(c));
        }
        if (valid)
            parts.scheme = scheme;
    }
    std::wstring name = parts.host;
    const size_t at = name.rfind(L'@');
    if (at != std::wstring::npos)
        name.erase(0, at + 1);
    const size_t portAt = !name.empty() && name[0] == L'[' ? name.find(L"]:") : name.rfind(L':');
    if (portAt != std::wstring::npos) {
        const size_t cut = name[portAt] == L']' ? portAt + 1 : portAt;
        parts.port = name.substr(cut);
        name.erase(cut);
    }
    parts.hostName = name;
    parts.hasHost = slashes != std::wstring::npos && !name.empty() && parts.scheme != L"file";
    return parts;
}

// A login saved on a page of the stored scheme may be filled into a page of
// the page's scheme: the same scheme, or an http login into an https page;
// never an https login into an http page.
bool SchemeFits(const std::wstring& stored, const std::wstring& page)
{
    return stored == page || (stored == L"http" && page == L"https");
}

// The key of the domain level: the registrable domain and the port; empty
// for IP literals, public suffixes and pages without a host.
std::wstring DomainKey(const UrlParts& parts)
{
    if (!parts.hasHost)
        return {};
    const std::wstring domain = EmbeddedPublicSuffixList().RegistrableDomain(parts.hostName);
    return domain.empty() ? std::wstring() : domain + parts.port;
}

// A candidate row of the host or the domain level: its `domain` column
// (the host it was saved on) and its URL.
bool RowFits(const UrlParts& page, const std::wstring& pageDomainKey, const std::wstring& rowHost,
             const std::wstring& rowUrl, bool domainLevel)
{
    const UrlParts row = PartsOf(rowUrl);
    if (!SchemeFits(row.scheme, page.scheme))
        return false;
    if (!domainLevel)
        return true;
    // The row's own host column decides its family, as the level matches it.
    UrlParts saved = PartsOf(L"//" + rowHost);
    saved.scheme = row.scheme;
    return !pageDomainKey.empty() && DomainKey(saved) == pageDomainKey;
}

// The ids, in table order, of the rows a statement yields that fit the page.
std::vector<int> FittingRows(CppSQLite3DB& db, const char* statement, const UrlParts& page,
                             const std::wstring& pageDomainKey, bool domainLevel)
{
    std::vector<int> ids;
    CppSQLite3Query query = db.execQuery(statement);
    for (; !query.eof(); query.nextRow())
        if (RowFits(page, pageDomainKey, FromStoreText(query.getStringField(1)),
                    FromStoreText(query.getStringField(2)), domainLevel))
            ids.push_back(query.getIntField(0, 0));
    return ids;
}

// The first of the three levels that yields anything, as its count and its
// lowest id. A page without a host matches nothing at any level.
std::pair<int, int> FirstMatch(const StoreSettings& settings, const std::wstring& url)
{
    const UrlParts page = PartsOf(url);
    if (!page.hasHost)
        return {0, 0};
    const std::string urlText = ToStoreText(url);
    const std::string hostText = ToStoreText(page.host);
    CppSQLite3DB db;
    OpenStore(db, settings);
    CppSQLite3Buffer sql;
    const int count = db.execScalar(sql.format(kCountByUrl, kProfileId, urlText.c_str()));
    if (count != 0) {
        CppSQLite3Query query = db.execQuery(sql.format(kIdByUrl, kProfileId, urlText.c_str()));
        return {count, query.eof() ? 0 : query.getIntField(0)};
    }
    std::vector<int> ids = FittingRows(db, sql.format(kSitesByHost, kProfileId, hostText.c_str()), page, {}, false);
    if (ids.empty()) {
        const std::wstring key = DomainKey(page);
        if (!key.empty())
            ids = FittingRows(db, sql.format(kDomainCandidates, kProfileId), page, key, true);
    }
    return {static_cast<int>(ids.size()), ids.empty() ? 0 : ids.front()};
}

bool IsPasswordField(const std::wstring& type)
{
    return ::CompareStringOrdinal(type.c_str(), -1, L"password", -1, TRUE) == CSTR_EQUAL;
}

// The vault key last opened in this process and what it was opened from
// (the protected vault password and the database's wrapped key): PBKDF2 runs
// once for them, not once per sealed value.
struct CachedVaultKey {
    std::wstring secret;
    std::string wrapped;
    SecretBytes key;
};

CachedVaultKey& VaultKeyCache()
{
    static CachedVaultKey cache;
    return cache;
}

// The database's vault key, made and stored on first use when `create`.
// False when the settings file holds no usable vault password or it is not
// the one the key was sealed under.
bool VaultKey(CppSQLite3DB& db, const StoreSettings& settings, bool create, SecretBytes& key)
{
    CppSQLite3Buffer sql;
    std::string wrapped;
    {
        CppSQLite3Query query = db.execQuery(sql.format(kVaultKeyQuery, kProfileId));
        if (!query.eof())
            wrapped = query.getStringField(0);
    }
    CachedVaultKey& cache = VaultKeyCache();
    if (!wrapped.empty() && !cache.key.empty() && cache.wrapped == wrapped &&
        cache.secret == settings.protected_secret) {
        key.Assign(cache.key.data(), cache.key.size());
        return true;
    }
    SecretBytes password;
    if (!UnprotectSecret(settings.protected_secret, password))
        return false;
    if (!wrapped.empty()) {
        if (!UnwrapVaultKey(password, wrapped, key))
            return false;
    } else {
        if (!create || !MakeVaultKey(password, kVaultKeyRounds, key, wrapped))
            return false;
        db.execDML(sql.format(kVaultKeyInsert, kProfileId, wrapped.c_str()));
    }
    cache.secret = settings.protected_secret;
    cache.wrapped = wrapped;
    cache.key.Assign(key.data(), key.size());
    return true;
}

std::string SealField(const SecretBytes& key, const std::wstring& value)
{
    std::string utf8 = ToUtf8(value);
    std::string sealed;
    const bool done = Seal(key.data(), reinterpret_cast<const std::uint8_t*>(utf8.data()), utf8.size(), sealed);
    ::SecureZeroMemory(utf8.data(), utf8.size());
    if (!done)
        throw CppSQLite3Exception(kNoVaultSecret, "the password could not be sealed");
    return sealed;
}

} // namespace

StoreSettings ReadStoreSettingsFile(const std::wstring& iniPath)
{
    StoreSettings settings;
    wchar_t path[MAX_PATH] = {};
    ::GetPrivateProfileStringW(L"Settings", L"DBPath", L"bad", path, MAX_PATH, iniPath.c_str());
    settings.store_path = ToUtf8(path);
    std::wstring secret(4096, L'\0');
    secret.resize(::GetPrivateProfileStringW(L"Settings", L"Secret", L"", secret.data(),
                                             static_cast<DWORD>(secret.size()), iniPath.c_str()));
    settings.protected_secret = std::move(secret);
    return settings;
}

StoreSettings& store_settings()
{
    static StoreSettings settings{"bad", {}};
    return settings;
}

void read_store_settings()
{
    store_settings() = ReadStoreSettingsFile(ModuleFolder() + L"sigilbox.ini");
    LoadLanguageModules();
}

// The host as HostOf cuts it from the URL; the domain is the registrable
// domain of the host name by the public suffix list, with the host's port;
// empty for a page without a host, an IP literal or a host that is a public
// suffix itself.
void split_url(const std::wstring& url, std::wstring& host, std::wstring& domain)
{
    host = HostOf(url);
    domain = DomainKey(PartsOf(url));
}

int count_site_matches(const StoreSettings& settings, const std::wstring& url)
{
    return FirstMatch(settings, url).first;
}

int find_site_id(const StoreSettings& settings, const std::wstring& url)
{
    return FirstMatch(settings, url).second;
}

int save_login(const StoreSettings& settings, const std::wstring& url, const std::wstring& title,
               const std::vector<FormFieldRecord>& fields, int replaceSiteId)
{
    std::wstring host;
    std::wstring domain;
    split_url(url, host, domain);
    // Every text is converted before anything is written.
    struct StoredField {
        std::string form, name, id, type, value;
        bool seal;
    };
    std::vector<StoredField> stored;
    bool anySealed = false;
    for (const FormFieldRecord& field : fields) {
        const bool seal = IsPasswordField(field.item_type) && !field.item_value.empty();
        anySealed = anySealed || seal;
        stored.push_back({ToStoreText(field.form_name), ToStoreText(field.item_name), ToStoreText(field.item_id),
                          ToStoreText(field.item_type), seal ? std::string() : ToStoreText(field.item_value), seal});
    }
    const std::string hostText = ToStoreText(host);
    const std::string urlText = ToStoreText(url);
    const std::string titleText = ToStoreText(title);

    CppSQLite3DB db;
    OpenStore(db, settings);
    CppSQLite3Buffer sql;
    // Closing the connection without the commit below drops everything.
    db.execDML("begin transaction;");
    if (replaceSiteId != 0) {
        db.execDML(sql.format("delete from item where site_id=%d", replaceSiteId));
        db.execDML(sql.format("delete from site where id=%d and profile_id=%d", replaceSiteId, kProfileId));
    }
    SecretBytes key;
    if (anySealed && !VaultKey(db, settings, true, key))
        throw CppSQLite3Exception(kNoVaultSecret, "no vault password for this database");

    CppSQLite3Statement site = db.compileStatement(
        "insert into site (profile_id, domain, url, title, match_type, ignore) values (?,?,?,?,?,?)");
    site.bind(1, kProfileId);
    site.bind(2, hostText.c_str());
    site.bind(3, urlText.c_str());
    site.bind(4, titleText.c_str());
    site.bind(5, 1);
    site.bind(6, 0);
    site.execDML();
    site.finalize();
    const int siteId = static_cast<std::int32_t>(db.lastRowId() & 0xFFFFFFFF);
    // Fields left behind by an earlier site of the same id are not this login's.
    db.execDML(sql.format("delete from item where site_id=%d", siteId));

    CppSQLite3Statement item = db.compileStatement(
        "insert into item (   site_id, form_name, item_name, item_id,   item_type, item_value) values (?,?,?,?,?,?);");
    for (size_t i = 0; i < stored.size(); ++i) {
        const StoredField& field = stored[i];
        const std::string value = field.seal ? SealField(key, fields[i].item_value) : field.value;
        item.bind(1, siteId);
        item.bind(2, field.form.c_str());
        item.bind(3, field.name.c_str());
        item.bind(4, field.id.c_str());
        item.bind(5, field.type.c_str());
        item.bind(6, value.c_str());
        item.execDML();
        item.reset();
    }
    db.execDML("commit;");
    return siteId;
}

bool get_field_value(const StoreSettings& settings, int siteId, const FormFieldRecord& field, std::wstring& value)
{
    const std::string form = ToStoreText(field.form_name);
    const std::string name = ToStoreText(field.item_name);
    const std::string id = ToStoreText(field.item_id);
    const std::string type = ToStoreText(field.item_type);
    CppSQLite3DB db;
    OpenStore(db, settings);
    CppSQLite3Buffer sql;
    std::string stored;
    {
        CppSQLite3Query query = db.execQuery(sql.format(
            "select item_value from item where site_id=%d and  form_name=%Q and  ((item_name!='' and "
            "item_name=%Q) or  (item_id!='' and item_id=%Q))  and item_type=%Q",
            siteId, form.c_str(), name.c_str(), id.c_str(), type.c_str()));
        if (query.eof() || query.fieldIsNull(0))
            return false;
        stored = query.getStringField(0);
    }
    if (stored.empty())
        return false;
    if (!IsPasswordField(field.item_type) || !IsSealed(stored)) {
        value = FromStoreText(stored.c_str());
        return true;
    }
    SecretBytes key;
    SecretBytes plain;
    if (!VaultKey(db, settings, false, key) || !Open(key.data(), stored, plain))
        return false;
    std::string utf8(reinterpret_cast<const char*>(plain.data()), plain.size());
    value = FromUtf8(utf8);
    ::SecureZeroMemory(utf8.data(), utf8.size());
    return !value.empty();
}

std::wstring get_account_names(const StoreSettings& settings, int siteId)
{
    std::wstring names;
    try {
        CppSQLite3DB db;
        OpenStore(db, settings);
        CppSQLite3Buffer sql;
        CppSQLite3Query query = db.execQuery(sql.format(
            "select item_value from item where site_id=%d and  (item_type=%Q or item_type=%Q)", siteId, "text",
            "TEXT"));
        for (bool first = true; !query.eof(); query.nextRow(), first = false) {
            if (!first)
                names += L',';
            names += FromStoreText(query.getStringField(0));
        }
    } catch (const CppSQLite3Exception&) {
    }
    return names;
}

void remove_site(const StoreSettings& settings, int siteId)
{
    CppSQLite3DB db;
    OpenStore(db, settings);
    CppSQLite3Buffer sql;
    db.execDML("begin transaction;");
    db.execDML(sql.format("delete from site where profile_id = %d and id=%d", kProfileId, siteId));
    db.execDML(sql.format("delete from item where site_id=%d", siteId));
    db.execDML("commit;");
}

const SiteListEntry* SiteList::current() const noexcept
{
    return !m_failed && m_cursor < m_entries.size() ? &m_entries[m_cursor] : nullptr;
}

void SiteList::load_all(const StoreSettings& settings)
{
    m_entries.clear();
    m_cursor = 0;
    m_failed = true;
    CppSQLite3Buffer sql;
    try {
        load_site_list(settings, sql.format(kAllSites, kProfileId));
    } catch (const CppSQLite3Exception&) {
        m_failed = true;
    }
}

void SiteList::load_domain_sites(const StoreSettings& settings, const std::wstring& url)
{
    m_entries.clear();
    m_cursor = 0;
    m_failed = true;
    try {
        const UrlParts page = PartsOf(url);
        const std::wstring key = DomainKey(page);
        if (key.empty()) {
            m_failed = false;
            return;
        }
        CppSQLite3Buffer sql;
        load_site_list(settings, sql.format(kDomainCandidates, kProfileId),
                       [&](const std::wstring& host, const std::wstring& siteUrl) {
                           return RowFits(page, key, host, siteUrl, true);
                       });
    } catch (const CppSQLite3Exception&) {
        m_failed = true;
    }
}

void SiteList::load_site_list(const StoreSettings& settings, const char* sql, const RowFilter& keep)
{
    CppSQLite3DB db;
    OpenStore(db, settings);
    m_failed = false;
    CppSQLite3Query query = db.execQuery(sql);
    for (; !query.eof(); query.nextRow()) {
        SiteListEntry entry;
        entry.id = query.getIntField(0, 0);
        entry.domain = FromStoreText(query.getStringField(1));
        entry.url = FromStoreText(query.getStringField(2));
        if (keep && !keep(entry.domain, entry.url))
            continue;
        entry.account = get_account_names(settings, entry.id);
        m_entries.push_back(std::move(entry));
    }
    m_cursor = 0;
}

void forget_vault_key() noexcept
{
    CachedVaultKey& cache = VaultKeyCache();
    cache.key.Wipe();
    cache.key = SecretBytes();
    cache.wrapped.clear();
    cache.secret.clear();
}

RewrapResult rewrap_vault_key(const std::string& storePath, const SecretBytes& from, const SecretBytes& to)
{
    CppSQLite3DB db;
    db.open(storePath.c_str(), SQLITE_OPEN_READWRITE);
    CppSQLite3Buffer sql;
    std::string wrapped;
    {
        CppSQLite3Query query = db.execQuery(sql.format(kVaultKeyQuery, kProfileId));
        if (query.eof())
            return RewrapResult::kNoKey;
        wrapped = query.getStringField(0);
    }
    SecretBytes key;
    if (UnwrapVaultKey(to, wrapped, key))
        return RewrapResult::kAlready;
    if (!UnwrapVaultKey(from, wrapped, key))
        return RewrapResult::kWrongPassword;
    std::string rewrapped;
    if (!WrapVaultKey(to, kVaultKeyRounds, key, rewrapped))
        throw CppSQLite3Exception(kNoVaultSecret, "the vault key could not be sealed");
    db.execDML(sql.format("update settings set value_text = %Q where profile_id = %d and name = 'vault_key'",
                          rewrapped.c_str(), kProfileId));
    return RewrapResult::kRewrapped;
}

SiteList& site_list()
{
    static SiteList list;
    return list;
}

} // namespace sigilbox
