/*
 * Builds bookmark trees in memory from fixed values, so that repeated runs give the same tree.
 * Nodes are made by File or directly, filled in, and then moved into their parent, which owns them
 * from then on. The caller owns the returned root.
 */
#include "browser/tools/SampleTrees.h"

namespace {

std::unique_ptr<Bookmark> File(const std::wstring& title, const std::wstring& url, std::int64_t lastModified = 0)
{
    auto file = std::make_unique<BookmarkFile>();
    file->SetTitle(title);
    file->SetUrl(url);
    file->SetLastModified(lastModified);
    return file;
}

} // namespace

std::unique_ptr<BookmarkFolder> SampleTree(const std::wstring& kind)
{
    auto root = std::make_unique<BookmarkFolder>();
    if (kind == L"mixed") {
        auto first = File(L"Z\u00fcrich \u2013 \u6771\u4eac", L"http://example.com/\u00fc?q=\u00e4", 1200000000);
        first->SetBaseUrl(L"http://example.com/");
        first->SetShortcutUrl(L"zu");
        first->SetIconFile(L"C:\\icons\\z.ico");
        first->SetIconIndex(3);
        first->SetWebPanel(true);
        first->SetIcon(L"never stored");
        first->SetAddDate(L"1199999999");
        first->SetId(L"rdf:#$abcdef");
        first->SetDescription(L"first");
        first->SetLastVisit(L"1200000001");
        // The cast is unchecked and holds only because File makes a BookmarkFile; it must change
        // if File ever returns another kind.
        static_cast<BookmarkFile&>(*first).SetFeedUrl(L"http://example.com/feed");
        // The move leaves first empty, so every field has to be set before this line.
        root->AddChild(std::move(first));
        auto sub = std::make_unique<BookmarkFolder>();
        sub->SetTitle(L"Sub");
        sub->SetToolbarFolder(true);
        sub->AddChild(File(std::wstring(254, L'a'), L"http://a/"));
        sub->AddChild(File(std::wstring(255, L'b'), L"http://b/"));
        sub->AddChild(std::make_unique<BookmarkHR>());
        auto deep = std::make_unique<BookmarkFolder>();
        deep->SetTitle(L"Deep");
        deep->AddChild(File(L"late", L"http://late/", 3000000000LL));
        sub->AddChild(std::move(deep));
        root->AddChild(std::move(sub));
        root->AddChild(std::make_unique<BookmarkHR>());
    } else if (kind == L"many") {
        // Titles run from b0 to b39999, each with a matching address, so a lost or swapped entry
        // can be told by its number.
        for (int i = 0; i < 40000; ++i)
            root->AddChild(File(L"b" + std::to_wstring(i), L"http://host/" + std::to_wstring(i)));
        root->AddChild(std::make_unique<BookmarkHR>());
        root->AddChild(std::make_unique<BookmarkHR>());
    }
    return root;
}
