#include "mailbackup/tests/MailTestSupport.h"

#include "core/FileUtils.h"

#include <windows.h>

namespace mailtest {

std::wstring MakeScratch(const wchar_t* tag)
{
    return scratch::MakeFolder((std::wstring(L"mail-") + tag).c_str());
}

void RemoveScratch(const std::wstring& folder)
{
    DeleteDirectoryTree(folder.c_str(), nullptr, false);
}

unsigned CountFiles(const std::wstring& folder)
{
    unsigned count = 0;
    WIN32_FIND_DATAW data{};
    HANDLE find = ::FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return 0;
    do {
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            ++count;
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
    return count;
}

} // namespace mailtest
