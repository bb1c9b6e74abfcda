#include "sigilbox/LoginStore.h"

#include "sigilbox/LibraryLanguage.h"
#include "sigilbox/StoreText.h"
#include "sigilbox/VaultCipher.h"

#include <windows.h>

namespace sigilbox {

namespace {

constexpr char kCountByUrl[] =
    "select count(id) from site where profile_id = %d and url = %Q and match_type in (3, 2, 1)";
constexpr char kIdByUrl[] = "select id from site where profile_id = %d and url = %Q and match_type in (3, 2, 1)";
constexpr char kCountByHost[] =
    "select count(id) from site where profile_id = %d and domain = %Q and match_type in (2, 1)";
constexpr char kIdByHost[] = "select id from site where profile_id = %d and domain = %Q and match_type in (2, 1)";
// The domain level: the stored host is the domain or ends in "." plus it.
// Both patterns have LIKE's own characters escaped, so that only letter
// case is loose.
#define SIGILBOX_DOMAIN_FAMILY "(domain like %Q escape '\\' or domain like %Q escape '\\')"
constexpr char kCountByDomain[] =
    "select count(id) from site where profile_id = %d and match_type = 1 and " SIGILBOX_DOMAIN_FAMILY;
constexpr char kIdByDomain[] =
    "select id from site where profile_id = %d and match_type = 1 and " SIGILBOX_DOMAIN_FAMILY;
constexpr char kDomainSites[] =
    "select id, domain, url from site where profile_id = %d and match_type = 1 and " SIGILBOX_DOMAIN_FAMILY;
#undef SIGILBOX_DOMAIN_FAMILY
constexpr char kAllSites[] = "select id, domain, url from site where profile_id = %d order by domain, url";

constexpr char kVaultKeyQuery[] = "select value_text from settings where profile_id = %d and name = 'vault_key'";
constexpr char kVaultKeyInsert[] =
    "insert into settings (profile_id, name, value_text) values (%d, 'vault_key', %Q)";

// A connection to the store; the file must exist (the library never makes one).
void OpenStore(CppSQLite3DB& db, const StoreSettings& settings)
{
    db.open(settings.store_path.c_str(), SQLITE_OPEN_READWRITE);
}

std::string EscapeLike(const std::string& text)
{
    std::string escaped;
    for (char c : text) {
        if (c == '%' || c == '_' || c == '\\')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

struct MatchKeys {
    std::string url;
    std::string host;
    std::string domainExact;  // empty: no domain level
    std::string domainSuffix;
};

MatchKeys KeysOf(const std::wstring& url)
{
    std::wstring host;
    std::wstring domain;
    split_url(url, host, domain);
    MatchKeys keys{ToStoreText(url), ToStoreText(host), {}, {}};
    if (!domain.empty()) {
        keys.domainExact = EscapeLike(ToStoreText(domain));
        keys.domainSuffix = "%." + keys.domainExact;
    }
    return keys;
}

// The first field of the first row of the three levels in turn; `count`
// asks for the count statements, where 0 counts as no match.
int FirstMatch(const StoreSettings& settings, const std::wstring& url, bool count)
{
    const MatchKeys keys = KeysOf(url);
    CppSQLite3DB db;
    OpenStore(db, settings);
    CppSQLite3Buffer sql;
    const auto first = [&](const char* statement) {
        CppSQLite3Query query = db.execQuery(statement);
        return query.eof() ? 0 : query.getIntField(0);
    };
    int found = first(sql.format(count ? kCountByUrl : kIdByUrl, kProfileId, keys.url.c_str()));
    if (!found)
        found = first(sql.format(count ? kCountByHost : kIdByHost, kProfileId, keys.host.c_str()));
    if (!found && !keys.domainExact.empty())
        found = first(sql.format(count ? kCountByDomain : kIdByDomain, kProfileId, keys.domainExact.c_str(),
                                 keys.domainSuffix.c_str()));
    return found;
}

bool IsPasswordField(const std::wstring& type)
{
    return ::CompareStringOrdinal(type.c_str(), -1, L"password", -1, TRUE) == CSTR_EQUAL;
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
    SecretBytes password;
    if (!UnprotectSecret(settings.protected_secret, password))
        return false;
    if (!wrapped.empty())
        return UnwrapVaultKey(password, wrapped, key);
    if (!create || !MakeVaultKey(password, kVaultKeyRounds, key, wrapped))
        return false;
    db.execDML(sql.format(kVaultKeyInsert, kProfileId, wrapped.c_str()));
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

// 1. host = url; 2. drop what precedes the first "//"; 3. drop a leading
// "//" (unless that is all); 4. cut at the first "/"; 5. domain = host
// without the labels before its last two.
void split_url(const std::wstring& url, std::wstring& host, std::wstring& domain)
{
    host = url;
    const size_t slashes = host.find(L"//");
    if (slashes != std::wstring::npos)
        host.erase(0, slashes);
    if (host.size() > 1 && host.compare(0, 2, L"//") == 0)
        host.erase(0, 2);
    const size_t slash = host.find(L'/');
    if (slash != std::wstring::npos)
        host.erase(slash);
    domain = host;
    const size_t last = domain.rfind(L'.');
    if (last == std::wstring::npos || last == 0)
        return;
    const size_t before = domain.rfind(L'.', last - 1);
    if (before != std::wstring::npos)
        domain.erase(0, before + 1);
}

int count_site_matches(const StoreSettings& settings, const std::wstring& url)
{
    return FirstMatch(settings, url, true);
}

int find_site_id(const StoreSettings& settings, const std::wstring& url)
{
    return FirstMatch(settings, url, false);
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
    value = FromUtf8(std::string(reinterpret_cast<const char*>(plain.data()), plain.size()));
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
        const MatchKeys keys = KeysOf(url);
        if (keys.domainExact.empty()) {
            m_failed = false;
            return;
        }
        CppSQLite3Buffer sql;
        load_site_list(settings,
                       sql.format(kDomainSites, kProfileId, keys.domainExact.c_str(), keys.domainSuffix.c_str()));
    } catch (const CppSQLite3Exception&) {
        m_failed = true;
    }
}

void SiteList::load_site_list(const StoreSettings& settings, const char* sql)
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
        entry.account = get_account_names(settings, entry.id);
        m_entries.push_back(std::move(entry));
    }
    m_cursor = 0;
}

SiteList& site_list()
{
    static SiteList list;
    return list;
}

} // namespace sigilbox
