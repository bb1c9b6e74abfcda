#pragma once
// Internet Explorer's favourites: a folder tree of ".url" files under the
// user's Favorites folder (or a folder given at construction, for tools).
// The tree is written on a writer thread of its own; Write waits for it and
// throws what it failed with.
#include "browser/adapter/BookmarkFileError.h"
#include "browser/adapter/InternetAdapter.h"

#include <optional>

class InternetExplorerAdapter : public InternetAdapter {
public:
    InternetExplorerAdapter() = default;
    explicit InternetExplorerAdapter(std::wstring favoritesFolder) : m_fixedFolder(std::move(favoritesFolder)) {}

    BookmarkFolder* LoadFrom(const std::wstring& path) override;
    BookmarkFolder* Load() override;
    std::unique_ptr<win32::Thread> WriteTo(const std::wstring& path) override { return StartWriteThread(path); }
    void Write() override;
    // Deletes the ".url" files under path and the folders that are empty
    // afterwards, path itself included; every other file stays.
    void ClearIn(const std::wstring& path) override;
    void Clear() override;
    unsigned ArchiveSaveSteps() const override { return 1; }
    unsigned ReplaceSteps() const override { return CountBookmarks(m_tree.get()); }
    unsigned WriteSteps() const override { return 1; }
    unsigned LoadSteps() const override;
    unsigned CountIn(const std::wstring& path) const override;

    std::unique_ptr<win32::Thread> StartWriteThread(const std::wstring& path);
    // False when the Favorites folder cannot be determined.
    bool FavoritesFolder(std::wstring& folder) const;

private:
    static DWORD WINAPI WriterMain(void* self);
    DWORD RunWriter();

    std::wstring m_folderPath;
    std::wstring m_fixedFolder;
    // What the last writer run failed with: a file error, or another failure.
    std::optional<BookmarkFileError> m_writerFileError;
    bool m_writerFailed = false;
};
