/*
 * Runs one sync between a browser and the favourites archive. LoadArchive reads the archive's tree
 * on the caller's thread, then Start hands over to a worker that merges the two trees in memory,
 * counts the save steps and saves. MergeStep leaves the result in m_archiveRoot whichever side it
 * came from, and the save step lends that tree to the adapter, which then writes it to the archive
 * file, the browser or both. A failure in these steps surfaces as an exception that Run turns into
 * a report and an exit code. The rule has to be set before Start, because the worker reads it
 * without a lock.
 */
#include "browser/sync/SyncBookmark.h"

#include "browser/adapter/BookmarkFileError.h"
#include "core/progress/IProgress.h"

#include <stdexcept>

namespace {

constexpr int kSyncFileFailed = 513;
constexpr int kSyncFailed = 514;

// Lends the adapter the archive's tree for the save step and takes it back,
// also when the step throws.
class LentTree {
public:
    // The adapter's own tree waits in m_own during the loan. The archive's pointer has been moved
    // from meanwhile, so ArchiveRoot() must not be used until the loan ends.
    LentTree(InternetAdapter& adapter, std::unique_ptr<BookmarkFolder>& archive)
        : m_adapter(adapter), m_archive(archive), m_own(adapter.ExchangeTree(std::move(archive)))
    {
    }
    // Unwinding runs this before Run's handlers are entered, so a failed save still leaves both
    // trees with their owners.
    ~LentTree() { m_archive = m_adapter.ExchangeTree(std::move(m_own)); }
    LentTree(const LentTree&) = delete;
    LentTree& operator=(const LentTree&) = delete;

private:
    InternetAdapter& m_adapter;
    std::unique_ptr<BookmarkFolder>& m_archive;
    std::unique_ptr<BookmarkFolder> m_own;
};

// Clone hands back the base type. The downcast holds because the clone of a folder is a folder.
std::unique_ptr<BookmarkFolder> CloneFolder(const BookmarkFolder* folder)
{
    if (!folder)
        return std::make_unique<BookmarkFolder>();
    return std::unique_ptr<BookmarkFolder>(static_cast<BookmarkFolder*>(folder->Clone().release()));
}

} // namespace

SyncBookmark::SyncBookmark(IProgressDlg* progressDlg)
    : progress(progressDlg), m_archiveRoot(std::make_unique<BookmarkFolder>())
{
}

void SyncBookmark::LoadArchive(const std::wstring& path)
{
    // The previous tree goes first, so a reload does not mix old favourites with the new path.
    m_archiveRoot.reset();
    m_archivePath = path;
    InternetAdapter::ArchiveState state = InternetAdapter::ArchiveState::Missing;
    m_archiveRoot = ReadFavouritesArchive(path, false, state);
    m_archiveUnreadable = state == InternetAdapter::ArchiveState::Unreadable;
    // Missing and unreadable archives look alike from here on, an empty root in both cases. Only
    // m_archiveUnreadable still tells them apart, and rule 4 depends on it.
    if (!m_archiveRoot)
        m_archiveRoot = std::make_unique<BookmarkFolder>();
}

// The adapter is stored before the thread exists, and the thread gets its priority before Resume
// lets it run, so the worker sees a finished setup.
std::unique_ptr<win32::Thread> SyncBookmark::Start(InternetAdapter* adapter)
{
    m_adapter = adapter;
    auto thread = std::make_unique<win32::Thread>();
    if (!thread->Create(&SyncBookmark::ThreadMain, this, true))
        return nullptr;
    ::SetThreadPriority(thread->Get(), THREAD_PRIORITY_NORMAL);
    thread->Resume();
    return thread;
}

DWORD WINAPI SyncBookmark::ThreadMain(void* self)
{
    return static_cast<SyncBookmark*>(self)->Run();
}

// Thread procedure body. No exception may leave it, so both handlers fall through to the common
// failure ending below.
DWORD SyncBookmark::Run()
{
    try {
        if (!m_adapter)
            throw std::logic_error("no browser adapter");
        if (progress) {
            // Rules 0 to 3 load the browser's favourites. Rule 4 and unknown rules load nothing,
            // so their first bar has a total of 0.
            progress->BeginProgress(rule >= kAddToDevice && rule <= kAddToComputer ? m_adapter->LoadSteps() : 0);
            m_adapter->SetProgress(progress);
        }
        MergeStep();
        // Counted only after the merge, because the merge changes the tree whose saving is being
        // measured.
        const unsigned steps = SaveSteps();
        if (progress)
            progress->BeginProgress(steps);
        SaveStep();
        if (progress) {
            // The adapter lets go of the progress sink before the run is declared over, here and
            // on the failure path.
            m_adapter->SetProgress(nullptr);
            progress->EndProgress(TRUE);
        }
        return 0;
    } catch (const BookmarkFileError& error) {
        if (progress) {
            // The text is capped at 8192 characters. It lives in a local because ReportError
            // receives a bare pointer to it.
            const std::wstring message = error.description.substr(0, 8192);
            progress->ReportError(kSyncFileFailed, error.osError, error.fileName.c_str(), message.c_str());
        }
    } catch (...) {
        if (progress)
            progress->ReportError(kSyncFailed, 0);
    }
    if (progress) {
        // The adapter can be null here, as its absence is one of the failures reported above.
        if (m_adapter)
            m_adapter->SetProgress(nullptr);
        progress->EndProgress(FALSE);
    }
    return static_cast<DWORD>(-1);
}

void SyncBookmark::MergeStep()
{
    switch (rule) {
    case kAddToDevice:
    case kBothWays: {
        m_adapter->Load();
        BookmarkFolder* browser = m_adapter->Tree();
        if (!browser)
            throw std::runtime_error("the browser gave no tree");
        // Under rule 0 matched bookmarks stay unmarked, so MergeInto passes over them and the
        // archive keeps its version. Rule 2 marks them too, which makes MergeInto compare their
        // times.
        MarkMatches(*browser, *m_archiveRoot, rule == kBothWays);
        MergeInto(*browser, *m_archiveRoot);
        break;
    }
    case kReplaceDevice:
        m_adapter->Load();
        m_archiveRoot = CloneFolder(m_adapter->Tree());
        break;
    case kAddToComputer: {
        m_adapter->Load();
        BookmarkFolder* browser = m_adapter->Tree();
        if (!browser)
            throw std::runtime_error("the browser gave no tree");
        MarkMatches(*m_archiveRoot, *browser, false);
        MergeInto(*m_archiveRoot, *browser);
        // SaveStep writes the tree in m_archiveRoot, so the merged browser tree has to be copied
        // there. Rule 3 does not save the archive file.
        m_archiveRoot = CloneFolder(browser);
        break;
    }
    case kReplaceComputer:
        // Clearing the browser in favour of an archive nobody could read
        // would lose both sides.
        if (m_archiveUnreadable)
            throw std::runtime_error("the favourites archive is unreadable");
        break;
    default:
        break;
    }
}

unsigned SyncBookmark::SaveSteps()
{
    // The loan makes the adapter count on the tree it will save. The cases must name the same work
    // as those in SaveStep, or the bar's total no longer fits.
    LentTree lent(*m_adapter, m_archiveRoot);
    switch (rule) {
    case kAddToDevice:
    case kReplaceDevice:
        return m_adapter->ArchiveSaveSteps();
    case kBothWays:
        return m_adapter->ArchiveSaveSteps() + m_adapter->WriteSteps();
    case kAddToComputer:
        return m_adapter->WriteSteps();
    case kReplaceComputer:
        return m_adapter->ReplaceSteps() + m_adapter->WriteSteps();
    default:
        return 0;
    }
}

void SyncBookmark::SaveStep()
{
    LentTree lent(*m_adapter, m_archiveRoot);
    switch (rule) {
    case kAddToDevice:
    case kReplaceDevice:
        m_adapter->SaveArchive(m_archivePath);
        break;
    case kBothWays:
        // The archive is saved first, so it already holds the merged result if writing to the
        // browser then fails.
        m_adapter->SaveArchive(m_archivePath);
        m_adapter->Write();
        break;
    case kAddToComputer:
        m_adapter->Write();
        break;
    case kReplaceComputer:
        m_adapter->Clear();
        m_adapter->Write();
        break;
    default:
        break;
    }
}

// Takes the first child of b that fits, so two equal children of a can share one counterpart. The
// search moves b's cursor, and where it stops decides where MergeInto puts its first insert.
void SyncBookmark::MarkMatches(Bookmark& a, Bookmark& b, bool markFiles)
{
    a.BeginChildren();
    while (Bookmark* r = a.NextChild()) {
        const std::wstring title = r->GetTitle();
        Bookmark* s = nullptr;
        b.BeginChildren();
        while (Bookmark* candidate = b.NextChild()) {
            if (candidate->GetTitle() == title && SameKind(*candidate, *r)) {
                s = candidate;
                break;
            }
        }
        if (!s) {
            r->syncMark = Bookmark::kThisSideOnly;
        } else if (r->IsFolder()) {
            MarkMatches(*r, *s, markFiles);
            r->syncMark = Bookmark::kBothSides;
        } else if (markFiles) {
            r->syncMark = Bookmark::kBothSides;
        }
    }
}

// Expects marks from MarkMatches on the same pair. Inserted items cannot be mistaken for a
// counterpart, since they were copied precisely because b had nothing of their title and kind.
void SyncBookmark::MergeInto(Bookmark& a, Bookmark& b)
{
    a.BeginChildren();
    while (Bookmark* p = a.NextChild()) {
        if (p->syncMark == Bookmark::kThisSideOnly) {
            // Copies a folder with its whole subtree, so the children of an unmatched folder need
            // no marks of their own.
            b.InsertAtCursor(p->Clone());
        } else if (p->syncMark == Bookmark::kBothSides) {
            const std::wstring title = p->GetTitle();
            // Restarting the cursor also moves the insert position: later copies land right behind
            // this counterpart instead of at the end.
            b.BeginChildren();
            while (Bookmark* q = b.NextChild()) {
                if (q->GetTitle() != title || !SameKind(*q, *p))
                    continue;
                if (p->IsFolder())
                    MergeInto(*p, *q);
                else if (q->GetLastModified() >= p->GetLastModified())
                    p->CopyFrom(*q);
                else
                    q->CopyFrom(*p);
                break;
            }
        }
        // Left in place, a mark would steer a later merge of the same tree, because MarkMatches
        // does not reset matched bookmarks.
        p->syncMark = Bookmark::kNoMark;
    }
}
