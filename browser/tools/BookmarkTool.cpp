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
#include "browser/tools/SampleTrees.h"

#include <cstdio>
#include <string>

namespace {

int Run(int argc, wchar_t** argv)
{
    const std::wstring command = argc > 1 ? argv[1] : L"";
    if (command == L"sample" && argc == 4) {
        InternetExplorerAdapter adapter;
        adapter.ExchangeTree(SampleTree(argv[2]));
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
