// Drives the favourites engine for the outside checks:
//   zbookmark-tool sample empty|mixed|many <archive>   writes a known tree
//   zbookmark-tool resave <archive> <copy>             reads and writes again
//   zbookmark-tool import <folder> <archive>           .url tree -> archive
//   zbookmark-tool export <archive> <folder>           archive -> .url tree
//   zbookmark-tool sync <rule> <folder> <archive>      one merge run
//   zbookmark-tool clear <folder>                      removes the shortcuts
//   zbookmark-tool places-read <places.sqlite> <archive>   places database -> archive
//   zbookmark-tool places-write <archive> <places.sqlite>  archive -> places database
//   zbookmark-tool html-read <bookmarks.html> <archive>    bookmark file -> archive
//   zbookmark-tool html-write <archive> <bookmarks.html>   archive -> bookmark file
//   zbookmark-tool ff-profile                          prints the Firefox profile and store
//   zbookmark-tool ff-load <archive>                   the Firefox profile's bookmarks -> archive
//   zbookmark-tool ff-write <archive>                  archive -> the Firefox profile
//   zbookmark-tool ff-sync <rule> <archive>            one merge run with Firefox
// Exit code 0 on success, 2 for an unreadable archive, 1 otherwise.
#include "browser/adapter/BookmarkFileError.h"
#include "browser/adapter/FirefoxInternetAdapter.h"
#include "browser/adapter/FirefoxProfileList.h"
#include "platform/sqlite/CppSQLite3.h"
#include "browser/adapter/InternetExplorerAdapter.h"
#include "browser/sync/SyncBookmark.h"
#include "browser/tools/SampleTrees.h"
#include "core/environment/AppEnvironment.h"
#include "core/environment/EnvironmentMap.h"
#include "core/files/HtmlEscape.h"

#include <cstdio>
#include <string>

namespace {

int RunSync(InternetAdapter& adapter, const wchar_t* rule, const wchar_t* archive)
{
    SyncBookmark sync;
    sync.rule = _wtoi(rule);
    sync.LoadArchive(archive);
    auto thread = sync.Start(&adapter);
    if (!thread)
        return 1;
    thread->Wait();
    DWORD code = 1;
    thread->GetExitCode(code);
    return code == 0 ? 0 : 1;
}

int RunFirefox(const std::wstring& command, int argc, wchar_t** argv)
{
    // The payload's places template lies beside this program, where the
    // program's host folder would hold it.
    static EnvironmentMap environment;
    environment.LoadDefaults();
    wchar_t self[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::wstring program(self);
    environment.Set(L"QVX_HOST_EXEC_PATH", program.substr(0, program.find_last_of(L'\\')));
    SetAppEnvironment(&environment);
    FirefoxInternetAdapter adapter;
    if (command == L"places-read" && argc == 4) {
        adapter.SetUsePlaces(true);
        adapter.SetPlacesPath(argv[2]);
        adapter.LoadFrom(argv[2]);
        adapter.SaveArchive(argv[3]);
        return 0;
    }
    if (command == L"places-write" && argc == 4) {
        if (!adapter.LoadArchive(argv[2]))
            return 2;
        adapter.SetPlacesPath(argv[3]);
        adapter.ClearAndWritePlaces();
        return 0;
    }
    if (command == L"html-read" && argc == 4) {
        adapter.SetUsePlaces(false);
        adapter.LoadFrom(argv[2]);
        adapter.SaveArchive(argv[3]);
        return 0;
    }
    if (command == L"html-write" && argc == 4) {
        if (!adapter.LoadArchive(argv[2]))
            return 2;
        adapter.WriteHtml(argv[3]);
        return 0;
    }
    if (command == L"ff-profile" && argc == 2) {
        FirefoxProfileList profiles;
        std::wstring path;
        if (!profiles.GetProfilePath(path))
            return 1;
        const std::string line = WideToUtf8(path + (adapter.UsesPlaces() ? L"\nplaces\n" : L"\nhtml\n"));
        std::fwrite(line.data(), 1, line.size(), stdout);
        return 0;
    }
    if (command == L"ff-load" && argc == 3) {
        adapter.Load();
        adapter.SaveArchive(argv[2]);
        return 0;
    }
    if (command == L"ff-write" && argc == 3) {
        if (!adapter.LoadArchive(argv[2]))
            return 2;
        adapter.Write();
        return 0;
    }
    if (command == L"ff-sync" && argc == 4)
        return RunSync(adapter, argv[2], argv[3]);
    return -1;
}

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
        return RunSync(adapter, argv[2], argv[4]);
    }
    if (command == L"clear" && argc == 3) {
        InternetExplorerAdapter(argv[2]).Clear();
        return 0;
    }
    if (const int result = RunFirefox(command, argc, argv); result >= 0)
        return result;
    std::fwprintf(stderr, L"usage: zbookmark-tool sample|resave|import|export|sync|clear|places-read|places-write|"
                          L"html-read|html-write|ff-profile|ff-load|ff-write|ff-sync ...\n");
    return 1;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    try {
        return Run(argc, argv);
    } catch (const BookmarkFileError& error) {
        std::fwprintf(stderr, L"%ls: %ls\n", error.fileName.c_str(), error.description.c_str());
    } catch (const CppSQLite3Exception& error) {
        std::fprintf(stderr, "database error %d: %s\n", error.errorCode(), error.errorMessage());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
    }
    return 1;
}
