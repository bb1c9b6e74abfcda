#pragma once
// Thrown by the favourites engines when a file cannot be read or written;
// the merge and the browser writer report it with the file's name.
#include <windows.h>

#include <string>

struct BookmarkFileError {
    // description: the system's text of osError.
    BookmarkFileError(std::wstring fileName, DWORD osError);

    std::wstring fileName;
    DWORD osError = 0;
    std::wstring description;
};
