/*
 * Runs the login store against a real SQLite file: saving, matching by URL, reading fields,
 * sealing passwords, and what remains after a failure. For each LoginStoreTest case the fixture
 * copies a template database into a temporary folder and puts a protected vault password in
 * m_settings, which is passed to the store calls. Tests then go through the store's functions and
 * look behind them with raw SQL on separate connections. Failures are provoked by triggers, wrong
 * secrets, other thread locales or unusable files, and the checks after them show that no
 * half-done change stayed.
 */
#include "sigilbox/LoginStore.h"
#include "sigilbox/StoreText.h"
#include "sigilbox/VaultCipher.h"
#include "sigilbox/tests/SigilboxTestSupport.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace sigilbox;

namespace {

std::wstring ProtectPassword(const std::wstring& password)
{
    // The size is in bytes and leaves out the terminator: "open sesame" has 11 code units, so 22
    // bytes are protected. A terminator would become part of the password and give another key.
    return ProtectSecret(reinterpret_cast<const std::uint8_t*>(password.data()), password.size() * sizeof(wchar_t));
}

FormFieldRecord Field(const wchar_t* type, const wchar_t* name, const wchar_t* value, const wchar_t* form = L"login",
                      const wchar_t* id = L"")
{
    // The record's order is form, name, id, type, value, which differs from the order of the
    // parameters; they are all strings, so a swap would still compile.
    return {form, name, id, type, value};
}

// A copy of the template database in a folder of its own, with the vault
// password "open sesame" in the settings.
class LoginStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        wchar_t temp[MAX_PATH];
        ::GetTempPathW(MAX_PATH, temp);
        // The process id gives runs at the same time separate folders.
        m_folder = std::wstring(temp) + L"sigilbox-test-" + std::to_wstring(::GetCurrentProcessId());
        ::CreateDirectoryW(m_folder.c_str(), nullptr);
        m_db = m_folder + L"\\sigilbox.db";
        // FALSE lets the copy replace a database left by a run that was cut short. If the copy
        // fails, the assertion ends SetUp and the test body is not run.
        ASSERT_TRUE(::CopyFileW((test::BinDir() + L"sigilbox.db").c_str(), m_db.c_str(), FALSE))
            << "template database missing";
        m_settings.store_path = ToUtf8(m_db);
        m_settings.protected_secret = ProtectPassword(L"open sesame");
        ASSERT_FALSE(m_settings.protected_secret.empty());
    }
    // RemoveDirectoryW removes only an empty folder, so a test that creates another file in it has
    // to delete that file itself.
    void TearDown() override
    {
        ::DeleteFileW(m_db.c_str());
        ::RemoveDirectoryW(m_folder.c_str());
    }

    // Returns the id of the saved site. A nonzero `replace` is the id of the login that the new
    // one takes the place of.
    int Save(const wchar_t* url, std::vector<FormFieldRecord> fields = {}, int replace = 0)
    {
        return save_login(m_settings, url, L"title", fields, replace);
    }
    // The connection lives only for this call, so it is closed before the store opens the same
    // file. An SQL error leaves as a CppSQLite3Exception.
    void Exec(const char* sql)
    {
        CppSQLite3DB db;
        db.open(m_settings.store_path.c_str());
        db.execDML(sql);
    }
    int Scalar(const char* sql)
    {
        CppSQLite3DB db;
        db.open(m_settings.store_path.c_str());
        return db.execScalar(sql);
    }
    // "(none)" stands for a false return, which keeps a field that was not found apart from one
    // read as empty text.
    std::wstring Value(int site, const FormFieldRecord& field)
    {
        std::wstring value;
        return get_field_value(m_settings, site, field, value) ? value : L"(none)";
    }
    // Goes through find_site_id, so a URL matched to the wrong site shows up here as the wrong
    // account.
    std::wstring Account(const wchar_t* url)
    {
        return get_account_names(m_settings, find_site_id(m_settings, url));
    }

    std::wstring m_folder;
    std::wstring m_db;
    StoreSettings m_settings;
};

TEST(SplitUrlTest, HostAndDomainOfUrls)
{
    struct Case {
        const wchar_t* url;
        const wchar_t* host;
        const wchar_t* domain;
    };
    const Case cases[] = {
        {L"http://a.b.c/path?query", L"a.b.c", L"b.c"},
        {L"https://b.c:8443/path", L"b.c:8443", L"b.c:8443"},
        {L"https://www.bank.co.uk/", L"www.bank.co.uk", L"bank.co.uk"},
        {L"about:blank", L"about:blank", L""},
        {L"file:///C:/page.htm", L"", L""},
        {L"file://server/share/page.htm", L"server", L""},
        {L"http://1.2.3.4/x", L"1.2.3.4", L""},
        {L"http://[::1]:8080/", L"[::1]:8080", L""},
        {L"http://user@www.bank.com:81/", L"user@www.bank.com:81", L"bank.com:81"},
        {L"http://localhost/", L"localhost", L""},
        {L"//", L"", L""},
        {L"x.y", L"x.y", L""},
        {L"http://.c/", L".c", L""},
    };
    for (const Case& c : cases) {
        std::wstring host;
        std::wstring domain;
        split_url(c.url, host, domain);
        EXPECT_EQ(host, c.host) << c.url;
        EXPECT_EQ(domain, c.domain) << c.url;
    }
}

TEST_F(LoginStoreTest, ThreeLevelsMatchUrlHostAndDomainFamilyOnly)
{
    const int login = Save(L"http://w.b.c/login");
    const int upper = Save(L"http://W.B.C/other");
    const int bank = Save(L"http://www.bank.com/");
    // The next four saves form two pairs. As LIKE patterns, "a_c.com" would also fit abc.com and
    // "x%y.org" would also fit xzy.org, so a host used as an unescaped pattern would count 2 where
    // the cases expect 1.
    const int abc = Save(L"http://abc.com/");
    const int odd = Save(L"http://www.a_c.com/");
    const int xzy = Save(L"http://xzy.org/");
    const int percent = Save(L"http://www.x%y.org/");
    ASSERT_TRUE(login && upper && bank && abc && odd && xzy && percent);

    struct Case {
        const wchar_t* url;
        int count;
        int id;
    };
    const Case cases[] = {
        {L"http://w.b.c/login", 1, login},          // the URL itself
        {L"http://w.b.c/elsewhere", 1, login},      // same host; W.B.C differs in case there
        {L"http://m.b.c/", 2, login},               // the domain family, W.B.C included
        {L"http://b.c/", 2, login},
        {L"http://xb.c/", 0, 0},                    // a host ending in "b.c" is not of its family
        {L"http://ank.com/", 0, 0},                 // nor is www.bank.com of ank.com's
        {L"http://bank.com/", 1, bank},
        {L"http://mail.bank.com/", 1, bank},
        {L"file:///C:/page.htm", 0, 0},             // no host, no domain: nothing
        {L"http://a_c.com/", 1, odd},               // "_" is a character, not a wildcard
        {L"http://abc.com/x", 1, abc},
        {L"http://x%y.org/", 1, percent},           // "%" too
        {L"http://xzy.org/x", 1, xzy},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(count_site_matches(m_settings, c.url), c.count) << c.url;
        EXPECT_EQ(find_site_id(m_settings, c.url), c.id) << c.url;
    }

    SiteList list;
    list.load_domain_sites(m_settings, L"http://login.b.c/");
    ASSERT_FALSE(list.failed());
    ASSERT_EQ(list.entries().size(), 2u);
    EXPECT_EQ(list.entries()[0].id, login);
    EXPECT_EQ(list.entries()[1].id, upper);
    // The same list object is loaded again, so an empty result must also drop the two entries of
    // the load before it.
    for (const wchar_t* url : {L"http://ank.com/", L"file:///C:/page.htm"}) {
        list.load_domain_sites(m_settings, url);
        EXPECT_FALSE(list.failed()) << url;
        EXPECT_TRUE(list.entries().empty()) << url;
    }
}

// A saved login goes only to pages of the party that saved it: the same
// registrable domain by the public suffix list, an IP literal only to its
// own host, never from https to http, never to a page without a host.
TEST_F(LoginStoreTest, LoginsMatchOnlyTheirOwnParty)
{
    const int bank = Save(L"https://www.bank.co.uk/login");
    const int victim = Save(L"https://victim.github.io/");
    const int ip4 = Save(L"http://192.168.1.4/admin");
    const int ip6 = Save(L"http://[2001:db8::4]/admin");
    const int shop = Save(L"http://shop.example.com/login");
    const int secure = Save(L"https://secure.example.net/login");
    // Pages without a host can be saved and get an id; it is the matching that refuses them, as
    // the last cases show.
    const int local = Save(L"file:///C:/Users/anna/page.htm");
    const int blank = Save(L"about:blank");
    ASSERT_TRUE(bank && victim && ip4 && ip6 && shop && secure && local && blank);

    struct Case {
        const wchar_t* url;
        int id;   // 0: no match
    };
    const Case cases[] = {
        {L"https://www.bank.co.uk/login", bank},     // the URL
        {L"https://www.bank.co.uk/other", bank},     // the host
        {L"https://online.bank.co.uk/", bank},       // the registrable domain
        {L"https://evil.co.uk/", 0},
        {L"https://co.uk/", 0},
        {L"http://www.bank.co.uk/other", 0},         // saved on https: never into http
        {L"http://online.bank.co.uk/", 0},
        {L"https://victim.github.io/x", victim},
        {L"https://a.victim.github.io/", victim},
        {L"https://attacker.github.io/", 0},
        {L"https://github.io/", 0},
        {L"http://192.168.1.4/other", ip4},
        {L"http://10.0.1.4/admin", 0},
        {L"http://1.4/", 0},
        {L"http://[2001:db8::4]/x", ip6},
        {L"http://[2001:db8::5]/admin", 0},
        {L"https://shop.example.com/login", shop},   // saved on http: may fill https
        {L"https://www.example.com/", shop},
        {L"http://example.com.evil.org/", 0},
        {L"http://evilexample.com/", 0},
        {L"http://secure.example.net/login", 0},
        {L"file:///C:/Users/anna/page.htm", 0},      // no host: not even the URL itself
        {L"file:///C:/Downloads/other.htm", 0},
        {L"about:blank", 0},
    };
    for (const Case& c : cases) {
        // Each of these logins is the only one of its party, so a match counts exactly 1.
        EXPECT_EQ(count_site_matches(m_settings, c.url), c.id ? 1 : 0) << c.url;
        EXPECT_EQ(find_site_id(m_settings, c.url), c.id) << c.url;
    }

    SiteList list;
    list.load_domain_sites(m_settings, L"https://online.bank.co.uk/");
    ASSERT_EQ(list.entries().size(), 1u);
    EXPECT_EQ(list.entries()[0].id, bank);
    for (const wchar_t* url : {L"https://attacker.github.io/", L"http://online.bank.co.uk/", L"http://10.0.1.4/"}) {
        list.load_domain_sites(m_settings, url);
        EXPECT_FALSE(list.failed()) << url;
        EXPECT_TRUE(list.entries().empty()) << url;
    }
}

TEST_F(LoginStoreTest, MatchTypesTwoAndThreeNarrowTheLevels)
{
    const int host = Save(L"http://h.example.org/a");
    const int exact = Save(L"http://u.example.org/a");
    // save_login takes no match type, so the column is set by SQL after the save.
    Exec(("update site set match_type = 2 where id = " + std::to_string(host)).c_str());
    Exec(("update site set match_type = 3 where id = " + std::to_string(exact)).c_str());
    // Type 2 still matches another path on the same host.
    EXPECT_EQ(find_site_id(m_settings, L"http://h.example.org/b"), host);
    EXPECT_EQ(find_site_id(m_settings, L"http://u.example.org/a"), exact);
    EXPECT_EQ(count_site_matches(m_settings, L"http://u.example.org/b"), 0);
    // Both logins have the registrable domain example.org, which this host shares. The count of 0
    // shows that neither type reaches the domain level; type 3 also stops before the host, as the
    // line above checks.
    EXPECT_EQ(count_site_matches(m_settings, L"http://z.example.org/"), 0);
}

TEST_F(LoginStoreTest, SavedFieldsAreFoundListedAndRemoved)
{
    // The second field has no name and is found by its id alone. Its type is in capitals, yet it
    // counts as a text field for the account names below.
    const int site = Save(L"http://www.shop.com/login",
                          {Field(L"text", L"user", L"anna"), Field(L"TEXT", L"", L"anna2", L"login", L"mail"),
                           Field(L"password", L"pw", L"caf\u00e9 \u0416 s3cret"), Field(L"hidden", L"token", L"")});
    Save(L"http://a.example.net/", {Field(L"text", L"u", L"bob")});

    EXPECT_EQ(Value(site, Field(L"text", L"user", L"")), L"anna");
    EXPECT_EQ(Value(site, Field(L"TEXT", L"x", L"", L"login", L"mail")), L"anna2");  // by id
    EXPECT_EQ(Value(site, Field(L"password", L"pw", L"")), L"caf\u00e9 \u0416 s3cret");  // any character
    EXPECT_EQ(Value(site, Field(L"password", L"pw", L"", L"other")), L"(none)");     // other form
    EXPECT_EQ(Value(site, Field(L"text", L"pw", L"")), L"(none)");                    // other type
    EXPECT_EQ(Value(site, Field(L"hidden", L"token", L"")), L"(none)");               // empty value
    EXPECT_EQ(Value(site, Field(L"text", L"", L"", L"login", L"")), L"(none)");       // empty name and id
    EXPECT_EQ(Account(L"http://www.shop.com/login"), L"anna,anna2");

    // Passwords are sealed, other values in the code page.
    EXPECT_EQ(Scalar("select count(*) from item where item_type = 'password' and item_value like 'SBX1:%'"), 1);
    EXPECT_EQ(Scalar("select count(*) from item where item_value = 'anna'"), 1);
    EXPECT_EQ(Scalar("select count(*) from settings where name = 'vault_key'"), 1);

    SiteList list;
    list.load_all(m_settings);
    ASSERT_FALSE(list.failed());
    ASSERT_EQ(list.entries().size(), 2u);
    // This site was saved second but is listed first, so load_all does not return the order of
    // saving.
    EXPECT_EQ(list.entries()[0].domain, L"a.example.net");
    EXPECT_EQ(list.entries()[1].url, L"http://www.shop.com/login");
    EXPECT_EQ(list.entries()[1].account, L"anna,anna2");
    // The list is its own cursor: it starts at the first entry, and two steps over two entries
    // leave current() null, which is how a loop finds the end.
    ASSERT_NE(list.current(), nullptr);
    list.advance();
    list.advance();
    EXPECT_EQ(list.current(), nullptr);

    remove_site(m_settings, site);
    EXPECT_EQ(find_site_id(m_settings, L"http://www.shop.com/login"), 0);
    // The items must go with the site, since a later site may get the same id and would take them
    // over.
    EXPECT_EQ(Scalar(("select count(*) from item where site_id = " + std::to_string(site)).c_str()), 0);
    EXPECT_EQ(Scalar("select count(*) from site"), 1);
}

TEST_F(LoginStoreTest, VaultPasswordDecidesOverSealedValues)
{
    const int site = Save(L"http://v.example.com/", {Field(L"password", L"pw", L"first")});
    // The field's text belongs to the query result, so it is copied into a string before the query
    // and the connection end with the lambda.
    const std::string wrapped = [&] {
        CppSQLite3DB db;
        db.open(m_settings.store_path.c_str());
        return std::string(db.execQuery("select value_text from settings where name = 'vault_key'").getStringField(0));
    }();
    // The number of PBKDF2 rounds stands in front of the wrapped key, so a key can be opened with
    // the count it was made with.
    EXPECT_EQ(wrapped.rfind("100000$", 0), 0u) << wrapped;

    // A value stored before sealing existed reads as it stands.
    Exec(("insert into item (site_id, form_name, item_name, item_id, item_type, item_value) values (" +
          std::to_string(site) + ", 'login', 'old', '', 'password', 'plain old')")
             .c_str());
    EXPECT_EQ(Value(site, Field(L"password", L"old", L"")), L"plain old");

    const StoreSettings right = m_settings;
    // Three ways to lack the vault password: no secret at all, a proper secret for a password that
    // differs only in its last letter's case, and hex that is no protected blob.
    for (const std::wstring& secret : {std::wstring(), ProtectPassword(L"open sesamE"), std::wstring(L"00ff")}) {
        m_settings.protected_secret = secret;
        // A password that cannot be opened reads as absent rather than as an error, while the
        // unsealed value beside it needs no key and still reads.
        EXPECT_EQ(Value(site, Field(L"password", L"pw", L"")), L"(none)");
        EXPECT_EQ(Value(site, Field(L"password", L"old", L"")), L"plain old");
        try {
            // The failure on the next line is reached only if Save returns normally; without it a
            // save that went through would pass unnoticed.
            Save(L"http://w.other.org/", {Field(L"password", L"pw", L"second")});
            ADD_FAILURE() << "saved without the vault password";
        } catch (const CppSQLite3Exception& e) {
            EXPECT_EQ(e.errorCode(), kNoVaultSecret);
        }
        // A login without a password needs no vault password.
        EXPECT_NE(Save(L"http://t.example.com/", {Field(L"text", L"u", L"x")}), 0);
    }
    m_settings = right;
    // The refused saves left no site row behind, not even one without items.
    EXPECT_EQ(find_site_id(m_settings, L"http://w.other.org/"), 0);
    // The first password still opens, so the attempts under a wrong secret did not replace the
    // stored vault key.
    EXPECT_EQ(Value(site, Field(L"password", L"pw", L"")), L"first");

    // A changed byte in the sealed value makes it absent, not garbage.
    Exec("update item set item_value = substr(item_value, 1, 20) || "
         "case substr(item_value, 21, 1) when 'A' then 'B' else 'A' end || substr(item_value, 22) "
         "where item_name = 'pw'");
    // The changed character is the 21st, which is the 16th after "SBX1:". It carries bits 90 to 95
    // of the decoded bytes, so it alters the twelfth byte of the IV. The HMAC covers the IV, so
    // Open refuses the value before anything wrong can be shown.
    EXPECT_EQ(Value(site, Field(L"password", L"pw", L"")), L"(none)");
}

TEST_F(LoginStoreTest, FailedOverwriteKeepsTheOldLogin)
{
    const int old = Save(L"http://o.example.com/", {Field(L"text", L"u", L"old user")});
    // The trigger makes the save fail at its first item, a point where the rest of the overwrite
    // may already have been done. The old login survives only if all steps share one transaction.
    Exec("create trigger no_items before insert on item begin select raise(abort, 'refused'); end;");
    EXPECT_THROW(Save(L"http://o.example.com/", {Field(L"text", L"u", L"new user")}, old), CppSQLite3Exception);
    Exec("drop trigger no_items;");
    // The old id is still found, so neither its removal nor a new site row outlived the failure.
    EXPECT_EQ(find_site_id(m_settings, L"http://o.example.com/"), old);
    EXPECT_EQ(Account(L"http://o.example.com/"), L"old user");
    EXPECT_EQ(Scalar("select count(*) from site"), 1);

    const int replaced = Save(L"http://o.example.com/", {Field(L"text", L"u", L"new user")}, old);
    EXPECT_EQ(Scalar("select count(*) from site"), 1);
    EXPECT_EQ(Account(L"http://o.example.com/"), L"new user");
    // The test goes by the id that Save returned, because the replacing login need not keep the
    // old one.
    EXPECT_EQ(find_site_id(m_settings, L"http://o.example.com/"), replaced);
}

TEST_F(LoginStoreTest, FailedRemovalRemovesNothing)
{
    const int site = Save(L"http://r.example.com/", {Field(L"text", L"u", L"kept")});
    // Refusing to delete items stops the removal partway. Site and items must then both remain; a
    // site without its items would be a login that fills nothing.
    Exec("create trigger keep_items before delete on item begin select raise(abort, 'refused'); end;");
    EXPECT_THROW(remove_site(m_settings, site), CppSQLite3Exception);
    Exec("drop trigger keep_items;");
    EXPECT_EQ(find_site_id(m_settings, L"http://r.example.com/"), site);
    EXPECT_EQ(Account(L"http://r.example.com/"), L"kept");
}

TEST_F(LoginStoreTest, NewSiteDropsItemsLeftUnderItsId)
{
    const int last = Save(L"http://l.example.com/", {Field(L"text", L"u", L"gone")});
    // Items of a removed site that outlived it (an older version removed
    // without a transaction); the next site reuses the free id.
    Exec(("delete from site where id = " + std::to_string(last)).c_str());
    const int next = Save(L"http://n.example.com/", {Field(L"text", L"u", L"fresh")});
    // The test rests on SQLite handing out the deleted highest id again. If it did not, the old
    // items would belong to no site and the next check would prove nothing.
    ASSERT_EQ(next, last);
    // If the items had been left in place, both "gone" and "fresh" would be listed here.
    EXPECT_EQ(Account(L"http://n.example.com/"), L"fresh");
}

TEST_F(LoginStoreTest, TextTheCodePageCannotHoldIsAnError)
{
    // The Western code page, whatever the prefix's locale.
    const LCID before = ::GetThreadLocale();
    ASSERT_TRUE(::SetThreadLocale(MAKELCID(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), SORT_DEFAULT)));
    // The thread's locale outlives the test, so a destructor puts it back on every way out,
    // including the early return of a failed ASSERT.
    struct Restore {
        LCID locale;
        ~Restore() { ::SetThreadLocale(locale); }
    } restore{before};
    try {
        Save(L"http://c.example.com/", {Field(L"text", L"u", L"\u0416uk")});
        ADD_FAILURE() << "saved a value the code page changes";
    } catch (const CppSQLite3Exception& e) {
        EXPECT_EQ(e.errorCode(), kUnconvertibleText);
    }
    // The URL is held to the same rule as field values: a letter that the code page lacks is
    // refused rather than stored as a substitute that would match other addresses.
    EXPECT_THROW(Save(L"http://\u0416.example.com/"), CppSQLite3Exception);
    EXPECT_EQ(Scalar("select count(*) from site"), 0);
    // Code page characters go in as their single bytes.
    Save(L"http://c.example.com/", {Field(L"text", L"u", L"caf\u00e9")});
    // Four bytes for four characters: 63 61 66 for "caf" and E9 for the accented letter, which
    // UTF-8 would store as C3 A9.
    EXPECT_EQ(Scalar("select count(*) from item where hex(item_value) = '636166E9'"), 1);
    EXPECT_EQ(Account(L"http://c.example.com/"), L"caf\u00e9");
}

TEST_F(LoginStoreTest, TextFollowsTheCodePageOfTheThreadsLocale)
{
    const LCID before = ::GetThreadLocale();
    ASSERT_TRUE(::SetThreadLocale(MAKELCID(MAKELANGID(LANG_RUSSIAN, SUBLANG_DEFAULT), SORT_DEFAULT)));
    const int site = Save(L"http://r.example.ru/", {Field(L"text", L"u", L"\u0416uk")});
    EXPECT_EQ(Account(L"http://r.example.ru/"), L"\u0416uk");
    // The reverse of the Western case: windows-1251 has no accented e, so the text that was fine
    // there is an error here.
    EXPECT_THROW(Save(L"http://r.example.ru/", {Field(L"text", L"u", L"caf\u00e9")}), CppSQLite3Exception);
    ::SetThreadLocale(before);
    // Compares the stored bytes themselves, C6 75 6B, so the result does not depend on the locale,
    // which has been put back by now.
    EXPECT_EQ(Scalar(("select count(*) from item where hex(item_value) = 'C6756B' and site_id = " +
                      std::to_string(site)).c_str()),
              1)
        << "windows-1251 byte of the letter";
}

TEST_F(LoginStoreTest, MissingOrForeignDatabaseFailsEverything)
{
    // A file that exists but holds no SQLite database, as opposed to "bad" in the loop below,
    // where there is no file at all.
    const std::wstring junk = m_folder + L"\\junk.db";
    // The share mode of 0 keeps others from opening the file until the handle is closed, which
    // therefore comes before the store calls.
    HANDLE file = ::CreateFileW(junk.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    const std::string text(4096, 'j');
    DWORD written = 0;
    ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    ::CloseHandle(file);

    for (const std::string& path : {std::string("bad"), ToUtf8(junk)}) {
        StoreSettings settings = m_settings;
        settings.store_path = path;
        std::wstring value;
        EXPECT_THROW(count_site_matches(settings, L"http://a.b.c/"), CppSQLite3Exception) << path;
        EXPECT_THROW(find_site_id(settings, L"http://a.b.c/"), CppSQLite3Exception) << path;
        EXPECT_THROW(save_login(settings, L"http://a.b.c/", L"", {Field(L"text", L"u", L"v")}, 0),
                     CppSQLite3Exception)
            << path;
        EXPECT_THROW(get_field_value(settings, 1, Field(L"text", L"u", L""), value), CppSQLite3Exception) << path;
        EXPECT_THROW(remove_site(settings, 1), CppSQLite3Exception) << path;
        // Account names and lists do not throw as the calls above do: the names come back empty
        // and the list reports through failed(). A caller that must tell "no account" from "no
        // database" cannot do so by the names alone.
        EXPECT_EQ(get_account_names(settings, 1), L"") << path;
        SiteList list;
        list.load_all(settings);
        EXPECT_TRUE(list.failed()) << path;
        EXPECT_EQ(list.current(), nullptr);
    }
    // SQLite creates a missing file by default when it opens one. The store must not, or a wrong
    // path would look like an empty database.
    EXPECT_EQ(::GetFileAttributesW(L"bad"), INVALID_FILE_ATTRIBUTES) << "no file is made";
    ::DeleteFileW(junk.c_str());
}

TEST_F(LoginStoreTest, SettingsFileGivesPathAndSecret)
{
    const std::wstring ini = m_folder + L"\\sigilbox.ini";
    // The ini file does not exist yet. The path then reads "bad", which the test above shows to
    // fail in the store calls instead of opening some other file.
    EXPECT_EQ(ReadStoreSettingsFile(ini).store_path, "bad");
    ::WritePrivateProfileStringW(L"Settings", L"DBPath", L"C:\\\u00c9t\u00e9\\sigilbox.db", ini.c_str());
    ::WritePrivateProfileStringW(L"Settings", L"Secret", L"0a0b", ini.c_str());
    const StoreSettings read = ReadStoreSettingsFile(ini);
    // The path is UTF-8, as SQLite expects for file names: C3 89 and C3 A9 are the two accented
    // letters. Field values, by contrast, are stored in the thread's code page.
    EXPECT_EQ(read.store_path, "C:\\\xC3\x89t\xC3\xA9\\sigilbox.db");
    EXPECT_EQ(read.protected_secret, L"0a0b");
    ::DeleteFileW(ini.c_str());
}

} // namespace
