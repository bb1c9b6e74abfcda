/*
 * Tests the file format of the ciphers: a 41-byte header with kind, plain size, attributes and
 * times, followed by the encrypted body. Most tests write a pattern to a scratch folder, encrypt
 * it through a cipher from Make, inspect the bytes and decrypt them again. The failure tests cut
 * files short, change headers or make the cipher fail part-way, then compare the folder list to
 * show that nothing was lost or left behind. A few tests change process-wide switches, for file
 * security or processor instructions, and must put them back before they end.
 */
#include "FailingAes.h"
#include "TestFolder.h"

#include "platform/win32/File.h"
#include "storage/AesCrypt.h"
#include "storage/CryptPtr.h"
#include "storage/CryptResult.h"
#include "storage/FileSecurity.h"
#include "core/security/DeviceSecurity.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

namespace {

// The one result expected wherever a file has less body than its header calls for, whether it is
// decrypted to a file, in place or to a buffer.
const HRESULT kTruncated = CryptResult::FromWin32(ERROR_FILE_CORRUPT);

// A failed Create is only recorded here, since ASSERT cannot be used in a function that returns a
// value.
CryptPtr Make(ALG_ID id, const wchar_t* password = L"secret")
{
    CryptPtr crypt;
    EXPECT_EQ(crypt.Create(id, password), S_OK);
    return crypt;
}

// The bytes are copied into a header object, so the alignment of the vector's data does not
// matter. A file too short for a header gives all zeros.
EncryptedFileHeader HeaderOf(const std::vector<BYTE>& file)
{
    EncryptedFileHeader header{};
    if (file.size() >= sizeof(header))
        std::memcpy(&header, file.data(), sizeof(header));
    return header;
}

// An encrypted file with the header's access time cleared: reading the
// source moves it, so two encryptions of one file differ only there.
std::vector<BYTE> WithoutAccessTime(std::vector<BYTE> file)
{
    // A file too short to hold a header is returned unchanged.
    if (file.size() >= sizeof(EncryptedFileHeader))
        std::memset(file.data() + offsetof(EncryptedFileHeader, lastAccessTime), 0, sizeof(FILETIME));
    return file;
}

} // namespace

TEST(EncryptedFile, LengthsHeaderAndRoundTripForBoundarySizes)
{
    TestFolder folder;
    for (ALG_ID id : {0x6612u, 0x6613u})
        for (DWORD size : {0u, 1000u, 1024u, 1025u, 2048u}) {
            SCOPED_TRACE(testing::Message() << std::hex << id << std::dec << " size " << size);
            const auto plain = Pattern(size, size);
            WriteBytes(folder.Path(L"plain"), plain);
            CryptPtr crypt = Make(id);
            ASSERT_EQ(crypt->EncryptFile(folder.Path(L"plain").c_str(), folder.Path(L"enc").c_str()), S_OK);
            const auto encrypted = ReadBytes(folder.Path(L"enc"));
            // The body is rounded up to whole blocks of 16 bytes, with nothing added when it
            // already fits: 1000 gives 1008, 1025 gives 1040, 1024 stays 1024, and an empty file
            // is just the 41-byte header.
            EXPECT_EQ(encrypted.size(), 41 + ((size + 15) & ~15u));
            const auto header = HeaderOf(encrypted);
            EXPECT_TRUE(crypt->CheckHeader(header));
            EXPECT_EQ(header.cipherKind, id == 0x6612 ? 2 : 3);
            EXPECT_EQ(header.plainSize, size);
            EXPECT_TRUE(crypt->IsEncryptedFile(folder.Path(L"enc").c_str()));
            EXPECT_FALSE(crypt->IsEncryptedFile(folder.Path(L"plain").c_str()));
            ASSERT_EQ(crypt->DecryptFile(folder.Path(L"enc").c_str(), folder.Path(L"back").c_str()), S_OK);
            EXPECT_EQ(ReadBytes(folder.Path(L"back")), plain);
            ::DeleteFileW(folder.Path(L"plain").c_str());
            ::DeleteFileW(folder.Path(L"back").c_str());
        }
    // Only the last encrypted file may remain. The plain and decrypted files were deleted in each
    // pass, so anything else in the list would be a leftover working file.
    EXPECT_EQ(folder.List(), std::vector<std::wstring>{L"enc"});
}

TEST(EncryptedFile, OutputDoesNotDependOnTheReadSize)
{
    TestFolder folder;
    for (ALG_ID id : {0x6609u, 0x6611u, 0x6612u})
        for (DWORD size : {0u, 1000u, 1024u, 1025u, 2048u, 70000u, 131072u}) {
            SCOPED_TRACE(testing::Message() << std::hex << id << std::dec << " size " << size);
            const auto plain = Pattern(size, 7);
            WriteBytes(folder.Path(L"plain"), plain);
            std::vector<BYTE> reference;
            // The first read size supplies the reference for the other three. 3072 is a multiple
            // of 1024 but no power of two, and 4 MiB is larger than every file here, so the whole
            // file comes in one read.
            for (DWORD io : {1024u, 3072u, 65536u, 4u << 20}) {
                CryptPtr crypt = Make(id);
                // The read size belongs to the base class and not to the ICrypt interface, hence
                // the cast. It has to be set before the file is encrypted.
                static_cast<CryptBase*>(crypt.Get())->SetIoChunkSize(io);
                ASSERT_EQ(crypt->EncryptFile(folder.Path(L"plain").c_str(), folder.Path(L"enc").c_str()), S_OK);
                auto body = ReadBytes(folder.Path(L"enc"));
                // The 28 bytes removed are the attributes (4) and three file times (3 × 8). They
                // can change between runs; the 13 header bytes that stay must not.
                body.erase(body.begin() + 8, body.begin() + 36);  // keep kind and size, drop attributes and times
                if (reference.empty())
                    reference = body;
                EXPECT_EQ(body, reference) << "read size " << io;
                ASSERT_EQ(crypt->DecryptFile(folder.Path(L"enc").c_str(), folder.Path(L"back").c_str()), S_OK);
                EXPECT_EQ(ReadBytes(folder.Path(L"back")), plain) << "read size " << io;
            }
            // The CryptoAPI cipher pads only a last chunk shorter than 1024 bytes.
            if (id == 0x6609) {
                // Adding 28 makes up for the erased bytes. A short last chunk gains 1 to 8 bytes:
                // 1000 becomes 1008, although it is a multiple of 8, and 1025 becomes 1032. Sizes
                // 0, 1024, 2048 and 131072 leave no short chunk and stay as they are.
                EXPECT_EQ(reference.size() + 28, 41 + (size % 1024 ? size + 8 - size % 8 : size));
            }
            ::DeleteFileW(folder.Path(L"plain").c_str());
        }
}

TEST(EncryptedFile, DecryptionRestoresTimesAndAttributes)
{
    TestFolder folder;
    const auto plain = Pattern(3000);
    WriteBytes(folder.Path(L"plain"), plain);
    FILETIME when{};
    // The third field is the day of the week, which SystemTimeToFileTime ignores, so 0 is fine
    // whatever the date.
    SYSTEMTIME st{2006, 5, 0, 17, 12, 30, 44, 0};
    ::SystemTimeToFileTime(&st, &when);
    {
        win32::File file;
        // The inner block closes this handle before the file is encrypted. FILE_WRITE_ATTRIBUTES
        // is all the access that setting times needs.
        ASSERT_TRUE(file.Create(folder.Path(L"plain"), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, OPEN_EXISTING));
        ASSERT_TRUE(file.SetTimes(&when, &when, &when));
    }
    ::SetFileAttributesW(folder.Path(L"plain").c_str(), FILE_ATTRIBUTE_READONLY);
    CryptPtr crypt = Make(0x6612);
    ASSERT_EQ(crypt->EncryptFile(folder.Path(L"plain").c_str(), folder.Path(L"enc").c_str()), S_OK);
    const auto header = HeaderOf(ReadBytes(folder.Path(L"enc")));
    // The source's state is checked first in the header and later on the decrypted file, so a
    // failure shows whether it was lost on the way in or on the way out.
    EXPECT_TRUE(header.plainAttributes & FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(CompareFileTime(&header.lastWriteTime, &when), 0);

    ASSERT_EQ(crypt->DecryptFile(folder.Path(L"enc").c_str(), folder.Path(L"back").c_str()), S_OK);
    EXPECT_EQ(ReadBytes(folder.Path(L"back")), plain);
    EXPECT_TRUE(::GetFileAttributesW(folder.Path(L"back").c_str()) & FILE_ATTRIBUTE_READONLY);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    ASSERT_TRUE(::GetFileAttributesExW(folder.Path(L"back").c_str(), GetFileExInfoStandard, &data));
    EXPECT_EQ(CompareFileTime(&data.ftLastWriteTime, &when), 0);
}

TEST(EncryptedFile, ReadOnlyTargetIsRewrittenAndStaysReadOnly)
{
    TestFolder folder;
    WriteBytes(folder.Path(L"plain"), Pattern(100));
    WriteBytes(folder.Path(L"enc"), Pattern(5));
    ::SetFileAttributesW(folder.Path(L"enc").c_str(), FILE_ATTRIBUTE_READONLY);
    CryptPtr crypt = Make(0x6612);
    ASSERT_EQ(crypt->EncryptFile(folder.Path(L"plain").c_str(), folder.Path(L"enc").c_str()), S_OK);
    // The 100 bytes become a body of 112, so the old five bytes are fully replaced. The attribute
    // checked next comes from the old target, as the source is not read-only.
    EXPECT_EQ(ReadBytes(folder.Path(L"enc")).size(), 41u + 112u);
    EXPECT_TRUE(::GetFileAttributesW(folder.Path(L"enc").c_str()) & FILE_ATTRIBUTE_READONLY);
}

TEST(EncryptedFile, OtherCipherKindIsRefusedBeforeAnyDataIsWritten)
{
    TestFolder folder;
    WriteBytes(folder.Path(L"plain"), Pattern(1000));
    ASSERT_EQ(Make(0x6613)->EncryptFile(folder.Path(L"plain").c_str(), folder.Path(L"enc").c_str()), S_OK);
    CryptPtr aes128 = Make(0x6612);
    // The mismatch is known from the header alone, so the target must not even be created. The
    // call after it uses an existing target, which must keep its content.
    EXPECT_EQ(aes128->DecryptFile(folder.Path(L"enc").c_str(), folder.Path(L"new").c_str()),
              CryptResult::kAlgorithmMismatch);
    EXPECT_FALSE(Exists(folder.Path(L"new")));
    const auto before = ReadBytes(folder.Path(L"plain"));
    EXPECT_EQ(aes128->DecryptFile(folder.Path(L"enc").c_str(), folder.Path(L"plain").c_str()),
              CryptResult::kAlgorithmMismatch);
    EXPECT_EQ(ReadBytes(folder.Path(L"plain")), before);
    BYTE* buffer = nullptr;
    DWORD length = 77;
    // The buffer variant has to refuse as well, and hands out no buffer that the caller would need
    // to free.
    EXPECT_EQ(aes128->DecryptFileToBuffer(folder.Path(L"enc").c_str(), &buffer, &length),
              CryptResult::kAlgorithmMismatch);
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(folder.List(), (std::vector<std::wstring>{L"enc", L"plain"}));
}

TEST(EncryptedFile, TruncatedFilesAreErrorsAndLoseNothing)
{
    TestFolder folder;
    const auto plain = Pattern(1000);
    WriteBytes(folder.Path(L"plain"), plain);
    CryptPtr crypt = Make(0x6612);
    ASSERT_EQ(crypt->EncryptFile(folder.Path(L"plain").c_str(), folder.Path(L"enc").c_str()), S_OK);
    const auto whole = ReadBytes(folder.Path(L"enc"));
    // Cut by a whole block, inside the last block, and down to the header.
    for (std::size_t cut : {16u, 1u, 1008u}) {
        SCOPED_TRACE(cut);
        // The whole file is 41 + 1008 bytes. The three cuts leave bodies of 992, 1007 and 0 bytes,
        // for a plain size of 1000.
        const std::vector<BYTE> shorter(whole.begin(), whole.end() - cut);
        WriteBytes(folder.Path(L"short"), shorter);
        EXPECT_EQ(crypt->DecryptFile(folder.Path(L"short").c_str(), folder.Path(L"out").c_str()), kTruncated);
        EXPECT_FALSE(Exists(folder.Path(L"out")));
        // In place the damaged file is both source and target, so it must come through the failure
        // byte for byte.
        EXPECT_EQ(crypt->DecryptFileInPlace(folder.Path(L"short").c_str(), folder.Root().c_str()), kTruncated);
        EXPECT_EQ(ReadBytes(folder.Path(L"short")), shorter);
        // A body shorter than the plain size is refused before anything is
        // allocated; one cut inside its padding fails part-way, with the buffer.
        BYTE* buffer = nullptr;
        DWORD length = 0;
        EXPECT_EQ(crypt->DecryptFileToBuffer(folder.Path(L"short").c_str(), &buffer, &length), kTruncated);
        // Only the body of 1007 bytes is long enough for the claimed 1000, so only that case gets
        // past the size check and has a buffer and a length to report.
        EXPECT_EQ(length, cut == 1 ? 1000u : 0u);
        EXPECT_EQ(buffer != nullptr, cut == 1);
        // A buffer that comes back belongs to the caller even though the call failed. In the other
        // two cases the pointer is null, which delete[] accepts.
        delete[] buffer;
    }
    // Thirty bytes are less than a header, and that gives E_FAIL, not the result for a short body.
    const std::vector<BYTE> headerOnly(whole.begin(), whole.begin() + 30);
    WriteBytes(folder.Path(L"short"), headerOnly);
    EXPECT_EQ(crypt->DecryptFile(folder.Path(L"short").c_str(), folder.Path(L"out").c_str()), E_FAIL);
    EXPECT_EQ(folder.List(), (std::vector<std::wstring>{L"enc", L"plain", L"short"}));
}

// A damaged header may claim any plain size: it is checked against the body
// the file really has before a buffer of that size is asked for.
TEST(EncryptedFile, PlainSizeBeyondTheBodyIsRefusedBeforeAllocating)
{
    TestFolder folder;
    CryptPtr crypt = Make(0x6612);
    ASSERT_EQ(crypt->EncryptBufferToFile(Pattern(100).data(), 100, folder.Path(L"enc").c_str()), S_OK);
    auto file = ReadBytes(folder.Path(L"enc"));
    // The body is 112 bytes long, so 113 is the smallest claim beyond it. 0x7FFFFFFF rounded up to
    // a whole block is 0x80000000, which is negative as a signed 32-bit number, and 0xFFFFFFF0 is
    // the largest multiple of 16 that 32 bits can hold.
    for (std::uint32_t claimed : {0xFFFFFFF0u, 0x7FFFFFFFu, 113u}) {
        SCOPED_TRACE(claimed);
        // Only the size is altered. Kind and marker stay valid, so it is the size check that has
        // to refuse the file.
        EncryptedFileHeader header = HeaderOf(file);
        header.plainSize = claimed;
        std::memcpy(file.data(), &header, sizeof(header));
        WriteBytes(folder.Path(L"enc"), file);
        BYTE* buffer = nullptr;
        DWORD length = 0;
        EXPECT_EQ(crypt->DecryptFileToBuffer(folder.Path(L"enc").c_str(), &buffer, &length), kTruncated);
        EXPECT_EQ(buffer, nullptr);
        EXPECT_EQ(length, 0u);
        delete[] buffer;
    }
}

// Encrypted files are created with the security the device gives their path
// (a NULL DACL on the device, so that another PC opens them), host files with
// the default. Wine turns a NULL DACL into a file mode everyone may write,
// which crypt_checks reads: with ZENTAVO_STORAGE_EXPORT set the files stay in
// E:\<name> (the device) and C:\<name>.
TEST(EncryptedFile, FilesGetTheSecurityTheDeviceGivesTheirPath)
{
    wchar_t exportName[128] = {};
    // The call returns 0 when the variable is not set, and the test is then skipped before it
    // changes any shared state.
    if (!::GetEnvironmentVariableW(L"ZENTAVO_STORAGE_EXPORT", exportName, 128))
        GTEST_SKIP() << "run by crypt_checks";
    // The drive letter and the source function have to be in place before the files are made,
    // because a file gets its security attributes when it is created.
    DeviceSecurity::Instance().SetDataDriveLetter(L'E');
    SetFileSecuritySource([](const wchar_t* path) { return DeviceSecurity::Instance().GetAttributes(path); });
    CryptPtr crypt = Make(0x6612);
    const auto plain = Pattern(3000);
    for (const std::wstring& root : {std::wstring(L"E:\\") + exportName, std::wstring(L"C:\\") + exportName}) {
        ::CreateDirectoryW(root.c_str(), nullptr);
        WriteBytes(root + L"\\plain", plain);
        WriteBytes(root + L"\\in-place", plain);
        // The checks in this loop are EXPECTs, so a failure does not leave the test early and the
        // shared settings below are still put back.
        EXPECT_EQ(crypt->EncryptFile((root + L"\\plain").c_str(), (root + L"\\file.enc").c_str()), S_OK);
        EXPECT_EQ(crypt->EncryptFileInPlace((root + L"\\in-place").c_str(), root.c_str()), S_OK);
        EXPECT_EQ(crypt->EncryptBufferToFile(plain.data(), 3000, (root + L"\\buffer.enc").c_str()), S_OK);
        EXPECT_EQ(crypt->DecryptFile((root + L"\\file.enc").c_str(), (root + L"\\file.dec").c_str()), S_OK);
    }
    // Both settings outlive the test, so later tests would otherwise create their files with this
    // one's security. '_' cannot be a drive letter, so no path matches it.
    SetFileSecuritySource(nullptr);
    DeviceSecurity::Instance().SetDataDriveLetter(L'_');
}

// The working file beside a target of more than 240 characters passes
// MAX_PATH; it is made in the long-path form.
TEST(EncryptedFile, InPlaceWorksForLongPaths)
{
    TestFolder folder;
    // The length is worked out backwards from 250: one separator before the folder name and the
    // six characters of "\f.txt" make the 7. The folder path is then 244 characters, just short
    // enough for CreateDirectoryW without the long-path form.
    const std::wstring sub = folder.Path(std::wstring(250 - folder.Root().size() - 7, L'd'));
    ASSERT_TRUE(::CreateDirectoryW(sub.c_str(), nullptr)) << ::GetLastError();
    const std::wstring file = sub + L"\\f.txt";
    ASSERT_EQ(file.size(), 250u);
    const auto plain = Pattern(5000);
    WriteBytes(file, plain);
    CryptPtr crypt = Make(0x6612);
    EXPECT_EQ(crypt->EncryptFileInPlace(file.c_str(), folder.Root().c_str()), S_OK);
    EXPECT_TRUE(crypt->IsEncryptedFile(file.c_str()));
    EXPECT_EQ(crypt->DecryptFileInPlace(file.c_str(), folder.Root().c_str()), S_OK);
    EXPECT_EQ(ReadBytes(file), plain);
    EXPECT_TRUE(::DeleteFileW(file.c_str()));
    // RemoveDirectoryW only removes an empty folder, so its success shows that no working file is
    // left.
    EXPECT_TRUE(::RemoveDirectoryW(sub.c_str())) << "a working file was left behind";
}

TEST(EncryptedFile, FailedEncryptionLeavesOriginalAndNoPartialFile)
{
    TestFolder folder;
    const auto plain = Pattern(10000);
    WriteBytes(folder.Path(L"plain"), plain);
    WriteBytes(folder.Path(L"old.enc"), Pattern(64, 3));
    for (int failAt : {1, 5}) {
        // One failure comes at the very first call and one after several chunks have gone through,
        // when part of the output may already exist. The cipher's own error code has to reach the
        // caller unchanged in all four calls.
        CryptPtr failing = MakeFailingAes(failAt, L"secret");
        EXPECT_EQ(failing->EncryptFileInPlace(folder.Path(L"plain").c_str(), folder.Root().c_str()),
                  CryptResult::FromWin32(ERROR_DISK_FULL));
        EXPECT_EQ(ReadBytes(folder.Path(L"plain")), plain);
        EXPECT_EQ(failing->EncryptFile(folder.Path(L"plain").c_str(), folder.Path(L"new.enc").c_str()),
                  CryptResult::FromWin32(ERROR_DISK_FULL));
        EXPECT_EQ(failing->EncryptFile(folder.Path(L"plain").c_str(), folder.Path(L"old.enc").c_str()),
                  CryptResult::FromWin32(ERROR_DISK_FULL));
        // A target that existed before must keep its old content, so the new data may not replace
        // it until the encryption has succeeded.
        EXPECT_EQ(ReadBytes(folder.Path(L"old.enc")), Pattern(64, 3));
        EXPECT_EQ(failing->EncryptBufferToFile(plain.data(), 10000, folder.Path(L"buf.enc").c_str()),
                  CryptResult::FromWin32(ERROR_DISK_FULL));
        // Neither "new.enc" nor "buf.enc" may appear, not even in part, and no working file may
        // remain from the in-place call.
        EXPECT_EQ(folder.List(), (std::vector<std::wstring>{L"old.enc", L"plain"}));
    }
}

TEST(EncryptedFile, InPlaceRoundTripAndArguments)
{
    TestFolder folder;
    const auto plain = Pattern(5000);
    WriteBytes(folder.Path(L"doc.txt"), plain);
    CryptPtr crypt = Make(0x6613);
    // An empty working folder, a null path and an empty path are each refused as arguments. The
    // document is still plain afterwards, as the size of 41 + 5008 below shows: 5000 bytes
    // encrypted once.
    EXPECT_EQ(crypt->EncryptFileInPlace(folder.Path(L"doc.txt").c_str(), L""), E_INVALIDARG);
    EXPECT_EQ(crypt->EncryptFileInPlace(nullptr, folder.Root().c_str()), E_INVALIDARG);
    EXPECT_EQ(crypt->DecryptFileInPlace(L"", folder.Root().c_str()), E_INVALIDARG);
    ASSERT_EQ(crypt->EncryptFileInPlace(folder.Path(L"doc.txt").c_str(), folder.Root().c_str()), S_OK);
    EXPECT_TRUE(crypt->IsEncryptedFile(folder.Path(L"doc.txt").c_str()));
    EXPECT_EQ(ReadBytes(folder.Path(L"doc.txt")).size(), 41u + 5008u);
    ASSERT_EQ(crypt->DecryptFileInPlace(folder.Path(L"doc.txt").c_str(), folder.Root().c_str()), S_OK);
    EXPECT_EQ(ReadBytes(folder.Path(L"doc.txt")), plain);
    EXPECT_EQ(folder.List(), std::vector<std::wstring>{L"doc.txt"});
}

TEST(EncryptedFile, FilesOf4GiBAreRefusedNotTruncated)
{
    TestFolder folder;
    {
        win32::File big;
        ASSERT_TRUE(big.CreateNew(folder.Path(L"big")));
        // Moving the end of the file gives it its size without writing any data. 0x100000000 is
        // the first size that needs more than 32 bits: cut down to a 32-bit size field it would
        // read as 0, and the file would pass for an empty one.
        ASSERT_TRUE(big.Seek(0x100000000ll));
        ASSERT_TRUE(big.SetEnd());
    }
    CryptPtr crypt = Make(0x6612);
    EXPECT_EQ(crypt->EncryptFile(folder.Path(L"big").c_str(), folder.Path(L"big.enc").c_str()),
              CryptResult::FromWin32(ERROR_FILE_TOO_LARGE));
    EXPECT_EQ(crypt->EncryptFileInPlace(folder.Path(L"big").c_str(), folder.Root().c_str()),
              CryptResult::FromWin32(ERROR_FILE_TOO_LARGE));
    EXPECT_EQ(folder.List(), std::vector<std::wstring>{L"big"});
}

TEST(EncryptedFile, BufferToFileAndBack)
{
    TestFolder folder;
    const auto plain = Pattern(1025);
    CryptPtr crypt = Make(0x6612);
    ASSERT_EQ(crypt->EncryptBufferToFile(plain.data(), 1025, folder.Path(L"buf.enc").c_str()), S_OK);
    const auto file = ReadBytes(folder.Path(L"buf.enc"));
    EXPECT_EQ(file.size(), 41u + 1040u);
    // A buffer has no source file to take attributes from, so the header gets
    // FILE_ATTRIBUTE_NORMAL.
    EXPECT_EQ(HeaderOf(file).plainAttributes, static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL));
    BYTE* buffer = nullptr;
    DWORD length = 0;
    ASSERT_EQ(crypt->DecryptFileToBuffer(folder.Path(L"buf.enc").c_str(), &buffer, &length), S_OK);
    EXPECT_EQ(std::vector<BYTE>(buffer, buffer + length), plain);
    // The caller owns the buffer and must free it with delete[].
    delete[] buffer;
    // A null pointer is allowed when the length is 0, and the result is a file of just the header.
    ASSERT_EQ(crypt->EncryptBufferToFile(nullptr, 0, folder.Path(L"empty.enc").c_str()), S_OK);
    EXPECT_EQ(ReadBytes(folder.Path(L"empty.enc")).size(), 41u);
}

TEST(EncryptedFileHeader, CheckReadAndPositions)
{
    CryptPtr crypt = Make(0x6612);
    const EncryptedFileHeader good = EncryptedFileHeader::Make(2);
    EXPECT_TRUE(crypt->CheckHeader(good));
    // Each case starts from the good header again, so that only one field is wrong at a time and
    // each check is shown to matter by itself.
    auto bad = good;
    bad.headerSize = 40;
    EXPECT_FALSE(crypt->CheckHeader(bad));
    for (std::uint16_t kind : {0, 4}) {
        bad = good;
        bad.cipherKind = kind;
        EXPECT_FALSE(crypt->CheckHeader(bad));
    }
    bad = good;
    bad.marker[3] = '+';
    EXPECT_FALSE(crypt->CheckHeader(bad));

    TestFolder folder;
    std::vector<BYTE> bytes(sizeof(good) + 200, 0x33);
    std::memcpy(bytes.data(), &good, sizeof(good));
    WriteBytes(folder.Path(L"h"), bytes);
    win32::File file;
    ASSERT_TRUE(file.OpenRead(folder.Path(L"h")));
    EncryptedFileHeader read{};
    std::int64_t position = 0;
    // From any position but the start, the header is read from offset 0 and the file pointer goes
    // back to where it was, here 100.
    ASSERT_TRUE(file.Seek(100));
    EXPECT_EQ(crypt->ReadHeader(file.Get(), read), S_OK);
    EXPECT_EQ(std::memcmp(&read, &good, sizeof(good)), 0);
    ASSERT_TRUE(file.Seek(0, FILE_CURRENT, &position));
    EXPECT_EQ(position, 100);
    // From the start, the pointer is left at 41, directly behind the header, so the caller can go
    // on with the body.
    ASSERT_TRUE(file.Seek(0));
    EXPECT_EQ(crypt->ReadHeader(file.Get(), read), S_OK);
    ASSERT_TRUE(file.Seek(0, FILE_CURRENT, &position));
    // The file was opened for reading only. 0x80070005 is the HRESULT form of ERROR_ACCESS_DENIED.
    // The handle is closed next because the file is reopened without sharing.
    EXPECT_EQ(position, 41);
    // A header that cannot be written is reported, not taken as written.
    EXPECT_EQ(crypt->WriteHeader(file.Get(), good), static_cast<HRESULT>(0x80070005));
    file.Close();

    win32::File out;
    ASSERT_TRUE(out.Create(folder.Path(L"h"), GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING));
    auto other = EncryptedFileHeader::Make(3);
    other.plainSize = 1234;
    // Writing follows the same rule for the file pointer as reading: back to 100 here, and on to
    // 41 when it starts at 0.
    ASSERT_TRUE(out.Seek(100));
    EXPECT_EQ(crypt->WriteHeader(out.Get(), other), S_OK);
    ASSERT_TRUE(out.Seek(0, FILE_CURRENT, &position));
    EXPECT_EQ(position, 100);
    ASSERT_TRUE(out.Seek(0));
    EXPECT_EQ(crypt->WriteHeader(out.Get(), other), S_OK);
    ASSERT_TRUE(out.Seek(0, FILE_CURRENT, &position));
    EXPECT_EQ(position, 41);
    // The pointer stands at 41, and the header is still found at the start of the file. Kind 3 is
    // read without complaint by a cipher of kind 2, so reading a header does not check that the
    // two match.
    EXPECT_EQ(crypt->ReadHeader(out.Get(), read), S_OK);
    EXPECT_EQ(read.plainSize, 1234u);
    EXPECT_EQ(read.cipherKind, 3);
}

TEST(EncryptedFileHeader, GetFileAlgorithmFollowsTheHeaderKind)
{
    TestFolder folder;
    // These files consist of a header alone, as the algorithm is decided without looking at any
    // body.
    auto writeKind = [&](const wchar_t* name, std::uint16_t kind) {
        EncryptedFileHeader header = EncryptedFileHeader::Make(kind);
        std::vector<BYTE> bytes(sizeof(header));
        std::memcpy(bytes.data(), &header, sizeof(header));
        WriteBytes(folder.Path(name), bytes);
    };
    writeKind(L"k0", 0);
    writeKind(L"k1", 1);
    writeKind(L"k2", 2);
    writeKind(L"k7", 7);
    WriteBytes(folder.Path(L"short"), Pattern(10));
    CryptPtr aes256 = Make(0x6613), xorCrypt = Make(0x6611);
    // The pointers are borrowed from the two ciphers above, which live until the end of the test.
    // Kinds 1 and 2 give the same answer whichever cipher is asked, while kind 0 is accepted only
    // by the 0x6611 cipher. Kind 7 is refused, and 0x80070002 is the HRESULT form of
    // ERROR_FILE_NOT_FOUND.
    const struct {
        ICrypt* crypt;
        const wchar_t* file;
        HRESULT result;
        ALG_ID algorithm;
    } rows[] = {
        {aes256.Get(), L"k2", S_OK, 0x6612},     {xorCrypt.Get(), L"k2", S_OK, 0x6612},
        {aes256.Get(), L"k1", S_OK, 0x6609},     {xorCrypt.Get(), L"k0", S_OK, 0x6611},
        {aes256.Get(), L"k0", E_INVALIDARG, 0},  {aes256.Get(), L"k7", E_INVALIDARG, 0},
        {aes256.Get(), L"short", E_FAIL, 0},     {aes256.Get(), L"missing", static_cast<HRESULT>(0x80070002), 0},
    };
    for (const auto& row : rows) {
        ALG_ID algorithm = 0;
        EXPECT_EQ(row.crypt->GetFileAlgorithm(folder.Path(row.file).c_str(), &algorithm), row.result) << row.file;
        // On failure the result must still be 0, so a caller never picks up an algorithm from a
        // file that was refused.
        EXPECT_EQ(algorithm, row.algorithm) << row.file;
    }
    ALG_ID algorithm = 0;
    EXPECT_EQ(aes256->GetFileAlgorithm(L"", &algorithm), E_INVALIDARG);
    EXPECT_EQ(aes256->GetFileAlgorithm(folder.Path(L"k2").c_str(), nullptr), E_INVALIDARG);
}

TEST(EncryptedFile, ProcessorInstructionsAndTablesWriteTheSameFiles)
{
    if (!Rijndael::UsesProcessorInstructions())
        GTEST_SKIP() << "this processor has no AES instructions";
    TestFolder folder;
    const std::wstring plainPath = folder.Path(L"plain"), fast = folder.Path(L"fast"), slow = folder.Path(L"slow"),
                       back = folder.Path(L"back");
    // The sizes sit on both sides of a 16-byte block and of a 1024-byte chunk, and the two of 3
    // MiB and more give the long runs.
    for (ALG_ID id : {0x6612u, 0x6613u})
        for (DWORD size : {0u, 15u, 16u, 1023u, 1024u, 1025u, 3u << 20, (3u << 20) + 1025u}) {
            SCOPED_TRACE(testing::Message() << std::hex << id << std::dec << " size " << size);
            const auto plain = Pattern(size, size + id);
            WriteBytes(plainPath, plain);
            ASSERT_EQ(Make(id)->EncryptFile(plainPath.c_str(), fast.c_str()), S_OK);
            // The table code spreads the long runs over several threads.
            Rijndael::AllowProcessorInstructions(false);
            // The switch acts on the whole process, so both results are stored and checked only
            // after it is back on. An ASSERT in between could leave the test with the instructions
            // still off.
            const HRESULT encrypted = Make(id)->EncryptFile(plainPath.c_str(), slow.c_str());
            // Each way decrypts what the other one wrote: the tables read the file made with
            // instructions here, and the instructions read the table file at the end of the loop.
            const HRESULT decrypted = Make(id)->DecryptFile(fast.c_str(), back.c_str());
            Rijndael::AllowProcessorInstructions(true);
            ASSERT_EQ(encrypted, S_OK);
            ASSERT_EQ(decrypted, S_OK);
            const auto a = WithoutAccessTime(ReadBytes(fast));
            ASSERT_EQ(a.size(), 41 + ((size + 15) & ~15u));
            EXPECT_TRUE(a == WithoutAccessTime(ReadBytes(slow)));
            EXPECT_EQ(ReadBytes(back), plain);
            ASSERT_EQ(Make(id)->DecryptFile(slow.c_str(), back.c_str()), S_OK);
            EXPECT_EQ(ReadBytes(back), plain);
        }
}

namespace {

// AES spread over four threads whose Nth call with data fails, whichever
// thread makes it.
class PartFailingAes : public AesCrypt {
public:
    explicit PartFailingAes(int failAt) : m_failAt(failAt) {}
    HRESULT Encrypt(BYTE* data, DWORD* length, DWORD bufferSize, BOOL final) override
    {
        // Calls without data are not counted. fetch_add returns the old value, so adding 1 numbers
        // the calls from 1. Exactly one call fails and later ones succeed, so the caller must
        // remember a failure from any thread and not rely on the last result.
        if (*length && m_calls.fetch_add(1) + 1 == m_failAt)
            return CryptResult::FromWin32(ERROR_DISK_FULL);
        return AesCrypt::Encrypt(data, length, bufferSize, final);
    }

protected:
    // A fixed number keeps the work spread over several threads whatever processor runs the test.
    unsigned ChunkThreads() const override { return 4; }

private:
    const int m_failAt;
    // Atomic because the threads count together; with a plain int two calls could get the same
    // number.
    std::atomic<int> m_calls{0};
};

} // namespace

TEST(EncryptedFile, AFailureOnAnyThreadOfALongRunFailsTheFile)
{
    TestFolder folder;
    const auto plain = Pattern((3u << 20) + 100, 9);
    WriteBytes(folder.Path(L"plain"), plain);
    // The ordinary cipher's file is what the four threads have to reproduce. It is deleted after
    // reading so that the folder lists below hold only the plain file.
    ASSERT_EQ(Make(0x6612)->EncryptFile(folder.Path(L"plain").c_str(), folder.Path(L"reference").c_str()), S_OK);
    const auto reference = WithoutAccessTime(ReadBytes(folder.Path(L"reference")));
    ::DeleteFileW(folder.Path(L"reference").c_str());
    // Sixteen parts of 64 KiB in each 1 MiB read, then the short last chunk: call 49.
    for (int failAt : {1, 3, 20, 48, 49, 50}) {
        // The values hit different places: 1 and 3 lie in the first read, 20 in the second, 48 is
        // the last part of the third, and 49 is the chunk of 100 bytes. Call 50 never comes, so
        // that pass has to succeed.
        SCOPED_TRACE(failAt);
        auto* crypt = new PartFailingAes(failAt);
        CryptPtr held(crypt);
        crypt->AddRef();
        crypt->SetAlgorithm(0x6612);
        crypt->SetPassword(L"secret");
        const HRESULT hr = crypt->EncryptFile(folder.Path(L"plain").c_str(), folder.Path(L"enc").c_str());
        if (failAt <= 49) {
            EXPECT_EQ(hr, CryptResult::FromWin32(ERROR_DISK_FULL));
            EXPECT_EQ(folder.List(), std::vector<std::wstring>{L"plain"});
        } else {
            ASSERT_EQ(hr, S_OK);
            // Equal bytes show that the parts end up in the right order, whichever thread finishes
            // first.
            EXPECT_TRUE(WithoutAccessTime(ReadBytes(folder.Path(L"enc"))) == reference);
            ::DeleteFileW(folder.Path(L"enc").c_str());
        }
    }
}
