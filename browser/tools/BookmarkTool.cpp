// Drives the favourites engine for the outside checks:
//   zbookmark-tool sample empty|mixed|many <archive>   writes a known tree
//   zbookmark-tool resave <archive> <copy>             reads and writes again
//   zbookmark-tool import <folder> <archive>           .url tree -> archive
//   zbookmark-tool export <archive> <folder>           archive -> .url tree
//   zbookmark-tool sync <rule> <folder> <archive>      one merge run
//   zbookmark-tool clear <folder>                      removes the shortcuts
// Exit code 0 on success, 2 for an unreadable archive, 1 otherwise.
#include "browser/adapter/BookmarkFileError.h"
#include "browser/adapter/InternetExplorerAdapter.h"
#include "browser/sync/SyncBookmark.h"

#include <cstdio>
#include <string>

namespace {

std::unique_ptr<Bookmark> File(const std::wstring& title, const std::wstring& url, std::int64_t lastModified = 0)
{
    auto file = std::make_unique<BookmarkFile>();
    file->SetTitle(title);
    file->SetUrl(url);
    file->SetLastModified(lastModified);
    return file;
}

std::unique_ptr<BookmarkFolder> Sample(const std::wstring& kind)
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
        static_cast<BookmarkFile&>(*first).SetFeedUrl(L"http://example.com/feed");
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
        for (int i = 0; i < 40000; ++i)
            root->AddChild(File(L"b" + std::to_wstring(i), L"http://host/" + std::to_wstring(i)));
        root->AddChild(std::make_unique<BookmarkHR>());
        root->AddChild(std::make_unique<BookmarkHR>());
    }
    return root;
}

int Run(int argc, wchar_t** argv)
{
    const std::wstring command = argc > 1 ? argv[1] : L"";
    if (command == L"sample" && argc == 4) {
        InternetExplorerAdapter adapter;
        adapter.ExchangeTree(Sample(argv[2]));
        adapter.SaveArchive(argv[3]);
        return 0;
    }
    if ((command == L"resave" || command == L"export") && argc == 4) {
        InternetExplorerAdapter adapter(argv[3]);
        if (!adapter.LoadArchive(argv[2]))
            return 2;
        if (command == L"resave")
            adapter.SaveArchive(argv[3]);
        else
            adapter.Write();
        return 0;
    }
    if (command == L"import" && argc == 4) {
        InternetExplorerAdapter adapter(argv[2]);
        adapter.Load();
        adapter.SaveArchive(argv[3]);
        return 0;
    }
    if (command == L"sync" && argc == 5) {
        InternetExplorerAdapter adapter(argv[3]);
        SyncBookmark sync;
        sync.rule = _wtoi(argv[2]);
        sync.LoadArchive(argv[4]);
        auto thread = sync.Start(&adapter);
        if (!thread)
            return 1;
        thread->Wait();
        DWORD code = 1;
        thread->GetExitCode(code);
        return code == 0 ? 0 : 1;
    }
    if (command == L"clear" && argc == 3) {
        InternetExplorerAdapter(argv[2]).Clear();
        return 0;
    }
    std::fwprintf(stderr, L"usage: zbookmark-tool sample|resave|import|export|sync|clear ...\n");
    return 1;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    try {
        return Run(argc, argv);
    } catch (const BookmarkFileError& error) {
        std::fwprintf(stderr, L"%ls: %ls\n", error.fileName.c_str(), error.description.c_str());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
    }
    return 1;
}
