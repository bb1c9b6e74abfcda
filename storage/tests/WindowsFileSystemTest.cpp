/*
 * Runs WindowsFileSystem through the IFileSystem interface on real files in a scratch tree. The
 * tests fix what callers rely on: the results for missing and read-only files, the reach of a tree
 * deletion, and the progress calls and last error of a copy.
 */
#include "StoreTestSupport.h"

#include "storage/filesystem/WindowsFileSystem.h"

#include <gtest/gtest.h>

#include <memory>

using namespace store_test;

namespace {

// Lets unique_ptr give the object back through Release instead of delete. In the tests the pointer
// is declared after the tree, so it is released before the folder goes.
struct Releaser {
    void operator()(IFileSystem* fs) const { fs->Release(); }
};
using FileSystemPtr = std::unique_ptr<IFileSystem, Releaser>;

} // namespace

TEST(WindowsFileSystem, TypeOpenExistsAndDeleteOfMissingFile)
{
    ScratchTree tree;
    FileSystemPtr fs(new WindowsFileSystem);
    EXPECT_EQ(fs->GetType(), 0);
    // Open takes null arguments as well as a root the test did not make: no root has to be there
    // first.
    EXPECT_EQ(fs->Open(nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(fs->Open(L"Q:\\nowhere", L"", L"pw"), S_OK);

    ASSERT_TRUE(WriteAll(tree / L"here.txt", "x"));
    // Exists answers 0 for present and -1 for missing, so its result must not be read as a
    // boolean.
    EXPECT_EQ(fs->Exists((tree / L"here.txt").c_str(), 0), 0);
    EXPECT_EQ(fs->Exists((tree / L"gone.txt").c_str(), 0), -1);
    EXPECT_EQ(fs->GetFileAttributes((tree / L"gone.txt").c_str()), INVALID_FILE_ATTRIBUTES);

    // Deleting a missing file counts as success: the wanted state is already there.
    EXPECT_TRUE(fs->DeleteFile((tree / L"gone.txt").c_str()));
    ::SetFileAttributesW((tree / L"here.txt").c_str(), FILE_ATTRIBUTE_READONLY);
    // DeleteFileW alone fails on a read-only file, so the file system has to deal with the
    // attribute itself.
    EXPECT_TRUE(fs->DeleteFile((tree / L"here.txt").c_str()));
    EXPECT_EQ(fs->Exists((tree / L"here.txt").c_str(), 0), -1);
}

TEST(WindowsFileSystem, DeleteDirectoryTreeIgnoresTrailingBackslashes)
{
    ScratchTree tree;
    FileSystemPtr fs(new WindowsFileSystem);
    for (const wchar_t* suffix : {L"", L"\\", L"\\\\\\"}) {
        SCOPED_TRACE(testing::Message() << "suffix of " << std::wcslen(suffix));
        ASSERT_TRUE(WriteAll(tree / L"doomed\\a\\b.txt", "b"));
        // The sibling's name begins with "doomed", so a deletion that matched by prefix would take
        // it along.
        ASSERT_TRUE(WriteAll(tree / L"doomed-sibling\\c.txt", "c"));
        EXPECT_TRUE(fs->DeleteDirectoryTree((tree / L"doomed" + suffix).c_str(), nullptr, FALSE));
        EXPECT_EQ(::GetFileAttributesW((tree / L"doomed").c_str()), INVALID_FILE_ATTRIBUTES);
        EXPECT_EQ(ReadAll(tree / L"doomed-sibling\\c.txt"), "c");
    }
}

// The copy begins and ends the bar that is shown, never both, and ends it
// with its result; the copy's last error survives the bar calls.
TEST(WindowsFileSystem, CopyBeginsAndEndsTheShownBar)
{
    ScratchTree tree;
    FileSystemPtr fs(new WindowsFileSystem);
    ASSERT_TRUE(WriteAll(tree / L"src.bin", Pattern(1300 * 1024, 1)));   // 3 units of 512 KiB
    ASSERT_TRUE(WriteAll(tree / L"taken.bin", "old"));
    struct Case {
        bool subVisible;
        const wchar_t* target;
        BOOL failIfExists;
        BOOL result;
        std::vector<std::wstring> calls;
    };
    // The failing case also begins its bar, and must still end it, with 0. The sub bar's end is
    // recorded without a result, so the second case shows just the pairing.
    const Case cases[] = {
        {false, L"a.bin", FALSE, TRUE, {L"begin 3", L"end 1"}},
        {true, L"b.bin", FALSE, TRUE, {L"sub begin 3", L"sub end"}},
        {false, L"taken.bin", TRUE, FALSE, {L"begin 3", L"end 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.target << " sub " << c.subVisible);
        RecordingDialog dialog;
        dialog.subVisible = c.subVisible;
        ::SetLastError(0);
        EXPECT_EQ(fs->CopyFile((tree / L"src.bin").c_str(), (tree / c.target).c_str(), c.failIfExists, &dialog),
                  c.result);
        if (!c.result) {
            EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
        }
        EXPECT_EQ(dialog.calls, c.calls);
    }
    EXPECT_EQ(ReadAll(tree / L"b.bin"), ReadAll(tree / L"src.bin"));
    EXPECT_EQ(ReadAll(tree / L"taken.bin"), "old");
}
