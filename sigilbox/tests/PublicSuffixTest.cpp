// Registrable domains by the public suffix list embedded in this test
// executable (the same file sigilbox.dll carries), and the rule kinds on a
// small list of our own.
#include "sigilbox/PublicSuffix.h"

#include <gtest/gtest.h>

using namespace sigilbox;

TEST(PublicSuffixTest, EmbeddedListGivesRegistrableDomains)
{
    const PublicSuffixList& list = EmbeddedPublicSuffixList();
    ASSERT_FALSE(list.empty()) << "no public suffix list in the module";
    struct Case {
        const wchar_t* host;
        const wchar_t* domain;   // empty: none
    } const cases[] = {
        {L"www.bank.co.uk", L"bank.co.uk"},
        {L"evil.co.uk", L"evil.co.uk"},
        {L"co.uk", L""},
        {L"victim.github.io", L"victim.github.io"},   // the private section counts
        {L"a.victim.github.io", L"victim.github.io"},
        {L"github.io", L""},
        {L"WWW.Example.COM.", L"example.com"},
        {L"example.com.evil.org", L"evil.org"},
        {L"test.ck", L""},                            // wildcard rule *.ck
        {L"b.test.ck", L"b.test.ck"},
        {L"www.www.ck", L"www.ck"},                   // exception rule !www.ck
        {L"city.kawasaki.jp", L"city.kawasaki.jp"},
        {L"a.b.kawasaki.jp", L"a.b.kawasaki.jp"},
        {L"localhost", L""},                          // an unlisted single label is a suffix
        {L"example.unlisted", L"example.unlisted"},   // an unlisted TLD: the last label
        {L"192.168.1.4", L""},
        {L"1.4", L""},
        {L"0x7f.1", L""},
        {L"[2001:db8::1]", L""},
        {L".example.com", L""},
        {L"a..example.com", L""},
        {L"", L""},
        {L"www.\u98df\u72ee.\u516c\u53f8.cn", L"\u98df\u72ee.\u516c\u53f8.cn"},
        {L"xn--85x722f.xn--55qx5d.cn", L"\u98df\u72ee.\u516c\u53f8.cn"},   // the same in its ASCII form
        {L"shishi.XN--FIQS8S", L"shishi.\u4e2d\u56fd"},
        {L"xn--55qx5d.cn", L""},
        {L"bad.xn--a-\u00e9.com", L""},               // a label that does not decode
    };
    for (const Case& c : cases)
        EXPECT_EQ(list.RegistrableDomain(c.host), c.domain) << static_cast<int>(&c - cases);
}

TEST(PublicSuffixTest, RuleKindsOfAListOfOurOwn)
{
    const PublicSuffixList list("// comment line\n"
                                "com\n"
                                "  uk   trailing words\r\n"
                                "co.uk\n"
                                "*.wild.example\n"
                                "!keep.wild.example\n"
                                "\n"
                                "// ===BEGIN PRIVATE DOMAINS===\n"
                                "host.com\n");
    struct Case {
        const wchar_t* host;
        const wchar_t* domain;
    } const cases[] = {
        {L"a.b.com", L"b.com"},
        {L"x.co.uk", L"x.co.uk"},
        {L"a.b.host.com", L"b.host.com"},
        {L"x.y.wild.example", L"x.y.wild.example"},
        {L"y.wild.example", L""},
        {L"keep.wild.example", L"keep.wild.example"},
        {L"a.keep.wild.example", L"keep.wild.example"},
        {L"wild.example", L"wild.example"},   // "*" needs a label; the implicit rule gives "example"
        {L"comment", L""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(list.RegistrableDomain(c.host), c.domain) << static_cast<int>(&c - cases);
    EXPECT_TRUE(PublicSuffixList("").empty());
    EXPECT_EQ(PublicSuffixList().RegistrableDomain(L"www.example.com"), L"");
}
