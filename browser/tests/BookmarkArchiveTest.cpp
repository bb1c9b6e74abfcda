/*
 * Checks the archive file and the bookmark tree model, using real files in a scratch folder that
 * is made and deleted for each fixture test. The fixture's Save puts a tree into a new adapter,
 * writes it and returns the file's bytes, so tests can compare archives byte for byte. The archive
 * tests cover the round trip, the backup, failed saves, the depth limit and recovery from damage.
 * The model tests pin down the clone, copy and cursor behaviour on which the merge in SyncBookmark
 * relies.
 */
#include "browser/adapter/BookmarkFileError.h"
#include "browser/adapter/InternetExplorerAdapter.h"
#include "browser/tests/BrowserTestSupport.h"
#include "browser/tools/SampleTrees.h"
#include "core/files/FileUtils.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace browsertest;

namespace {

std::unique_ptr<BookmarkFolder> MixedTree()
{
    auto root = SampleTree(L"mixed");
    // Set so that the round trip and clone tests can see the mark disappear. With the default of 0
    // they would prove nothing.
    root->Child(0).syncMark = Bookmark::kBothSides;
    return root;
}

class ArchiveFiles : public ::testing::Test {
protected:
    void SetUp() override { folder = MakeScratch(L"archive"); }
    void TearDown() override { DeleteDirectoryTree(folder.c_str(), nullptr, false); }

    // Uses a new adapter for each call, so only the files carry over from one save to the next. A
    // second save under the same name turns the first file into the .bak.
    std::string Save(std::unique_ptr<BookmarkFolder> tree, const std::wstring& name = L"favourite.archive")
    {
        InternetExplorerAdapter adapter(folder);
        adapter.ExchangeTree(std::move(tree));
        adapter.SaveArchive(folder + L"\\" + name);
        return ReadBytes(folder + L"\\" + name);
    }

    std::wstring folder;
};

} // namespace

TEST_F(ArchiveFiles, EmptyRootIsTheFortyFiveBytesOfTheClassLibrary)
{
    using namespace std::string_literals;
    // The s suffix matters: without it the text would end at its first zero byte.
    const std::string none = "\xFF\xFE\xFF\x00"s;
    const std::string expected = "\xFF\xFF\x01\x00\x0E\x00"s + "BookmarkFolder" + none + none + "\0\0\0\0"s + none +
                                 none + "\0\0\0\0"s + "\0"s;
    // 6 bytes, 14 letters, two empty strings of 4, 4 zeros, two more empty strings, 4 zeros and a
    // last zero: 6 + 14 + 8 + 4 + 8 + 4 + 1 = 45.
    ASSERT_EQ(expected.size(), 45u);
    EXPECT_EQ(Save(std::make_unique<BookmarkFolder>()), expected);
}

TEST_F(ArchiveFiles, SaveLoadSaveGivesTheSameBytesAndDropsTransientFields)
{
    const std::string first = Save(MixedTree(), L"one.archive");
    InternetExplorerAdapter adapter(folder);
    // The adapter keeps the loaded tree and lends a pointer to it. SaveArchive below writes that
    // same tree.
    BookmarkFolder* loaded = adapter.LoadArchive(folder + L"\\one.archive");
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(adapter.LastArchiveState(), InternetAdapter::ArchiveState::Loaded);
    const Bookmark& z = loaded->Child(0);
    // The icon and the sync mark are not stored, while the icon index next to them is.
    EXPECT_EQ(z.GetIcon(), L"");
    EXPECT_EQ(z.syncMark, 0);
    EXPECT_EQ(z.GetIconIndex(), 3);
    EXPECT_TRUE(z.GetWebPanel());
    EXPECT_EQ(z.GetLastVisit(), L"1200000001");
    EXPECT_EQ(static_cast<const BookmarkFile&>(z).GetFeedUrl(), L"http://example.com/feed");
    // The casts rely on the order of children in SampleTree. A changed sample has to be followed
    // here.
    auto& sub = static_cast<BookmarkFolder&>(loaded->Child(1));
    EXPECT_TRUE(sub.GetToolbarFolder());
    EXPECT_EQ(sub.Child(1).GetTitle().size(), 255u);
    // 3,000,000,000 seconds keep their low 32 bits, read back signed.
    EXPECT_EQ(static_cast<BookmarkFolder&>(sub.Child(3)).Child(0).GetLastModified(), 3000000000LL - 4294967296LL);
    // The wrapped time is now -1294967296, whose low 32 bits equal those of 3,000,000,000, so even
    // this field gives the same bytes again.
    adapter.SaveArchive(folder + L"\\two.archive");
    EXPECT_EQ(ReadBytes(folder + L"\\two.archive"), first);
}

TEST_F(ArchiveFiles, SaveKeepsTheOldArchiveAsBackupAndLeavesNoWorkingFile)
{
    const std::wstring path = folder + L"\\favourite.archive";
    const std::string before = Save(MixedTree());
    // Has to differ from the first tree, otherwise the backup could not be told from the new
    // archive.
    const std::string after = Save(Folder(L"", {File(L"only").release()}));
    EXPECT_NE(before, after);
    EXPECT_EQ(ReadBytes(path + L".bak"), before);
    WIN32_FIND_DATAW data{};
    // FindFirstFileW reports an invalid handle when nothing matches the pattern, which is the
    // wanted result here.
    HANDLE find = FindFirstFileW((folder + L"\\*.ztmp").c_str(), &data);
    EXPECT_EQ(find, INVALID_HANDLE_VALUE) << "a working file was left";
    if (find != INVALID_HANDLE_VALUE)
        FindClose(find);
}

TEST_F(ArchiveFiles, AFailedSaveThrowsAndKeepsTheOldArchive)
{
    const std::wstring path = folder + L"\\favourite.archive";
    const std::string before = Save(MixedTree());
    // Held open without delete sharing, the archive cannot be replaced.
    HANDLE held = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    // Without the handle the save would succeed and the test would check nothing, hence the
    // ASSERT.
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    InternetExplorerAdapter adapter(folder);
    adapter.ExchangeTree(Folder(L"", {File(L"new").release()}));
    EXPECT_THROW(adapter.SaveArchive(path), BookmarkFileError);
    // Closed before the end of the test, because the open handle would also keep TearDown from
    // deleting the file.
    CloseHandle(held);
    EXPECT_EQ(ReadBytes(path), before);
    // A folder that does not exist fails the same way, without leftovers.
    EXPECT_THROW(adapter.SaveArchive(folder + L"\\absent\\favourite.archive"), BookmarkFileError);
}

namespace {

// A chain of folders with one bookmark at the bottom, at `depth` below the root.
std::unique_ptr<BookmarkFolder> Chain(int depth)
{
    auto root = std::make_unique<BookmarkFolder>();
    BookmarkFolder* at = root.get();
    // Makes depth - 1 folders, so the bookmark itself sits at depth. Chain(1) is a bookmark right
    // under the root, Chain(3) has two folders between them.
    for (int level = 1; level < depth; ++level) {
        auto folder = std::make_unique<BookmarkFolder>();
        // Taken before the move, which leaves the local pointer null. The folder itself stays at
        // its address.
        BookmarkFolder* next = folder.get();
        at->AddChild(std::move(folder));
        at = next;
    }
    at->AddChild(File(L"bottom", L"http://bottom/"));
    return root;
}

} // namespace

TEST_F(ArchiveFiles, TreesDeeperThanTheReaderTakesAreNotWritten)
{
    const std::wstring path = folder + L"\\favourite.archive";
    // The deepest tree allowed, the first one too deep, and one far beyond the limit.
    for (const int depth : {kMaxBookmarkDepth, kMaxBookmarkDepth + 1, 3000}) {
        // Gives the round a known archive, so the last check can show that a refused save left it
        // alone.
        Save(std::make_unique<BookmarkFolder>());
        const std::string old = ReadBytes(path);
        InternetExplorerAdapter adapter(folder);
        adapter.ExchangeTree(Chain(depth));
        // The depth count stops one past the limit. Limit + 1 and 3000 therefore give the same
        // answer, which is enough to refuse both.
        EXPECT_EQ(BookmarkTreeDepth(*adapter.Tree()), std::min(depth, kMaxBookmarkDepth + 1)) << depth;
        if (depth <= kMaxBookmarkDepth) {
            adapter.SaveArchive(path);
            ASSERT_NE(adapter.LoadArchive(path), nullptr) << depth;
            EXPECT_EQ(BookmarkTreeDepth(*adapter.Tree()), depth);
            continue;
        }
        // Written out instead of EXPECT_THROW because the error code inside the exception is
        // checked as well.
        try {
            adapter.SaveArchive(path);
            ADD_FAILURE() << depth << ": written";
        } catch (const BookmarkFileError& error) {
            EXPECT_EQ(error.osError, static_cast<DWORD>(ERROR_INVALID_DATA));
        }
        EXPECT_EQ(ReadBytes(path), old) << depth;
    }
}

// Each case lays out an archive and a backup, loads, and then checks the state, the tree and the
// files left behind. A damaged archive is kept as .corrupted and a backup, if there is one, takes
// its place. If the backup is damaged too, it still ends up as the archive and the state is
// Unreadable. A missing archive counts as Missing even when a backup exists, and the backup is not
// used.
TEST_F(ArchiveFiles, DamagedArchivesAreRecoveredFromTheirBackupOrReportedUnreadable)
{
    const std::string good = Save(MixedTree(), L"good");
    const std::string other = Save(Folder(L"", {File(L"from backup", L"http://b/").release()}), L"other");
    // Half the file in one case and its first 30 bytes in another: the two damaged files differ,
    // so the table can tell which one ended up where.
    const std::string truncated = good.substr(0, good.size() / 2);
    std::string lengthBomb = good.substr(0, 20);
    lengthBomb += std::string("\xFF\xFE\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x7F", 10);
    std::string nestingBomb = "\xFF\xFF\x01\x00\x0E\x00" "BookmarkFolder";
    for (int level = 0; level < 5000; ++level)
        nestingBomb += std::string("\x00\x00\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00\x01\x80", 14);
    using State = InternetAdapter::ArchiveState;
    const struct {
        const char* what;
        std::string archive, backup;  // "<missing>" for no file
        State state;
        const char* tree;             // Describe() of the result, "" for null
        std::string archiveAfter;     // the archive file afterwards
        std::string corrupted;        // ".corrupted" afterwards
    } cases[] = {
        {"intact", good, "<missing>", State::Loaded, "*", good, "<missing>"},
        {"no archive", "<missing>", other, State::Missing, "", "<missing>", "<missing>"},
        {"truncated, good backup", truncated, other, State::Loaded, "F \n  B from backup http://b/ 0\n", other,
         truncated},
        {"both damaged", truncated, truncated.substr(0, 30), State::Unreadable, "", truncated.substr(0, 30),
         truncated},
        {"damaged, no backup", truncated, "<missing>", State::Unreadable, "", truncated, truncated},
        {"length bomb", lengthBomb, "<missing>", State::Unreadable, "", lengthBomb, lengthBomb},
        {"nesting bomb", nestingBomb, other, State::Loaded, "F \n  B from backup http://b/ 0\n", other,
         nestingBomb},
    };
    const std::wstring path = folder + L"\\favourite.archive";
    for (const auto& c : cases) {
        // Files left by the case before would change the outcome, above all a .bak where the table
        // says there is none.
        for (const wchar_t* suffix : {L"", L".bak", L".corrupted"})
            DeleteFileForce((path + suffix).c_str());
        // The marker is also what ReadBytes must return for an absent file, as the last two checks
        // compare against it directly.
        if (c.archive != "<missing>")
            WriteBytes(path, c.archive);
        if (c.backup != "<missing>")
            WriteBytes(path + L".bak", c.backup);
        InternetExplorerAdapter adapter(folder);
        BookmarkFolder* tree = adapter.LoadArchive(path);
        EXPECT_EQ(adapter.LastArchiveState(), c.state) << c.what;
        // Wrapped in a string because comparing two character pointers would compare addresses.
        // For the intact archive it is enough that a tree came back.
        if (std::string(c.tree) == "*")
            EXPECT_NE(tree, nullptr) << c.what;
        else
            EXPECT_EQ(tree ? Describe(*tree) : "", c.tree) << c.what;
        EXPECT_EQ(ReadBytes(path), c.archiveAfter) << c.what;
        EXPECT_EQ(ReadBytes(path + L".corrupted"), c.corrupted) << c.what;
    }
}

TEST(BookmarkModelTest, CloneIsIndependentAndCopyFromLeavesChildren)
{
    auto tree = MixedTree();
    auto copy = std::unique_ptr<BookmarkFolder>(static_cast<BookmarkFolder*>(tree->Clone().release()));
    EXPECT_EQ(Describe(*copy), Describe(*tree));
    // A clone loses the same transient fields as a saved archive, the icon and the mark. MergeInto
    // and CloneFolder thus hand on trees without marks.
    EXPECT_EQ(copy->Child(0).GetIcon(), L"");
    EXPECT_EQ(copy->Child(0).GetIconIndex(), 3);
    EXPECT_EQ(copy->Child(0).syncMark, 0);
    const std::string before = Describe(*tree);
    // Changes a node two folders down, so a clone that shared its deeper levels would be noticed.
    auto& deep = static_cast<BookmarkFolder&>(static_cast<BookmarkFolder&>(copy->Child(1)).Child(3));
    deep.Child(0).SetTitle(L"changed");
    deep.AddChild(File(L"added"));
    // The copy is destroyed before the comparison, which would also expose nodes owned by both
    // trees.
    copy.reset();
    EXPECT_EQ(Describe(*tree), before);

    BookmarkFolder target;
    target.AddChild(File(L"kept"));
    // Takes the title and the toolbar flag of Sub but none of its children, and the target's own
    // child stays.
    target.CopyFrom(*tree->Child(1).Clone());
    EXPECT_EQ(target.GetTitle(), L"Sub");
    EXPECT_TRUE(target.GetToolbarFolder());
    EXPECT_EQ(Describe(target), "F Sub\n  B kept  0\n");
    // Fields a class lacks read empty and ignore sets.
    BookmarkHR separator;
    separator.SetTitle(L"x");
    separator.SetIconIndex(5);
    EXPECT_EQ(separator.GetTitle(), L"");
    EXPECT_EQ(separator.GetIconIndex(), -1);
    EXPECT_EQ(separator.NextChild(), nullptr);
}

TEST(BookmarkModelTest, InsertAtCursorKeepsTheFollowingChildAndTheOrderOfInserts)
{
    auto folder = Folder(L"f", {File(L"a").release(), File(L"b").release()});
    folder->BeginChildren();
    // Returns a and leaves the cursor in front of b. The inserts x and y go there in turn, each
    // moving the cursor past itself, so the next child is still b.
    folder->NextChild();
    folder->InsertAtCursor(File(L"x"));
    folder->InsertAtCursor(File(L"y"));
    EXPECT_EQ(folder->NextChild()->GetTitle(), L"b");
    EXPECT_EQ(folder->NextChild(), nullptr);
    // After the null at the end of the list the cursor stays behind the last child, so z1 and z2
    // are appended in order.
    folder->InsertAtCursor(File(L"z1"));
    folder->InsertAtCursor(File(L"z2"));
    EXPECT_EQ(Describe(*folder), "F f\n  B a  0\n  B x  0\n  B y  0\n  B b  0\n  B z1  0\n  B z2  0\n");
    // The kind alone counts here, not the title. MarkMatches compares titles separately.
    EXPECT_TRUE(SameKind(*File(L"1"), *File(L"2")));
    EXPECT_TRUE(SameKind(*Separator(), *Separator()));
    EXPECT_FALSE(SameKind(*Folder(L"n", {}), *File(L"n")));
}
