/*
 * Runs SyncBookmark on its real worker thread against MemoryAdapter, whose browser is a tree in
 * memory. The first test goes through a table of rules and trees and compares both sides
 * afterwards, along with the number of loads, writes and clears. The second makes runs fail and
 * checks what reached the progress sink. RunOn waits for the thread to end, and only then are the
 * trees, counters and recorded calls read, so none of them needs a lock.
 */
#include "browser/adapter/BookmarkFileError.h"
#include "browser/sync/SyncBookmark.h"
#include "browser/tests/BrowserTestSupport.h"
#include "core/files/FileUtils.h"
#include "core/progress/IProgress.h"

#include <gtest/gtest.h>

#include <cstdarg>

using namespace browsertest;

namespace {

// Records what a run told its progress sink.
class RecordingProgress : public IProgressDlg {
public:
    // One entry per bar: the first for loading, the second for saving. A run that fails in between
    // leaves just one.
    void BeginProgress(UINT total) override { begins.push_back(total); }
    void EndProgress(BOOL success) override { ends.push_back(success != FALSE); }
    void StepProgress(int delta) override { steps += delta; }
    void ReportSystemError(DWORD) override {}
    // The arguments after the Windows code, file name and message in the case of 513, are not
    // read.
    void ReportError(int ownCode, DWORD windowsCode, ...) override
    {
        codes.push_back(ownCode);
        osCodes.push_back(windowsCode);
    }
    void RequestReplug() override {}
    void BeginSubProgress(UINT) override {}
    void EndSubProgress(UINT) override {}
    void StepSubProgress(int) override {}
    void SetLine1Text(LPCWSTR) override {}
    void SetLine2Text(LPCWSTR) override {}
    void SetLine3Text(LPCWSTR) override {}
    void SetTitle(LPCWSTR) override {}
    void SetWaitForWindow() override {}
    int RunModal(HANDLE, BOOL) override { return 0; }
    void ClearWaitForWindow() override {}
    // Judges by the last ending and is false as long as no run has ended.
    bool HasFailed() override { return !ends.empty() && !ends.back(); }
    void SetCancelable(BOOL) override {}
    bool IsCancelable() override { return false; }
    bool IsCancelled() override { return false; }
    void SetSubProgressVisible(BOOL) override {}
    bool IsSubProgressVisible() override { return false; }

    std::vector<UINT> begins;
    std::vector<bool> ends;
    std::vector<int> codes;
    std::vector<DWORD> osCodes;
    int steps = 0;
};

// Gives 1 when no thread could be made or its code could not be read. That differs from both
// results of Run, 0 and -1, so such a fault fails either expectation.
DWORD RunOn(SyncBookmark& sync, InternetAdapter& adapter)
{
    auto thread = sync.Start(&adapter);
    if (!thread)
        return 1;
    // The exit code is final only once the thread has ended, and the thread object is deleted on
    // return.
    thread->Wait();
    DWORD code = 1;
    thread->GetExitCode(code);
    return code;
}

// The texts come from Describe. The archive text shows the tree in memory, not the archive file.
struct Outcome {
    std::string archive, browser;
    int loads, writes, clears;
};

Outcome RunRule(int rule, std::unique_ptr<BookmarkFolder> browser, std::unique_ptr<BookmarkFolder> archive)
{
    MemoryAdapter adapter;
    adapter.browser = std::move(browser);
    SyncBookmark sync;
    sync.rule = rule;
    const std::wstring scratch = MakeScratch(L"merge");
    // The file does not exist, so the root starts empty, but the call also sets the path to which
    // rules 0 to 2 save.
    sync.LoadArchive(scratch + L"\\absent.archive");
    // CopyFrom takes the root's own fields only, so the children are cloned one by one below.
    sync.ArchiveRoot().CopyFrom(*archive);
    for (std::size_t i = 0; i < archive->ChildCount(); ++i)
        sync.ArchiveRoot().AddChild(archive->Child(i).Clone());
    EXPECT_EQ(RunOn(sync, adapter), 0u);
    // The archive's tree is back in the sync object by now, as the loan for the save step ended
    // inside the run.
    Outcome outcome{Describe(sync.ArchiveRoot()), Describe(*adapter.browser), adapter.loads, adapter.writes,
                    adapter.clears};
    DeleteDirectoryTree(scratch.c_str(), nullptr, false);
    return outcome;
}

std::unique_ptr<BookmarkFolder> Root(std::initializer_list<Bookmark*> children)
{
    return Folder(L"", children);
}

} // namespace

TEST(BookmarkMergeTest, RulesOverTrees)
{
    using namespace std::string_literals;
    // The trees are built by functions because a run takes its trees over by move. Each case gets
    // fresh ones.
    auto abc = [] { return Root({Folder(L"f", {File(L"A").release(), File(L"B").release(), File(L"C").release()}).release()}); };
    auto onlyB = [] { return Root({Folder(L"f", {File(L"B").release()}).release()}); };
    auto pcNewer = [] { return Root({File(L"x", L"http://pc/", 200).release()}); };
    auto deviceOlder = [] { return Root({File(L"x", L"http://dev/", 100).release()}); };
    auto pcEqual = [] { return Root({File(L"x", L"http://pc/", 100).release()}); };
    auto cases = [&] {
        struct Case {
            const char* what;
            int rule;
            std::unique_ptr<BookmarkFolder> browser, archive;
            std::string archiveAfter, browserAfter;
            int loads, writes, clears;
        };
        // Filled by push_back because a case owns its trees, and an initializer list would have to
        // copy them.
        std::vector<Case> list;
        // The search for C ran to the end of the archive's folder and left the cursor there. A and
        // C are therefore appended behind B, giving B, A, C. The browser is not written and keeps
        // its order.
        list.push_back({"rule 0: A, B, C into B", 0, abc(), onlyB(), "F \n  F f\n    B B  0\n    B A  0\n    B C  0\n",
                        "F \n  F f\n    B A  0\n    B B  0\n    B C  0\n", 1, 0, 0});
        // A is appended first, giving B, A. Reconciling B then puts the cursor right behind B, so
        // C lands before A: B, C, A.
        list.push_back({"rule 2: A, B, C with B", 2, abc(), onlyB(), "F \n  F f\n    B B  0\n    B C  0\n    B A  0\n",
                        "F \n  F f\n    B B  0\n    B C  0\n    B A  0\n", 1, 1, 0});
        // Rule 0 with the sides swapped: the archive is merged into the browser's tree. Both sides
        // show the result, since the archive root becomes a clone of it.
        list.push_back({"rule 3: device A, B, C into B", 3, onlyB(), abc(),
                        "F \n  F f\n    B B  0\n    B A  0\n    B C  0\n", "F \n  F f\n    B B  0\n    B A  0\n    B C  0\n",
                        1, 1, 0});
        list.push_back({"rule 2: newer on the computer wins", 2, pcNewer(), deviceOlder(), "F \n  B x http://pc/ 200\n",
                        "F \n  B x http://pc/ 200\n", 1, 1, 0});
        list.push_back({"rule 2: equal times, device wins", 2, pcEqual(), deviceOlder(), "F \n  B x http://dev/ 100\n",
                        "F \n  B x http://dev/ 100\n", 1, 1, 0});
        // The computer's copy is newer, 200 against 100, and still both sides keep their own,
        // because rule 0 does not mark matched bookmarks.
        list.push_back({"rule 0: matched bookmarks are not compared", 0, pcNewer(), deviceOlder(),
                        "F \n  B x http://dev/ 100\n", "F \n  B x http://pc/ 200\n", 1, 0, 0});
        // Titles are compared exactly, upper and lower case included, so each side's item is new
        // to the other.
        list.push_back({"rule 2: News and news differ", 2, Root({File(L"News").release()}),
                        Root({File(L"news").release()}), "F \n  B news  0\n  B News  0\n", "F \n  B news  0\n  B News  0\n",
                        1, 1, 0});
        list.push_back({"rule 2: folder and bookmark of one title differ", 2, Root({Folder(L"n", {}).release()}),
                        Root({File(L"n").release()}), "F \n  B n  0\n  F n\n", "F \n  B n  0\n  F n\n", 1, 1, 0});
        // Both computer bookmarks match the single d. The first wins with 300 against 100 and
        // overwrites it, the second then loses with 50 against 300, so one d remains.
        list.push_back({"rule 2: two computer bookmarks, one on the device", 2,
                        Root({File(L"d", L"1", 300).release(), File(L"d", L"2", 50).release()}),
                        Root({File(L"d", L"dev", 100).release()}), "F \n  B d 1 300\n", "F \n  B d 1 300\n", 1, 1, 0});
        // Separators have empty titles, so both match the one in the archive and no second one is
        // added. Only s is copied, right behind it.
        list.push_back({"rule 2: separators only when the folder has none", 2,
                        Root({Separator().release(), File(L"s").release(), Separator().release()}),
                        Root({Separator().release()}), "F \n  -\n  B s  0\n", "F \n  -\n  B s  0\n", 1, 1, 0});
        list.push_back({"rule 1: empty browser empties the archive", 1, Root({}), abc(), "F \n",
                        "F \n", 1, 0, 0});
        list.push_back({"rule 1: archive becomes the browser's", 1, onlyB(), abc(),
                        "F \n  F f\n    B B  0\n", "F \n  F f\n    B B  0\n", 1, 0, 0});
        // Rule 4 does not load the browser. It clears it and writes the archive's tree, even an
        // empty one that came from a missing file.
        list.push_back({"rule 4: empty archive clears the browser", 4, abc(), Root({}), "F \n", "F \n", 0, 1, 1});
        list.push_back({"rule 4: archive replaces the browser", 4, abc(), onlyB(), "F \n  F f\n    B B  0\n",
                        "F \n  F f\n    B B  0\n", 0, 1, 1});
        // An unknown rule falls through the switches and touches neither side, yet RunRule still
        // expects the run to end with 0.
        list.push_back({"rule 7: nothing", 7, abc(), onlyB(), "F \n  F f\n    B B  0\n",
                        "F \n  F f\n    B A  0\n    B B  0\n    B C  0\n", 0, 0, 0});
        return list;
    }();
    for (auto& c : cases) {
        const Outcome outcome = RunRule(c.rule, std::move(c.browser), std::move(c.archive));
        EXPECT_EQ(outcome.archive, c.archiveAfter) << c.what;
        EXPECT_EQ(outcome.browser, c.browserAfter) << c.what;
        EXPECT_EQ(outcome.loads, c.loads) << c.what;
        EXPECT_EQ(outcome.writes, c.writes) << c.what;
        EXPECT_EQ(outcome.clears, c.clears) << c.what;
    }
}

TEST(BookmarkMergeTest, FailuresAreReportedAndEndTheRunAsFailed)
{
    const std::wstring scratch = MakeScratch(L"fail");
    const std::wstring archive = scratch + L"\\favourite.archive";
    // Rule 4 over an unreadable archive: 514, and the browser keeps its favourites.
    WriteBytes(archive, std::string("\xFF\xFF\x01\x00\x0E\x00" "BookmarkFold", 18));
    {
        // The archive just written breaks off inside the class name, after 18 bytes. LoadArchive
        // gives an empty tree for it and sets the flag that makes MergeStep refuse rule 4.
        MemoryAdapter adapter;
        adapter.browser = Root({File(L"keep").release()});
        RecordingProgress progress;
        SyncBookmark sync(&progress);
        sync.rule = SyncBookmark::kReplaceComputer;
        sync.LoadArchive(archive);
        EXPECT_EQ(RunOn(sync, adapter), static_cast<DWORD>(-1));
        EXPECT_EQ(adapter.clears, 0);
        EXPECT_EQ(adapter.writes, 0);
        EXPECT_EQ(Describe(*adapter.browser), "F \n  B keep  0\n");
        EXPECT_EQ(progress.codes, std::vector<int>{514});
        EXPECT_EQ(progress.ends, std::vector<bool>{false});
        EXPECT_TRUE(progress.HasFailed());
        // The failed run has detached the sink, so the adapter outlives the progress object
        // without pointing to it.
        EXPECT_EQ(adapter.Progress(), nullptr);
    }
    // A browser write that fails with a file error: 513 with its code.
    class FailingWrite : public MemoryAdapter {
    public:
        // Only the browser write is replaced. Saving the archive still goes to the real file,
        // which the check for its existence below needs.
        void Write() override { throw BookmarkFileError(L"C:\\fav\\x.url", ERROR_DISK_FULL); }
    };
    {
        // Removes the damaged file, so this run starts from a missing archive and rule 2 has no
        // old favourites to merge.
        DeleteFileForce(archive.c_str());
        FailingWrite adapter;
        RecordingProgress progress;
        SyncBookmark sync(&progress);
        sync.rule = SyncBookmark::kBothWays;
        sync.LoadArchive(archive);
        EXPECT_EQ(RunOn(sync, adapter), static_cast<DWORD>(-1));
        EXPECT_EQ(progress.codes, std::vector<int>{513});
        EXPECT_EQ(progress.osCodes, std::vector<DWORD>{ERROR_DISK_FULL});
        EXPECT_EQ(progress.ends, std::vector<bool>{false});
        // The archive was saved before the write failed: load count, then save and write counts.
        EXPECT_TRUE(Exists(archive));
        EXPECT_EQ(progress.begins, (std::vector<UINT>{1, 2}));
    }
    // A missing archive is a first run: rule 4 clears and writes the empty tree.
    {
        // The run above saved an archive before it failed. With that file present this would not
        // be a first run.
        DeleteFileForce(archive.c_str());
        MemoryAdapter adapter;
        adapter.browser = Root({File(L"gone").release()});
        RecordingProgress progress;
        SyncBookmark sync(&progress);
        sync.rule = SyncBookmark::kReplaceComputer;
        sync.LoadArchive(archive);
        EXPECT_EQ(RunOn(sync, adapter), 0u);
        EXPECT_EQ(adapter.clears, 1);
        EXPECT_EQ(progress.ends, std::vector<bool>{true});
        EXPECT_TRUE(progress.codes.empty());
    }
    DeleteDirectoryTree(scratch.c_str(), nullptr, false);
}
