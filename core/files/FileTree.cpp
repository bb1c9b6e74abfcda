// Folder walks: delete, copy and count whole trees.
#include "core/files/FileUtils.h"

#include "core/security/DeviceSecurity.h"
#include "platform/win32/Handle.h"
#include "core/progress/IProgress.h"

#include <cwchar>
#include <cwctype>
#include <functional>

namespace {

bool IsDots(const wchar_t* name)
{
    return std::wcscmp(name, L".") == 0 || std::wcscmp(name, L"..") == 0;
}

bool IsFolder(const WIN32_FIND_DATAW& data)
{
    return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// A link or junction: its target is never entered.
bool IsLink(const WIN32_FIND_DATAW& data)
{
    return (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}


std::wstring WithoutTrailingBackslashes(std::wstring path)
{
    while (path.size() > 1 && path.back() == L'\\')
        path.pop_back();
    return path;
}

// A drive path (X:\...) or a UNC path (\\server\...); anything else would be
// taken relative to the current folder.
bool IsAbsolutePath(const std::wstring& path)
{
    if (path.size() >= 3 && iswalpha(path[0]) && path[1] == L':' && path[2] == L'\\')
        return true;
    return path.size() > 2 && path[0] == L'\\' && path[1] == L'\\' && path[2] != L'\\';
}

// Works depth first, entries before the folder that holds them. Failures inside are not collected:
// what could not be deleted leaves the folder non-empty, and then its own removal fails and gives
// the result. Progress takes one step per file, link and folder, so three files and an empty
// subfolder make 5 steps, the number CountFolderFiles returns.
bool DeleteTree(const std::wstring& folder, IProgressDlg* progress, bool reportFolders)
{
    const DWORD self = GetFileAttributesW(ExtendedPath(folder).c_str());
    if (self != INVALID_FILE_ATTRIBUTES && (self & FILE_ATTRIBUTE_REPARSE_POINT)) {
        // The folder is itself a link: remove the link, keep what it points to.
        if (RemoveDirectoryForce(folder.c_str()))
            return true;
        return GetLastError() == ERROR_FILE_NOT_FOUND;
    }
    const bool listed = ForEachFolderEntry(folder, [&](const WIN32_FIND_DATAW& data) {
        const std::wstring path = folder + L"\\" + data.cFileName;
        // Tested before the plain folder case so that the link counts as a step; a recursive call
        // would remove it without stepping.
        if (IsFolder(data) && IsLink(data)) {
            RemoveDirectoryForce(path.c_str());
            if (progress)
                progress->StepProgress(1);
        } else if (IsFolder(data)) {
            if (progress && reportFolders)
                progress->SetLine1Text(path.c_str());
            DeleteTree(path, progress, reportFolders);
        } else {
            DeleteFileForce(path.c_str());
            if (progress)
                progress->StepProgress(1);
        }
    });
    if (!listed)
        return false;
    // The search handle is closed by now; while open it would keep the folder from going away.
    const BOOL removed = RemoveDirectoryForce(folder.c_str());
    // Read before StepProgress, which may change it.
    const DWORD error = GetLastError();
    if (progress)
        progress->StepProgress(1);
    return removed || error == ERROR_FILE_NOT_FOUND;
}

} // namespace

// Returns false just when the search cannot start; an empty folder other than a drive root still
// lists its dot entries and gives true. The handle stays open during the visits, so visit may
// recurse, but the folder itself should be removed only after the return.
bool ForEachFolderEntry(const std::wstring& folder, const std::function<void(const WIN32_FIND_DATAW&)>& visit)
{
    WIN32_FIND_DATAW data{};
    win32::FindHandle find(FindFirstFileW(ExtendedPath(folder + L"\\*.*").c_str(), &data));
    if (!find)
        return false;
    do {
        if (!IsDots(data.cFileName))
            visit(data);
    } while (FindNextFileW(find.Get(), &data));
    return true;
}

bool DeleteDirectoryTree(const wchar_t* folder, IProgressDlg* progress, bool reportFolders)
{
    if (!folder || !folder[0]) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    const std::wstring path = WithoutTrailingBackslashes(folder);
    if (!IsAbsolutePath(path)) {
        SetLastError(ERROR_BAD_PATHNAME);
        return false;
    }
    return DeleteTree(path, progress, reportFolders);
}

// Copies the contents of src into dst and goes on after a failure, so that one bad file does not
// stop the rest. A true errorReported keeps this level silent; nested calls start with false and
// report on their own.
bool CopyDirectoryTree(const wchar_t* src, const wchar_t* dst, IProgressDlg* progress, bool errorReported,
                       bool reportFileNames)
{
    bool result = true;
    const std::wstring source = WithoutTrailingBackslashes(src ? src : L"");
    const std::wstring target = WithoutTrailingBackslashes(dst ? dst : L"");
    // Has to come first: CopyFileWithTimes appends the file name only when the target already
    // exists as a folder.
    CreateDirectoryTree(target.c_str(), false);
    const DWORD sourceAttributes = GetFileAttributesW(ExtendedPath(source).c_str());
    if (sourceAttributes != INVALID_FILE_ATTRIBUTES)
        SetFileAttributesW(ExtendedPath(target).c_str(), sourceAttributes);
    if (progress)
        progress->StepProgress(1);
    // Reads the last error before the dialog calls can replace it. At most the first failure of
    // this level is shown, though each one makes the result false.
    auto recordFailure = [&] {
        const DWORD error = GetLastError();
        result = false;
        if (progress && !errorReported) {
            progress->ReportSystemError(error);
            errorReported = true;
        }
    };
    const bool listed = ForEachFolderEntry(source, [&](const WIN32_FIND_DATAW& data) {
        const std::wstring from = source + L"\\" + data.cFileName;
        if (IsFolder(data)) {
            const std::wstring to = target + L"\\" + data.cFileName;
            const std::wstring parent = target + L"\\";
            // A folder that is already there is filled like a new one.
            const bool ready = CreateDirectoryW(ExtendedPath(to).c_str(),
                                                DeviceSecurity::Instance().GetAttributes(parent.c_str()))
                               || GetLastError() == ERROR_ALREADY_EXISTS;
            if (!ready || !CopyDirectoryTree(from.c_str(), to.c_str(), progress, false, reportFileNames))
                recordFailure();
        } else {
            if (progress && reportFileNames)
                progress->SetLine1Text(from.c_str());
            if (!CopyFileWithTimes(from.c_str(), target.c_str(), false, progress))
                recordFailure();
        }
    });
    return listed && result;
}

// Weighs a tree by size: 1 for the folder, 2 for an empty subfolder and the size units of each
// file, so a folder with just one empty subfolder gives 3. A top folder that cannot be listed
// gives 0.
unsigned CountFolderProgressUnits(const wchar_t* folder)
{
    if (!folder || !folder[0])
        return 0;
    const std::wstring path = WithoutTrailingBackslashes(folder);
    unsigned count = 1;
    const bool listed = ForEachFolderEntry(path, [&](const WIN32_FIND_DATAW& data) {
        if (IsFolder(data))
            count += CountFolderProgressUnits((path + L"\\" + data.cFileName).c_str()) + 1;
        else
            count += ProgressUnitsOfSize((static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
    });
    return listed ? count : 0;
}

// Counts 1 for the folder and 1 per file or link inside. Links are not entered, which keeps the
// number in line with the steps of DeleteTree.
unsigned CountFolderFiles(const wchar_t* folder)
{
    if (!folder || !folder[0])
        return 0;
    const std::wstring path = WithoutTrailingBackslashes(folder);
    unsigned count = 1;
    const bool listed = ForEachFolderEntry(path, [&](const WIN32_FIND_DATAW& data) {
        if (IsFolder(data) && !IsLink(data))
            count += CountFolderFiles((path + L"\\" + data.cFileName).c_str());
        else
            ++count;
    });
    return listed ? count : 0;
}

// Counts files alone: folders add nothing themselves, and one that cannot be listed counts as
// empty.
unsigned CountFilesRecursive(const wchar_t* folder)
{
    if (!folder || !folder[0])
        return 0;
    const std::wstring path = WithoutTrailingBackslashes(folder);
    unsigned count = 0;
    ForEachFolderEntry(path, [&](const WIN32_FIND_DATAW& data) {
        if (IsFolder(data))
            count += CountFilesRecursive((path + L"\\" + data.cFileName).c_str());
        else
            ++count;
    });
    return count;
}

// Zero also stands for a file that cannot be opened or measured. The handle is a raw one, so it
// has to be closed on the way out whether or not the size was read.
unsigned GetFileProgressUnits(const wchar_t* path)
{
    HANDLE file = CreateFileForce(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    LARGE_INTEGER size{};
    const BOOL known = GetFileSizeEx(file, &size);
    CloseFileForce(file);
    return known ? ProgressUnitsOfSize(static_cast<std::uint64_t>(size.QuadPart)) : 0;
}
