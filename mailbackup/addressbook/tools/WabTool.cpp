// zwab-tool: runs the address book export and import as the mail backup
// does, for the outside checks.
//   zwab-tool export|import <export file> [<address book file>]
// Without an address book file the current identity's book is used.
// Exit code: 0 done, 1 the export or import answered false, 2 the address
// book did not open, 3 its personal container did not open, 4 usage.
#include "mailbackup/addressbook/WabAddressBook.h"

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv)
{
    if (argc < 3 || argc > 4 || (std::wcscmp(argv[1], L"export") != 0 && std::wcscmp(argv[1], L"import") != 0)) {
        std::fwprintf(stderr, L"usage: zwab-tool export|import <file> [<address book file>]\n");
        return 4;
    }
    WabAddressBook book;
    if (!book.Open(argc == 4 ? argv[3] : nullptr)) {
        std::printf("open failed 0x%08lX library=%d\n", static_cast<unsigned long>(book.LastOpenResult()),
                    book.IsLibraryLoaded() ? 1 : 0);
        return 2;
    }
    if (!book.OpenPersonalContainer()) {
        std::printf("personal container failed\n");
        return 3;
    }
    const bool done = std::wcscmp(argv[1], L"export") == 0 ? book.Export(argv[2]) : book.Import(argv[2]);
    book.Close();
    std::printf("%s\n", done ? "true" : "false");
    return done ? 0 : 1;
}
