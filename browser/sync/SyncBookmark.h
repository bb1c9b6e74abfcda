#pragma once
// Brings one browser's favourites and the favourites archive on the device
// into step under one of five rules, on a worker thread of its own while the
// caller runs the progress dialog on the thread's handle:
//   0 computer to device, adding      1 computer to device, replacing
//   2 both ways                       3 device to computer, adding
//   4 device to computer, replacing
// Items are matched by title and kind only. Every failure is reported (513
// with the file, 514 otherwise), ends the bar as failed and the thread with
// exit code -1. Rule 4 never clears the browser when the archive could not
// be read.
#include "browser/adapter/InternetAdapter.h"
#include "browser/model/Bookmark.h"
#include "platform/win32/Thread.h"

#include <memory>
#include <string>

class IProgressDlg;

class SyncBookmark {
public:
    enum Rule : int { kAddToDevice = 0, kReplaceDevice = 1, kBothWays = 2, kAddToComputer = 3, kReplaceComputer = 4 };

    explicit SyncBookmark(IProgressDlg* progress = nullptr);
    SyncBookmark(const SyncBookmark&) = delete;
    SyncBookmark& operator=(const SyncBookmark&) = delete;
    virtual ~SyncBookmark() = default;

    // Reads the archive at path (an empty tree when there is none or it is
    // unreadable) and keeps path for the run. Caller's thread.
    void LoadArchive(const std::wstring& path);
    // Starts the run with the adapter; null when no thread could be made.
    // The caller keeps this object and the adapter alive until the thread
    // ended, and deletes the thread object afterwards.
    std::unique_ptr<win32::Thread> Start(InternetAdapter* adapter);
    // Marks each child of a with 1 (no counterpart in b) or, when markFiles
    // or for folders, 3 (counterpart found); folders recursively.
    static void MarkMatches(Bookmark& a, Bookmark& b, bool markFiles);
    // Copies a's children marked 1 into b at b's cursor and reconciles those
    // marked 3 with their counterpart; clears the marks.
    static void MergeInto(Bookmark& a, Bookmark& b);

    int rule = kBothWays;
    IProgressDlg* progress;

    BookmarkFolder& ArchiveRoot() const { return *m_archiveRoot; }
    const std::wstring& ArchivePath() const { return m_archivePath; }

private:
    static DWORD WINAPI ThreadMain(void* self);
    // 0, or -1 after a reported failure.
    DWORD Run();
    void MergeStep();
    unsigned SaveSteps();
    void SaveStep();

    std::unique_ptr<BookmarkFolder> m_archiveRoot;
    InternetAdapter* m_adapter = nullptr;
    std::wstring m_archivePath;
    bool m_archiveUnreadable = false;
};
