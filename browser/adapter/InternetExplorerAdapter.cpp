/*
 * Loads, writes, counts and clears a directory tree of shortcuts, using the recursive readers and
 * writers of the base class. Write finds the folder, starts a thread and waits; the thread runs
 * from WriterMain into RunWriter, which walks m_tree and leaves any failure in m_writerFileError
 * and m_writerFailed for Write to throw. No lock guards the tree, the path or these results, so
 * the adapter must stay alive and untouched until the thread has ended.
 */
#include "browser/adapter/InternetExplorerAdapter.h"

#include "core/files/FileUtils.h"
#include "core/environment/ShellFolders.h"
#include "platform/win32/Handle.h"
#include "core/progress/IProgress.h"

#include <stdexcept>

namespace {

// Codes for ReportError: the first goes with a BookmarkFileError, whose file and message are
// passed along, the second with any other exception.
constexpr int kWriteFileFailed = 515;
constexpr int kWriteFailed = 516;

} // namespace

bool InternetExplorerAdapter::FavoritesFolder(std::wstring& folder) const
{
    if (!m_fixedFolder.empty()) {
        folder = m_fixedFolder;
        return true;
    }
    // An empty path counts as failure: JoinPath would turn it into a search for "*" in the current
    // directory, and ClearIn would delete the shortcuts there.
    return GetFavoritesFolder(folder) && !folder.empty();
}

BookmarkFolder* InternetExplorerAdapter::LoadFrom(const std::wstring& path)
{
    m_tree.reset();
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        // The root gets an empty title, so WriteFolderTree later puts its children directly into
        // the target folder.
        m_tree = ReadFolderTree(path, std::wstring());
    } else if (attributes != INVALID_FILE_ATTRIBUTES) {
        // A single shortcut is no folder: the tree has no children then.
        ReadUrlFile(path, std::wstring());
    }
    // A path that does not exist also ends here, with an empty tree.
    if (!m_tree)
        m_tree = std::make_unique<BookmarkFolder>();
    return m_tree.get();
}

BookmarkFolder* InternetExplorerAdapter::Load()
{
    std::wstring folder;
    if (!FavoritesFolder(folder)) {
        m_tree = std::make_unique<BookmarkFolder>();
        return m_tree.get();
    }
    return LoadFrom(folder);
}

std::unique_ptr<win32::Thread> InternetExplorerAdapter::StartWriteThread(const std::wstring& path)
{
    // Set before the thread exists, because RunWriter reads it there.
    m_folderPath = path;
    auto thread = std::make_unique<win32::Thread>();
    if (!thread->Create(&InternetExplorerAdapter::WriterMain, this, true))
        return nullptr;
    ::SetThreadPriority(thread->Get(), THREAD_PRIORITY_NORMAL);
    thread->Resume();
    return thread;
}

DWORD WINAPI InternetExplorerAdapter::WriterMain(void* self)
{
    return static_cast<InternetExplorerAdapter*>(self)->RunWriter();
}

DWORD InternetExplorerAdapter::RunWriter()
{
    // Results of an earlier run are dropped first, or Write would throw an old failure after a
    // successful run.
    m_writerFileError.reset();
    m_writerFailed = false;
    try {
        // The total matches the steps of WriteFolderTree, one for each bookmark file. These
        // progress calls come from the writer thread.
        if (m_progress)
            m_progress->BeginProgress(CountBookmarks(m_tree.get()));
        WriteFolderTree(m_folderPath, m_tree.get());
        if (m_progress)
            m_progress->EndProgress(TRUE);
        return 0;
    } catch (const BookmarkFileError& error) {
        // The exception cannot cross to the waiting thread by itself, so a copy is kept for Write
        // to throw.
        m_writerFileError = error;
        if (m_progress) {
            const std::wstring message = error.description.substr(0, 8192);
            m_progress->ReportError(kWriteFileFailed, error.osError, error.fileName.c_str(), message.c_str());
        }
    } catch (...) {
        if (m_progress)
            m_progress->ReportError(kWriteFailed, 0);
    }
    m_writerFailed = true;
    if (m_progress)
        m_progress->EndProgress(FALSE);
    return static_cast<DWORD>(-1);
}

void InternetExplorerAdapter::Write()
{
    std::wstring folder;
    if (!FavoritesFolder(folder))
        throw std::runtime_error("no Favorites folder");
    std::unique_ptr<win32::Thread> thread = StartWriteThread(folder);
    if (!thread)
        throw BookmarkFileError(folder, ::GetLastError());
    // The writer's results may be read only after this wait.
    thread->Wait();
    // Tested first because m_writerFailed is set for file errors too, and the general exception
    // would lose the file name and error code.
    if (m_writerFileError)
        throw *m_writerFileError;
    if (m_writerFailed)
        throw std::runtime_error("writing the favourites failed");
}

void InternetExplorerAdapter::ClearIn(const std::wstring& path)
{
    WIN32_FIND_DATAW data{};
    {
        // The search is closed at the end of this block, before the folder is removed, because an
        // open search handle keeps the directory in use. Subfolders are cleared during the search,
        // so a parent can be empty by the time its own removal is tried.
        win32::FindHandle find(::FindFirstFileW(JoinPath(path, L"*").c_str(), &data));
        if (find.IsValid()) {
            do {
                const std::wstring name = data.cFileName;
                const std::wstring full = JoinPath(path, name);
                if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                    if (name != L"." && name != L".." && !(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
                        ClearIn(full);
                } else if (IsUrlFileName(name)) {
                    DeleteFileForce(full.c_str());
                    Step();
                }
            } while (::FindNextFileW(find.Get(), &data));
        }
    }
    // Fails, and is meant to, while anything but shortcuts is left inside.
    ::RemoveDirectoryW(path.c_str());
}

void InternetExplorerAdapter::Clear()
{
    std::wstring folder;
    if (FavoritesFolder(folder))
        ClearIn(folder);
}

unsigned InternetExplorerAdapter::LoadSteps() const
{
    std::wstring folder;
    // Without a folder Load makes no progress steps, hence 0.
    return FavoritesFolder(folder) ? CountIn(folder) : 0;
}

// Applies the same tests as ReadFolderTree and ClearIn, so the count equals their steps. Entering
// "." or ".." would recurse without end, and a linked folder is left out as it is there.
unsigned InternetExplorerAdapter::CountIn(const std::wstring& path) const
{
    unsigned count = 0;
    WIN32_FIND_DATAW data{};
    win32::FindHandle find(::FindFirstFileW(JoinPath(path, L"*").c_str(), &data));
    if (!find.IsValid())
        return 0;
    do {
        const std::wstring name = data.cFileName;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (name != L"." && name != L".." && !(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
                count += CountIn(JoinPath(path, name));
        } else if (IsUrlFileName(name)) {
            ++count;
        }
    } while (::FindNextFileW(find.Get(), &data));
    return count;
}
