/*
 * Toggles a small device folder between plain files and a zip archive and checks that no file is
 * lost, whatever goes wrong on the way. The fixture builds the folder and records it as a map of
 * paths to digests; later states of the folder, the archive or a kept copy are read into the same
 * form and compared with it. Faults come from TreeOperations subclasses handed to the manager,
 * which fail, throw or change a byte at a chosen point. The two step-by-step tests raise the
 * failing step by one each turn until a run finishes without reaching it, and restore the folder
 * between turns.
 */
#include "StoreTestSupport.h"

#include "core/language/CMultilangSupport.h"
#include "core/language/LanguageTable.h"
#include "storage/filesystem/FileSystemManager.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <stdexcept>

using namespace store_test;

namespace {

// Fails its Nth step. A copy, an add or an extraction does its work before
// it fails, and a tree deletion removes one file first, as a device pulled
// half-way would leave them; a file deletion or a rename does nothing.
class FailingOperations : public TreeOperations {
public:
    // failAt counts from 1 over all kinds of step together. With 0 no step would fail, yet Fired
    // would be true from the start.
    explicit FailingOperations(int failAt, bool throwing = false) : m_failAt(failAt), m_throwing(throwing) {}
    bool CopyTree(const std::wstring& source, const std::wstring& target, IProgressDlg* progress) override
    {
        // The real copy runs while the argument is evaluated, before Done counts the step, so a
        // failing step leaves its complete result behind.
        return Done(TreeOperations::CopyTree(source, target, progress));
    }
    bool DeleteTree(const std::wstring& folder, IProgressDlg* progress) override
    {
        if (!Failing())
            return TreeOperations::DeleteTree(folder, progress);
        DeleteOneFile(folder);
        return Fail();
    }
    bool AddFolder(ZipWrapper& archive, const std::wstring& folder, IProgressDlg* progress) override
    {
        return Done(TreeOperations::AddFolder(archive, folder, progress));
    }
    bool Flush(ZipWrapper& archive) override { return Failing() ? Fail() : TreeOperations::Flush(archive); }
    bool ExtractAll(ZipWrapper& archive, const std::wstring& target, IProgressDlg* progress) override
    {
        return Done(TreeOperations::ExtractAll(archive, target, progress));
    }
    bool RemoveFile(const std::wstring& path) override
    {
        return Failing() ? Fail() : TreeOperations::RemoveFile(path);
    }
    bool Rename(const std::wstring& existing, const std::wstring& newName) override
    {
        return Failing() ? Fail() : TreeOperations::Rename(existing, newName);
    }
    bool Fired() const { return m_calls >= m_failAt; }

private:
    // Advances the count, so each step must ask exactly once. Equality lets the steps after the
    // failed one succeed, so the manager's recovery runs with working operations.
    bool Failing() { return ++m_calls == m_failAt; }
    bool Done(bool result) { return Failing() ? Fail() : result; }
    bool Fail()
    {
        // The exception leaves before the last error is set; only the false return comes with an
        // error code.
        if (m_throwing)
            throw std::runtime_error("injected");
        ::SetLastError(ERROR_WRITE_FAULT);
        return false;
    }
    static void DeleteOneFile(const std::wstring& folder)
    {
        // Looks at the top level only. The entries "." and ".." are directories and so are passed
        // over, and a folder without files loses nothing.
        WIN32_FIND_DATAW data{};
        HANDLE find = ::FindFirstFileW((folder + L"\\*").c_str(), &data);
        if (find == INVALID_HANDLE_VALUE)
            return;
        do {
            if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
                ::DeleteFileW((folder + L"\\" + data.cFileName).c_str());
                // Leaves the loop rather than the function, so that the find handle is still
                // closed.
                break;
            }
        } while (::FindNextFileW(find, &data));
        ::FindClose(find);
    }

    int m_failAt;
    bool m_throwing;
    int m_calls = 0;
};

// Path -> "size:hash" of the contents ("" for folders), short enough to
// print when two trees differ.
using Tree = std::map<std::wstring, std::string>;

// Folds each byte into a 64-bit value that wraps on overflow, then puts the size in front: "alpha"
// gives "5:" and 16 hex digits. An empty file gives "0:" and digits, which keeps it distinct from
// a folder's "".
std::string Digest(const std::string& data)
{
    std::uint64_t hash = 1469598103934665603ull;
    for (unsigned char c : data)
        hash = (hash ^ c) * 1099511628211ull;
    // Room for the longest result: 20 digits of size, the colon, 16 hex digits and the terminator
    // make 38.
    char text[48];
    std::snprintf(text, sizeof(text), "%zu:%016llx", data.size(), static_cast<unsigned long long>(hash));
    return text;
}

// Files with their contents and folders (ending in "\") below root.
void ReadTree(const std::wstring& root, const std::wstring& relative, Tree& tree)
{
    for (const std::wstring& name : ListHost(relative.empty() ? root : root + L"\\" + relative)) {
        // Keys are relative to root, so the device folder and an extraction elsewhere compare
        // equal when their contents do.
        const std::wstring path = relative.empty() ? name : relative + L"\\" + name;
        if (name.back() == L'\\') {
            tree[path] = "";
            // The key keeps its trailing backslash but the recursion goes without it: "sub\" is
            // stored, then "sub" is listed, giving "sub\deep\" and so on. An empty folder still
            // leaves its own key.
            ReadTree(root, path.substr(0, path.size() - 1), tree);
        } else {
            tree[path] = Digest(ReadAll(root + L"\\" + path));
        }
    }
}

Tree ReadTree(const std::wstring& root)
{
    Tree tree;
    ReadTree(root, L"", tree);
    return tree;
}

// Extracts into scratch and reads the result from there. Callers close their manager's archive
// before they come here.
Tree ArchiveTree(const std::wstring& archive, const std::wstring& scratch)
{
    ZipWrapper reader;
    // A file name cannot contain "<", so this marker equals no real tree and the comparison fails
    // with a readable message.
    if (!reader.Open(archive))
        return {{L"<unreadable archive>", ""}};
    // The result is not checked here: files missing after a partial extraction show up as a
    // difference between the trees.
    reader.ExtractAll(scratch, nullptr);
    reader.CloseNormally();
    Tree tree = ReadTree(scratch);
    // Leftovers would be counted into the next archive read through the same scratch folder.
    DeleteDirectoryTree(scratch.c_str(), nullptr, false);
    return tree;
}

class FileSystemManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CMultilangSupport::Instance().LoadLanguageLibrary(kEnglish, (BinFolder() + L"\\LangENG.dll").c_str());
        ::CreateDirectoryW(host.c_str(), nullptr);
        WriteAll(folder + L"\\a.txt", "alpha");
        // The empty file here and the empty folder below have no data to carry them, so they
        // survive only if the archive records them as entries.
        WriteAll(folder + L"\\empty.bin", "");
        WriteAll(folder + L"\\sub\\big.bin", Pattern(700000, 3));
        WriteAll(folder + L"\\sub\\deep\\photo.jpg", Pattern(5000, 4));
        ::CreateDirectoryW((folder + L"\\hollow").c_str(), nullptr);
        // Read back from disk after the last write, so it is the state that every later comparison
        // has to match.
        original = ReadTree(folder);
    }

    bool Toggle(FileSystemManager& manager, bool compress, ModalDialog& dialog)
    {
        manager.SetTempFolder(host.c_str());
        return manager.ToggleCompression(compress, folder.c_str(), L"", &dialog);
    }

    // Must stay the first member: the paths and the environment below are built from it, and
    // members are initialized in order of declaration.
    ScratchTree tree;
    std::wstring host = tree / L"host";
    std::wstring folder = tree / L"dev\\data\\Reports";
    std::wstring archive = tree / L"dev\\data\\Reports.zip";
    InstalledEnvironment environment{tree / L"host"};
    Tree original;
};

} // namespace

TEST(FileSystemManagerRules, SidesTempFolderAndArchiveName)
{
    FileSystemManager manager;
    EXPECT_EQ(manager.GetFileSystem(0)->GetType(), IFileSystem::kWindows);
    EXPECT_EQ(manager.GetFileSystem(1)->GetType(), IFileSystem::kWindows);
    // Only side 1 turns encrypted; side 0 stays a Windows file system. The call also sets the temp
    // folder, which gets a trailing backslash.
    ASSERT_EQ(manager.OpenEncrypted(true, L"X:\\data\\Reports", L"pw", L"C:\\work"), S_OK);
    EXPECT_EQ(manager.GetFileSystem(1)->GetType(), IFileSystem::kEncrypted);
    EXPECT_EQ(manager.GetFileSystem(0)->GetType(), IFileSystem::kWindows);
    EXPECT_EQ(manager.GetTempFolder(), L"C:\\work\\");
    manager.SetTempFolder(L"C:\\other");
    EXPECT_EQ(manager.GetTempFolder(), L"C:\\other\\");
    // The trailing backslash goes before ".zip" is added; otherwise the archive would be a file
    // named ".zip" inside the folder.
    EXPECT_EQ(FileSystemManager::ArchivePathOf(L"X:\\data\\Reports\\"), L"X:\\data\\Reports.zip");
    EXPECT_EQ(manager.GetExtractSpaceNeeded(true, 8), 0u);
    // No archive: the estimate is below the size on disk, never a wrap.
    EXPECT_LT(manager.GetExtractSpaceNeeded(false, 8), std::uint64_t{1} << 40);
}

TEST_F(FileSystemManagerTest, RoundTripAndCompressedSides)
{
    FileSystemManager manager;
    ModalDialog dialog;
    ASSERT_TRUE(Toggle(manager, true, dialog));
    EXPECT_FALSE(dialog.failed);
    EXPECT_TRUE(manager.IsCompressed());
    EXPECT_EQ(manager.GetFileSystem(1)->GetType(), IFileSystem::kZip);
    EXPECT_FALSE(PathExists(folder));
    // Nothing is left in the host folder, neither a working copy nor temporary files.
    EXPECT_EQ(ListHost(host), std::vector<std::wstring>{});
    manager.CloseArchive();
    EXPECT_EQ(ArchiveTree(archive, tree / L"check"), original);

    // A new manager knows nothing of the first run and has to find the archive on disk.
    // Decompressing needs it open, hence two toggles.
    FileSystemManager reopened;
    ModalDialog open;
    ASSERT_TRUE(Toggle(reopened, true, open)) << "an already compressed pair only opens its archive";
    ModalDialog back;
    ASSERT_TRUE(Toggle(reopened, false, back));
    EXPECT_FALSE(reopened.IsCompressed());
    EXPECT_FALSE(PathExists(archive));
    EXPECT_EQ(ReadTree(folder), original);
    EXPECT_EQ(ListHost(host), std::vector<std::wstring>{});
}

// Every step of a compression fails in turn; the device folder is whole
// afterwards whenever the toggle failed, and the archive whole when it
// succeeded.
TEST_F(FileSystemManagerTest, CompressFailingAtEachStepLosesNothing)
{
    // If a run has five steps, turns 1 to 5 fail one step each and turn 6 reaches none, which ends
    // the loop. Each turn needs the whole folder and no archive to start from.
    for (int failAt = 1;; ++failAt) {
        SCOPED_TRACE(failAt);
        // Declared before the manager, which is given its address, so it is destroyed after it.
        FailingOperations operations(failAt);
        FileSystemManager manager;
        manager.SetTreeOperations(&operations);
        std::vector<std::wstring> boxes;
        manager.SetErrorBox([&](const std::wstring& text) { boxes.push_back(text); });
        ModalDialog dialog;
        const bool done = Toggle(manager, true, dialog);
        manager.CloseArchive();
        // The failing number lies past the last step, so this was an undisturbed run and has to
        // succeed.
        if (!operations.Fired()) {
            ASSERT_TRUE(done);
            EXPECT_EQ(ArchiveTree(archive, tree / L"check"), original);
            break;
        }
        if (done) {
            // Only the removal of the host copy may fail without harm.
            EXPECT_EQ(ArchiveTree(archive, tree / L"check"), original);
            ASSERT_FALSE(PathExists(folder));
            // Unpacks again with ordinary operations, so that the next turn starts from a plain
            // folder.
            FileSystemManager restore;
            ModalDialog open, back;
            ASSERT_TRUE(Toggle(restore, true, open));
            ASSERT_TRUE(Toggle(restore, false, back));
        } else {
            EXPECT_TRUE(dialog.failed);
            EXPECT_FALSE(manager.IsCompressed());
            EXPECT_EQ(ReadTree(folder), original);
            EXPECT_FALSE(PathExists(archive)) << "a new archive goes again";
            // Not every failure leaves a host copy. When one does, a single box must tell the user
            // its path.
            if (!manager.GetKeptCopy().empty()) {
                EXPECT_EQ(boxes.size(), 1u);
                EXPECT_NE(boxes[0].find(manager.GetKeptCopy()), std::wstring::npos);
            }
        }
        EXPECT_EQ(ReadTree(folder), original);
        // Removes any kept copy, so that a turn cannot profit from what an earlier one left.
        DeleteDirectoryTree(host.c_str(), nullptr, false);
        ::CreateDirectoryW(host.c_str(), nullptr);
        // Stops a loop that would never end, for example if the toggle retried without limit; runs
        // of up to 39 steps fit.
        ASSERT_LT(failAt, 40);
    }
}

// Every step of a decompression fails in turn; afterwards the files are
// whole in the archive, in the device folder, or in the host copy the
// toggle names.
TEST_F(FileSystemManagerTest, DecompressFailingAtEachStepLosesNothing)
{
    for (int failAt = 1;; ++failAt) {
        SCOPED_TRACE(failAt);
        {
            // The inner scope destroys this manager before another one opens the same archive.
            FileSystemManager compress;
            ModalDialog dialog;
            ASSERT_TRUE(Toggle(compress, true, dialog));
        }
        FailingOperations operations(failAt);
        FileSystemManager manager;
        std::vector<std::wstring> boxes;
        manager.SetErrorBox([&](const std::wstring& text) { boxes.push_back(text); });
        ModalDialog open, dialog;
        ASSERT_TRUE(Toggle(manager, true, open));
        // Set only after the archive is open, so failAt counts the steps of the decompression
        // alone.
        manager.SetTreeOperations(&operations);
        const bool done = Toggle(manager, false, dialog);
        if (!operations.Fired()) {
            ASSERT_TRUE(done);
            EXPECT_EQ(ReadTree(folder), original);
            break;
        }
        // Three outcomes are allowed: success with the archive gone, failure with the pair still
        // compressed, or failure with neither, where the kept host copy must hold everything.
        if (done) {
            EXPECT_EQ(ReadTree(folder), original);
            EXPECT_FALSE(PathExists(archive));
        } else if (manager.IsCompressed()) {
            manager.CloseArchive();
            EXPECT_EQ(ArchiveTree(archive, tree / L"check"), original);
        } else {
            ASSERT_FALSE(manager.GetKeptCopy().empty());
            EXPECT_EQ(ReadTree(manager.GetKeptCopy()), original);
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_NE(boxes[0].find(manager.GetKeptCopy()), std::wstring::npos);
            // Back on the device for the next turn.
            DeleteDirectoryTree(folder.c_str(), nullptr, false);
            ASSERT_TRUE(CopyDirectoryTree(manager.GetKeptCopy().c_str(), folder.c_str(), nullptr, true, false));
        }
        manager.CloseArchive();
        if (PathExists(archive)) {
            // Folder and archive must not both remain. After the third outcome the folder has just
            // been copied back, so reaching this line with an archive would fail the test.
            ASSERT_FALSE(PathExists(folder));
            FileSystemManager restore;
            ModalDialog reopen, back;
            ASSERT_TRUE(Toggle(restore, true, reopen));
            ASSERT_TRUE(Toggle(restore, false, back));
        }
        ASSERT_EQ(ReadTree(folder), original);
        DeleteDirectoryTree(host.c_str(), nullptr, false);
        ::CreateDirectoryW(host.c_str(), nullptr);
        ASSERT_LT(failAt, 40);
    }
}

// A step that throws ends the run as failed, with the error box.
TEST_F(FileSystemManagerTest, ExceptionEndsTheRunAsFailed)
{
    // The very first step throws. The exception must be caught inside the toggle, since one that
    // escaped would fail the test.
    FailingOperations operations(1, true);
    FileSystemManager manager;
    manager.SetTreeOperations(&operations);
    std::vector<std::wstring> boxes;
    manager.SetErrorBox([&](const std::wstring& text) { boxes.push_back(text); });
    ModalDialog dialog;
    EXPECT_FALSE(Toggle(manager, true, dialog));
    EXPECT_TRUE(dialog.failed);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], L"Compression toggling failed");
    EXPECT_EQ(ReadTree(folder), original);
}

// Only a readable file that is no zip archive is set aside as corrupt; a
// locked archive fails the toggle and stays where it is.
TEST_F(FileSystemManagerTest, BrokenAndLockedArchives)
{
    ASSERT_TRUE(WriteAll(archive, "this is no zip archive at all"));
    // An older set-aside file is already in the way; the new one has to replace it rather than
    // make the move fail.
    ASSERT_TRUE(WriteAll(archive + L".corrupted", "older"));
    {
        FileSystemManager manager;
        ModalDialog dialog;
        EXPECT_FALSE(Toggle(manager, true, dialog));
        EXPECT_EQ(dialog.ownErrors, std::vector<int>{512});
        EXPECT_FALSE(PathExists(archive));
        EXPECT_EQ(ReadAll(archive + L".corrupted"), "this is no zip archive at all");
        EXPECT_EQ(ReadTree(folder), original);
    }
    {
        // The broken file has been moved off the archive's name, so the same folder now compresses
        // normally.
        FileSystemManager first;
        ModalDialog dialog;
        ASSERT_TRUE(Toggle(first, true, dialog));
        first.CloseArchive();
    }
    // Read before the lock is taken, because share mode 0 refuses every other open until the
    // handle is closed.
    const std::string bytes = ReadAll(archive);
    HANDLE lock = ::CreateFileW(archive.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    {
        FileSystemManager manager;
        ModalDialog dialog;
        EXPECT_FALSE(Toggle(manager, true, dialog));
        EXPECT_TRUE(dialog.ownErrors.empty());
        // The lock is reported as one system error and not as an error of the program's own, which
        // is what tells it apart from a corrupt archive.
        EXPECT_EQ(dialog.systemErrors.size(), 1u);
    }
    ::CloseHandle(lock);
    EXPECT_EQ(ReadAll(archive), bytes);
    // Still the content from the first part, so the locked archive was not moved over it.
    EXPECT_EQ(ReadAll(archive + L".corrupted"), "this is no zip archive at all");
}

// The read-back compares the data too: an archive whose entry holds other
// bytes of the same length than the host copy does not let the device
// folder go.
TEST_F(FileSystemManagerTest, ReadBackFindsDataThatDiffersInContentOnly)
{
    class ChangingOperations : public TreeOperations {
    public:
        bool AddFolder(ZipWrapper& archive, const std::wstring& folder, IProgressDlg* progress) override
        {
            // The archive gets the right data first; only then is the source folder changed, so
            // the two differ although the adding itself succeeded.
            const bool added = TreeOperations::AddFolder(archive, folder, progress);
            std::string data = ReadAll(folder + L"\\sub\\deep\\photo.jpg");
            // Flips one bit in the middle of the 5000 bytes. The size stays equal and the byte is
            // certain to differ, so a check of names and sizes alone would pass.
            data[2500] = static_cast<char>(data[2500] ^ 0x20);
            return added && WriteAll(folder + L"\\sub\\deep\\photo.jpg", data);
        }
    } operations;
    FileSystemManager manager;
    manager.SetTreeOperations(&operations);
    manager.SetErrorBox([](const std::wstring&) {});
    ModalDialog dialog;
    EXPECT_FALSE(Toggle(manager, true, dialog));
    manager.CloseArchive();
    // Also shows that the folder handed to AddFolder was a copy, since the device's own photo.jpg
    // is unchanged.
    EXPECT_EQ(ReadTree(folder), original);
    EXPECT_FALSE(PathExists(archive));
}

// Decompressing: the archive stays until the folder is back on the device
// and read back. A copy back that writes one byte wrong is found, the folder
// goes again and the pair stays compressed with its archive whole; the host
// copy was made in the keep folder and is gone too.
TEST_F(FileSystemManagerTest, DecompressKeepsTheArchiveUntilTheFolderIsReadBack)
{
    {
        FileSystemManager compress;
        ModalDialog dialog;
        ASSERT_TRUE(Toggle(compress, true, dialog));
    }
    class ChangingOperations : public TreeOperations {
    public:
        bool CopyTree(const std::wstring& source, const std::wstring& target, IProgressDlg* progress) override
        {
            // Keeps the source of the latest copy, from which the test learns where the host copy
            // was.
            copiedFrom = source;
            const bool copied = TreeOperations::CopyTree(source, target, progress);
            std::string data = ReadAll(target + L"\\sub\\deep\\photo.jpg");
            data[2500] = static_cast<char>(data[2500] ^ 0x20);
            return copied && WriteAll(target + L"\\sub\\deep\\photo.jpg", data);
        }
        std::wstring copiedFrom;
    } operations;
    FileSystemManager manager;
    ModalDialog open, dialog;
    ASSERT_TRUE(Toggle(manager, true, open));
    manager.SetTreeOperations(&operations);
    EXPECT_FALSE(Toggle(manager, false, dialog));
    EXPECT_TRUE(manager.IsCompressed());
    // With a start position of 0, rfind returns 0 exactly when the path begins with the keep
    // folder.
    EXPECT_EQ(operations.copiedFrom.rfind(manager.GetKeepFolder(), 0), 0u) << "the host copy is in the keep folder";
    EXPECT_NE(manager.GetKeepFolder().find(L"-appdata\\Kept copies\\"), std::wstring::npos);
    EXPECT_FALSE(PathExists(operations.copiedFrom));
    EXPECT_FALSE(PathExists(folder));
    // The manager still holds the archive after the failed toggle, so it is closed before its
    // contents are read.
    manager.CloseArchive();
    EXPECT_EQ(ArchiveTree(archive, tree / L"check"), original);
}
