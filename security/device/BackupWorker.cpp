/*
 * Copies folder trees on a worker thread and compares two trees byte by byte. Start stores the
 * destination and launches ThreadMain, which enters Run; Run sizes the progress, then walks the
 * sources in order through CopyFolderEntries, which recurses into folders and hands files to the
 * virtual CopyOneFile. Ordinary failures travel up as false, with clean-up steps saving and
 * restoring the thread's last-error value around them, whereas exceptions end in Run. ForEachEntry
 * does the listing for both the copy and TreeCopiedInto.
 */
#include "security/device/BackupWorker.h"

#include "core/files/FileUtils.h"
#include "resources/skin/SkinIds.h"
#include "ui/host/AppUiHost.h"
#include "core/progress/IProgress.h"
#include "ui/messagebox/MessageBoxService.h"
#include "platform/win32/Handle.h"

#include <cstdio>
#include <functional>
#include <new>

namespace {

constexpr UINT kStringBackupFailed = 541;
// Upper limit, in characters, of the cause text that Run appends to its message.
constexpr size_t kMaxDescription = 8192;

// Matches exactly "." and "..", so names like ".git" or "..." still count as entries. Without this
// test the recursive walks would enter the same folder again and climb into its parent.
bool IsDots(const wchar_t* name)
{
    return name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0));
}

// Calls visit for every entry but "." and ".."; stops when visit answers
// false. False when the folder cannot be listed or visit stopped.
bool ForEachEntry(const std::wstring& folder, const std::function<bool(const WIN32_FIND_DATAW&)>& visit)
{
    // "E:\" becomes "E:\*.*" and "E:\Data" becomes "E:\Data\*.*". The folder must not be empty,
    // because back() needs a character.
    const std::wstring pattern = ExtendedPath(folder + (folder.back() == L'\\' ? L"*.*" : L"\\*.*"));
    WIN32_FIND_DATAW data{};
    HANDLE find = FindFirstFileW(pattern.c_str(), &data);
    // A drive root has no "." entry, so an empty one reports ERROR_FILE_NOT_FOUND; that counts as
    // a successful listing of nothing.
    if (find == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_NOT_FOUND;
    bool ok = true;
    do {
        if (!IsDots(data.cFileName) && !visit(data)) {
            ok = false;
            break;
        }
    } while (FindNextFileW(find, &data));
    // FindClose may overwrite the error that a refusing visit left behind, so it is carried across
    // the call.
    const DWORD error = GetLastError();
    FindClose(find);
    SetLastError(error);
    return ok;
}

std::wstring Join(const std::wstring& folder, const std::wstring& name)
{
    return folder.back() == L'\\' ? folder + name : folder + L"\\" + name;
}

void ShowFailure(const std::wstring& text)
{
    ShowAppMessageBox(nullptr, text.c_str(), MB_BTN_OK, IDB_SIGN_ERROR, 0, nullptr, 0);
}

// Files that cannot be opened or read count as different, including one that another handle holds
// open for writing.
bool SameContent(const std::wstring& a, const std::wstring& b)
{
    win32::FileHandle left(CreateFileW(ExtendedPath(a).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                       OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    win32::FileHandle right(CreateFileW(ExtendedPath(b).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!left || !right)
        return false;
    std::vector<char> x(0x10000), y(0x10000);
    for (;;) {
        DWORD gotX = 0, gotY = 0;
        // Unequal read lengths reveal unequal sizes: with 70000 and 65536 bytes the first round
        // gives 65536 twice, the second 4464 against 0. Two empty files read 0 at once and are
        // equal.
        if (!ReadFile(left.Get(), x.data(), static_cast<DWORD>(x.size()), &gotX, nullptr)
            || !ReadFile(right.Get(), y.data(), static_cast<DWORD>(y.size()), &gotY, nullptr) || gotX != gotY)
            return false;
        if (gotX == 0)
            return true;
        if (memcmp(x.data(), y.data(), gotX) != 0)
            return false;
    }
}

} // namespace

BackupWorker::BackupWorker(std::vector<std::wstring> sources, IProgressDlg* progress)
    : m_sources(std::move(sources)), m_progress(progress)
{
}

std::unique_ptr<win32::Thread> BackupWorker::Start(const std::wstring& destination)
{
    // Must be set before the thread exists, since Run reads it without a lock.
    m_destination = destination;
    auto thread = std::make_unique<win32::Thread>();
    if (!thread->Create(ThreadMain, this, true))
        return nullptr;
    thread->Resume();
    return thread;
}

DWORD WINAPI BackupWorker::ThreadMain(void* self)
{
    return static_cast<BackupWorker*>(self)->Run();
}

DWORD BackupWorker::Run()
{
    // Nothing may leave this thread; whatever happens, the progress ends.
    try {
        if (m_progress) {
            // The total has to be known before BeginProgress, so all sources are counted before
            // anything is copied.
            unsigned total = 0;
            for (const std::wstring& source : m_sources)
                total += CountFolderProgressUnits(WithoutTrailingBackslash(source).c_str());
            m_progress->BeginProgress(total);
        }
        bool ok = true;
        for (const std::wstring& source : m_sources) {
            // Sources share one destination: folders of the same name merge, and a later file
            // replaces an earlier one of the same name. What was copied before a failure stays
            // there.
            if (!CopyFolderEntries(source, m_destination)) {
                ok = false;
                break;
            }
        }
        if (m_progress)
            m_progress->EndProgress(ok);
        // Also reached when a copy returned false; that outcome is told only through
        // EndProgress(ok), not by the exit code.
        return 0;
    } catch (const BackupFileError& error) {
        wchar_t head[600];
        swprintf(head, 600, L"Backup/Restore failed at file \"%ls\" with error %lu", error.fileName.c_str(),
                 static_cast<unsigned long>(error.osError));
        std::wstring text = head;
        if (!error.description.empty())
            text += L"\nError cause: " + error.description.substr(0, kMaxDescription);
        if (m_progress)
            m_progress->EndProgress(FALSE);
        ShowFailure(text);
    } catch (...) {
        if (m_progress)
            m_progress->EndProgress(FALSE);
        // Fetching or showing the text may throw as well, and an exception leaving the thread
        // function would end the whole process.
        try {
            ShowFailure(AppUiHost().GetString(kStringBackupFailed));
        } catch (...) {
        }
    }
    return static_cast<DWORD>(-1);
}

bool BackupWorker::CopyFolderEntries(const std::wstring& from, const std::wstring& to)
{
    bool ok = true;
    const bool listed = ForEachEntry(from, [&](const WIN32_FIND_DATAW& data) {
        const std::wstring source = Join(from, data.cFileName);
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            const std::wstring target = Join(to, data.cFileName);
            // An existing folder is accepted, so a repeated backup merges into it.
            if (!CreateDirectoryW(ExtendedPath(target).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
                ok = false;
                return false;
            }
            if (m_progress)
                m_progress->StepProgress(1);
            if (!CopyFolderEntries(source, target)) {
                ok = false;
                return false;
            }
            // Last, so that a read-only folder took its entries first.
            SetFileAttributesW(ExtendedPath(target).c_str(), data.dwFileAttributes);
            return true;
        }
        // The virtual call lets a derived class replace the copying of files at every depth while
        // the walk stays the same.
        if (!CopyOneFile(source, to, data.cFileName)) {
            ok = false;
            return false;
        }
        return true;
    });
    return listed && ok;
}

bool BackupWorker::CopyOneFile(const std::wstring& from, const std::wstring& to, const std::wstring& name)
{
    const std::wstring target = Join(to, name);
    const std::wstring part = target + kPartSuffix;
    // A part left by a stopped copy is only ever a cut copy; anything else
    // under that name is not ours to remove.
    const DWORD stale = GetFileAttributesW(ExtendedPath(part).c_str());
    if (stale != INVALID_FILE_ATTRIBUTES) {
        if (stale & FILE_ATTRIBUTE_DIRECTORY) {
            SetLastError(ERROR_ALREADY_EXISTS);
            return false;
        }
        // DeleteFileW refuses read-only files, so the attributes are cleared first.
        SetFileAttributesW(ExtendedPath(part).c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(ExtendedPath(part).c_str());
    }
    if (!CopyFileWithTimes(from.c_str(), part.c_str(), false, m_progress)) {
        // The two clean-up calls below can change the last error, and the caller needs the one
        // from the copy.
        const DWORD error = GetLastError();
        SetFileAttributesW(ExtendedPath(part).c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(ExtendedPath(part).c_str());
        SetLastError(error);
        return false;
    }
    // A file of that name already there gives way only to the complete copy.
    const DWORD old = GetFileAttributesW(ExtendedPath(target).c_str());
    // MoveFileExW cannot replace a read-only file. Only that bit is dropped: 0x21 (archive,
    // read-only) becomes 0x20.
    if (old != INVALID_FILE_ATTRIBUTES && (old & FILE_ATTRIBUTE_READONLY))
        SetFileAttributesW(ExtendedPath(target).c_str(), old & ~FILE_ATTRIBUTE_READONLY);
    // Both names lie in the same folder, so this is a rename and not a second copy; write-through
    // makes it return only once the move is on disk.
    if (!MoveFileExW(ExtendedPath(part).c_str(), ExtendedPath(target).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD error = GetLastError();
        // The old file is still in place after a failed move, so it gets its read-only bit back.
        if (old != INVALID_FILE_ATTRIBUTES)
            SetFileAttributesW(ExtendedPath(target).c_str(), old);
        SetLastError(error);
        return false;
    }
    return true;
}

bool TreeCopiedInto(const std::wstring& source, const std::wstring& target)
{
    // Stops at the first mismatch. An empty source folder matches any existing target folder, and
    // one that cannot be listed gives false.
    return ForEachEntry(source, [&](const WIN32_FIND_DATAW& data) {
        const std::wstring from = Join(source, data.cFileName);
        const std::wstring to = Join(target, data.cFileName);
        const DWORD attributes = GetFileAttributesW(ExtendedPath(to).c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES)
            return false;
        // A folder facing a file of the same name, or the reverse, is a mismatch before any
        // content is read.
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            return (attributes & FILE_ATTRIBUTE_DIRECTORY) && TreeCopiedInto(from, to);
        return !(attributes & FILE_ATTRIBUTE_DIRECTORY) && SameContent(from, to);
    });
}

std::wstring WithoutTrailingBackslash(std::wstring path)
{
    // Length 3 is that of a drive root: "E:\" stays, while "E:\Data\" becomes "E:\Data". Shorter
    // paths, the empty one included, come back unchanged.
    while (path.size() > 3 && path.back() == L'\\')
        path.pop_back();
    return path;
}
