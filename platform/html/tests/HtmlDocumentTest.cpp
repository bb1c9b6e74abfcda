/*
 * Checks the parser through the tree it returns: where elements end up, what text and attribute
 * values decode to, and what happens past the depth limit. Pages are parsed from short literals or
 * generated markup, and the result is compared as a compact shape string, as text or as element
 * counts. Each test parses its own documents, so the tests share no state and can run in any
 * order.
 */
#include "platform/html/HtmlDocument.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

// The tree as text: TAG(children) with attributes and text left out.
std::wstring Shape(const html::Element& element)
{
    // Children builds a new vector at each call, so it is taken once here. A leaf gives its bare
    // tag, while a DT holding an A gives "DT(A)". The recursion goes as deep as the tree, which
    // suits only shallow pages.
    std::wstring out = element.Tag();
    const auto children = element.Children();
    if (!children.empty()) {
        out += L"(";
        for (std::size_t i = 0; i < children.size(); ++i)
            out += (i ? L" " : L"") + Shape(*children[i]);
        out += L")";
    }
    return out;
}

TEST(HtmlDocument, ElementsCloseAsABrowserClosesThem)
{
    // The body string covers BODY alone. In the last case META and TITLE are missing from "BODY(H1
    // DL)", which shows that they did not land there.
    struct Case {
        const wchar_t* page;
        const wchar_t* body;
    } const cases[] = {
        // DT and DD close each other and at the end of their list.
        {L"<DL><p><DT><A>a</A><DT><H3>f</H3><DD>text<DL><DT>x</DL><DT>y</DL>",
         L"BODY(DL(P DT(A) DT(H3) DD(DL(DT)) DT))"},
        // A DL right after a heading stays in that DT, and so does a rule.
        {L"<dl><dt><h3>f</h3><dl><p><dt><a>x</a></dl><p><hr></dl>", L"BODY(DL(DT(H3 DL(P DT(A)) P HR)))"},
        // A paragraph ends at the next block; stray end tags are ignored.
        {L"<p>one<p>two</b><div>three</div></p>", L"BODY(P P DIV)"},
        // Head elements go to HEAD; everything else lies below BODY.
        {L"<!DOCTYPE x><html><head><META a=1><TITLE>t</TITLE></head><body><H1>h</H1><DL></DL></body></html>",
         L"BODY(H1 DL)"},
    };
    for (const Case& c : cases) {
        const auto document = html::Document::Parse(c.page);
        EXPECT_EQ(Shape(document->Body()), c.body) << c.page;
        // A shape string cannot show a wrong parent link, so the links are compared separately
        // over the whole tree.
        for (const html::Element* element : document->AllElements())
            for (const html::Element* child : element->Children())
                EXPECT_EQ(child->Parent(), element) << c.page;
    }
    // With no HEAD or BODY tags in the page, META and TITLE must still be sorted into HEAD and the
    // DL into BODY. The "<" inside TITLE has to stay text instead of opening a B element.
    const auto document = html::Document::Parse(L"<META a=1><TITLE>a<b</TITLE><DL></DL>");
    EXPECT_EQ(Shape(document->Root()), L"HTML(HEAD(META TITLE) BODY(DL))");
    EXPECT_EQ(document->Root().Children()[0]->Children()[1]->InnerText(), L"a<b");
}

TEST(HtmlDocument, TextAndAttributesAreDecoded)
{
    const auto document = html::Document::ParseUtf8(
        "<DL><DT><a HREF=\"http://x/?a=1&amp;b=&quot;2&quot;\" add_date=1200 Id='q\"1' EMPTY>Z\xC3\xBC"
        "rich &amp; <b>&lt;Co&gt;</b> &#233;&#x6771;&#128512; &bogus; & x</a><DD>line one\r\nline two</DL>");
    const auto all = document->AllElements();
    const html::Element* a = nullptr;
    for (const html::Element* element : all)
        if (element->Tag() == L"A")
            a = element;
    ASSERT_NE(a, nullptr);
    // 233 is U+00E9 and 128512 is U+1F600. The unknown name and the lone ampersand come through as
    // written.
    EXPECT_EQ(a->InnerText(), L"Z\u00fcrich & <Co> \u00e9\u6771\U0001F600 &bogus; & x");
    std::wstring value;
    ASSERT_TRUE(a->GetAttribute(L"href", value));
    EXPECT_EQ(value, L"http://x/?a=1&b=\"2\"");
    ASSERT_TRUE(a->GetAttribute(L"ADD_DATE", value));
    EXPECT_EQ(value, L"1200");
    ASSERT_TRUE(a->GetAttribute(L"id", value));
    EXPECT_EQ(value, L"q\"1");
    // The value still holds the id's text from the lookup before, so the empty result proves that
    // a bare attribute overwrites it.
    ASSERT_TRUE(a->GetAttribute(L"Empty", value));
    EXPECT_EQ(value, L"");
    EXPECT_FALSE(a->GetAttribute(L"ICON", value));
    EXPECT_EQ(all.back()->Tag(), L"DD");
    EXPECT_EQ(all.back()->InnerText(), L"line one\r\nline two");
}

TEST(HtmlDocument, NestingStopsAtTheDepthLimitAndKeepsEveryElement)
{
    constexpr std::size_t kLimit = html::Document::kMaxDepth;
    // The limit itself, the first depth past it, and one far beyond.
    for (const std::size_t depth : {kLimit, kLimit + 1, std::size_t{100000}}) {
        std::wstring page;
        for (std::size_t i = 0; i < depth; ++i)
            page += L"<DIV>";
        page += L"x";
        for (std::size_t i = 0; i < depth; ++i)
            page += L"</DIV>";
        const auto document = html::Document::Parse(page);
        EXPECT_EQ(document->TooDeep(), depth > kLimit) << depth;
        EXPECT_EQ(document->AllElements().size(), depth + 3) << depth;   // with HTML, HEAD and BODY
        EXPECT_EQ(document->Body().InnerText(), L"x") << depth;
        // The deepest element below BODY, found without recursion.
        std::size_t deepest = 0;
        // BODY counts as level 0, so a level is the depth below BODY that the limit speaks of.
        std::vector<std::pair<const html::Element*, std::size_t>> pending{{&document->Body(), 0}};
        while (!pending.empty()) {
            // The pair is copied, not referenced, because pop_back destroys the entry.
            const auto [element, level] = pending.back();
            pending.pop_back();
            deepest = std::max(deepest, level);
            for (const html::Element* child : element->Children())
                pending.emplace_back(child, level + 1);
        }
        EXPECT_EQ(deepest, std::min(depth, kLimit)) << depth;
    }
}

} // namespace
