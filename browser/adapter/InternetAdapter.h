#pragma once
// The base of the browser adapters: moves one bookmark tree between a
// browser's own storage and memory, keeps the favourites archive on the
// device (read with recovery from its ".bak" copy, written beside itself and
// renamed into place), and reads and writes the ".url" form shared by the
// browsers. The adapter owns its current tree. Used by one thread at a time;
// the Internet Explorer writer runs on a thread of its own while its caller
// waits.
#include "browser/model/Bookmark.h"
#include "platform/win32/Thread.h"

#include <memory>
#include <string>

class IProgressDlg;

class InternetAdapter {
public:
    // What the last LoadArchive found: no archive (the first run), a tree
    // (perhaps from the backup copy), or an archive that could not be read
    // and had no usable backup.
    enum class ArchiveState { Loaded, Missing, Unreadable };

    InternetAdapter() = default;
    InternetAdapter(const InternetAdapter&) = delete;
    InternetAdapter& operator=(const InternetAdapter&) = delete;
    virtual ~InternetAdapter() = default;

    // Fill the tree from the browser (never null afterwards) and return it.
    virtual BookmarkFolder* LoadFrom(const std::wstring& path) = 0;
    virtual BookmarkFolder* Load() = 0;
    // Starts writing the tree to the browser at path; the caller waits for
    // the thread (exit code 0, or -1 after a failure it reported).
    virtual std::unique_ptr<win32::Thread> WriteTo(const std::wstring& path) = 0;
    // Writes the tree to the browser and returns when done. Throws
    // BookmarkFileError (or another exception) when the write failed.
    virtual void Write() = 0;
    // Removes the browser's favourites under path; here one progress step.
    virtual void ClearIn(const std::wstring& path);
    virtual void Clear() { ClearIn(std::wstring()); }
    virtual unsigned ArchiveSaveSteps() const { return 1; }
    virtual unsigned ReplaceSteps() const { return 1; }
    virtual unsigned WriteSteps() const { return 1; }
    virtual unsigned LoadSteps() const { return 1; }
    virtual unsigned CountIn(const std::wstring&) const { return 1; }

    // Replaces the tree by the archive's (null when there is none or it is
    // unreadable; ArchiveStateOf tells which). A damaged archive is copied
    // to ".corrupted" and, when a ".bak" exists, replaced by it and read once
    // more; without a ".bak" the damaged file stays for a later save to
    // replace.
    BookmarkFolder* LoadArchive(const std::wstring& path, bool retried = false);
    ArchiveState LastArchiveState() const { return m_archiveState; }
    // Keeps the old archive as ".bak", writes the tree beside the archive,
    // flushes and renames it into place. Throws BookmarkFileError; the old
    // archive then stays. A tree deeper than kMaxBookmarkDepth is refused
    // (ERROR_INVALID_DATA) before anything is written.
    void SaveArchive(const std::wstring& path);

    void ClearTree() { m_tree.reset(); }
    BookmarkFolder* Tree() const { return m_tree.get(); }
    // Swaps the adapter's tree for another (the merge lends it the archive's).
    std::unique_ptr<BookmarkFolder> ExchangeTree(std::unique_ptr<BookmarkFolder> tree);
    void SetProgress(IProgressDlg* progress) { m_progress = progress; }
    IProgressDlg* Progress() const { return m_progress; }

    std::unique_ptr<BookmarkFile> ReadUrlFile(const std::wstring& path, const std::wstring& title);
    // level: the folder's own below the tree's root. Throws BookmarkFileError
    // (ERROR_FILE_CORRUPT) for an entry deeper than kMaxBookmarkDepth.
    std::unique_ptr<BookmarkFolder> ReadFolderTree(const std::wstring& path, const std::wstring& title,
                                                   int level = 0);
    // A file that cannot be created is skipped; one that cannot be written
    // after its creation throws BookmarkFileError.
    void WriteUrlFile(const std::wstring& folderPath, const Bookmark& bookmark);
    void WriteFolderTree(const std::wstring& parentPath, const Bookmark* folder);

    // The longest name Windows gives a file or folder.
    static constexpr std::size_t kMaxFileNameChars = 255;
    // A title as a file name: characters that Windows refuses, control
    // characters, trailing dots and blanks become "_"; device names get a
    // leading "_"; cut to maxChars (never inside a surrogate pair).
    static std::wstring SafeFileName(const std::wstring& title, std::size_t maxChars = kMaxFileNameChars);
    static unsigned CountBookmarks(const Bookmark* folder);

protected:
    // folder + "\\" + name, without doubling a trailing backslash.
    static std::wstring JoinPath(const std::wstring& folder, const std::wstring& name);
    // Ends in ".url", exactly in that case: the only shortcuts read, counted or cleared.
    static bool IsUrlFileName(const std::wstring& name);
    void Step();
    void ShowLine(const std::wstring& text);

    std::unique_ptr<BookmarkFolder> m_tree;
    IProgressDlg* m_progress = nullptr;

private:
    ArchiveState m_archiveState = ArchiveState::Missing;
};

// What LoadArchive reads, for callers that keep the archive's tree apart
// from any adapter's; state tells a first run from an unreadable archive.
std::unique_ptr<BookmarkFolder> ReadFavouritesArchive(const std::wstring& path, bool retried,
                                                      InternetAdapter::ArchiveState& state);
