/*
 * Tests an encrypting file system against real folders, mostly by writing plain files, moving them
 * through the object and then looking at the stored bytes with plain file calls. OpenFs builds the
 * object on a cipher that can be told to fail, while ScratchTree supplies the container root, the
 * temp folder and a host folder outside the container. Most checks therefore have two sides: what
 * the object reports under the plain name, and what lies on disk, with or without ".enc". The
 * extension setting is shared state outside the object, so OpenFs sets it before Open and clears
 * it afterwards.
 */
#include "FailingAes.h"
#include "StoreTestSupport.h"

#include "storage/CryptResult.h"
#include "storage/filesystem/EncFileExtensionSetting.h"
#include "storage/filesystem/EncryptedFileSystem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace store_test;

namespace {

// The object is reference counted, so the smart pointer gives up its reference with Release and
// does not delete the object itself.
struct ReleaseFs {
    void operator()(IFileSystem* fs) const { fs->Release(); }
};
using EfsPtr = std::unique_ptr<EncryptedFileSystem, ReleaseFs>;

// The default count, 1 << 30, is about a thousand million, far beyond what these tests ask of the
// cipher, so it acts as one that does not fail. No password is given here; it comes later from
// Open or from SetPassword.
CryptPtr MakeAes(int failAt = 1 << 30)
{
    return MakeFailingAes(failAt, nullptr);
}

// The setting is back to false when this returns, yet the mapping tests still see ".enc" handling
// on the returned object. An object thus keeps the value it met while being made and opened, and
// two objects with different values can live side by side.
EfsPtr OpenFs(const std::wstring& root, const std::wstring& temp, bool useExtension, CryptPtr cipher = MakeAes())
{
    EncFileExtensionSetting::Set(useExtension);
    EfsPtr fs(new EncryptedFileSystem(std::move(cipher)));
    // EXPECT is used because the ASSERT macros need a function that returns void. After a failed
    // Open the test is marked as failed but still gets the object.
    EXPECT_EQ(fs->Open(root.c_str(), temp.c_str(), L"secret"), S_OK);
    EncFileExtensionSetting::Set(false);
    return fs;
}

// A file shorter than a header gives back an all-zero header, so a caller that compares sizes or
// times fails on the comparison and nothing is read past the end of the data.
EncryptedFileHeader HeaderOn(const std::wstring& path)
{
    EncryptedFileHeader header{};
    const std::string data = ReadAll(path);
    if (data.size() >= sizeof(header))
        std::memcpy(&header, data.data(), sizeof(header));
    return header;
}

// The high half is fixed, so two values differ only in the low half, which counts units of 100 ns:
// Time(20000000) lies two seconds after Time(0).
FILETIME Time(DWORD low)
{
    return FILETIME{low, 0x01D00000};
}

bool SameTime(const FILETIME& a, const FILETIME& b)
{
    return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

void SetWriteTime(const std::wstring& path, const FILETIME& time)
{
    HANDLE file = ::CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    // A failed ASSERT leaves only this helper. The calling test carries on with the old time and
    // fails at its own comparison.
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    ::SetFileTime(file, nullptr, nullptr, &time);
    ::CloseHandle(file);
}

// Test folders: the container's root, its temp folder and a host folder.
class EncryptedFsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::CreateDirectoryW(root.c_str(), nullptr);
        ::CreateDirectoryW(temp.c_str(), nullptr);
        ::CreateDirectoryW(host.c_str(), nullptr);
    }

    // Members are initialised in the order they are declared, so the tree must stay first: the
    // three paths below are built from it.
    ScratchTree tree;
    std::wstring root = tree / L"dev";
    std::wstring temp = tree / L"tmp";
    std::wstring host = tree / L"host";
};

} // namespace

TEST(EncryptedFsNames, MappingTable)
{
    struct Case {
        const wchar_t* path;
        bool useExtension;
        const wchar_t* mapped;
        bool encryptedName;
        const wchar_t* stripped;
    };
    // The rows pin down a plain, case-sensitive prefix test: "D:\DataX" counts as inside
    // "D:\Data", while "d:\data" does not. The extension is case-sensitive too, so "A.TXT.ENC"
    // gets a second one. A path that is only ".enc" is no encrypted name, yet stripping it leaves
    // an empty string. With the setting off nothing is added or stripped, but a name ending in
    // ".enc" is still recognised.
    const Case cases[] = {
        {L"D:\\Data\\a.txt", true, L"D:\\Data\\a.txt.enc", false, L"D:\\Data\\a.txt"},
        {L"D:\\Data\\a.txt.enc", true, L"D:\\Data\\a.txt.enc", true, L"D:\\Data\\a.txt"},
        {L"C:\\x\\a.txt", true, L"C:\\x\\a.txt", false, L"C:\\x\\a.txt"},
        {L"D:\\DataX\\a.txt", true, L"D:\\DataX\\a.txt.enc", false, L"D:\\DataX\\a.txt"},
        {L"D:\\Data\\A.TXT.ENC", true, L"D:\\Data\\A.TXT.ENC.enc", false, L"D:\\Data\\A.TXT.ENC"},
        {L"d:\\data\\a.txt", true, L"d:\\data\\a.txt", false, L"d:\\data\\a.txt"},
        {L".enc", true, L".enc", false, L""},
        {L"D:\\Data\\a.txt", false, L"D:\\Data\\a.txt", false, L"D:\\Data\\a.txt"},
        {L"D:\\Data\\a.txt.enc", false, L"D:\\Data\\a.txt.enc", true, L"D:\\Data\\a.txt.enc"},
    };
    for (const Case& c : cases) {
        // Each wide character is narrowed to one char for the trace text, which works because the
        // paths in the table are plain ASCII.
        SCOPED_TRACE(std::string(c.path, c.path + std::wcslen(c.path)) + (c.useExtension ? " on" : " off"));
        // The root is passed with two trailing backslashes, and the first row is still mapped.
        // Open must therefore cut all of them off; a prefix that kept both would match none of the
        // paths.
        EfsPtr fs = OpenFs(L"D:\\Data\\\\", L"C:\\temp", c.useExtension);
        EXPECT_EQ(fs->MapToEncryptedName(c.path), c.mapped);
        EXPECT_EQ(fs->IsEncryptedName(c.path), c.encryptedName);
        EXPECT_EQ(fs->StripEncryptedExtension(c.path), c.stripped);
    }
}

// An empty root and a null temp folder are bad arguments, while an empty password has its own
// result code. The same object takes all three refusals, and it can name its type without ever
// having been opened.
TEST(EncryptedFsNames, OpenChecksItsArguments)
{
    EfsPtr fs(new EncryptedFileSystem(MakeAes()));
    EXPECT_EQ(fs->Open(L"", L"C:\\t", L"pw"), E_INVALIDARG);
    EXPECT_EQ(fs->Open(L"D:\\Data", nullptr, L"pw"), E_INVALIDARG);
    EXPECT_EQ(fs->Open(L"D:\\Data", L"C:\\t", L""), CryptResult::kPasswordMismatch);
    EXPECT_EQ(fs->GetType(), IFileSystem::kEncrypted);
}

// Copy in, list, read through a handle, copy out: with and without ".enc".
TEST_F(EncryptedFsTest, CopyInListReadCopyOut)
{
    for (bool useExtension : {true, false}) {
        SCOPED_TRACE(useExtension ? "with .enc" : "without .enc");
        EfsPtr fs = OpenFs(root, temp, useExtension);
        const std::string content = Pattern(300000, 3);
        ASSERT_TRUE(WriteAll(host + L"\\a.txt", content));
        SetWriteTime(host + L"\\a.txt", Time(20000000));
        // The target ends in a backslash, so it names a folder and the file name is taken from the
        // source. The FALSE allows an existing target to be overwritten, as in the Win32 call.
        ASSERT_TRUE(fs->CopyFile((host + L"\\a.txt").c_str(), (root + L"\\").c_str(), FALSE, nullptr));
        const std::wstring stored = root + (useExtension ? L"\\a.txt.enc" : L"\\a.txt");
        ASSERT_TRUE(PathExists(stored));
        // The value 6 is FILE_ATTRIBUTE_HIDDEN (2) plus FILE_ATTRIBUTE_SYSTEM (4). Stored files
        // carry both, and the attributes reported through the object further down must show
        // neither.
        EXPECT_EQ(::GetFileAttributesW(stored.c_str()) & 6u, 6u);
        // The first 41 bytes are the header. As 300000 is a multiple of 16, the encrypted body has
        // the same length as the content, so the two can only differ in their bytes.
        EXPECT_NE(ReadAll(stored).substr(41), content);
        EXPECT_TRUE(fs->IsEncrypted((root + L"\\a.txt").c_str()));

        WIN32_FIND_DATAW data{};
        HANDLE find = fs->FindFirstFile((root + L"\\*.*").c_str(), &data);
        ASSERT_NE(find, INVALID_HANDLE_VALUE);
        bool listed = false;
        // FindFirstFile has already filled in the first entry, so the loop looks at it before
        // asking for the next.
        do {
            if (std::wstring(data.cFileName) == L"a.txt") {
                listed = true;
                // The listing gives the plain size of 300000, not the 300041 bytes stored on disk,
                // and the write time of the host file from before the copy.
                EXPECT_EQ(data.nFileSizeLow, content.size());
                EXPECT_TRUE(SameTime(data.ftLastWriteTime, Time(20000000)));
            }
        } while (fs->FindNextFile(find, &data));
        fs->FindClose(find);
        EXPECT_TRUE(listed);

        WIN32_FILE_ATTRIBUTE_DATA info{};
        ASSERT_TRUE(fs->GetFileAttributesEx((root + L"\\a.txt").c_str(), GetFileExInfoStandard, &info));
        EXPECT_EQ(info.nFileSizeLow, content.size());
        EXPECT_TRUE(SameTime(info.ftLastWriteTime, Time(20000000)));
        EXPECT_EQ(info.dwFileAttributes & 6u, 0u);

        HANDLE file = fs->CreateFile((root + L"\\a.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                     OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        // Starting from 7 shows that GetFileSize really writes the high half and does not leave
        // the caller's value in place.
        DWORD high = 7;
        EXPECT_EQ(fs->GetFileSize(file, &high), content.size());
        EXPECT_EQ(high, 0u);
        std::string read(content.size(), '\0');
        DWORD got = 0;
        ASSERT_TRUE(fs->ReadFile(file, read.data(), static_cast<DWORD>(read.size()), &got, nullptr));
        EXPECT_EQ(got, content.size());
        EXPECT_EQ(read, content);
        // An open file is backed by a copy in the temp folder, named after the stored file with
        // "_0" added. It must be gone once CloseFile returns, so a handle from CreateFile has to
        // be closed through the same object.
        const std::wstring copy = temp + (useExtension ? L"\\a.txt.enc_0" : L"\\a.txt_0");
        EXPECT_TRUE(PathExists(copy));
        DWORD written = 1;
        // The handle was opened for reading only, so the write must be refused.
        EXPECT_FALSE(fs->WriteFile(file, "x", 1, &written, nullptr));
        EXPECT_TRUE(fs->CloseFile(file));
        EXPECT_FALSE(PathExists(copy));

        const std::wstring out = tree / L"out";
        ::CreateDirectoryW(out.c_str(), nullptr);
        ASSERT_TRUE(fs->CopyFile((root + L"\\a.txt").c_str(), (out + L"\\").c_str(), FALSE, nullptr));
        EXPECT_EQ(ReadAll(out + L"\\a.txt"), content);
        // With TRUE an existing target is an error, and the reason has to reach GetLastError just
        // as it would from the Win32 call.
        EXPECT_FALSE(fs->CopyFile((root + L"\\a.txt").c_str(), (out + L"\\a.txt").c_str(), TRUE, nullptr));
        EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
        DeleteDirectoryTree(out.c_str(), nullptr, false);
        // Deleting by the plain name removes the stored file, whichever name that has. It also
        // leaves the root without this file for the second pass.
        ASSERT_TRUE(fs->DeleteFile((root + L"\\a.txt").c_str()));
        EXPECT_FALSE(PathExists(stored));
    }
}

// A plain file in the container cannot be read through it; an existing
// folder is found under its own name.
TEST_F(EncryptedFsTest, PlainFilesAndFolders)
{
    EfsPtr fs = OpenFs(root, temp, true);
    ASSERT_TRUE(WriteAll(root + L"\\plain.txt", "plain"));
    ::CreateDirectoryW((root + L"\\sub").c_str(), nullptr);
    // The result is 0 when the path is found, so it must not be read as a truth value.
    EXPECT_EQ(fs->Exists((root + L"\\sub").c_str(), 0), 0);
    EXPECT_NE(fs->GetFileAttributes((root + L"\\sub").c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
    EncFileExtensionSetting::Set(false);
    // With the extension on, "plain.txt" would be looked up as "plain.txt.enc". An object with it
    // off maps the name to itself and so reaches the plain file.
    EfsPtr off = OpenFs(root, temp, false);
    HANDLE file = off->CreateFile((root + L"\\plain.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    char buffer[8];
    DWORD got = 0;
    // Opening succeeds and the refusal comes only with the first read: five bytes of text cannot
    // hold a 41-byte header. The handle must still close normally after that failure.
    EXPECT_FALSE(off->ReadFile(file, buffer, sizeof(buffer), &got, nullptr));
    EXPECT_TRUE(off->CloseFile(file));
}

// Times set through a handle reach the header on disk when it closes; only
// attributes and times are taken from the record, so a file rewritten since
// the record was made keeps its own size.
TEST_F(EncryptedFsTest, HeaderWriteBackKeepsTheFilesOwnSize)
{
    EfsPtr fs = OpenFs(root, temp, true);
    ASSERT_TRUE(WriteAll(host + L"\\a.txt", "first version"));
    ASSERT_TRUE(fs->CopyFile((host + L"\\a.txt").c_str(), (root + L"\\a.txt").c_str(), FALSE, nullptr));
    const std::wstring stored = root + L"\\a.txt.enc";

    HANDLE file = fs->CreateFile((root + L"\\a.txt").c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    const FILETIME written = Time(12345678);
    EXPECT_TRUE(fs->SetFileTime(file, nullptr, nullptr, &written));
    // Until the handle closes, the new time is known only to the object and the header on disk
    // keeps the old one. Checking before and after the close shows which step does the writing.
    EXPECT_FALSE(SameTime(HeaderOn(stored).lastWriteTime, written));
    EXPECT_TRUE(fs->CloseFile(file));
    EXPECT_TRUE(SameTime(HeaderOn(stored).lastWriteTime, written));

    // The record now holds a changed attribute while someone else replaces
    // the file with a longer one.
    EXPECT_TRUE(fs->SetFileAttributes((root + L"\\a.txt").c_str(), FILE_ATTRIBUTE_READONLY));
    const std::string second = Pattern(5000, 9);
    ASSERT_TRUE(WriteAll(host + L"\\b.txt", second));
    {
        // The second object has a record of its own, so the first one learns nothing of this
        // replacement. The inner block releases it before the first object opens the file again.
        EfsPtr other = OpenFs(root, temp, true);
        ASSERT_TRUE(other->CopyFile((host + L"\\b.txt").c_str(), (root + L"\\a.txt").c_str(), FALSE, nullptr));
    }
    // Opening for writing and closing again is enough to make the object write its record into the
    // header, although no data was written.
    file = fs->CreateFile((root + L"\\a.txt").c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                          OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(fs->CloseFile(file));
    const EncryptedFileHeader header = HeaderOn(stored);
    // The old content had 13 bytes and the new one has 5000. Had the size come from the record as
    // well, the header would say 13 and a later copy would lose the rest.
    EXPECT_EQ(header.plainSize, second.size());
    EXPECT_EQ(header.plainAttributes, static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    const std::wstring out = host + L"\\check.txt";
    ASSERT_TRUE(fs->CopyFile((root + L"\\a.txt").c_str(), out.c_str(), FALSE, nullptr));
    EXPECT_EQ(ReadAll(out), second);
}

// Writing a path through this object forgets what was known about it.
TEST_F(EncryptedFsTest, OwnWritesRefreshTheRecord)
{
    EfsPtr fs = OpenFs(root, temp, true);
    ASSERT_TRUE(WriteAll(host + L"\\a.txt", "short"));
    ASSERT_TRUE(fs->CopyFile((host + L"\\a.txt").c_str(), (root + L"\\a.txt").c_str(), FALSE, nullptr));
    WIN32_FILE_ATTRIBUTE_DATA info{};
    // This first query lets the object remember a size of 5. If the next copy did not drop that,
    // the second query would give 5 again where 13 is right.
    ASSERT_TRUE(fs->GetFileAttributesEx((root + L"\\a.txt").c_str(), GetFileExInfoStandard, &info));
    EXPECT_EQ(info.nFileSizeLow, 5u);
    ASSERT_TRUE(WriteAll(host + L"\\a.txt", "a longer text"));
    ASSERT_TRUE(fs->CopyFile((host + L"\\a.txt").c_str(), (root + L"\\a.txt").c_str(), FALSE, nullptr));
    ASSERT_TRUE(fs->GetFileAttributesEx((root + L"\\a.txt").c_str(), GetFileExInfoStandard, &info));
    EXPECT_EQ(info.nFileSizeLow, 13u);
    // Both names are mapped, so "a.txt.enc" becomes "b.txt.enc" on disk. Whatever was remembered
    // under the old name has to go too, or its attributes would still be found.
    ASSERT_TRUE(fs->MoveFile((root + L"\\a.txt").c_str(), (root + L"\\b.txt").c_str()));
    EXPECT_TRUE(PathExists(root + L"\\b.txt.enc"));
    EXPECT_EQ(fs->GetFileAttributes((root + L"\\a.txt").c_str()), INVALID_FILE_ATTRIBUTES);
}

// Encryption and decryption in place, over a mixed tree, name by name.
TEST_F(EncryptedFsTest, InPlaceRoundTripOfAMixedTree)
{
    // The sizes cover a file that is only a header, a single byte, exactly 1024 bytes, and a
    // little more than 3 MiB. The names include subfolders and characters outside ASCII.
    const std::pair<std::wstring, std::string> files[] = {
        {L"empty", ""},
        {L"one.txt", "x"},
        {L"sub\\block.bin", Pattern(1024, 2)},
        {L"sub\\deep\\big.bin", Pattern(3 * 1048576 + 7, 4)},
        {L"sub\\Backup.DSC2", Pattern(100, 5)},
        {L"sub\\\u00e4\u00df\u20ac.txt", "unicode"},
    };
    for (bool useExtension : {true, false}) {
        SCOPED_TRACE(useExtension ? "with .enc" : "without .enc");
        EfsPtr fs = OpenFs(root, temp, useExtension);
        for (const auto& [name, content] : files)
            ASSERT_TRUE(WriteAll(root + L"\\" + name, content));
        ::SetFileAttributesW((root + L"\\one.txt").c_str(), FILE_ATTRIBUTE_READONLY);
        for (const auto& [name, content] : files) {
            const std::wstring path = root + L"\\" + name;
            ASSERT_EQ(fs->EncryptInPlace(path.c_str()), S_OK);
            const std::wstring stored = useExtension ? path + L".enc" : path;
            EXPECT_TRUE(PathExists(stored));
            // With the extension the plain name disappears; without it the same path now holds the
            // ciphertext, so it must still exist.
            EXPECT_EQ(PathExists(path), !useExtension);
            EXPECT_EQ(HeaderOn(stored).plainSize, content.size());
            // The second call must succeed and change nothing. A real second encryption of
            // "one.txt" would take its 57 stored bytes (41 + 16) as content, and the header would
            // then say 57 where 1 belongs.
            EXPECT_EQ(fs->EncryptInPlace(path.c_str()), S_OK);
            EXPECT_EQ(HeaderOn(stored).plainSize, content.size()) << "encrypted twice";
        }
        for (const auto& [name, content] : files) {
            const std::wstring path = root + L"\\" + name;
            ASSERT_EQ(fs->DecryptInPlace((useExtension ? path + L".enc" : path).c_str()), S_OK);
            EXPECT_EQ(ReadAll(path), content);
            EXPECT_FALSE(PathExists(path + L".enc"));
        }
        // The read-only attribute has to survive encryption and decryption. It is cleared
        // afterwards because a read-only file cannot be opened for writing when the next pass
        // fills the tree again.
        EXPECT_NE(::GetFileAttributesW((root + L"\\one.txt").c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
        ::SetFileAttributesW((root + L"\\one.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
    }
}

// Ciphertext under a plain name counts as encrypted with ".enc" on, and is
// neither encrypted twice nor left alone by a decryption.
TEST_F(EncryptedFsTest, HeaderCountsWhateverTheName)
{
    EfsPtr fs = OpenFs(root, temp, true);
    ASSERT_TRUE(WriteAll(host + L"\\a.txt", "content"));
    // A bare cipher writes the ciphertext straight to the plain name, past the file system's name
    // mapping. It needs the same password as OpenFs uses, or the decryption at the end could not
    // give back the text.
    CryptPtr raw = MakeAes();
    raw->SetPassword(L"secret");
    ASSERT_EQ(raw->EncryptFile((host + L"\\a.txt").c_str(), (root + L"\\a.txt").c_str()), S_OK);
    const std::string cipher = ReadAll(root + L"\\a.txt");
    EXPECT_TRUE(fs->IsEncrypted((root + L"\\a.txt").c_str()));
    EXPECT_EQ(fs->EncryptInPlace((root + L"\\a.txt").c_str()), S_OK);
    EXPECT_EQ(ReadAll(root + L"\\a.txt"), cipher);
    EXPECT_FALSE(PathExists(root + L"\\a.txt.enc"));
    EXPECT_EQ(fs->DecryptInPlace((root + L"\\a.txt").c_str()), S_OK);
    EXPECT_EQ(ReadAll(root + L"\\a.txt"), "content");
}

// Failures at each step leave the file whole under its old name.
TEST_F(EncryptedFsTest, FailuresLeaveTheFileAsItWas)
{
    // The 8000 bytes take at least five calls of the cipher, so even the last value of failAt
    // strikes before the file is finished.
    const std::string content = Pattern(8000, 6);
    const std::wstring plain = root + L"\\a.txt";
    // The cipher fails at its first, second, ... fifth chunk.
    for (int failAt = 1; failAt <= 5; ++failAt) {
        SCOPED_TRACE(failAt);
        ASSERT_TRUE(WriteAll(plain, content));
        EfsPtr fs = OpenFs(root, temp, true, MakeAes(failAt));
        EXPECT_TRUE(FAILED(fs->EncryptInPlace(plain.c_str())));
        EXPECT_EQ(ReadAll(plain), content);
        // Comparing the whole folder list also catches a partly written ".enc" file or a working
        // file left behind, which a look at "a.txt" alone would miss.
        EXPECT_EQ(ListHost(root), std::vector<std::wstring>{L"a.txt"});
        EXPECT_FALSE(fs->CopyFile(plain.c_str(), (root + L"\\b.txt").c_str(), FALSE, nullptr));
        EXPECT_EQ(ListHost(root), std::vector<std::wstring>{L"a.txt"});
    }
    // The plain name cannot go: the encrypted one is taken back.
    {
        EfsPtr fs = OpenFs(root, temp, true);
        // The lock shares reading but not deletion. The source can still be read and encrypted,
        // and the failure comes only when the plain file is to be removed, after the encrypted one
        // exists.
        HANDLE lock = ::CreateFileW(plain.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(lock, INVALID_HANDLE_VALUE);
        EXPECT_EQ(fs->EncryptInPlace(plain.c_str()), E_FAIL);
        ::CloseHandle(lock);
        EXPECT_EQ(ReadAll(plain), content);
        EXPECT_EQ(ListHost(root), std::vector<std::wstring>{L"a.txt"});
    }
    // The encrypted name is taken already: nothing is touched.
    {
        EfsPtr fs = OpenFs(root, temp, true);
        // The ".enc" file must keep its own content. It is deleted at the end of this block
        // because the next one needs that name free for a successful encryption.
        ASSERT_TRUE(WriteAll(plain + L".enc", "other"));
        EXPECT_TRUE(FAILED(fs->EncryptInPlace(plain.c_str())));
        EXPECT_EQ(ReadAll(plain), content);
        EXPECT_EQ(ReadAll(plain + L".enc"), "other");
        ::DeleteFileW((plain + L".enc").c_str());
    }
    // Decryption: the encrypted file cannot go, or the plain name is taken.
    {
        EfsPtr fs = OpenFs(root, temp, true);
        ASSERT_EQ(fs->EncryptInPlace(plain.c_str()), S_OK);
        const std::string cipher = ReadAll(plain + L".enc");
        HANDLE lock = ::CreateFileW((plain + L".enc").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(lock, INVALID_HANDLE_VALUE);
        // As with encryption, the lock lets the data be read but not the file removed. The plain
        // file that was already written has to be taken back, leaving only the ciphertext.
        EXPECT_EQ(fs->DecryptInPlace((plain + L".enc").c_str()), E_FAIL);
        ::CloseHandle(lock);
        EXPECT_EQ(ReadAll(plain + L".enc"), cipher);
        EXPECT_FALSE(PathExists(plain));
        ASSERT_TRUE(WriteAll(plain, "taken"));
        EXPECT_TRUE(FAILED(fs->DecryptInPlace((plain + L".enc").c_str())));
        EXPECT_EQ(ReadAll(plain + L".enc"), cipher);
        EXPECT_EQ(ReadAll(plain), "taken");
    }
}

// A file of another cipher kind is read with a cipher made for it, and the
// program's own kind again after it.
TEST_F(EncryptedFsTest, OtherCipherKindIsReadThroughAReloadedCipher)
{
    ASSERT_TRUE(WriteAll(host + L"\\a.txt", "aes-256 content"));
    CryptPtr aes256;
    ASSERT_EQ(aes256.Create(0x6613, L"secret"), S_OK);
    // The file is written directly under its stored name, so the file system finds it as "a.txt"
    // and learns from the header that it needs another cipher.
    ASSERT_EQ(aes256->EncryptFile((host + L"\\a.txt").c_str(), (root + L"\\a.txt.enc").c_str()), S_OK);
    ASSERT_TRUE(WriteAll(host + L"\\b.txt", "aes-128 content"));
    EfsPtr fs = OpenFs(root, temp, true);
    ASSERT_TRUE(fs->CopyFile((host + L"\\b.txt").c_str(), (root + L"\\b.txt").c_str(), FALSE, nullptr));
    ASSERT_TRUE(fs->CopyFile((root + L"\\a.txt").c_str(), (host + L"\\a.out").c_str(), FALSE, nullptr));
    EXPECT_EQ(ReadAll(host + L"\\a.out"), "aes-256 content");
    // This copy comes last on purpose: a cipher still set up for the other kind after the previous
    // copy would not decrypt this file.
    ASSERT_TRUE(fs->CopyFile((root + L"\\b.txt").c_str(), (host + L"\\b.out").c_str(), FALSE, nullptr));
    EXPECT_EQ(ReadAll(host + L"\\b.out"), "aes-128 content");
}
