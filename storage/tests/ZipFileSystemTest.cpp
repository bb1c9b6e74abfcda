/*
 * Drives a ZipFileSystem over real archives on disk. The fixture packs a small tree with
 * ZipWrapper, opens the archive through the file system, and tests then address entries as paths
 * below the archive file, as if it were a folder. File handles work on copies in the temp folder,
 * which are gone after the close. Where a test looks into a changed archive with a second reader,
 * it closes the wrapper first.
 */
#include "StoreTestSupport.h"

#include "storage/zip/ZipFileSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace store_test;

namespace {

// Holds the concrete class, not the interface, because the tests also cast to its ZipWrapper base
// to close the archive.
struct Releaser {
    void operator()(ZipFileSystem* fs) const { fs->Release(); }
};
using ZipFileSystemPtr = std::unique_ptr<ZipFileSystem, Releaser>;

// A file of that size whose data the file system does not store.
bool MakeSparse(const std::wstring& path, std::uint64_t size)
{
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    LARGE_INTEGER end{};
    end.QuadPart = static_cast<LONGLONG>(size);
    const bool ok = ::SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && ::SetEndOfFile(file);
    ::CloseHandle(file);
    return ok;
}

// An archive of a small tree, opened as its own root:
//   a.txt  pic.jpg  sub\  sub\b.txt  sub\deeper\  sub\deeper\c.txt  sub2\  sub2-file.txt
class ZipFileSystemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::wstring src = tree / L"src";
        ASSERT_TRUE(WriteAll(src + L"\\a.txt", "alpha"));
        ASSERT_TRUE(WriteAll(src + L"\\pic.jpg", Pattern(4000, 7)));
        ASSERT_TRUE(WriteAll(src + L"\\sub\\b.txt", "beta"));
        ASSERT_TRUE(WriteAll(src + L"\\sub\\deeper\\c.txt", "gamma"));
        ASSERT_TRUE(WriteAll(src + L"\\sub2-file.txt", "delta"));
        // WriteAll makes the folders on the way to a file, so the empty folder has to be made by
        // hand, after src exists.
        ASSERT_TRUE(::CreateDirectoryW((src + L"\\sub2").c_str(), nullptr));
        ASSERT_TRUE(::CreateDirectoryW(temp.c_str(), nullptr));
        ZipWrapper zip;
        // The root is cut from the stored names: src\sub\b.txt becomes the entry sub\b.txt.
        zip.SetRootPath(src);
        ASSERT_TRUE(zip.Open(archive));
        ASSERT_TRUE(zip.AddFolder(src, nullptr));
        // The packing wrapper has to finish the archive before the file system opens the same
        // file.
        ASSERT_TRUE(zip.Close());
        ASSERT_EQ(fs->Open(archive.c_str(), temp.c_str(), nullptr), S_OK);
    }
    // Closing comes before the members are destroyed, so the archive is no longer open when the
    // tree is deleted. Some tests have closed it already, so a second Close has to be harmless.
    void TearDown() override { static_cast<ZipWrapper&>(*fs).Close(); }

    std::wstring In(const std::wstring& name) const { return archive + L"\\" + name; }

    // An empty folder and a missing one both give an empty list, since FindFirstFile returns an
    // invalid handle for either.
    std::vector<std::wstring> List(const std::wstring& pattern)
    {
        std::vector<std::wstring> names;
        WIN32_FIND_DATAW data{};
        HANDLE find = fs->FindFirstFile(pattern.c_str(), &data);
        if (find == INVALID_HANDLE_VALUE)
            return names;
        do
            names.push_back(std::wstring(data.cFileName) +
                            ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? L"\\" : L""));
        while (fs->FindNextFile(find, &data));
        // The last error is read before FindClose can change it; it tells the normal end of a
        // listing from a failure.
        EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
        EXPECT_TRUE(fs->FindClose(find));
        std::sort(names.begin(), names.end());
        return names;
    }

    // The entry's data, copied out through the file system.
    std::string Data(const std::wstring& name)
    {
        // The running number gives each copy a fresh target. It lies beside the temp folder, not
        // in it, so the checks that count working copies are not disturbed.
        const std::wstring out = tree / (L"copy-" + std::to_wstring(++m_copies));
        if (!fs->CopyFile(In(name).c_str(), out.c_str(), FALSE, nullptr))
            return "<failed>";
        return ReadAll(out);
    }

    // The order of these members matters. Each initializer uses the ones above it: temp needs
    // tree, and environment needs temp. Destruction runs backwards, so the file system goes first
    // and the tree, which deletes the files, goes last.
    ScratchTree tree;
    std::wstring temp = tree / L"temp";
    InstalledEnvironment environment{temp};
    std::wstring archive = tree / L"a.zip";
    ZipFileSystemPtr fs{new ZipFileSystem};

private:
    int m_copies = 0;
};

} // namespace

TEST_F(ZipFileSystemTest, ListingsHoldTheDirectChildrenOnly)
{
    EXPECT_EQ(fs->GetType(), 2);
    using Names = std::vector<std::wstring>;
    const std::pair<std::wstring, Names> cases[] = {
        {In(L"*"), {L"a.txt", L"pic.jpg", L"sub2-file.txt", L"sub2\\", L"sub\\"}},
        {In(L"sub\\*.*"), {L"b.txt", L"deeper\\"}},
        {In(L"sub\\deeper\\*"), {L"c.txt"}},
        {In(L"SUB\\deeper\\"), {L"c.txt"}},
        {In(L"sub2\\*"), {}},
        {In(L"nothing\\*"), {}},
    };
    for (const auto& [pattern, names] : cases)
        EXPECT_EQ(List(pattern), names) << pattern;

    WIN32_FIND_DATAW data{};
    // A folder without entries has no first result: unlike a disk folder, it lists no "." or "..".
    EXPECT_EQ(fs->FindFirstFile(In(L"sub2\\*").c_str(), &data), INVALID_HANDLE_VALUE);
    EXPECT_FALSE(fs->FindNextFile(INVALID_HANDLE_VALUE, &data));
    EXPECT_FALSE(fs->FindClose(INVALID_HANDLE_VALUE));

    ZipFileSystemPtr empty(new ZipFileSystem);
    // Opening a path with no file there creates an empty archive.
    ASSERT_EQ(empty->Open((tree / L"empty.zip").c_str(), temp.c_str(), nullptr), S_OK);
    EXPECT_EQ(empty->FindFirstFile((tree / L"empty.zip\\*").c_str(), &data), INVALID_HANDLE_VALUE);
    // TearDown closes the fixture's archive alone, so a second one has to be closed here.
    static_cast<ZipWrapper&>(*empty).Close();
}

TEST_F(ZipFileSystemTest, AttributesAndExistenceOfEntries)
{
    ::SetLastError(0);
    // A missing entry gives 0, where WindowsFileSystem gives INVALID_FILE_ATTRIBUTES. Callers have
    // to tell the two apart by file system.
    EXPECT_EQ(fs->GetFileAttributes(In(L"missing.txt").c_str()), 0u);
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(fs->GetFileAttributes(In(L"sub").c_str()) & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_NE(fs->GetFileAttributes(In(L"a.txt").c_str()), 0u);
    EXPECT_FALSE(fs->GetFileAttributes(In(L"a.txt").c_str()) & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(fs->Exists(In(L"sub").c_str(), 0), 0);
    EXPECT_EQ(fs->Exists(In(L"sub\\deeper\\c.txt").c_str(), 6), 0);
    // c.txt exists in sub\deeper but not in sub itself: the whole path has to match, not just the
    // last name.
    EXPECT_EQ(fs->Exists(In(L"sub\\c.txt").c_str(), 0), -1);

    WIN32_FILE_ATTRIBUTE_DATA info{};
    ASSERT_TRUE(fs->GetFileAttributesEx(In(L"pic.jpg").c_str(), GetFileExInfoStandard, &info));
    EXPECT_EQ(info.nFileSizeLow, 4000u);
    // The entry exists, so it is the unknown information level that is refused.
    EXPECT_FALSE(fs->GetFileAttributesEx(In(L"pic.jpg").c_str(), GetFileExMaxInfoLevel, &info));
    EXPECT_FALSE(fs->GetFileAttributesEx(In(L"nope").c_str(), GetFileExInfoStandard, &info));

    EXPECT_TRUE(fs->SetFileAttributes(In(L"a.txt").c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_TRUE(fs->GetFileAttributes(In(L"a.txt").c_str()) & FILE_ATTRIBUTE_READONLY);
    EXPECT_FALSE(fs->SetFileAttributes(In(L"nope").c_str(), 0));
    // A file entry without attributes still reads as present.
    EXPECT_TRUE(fs->SetFileAttributes(In(L"sub2-file.txt").c_str(), 0));
    // Since 0 means missing, a stored 0 is reported as FILE_ATTRIBUTE_NORMAL.
    EXPECT_EQ(fs->GetFileAttributes(In(L"sub2-file.txt").c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL));
}

TEST_F(ZipFileSystemTest, CreateFileByDisposition)
{
    struct Case {
        const wchar_t* name;
        DWORD disposition;
        DWORD error;   // 0: a record comes back
    };
    // The order of rows matters: CREATE_NEW can succeed on missing.txt only if the OPEN_ALWAYS
    // record, opened for reading and closed before it, left no entry behind. For an entry that
    // exists the error is ERROR_ALREADY_EXISTS, where the Win32 CreateFile sets ERROR_FILE_EXISTS.
    const Case cases[] = {
        {L"missing.txt", OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
        {L"missing.txt", TRUNCATE_EXISTING, ERROR_FILE_NOT_FOUND},
        {L"missing.txt", OPEN_ALWAYS, 0},
        {L"missing.txt", CREATE_NEW, 0},
        {L"a.txt", CREATE_NEW, ERROR_ALREADY_EXISTS},
        {L"a.txt", OPEN_EXISTING, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " " << c.disposition);
        ::SetLastError(0);
        HANDLE file = fs->CreateFile(In(c.name).c_str(), GENERIC_READ, 0, nullptr, c.disposition, 0, nullptr);
        if (c.error) {
            EXPECT_EQ(file, INVALID_HANDLE_VALUE);
            EXPECT_EQ(::GetLastError(), c.error);
        } else {
            ASSERT_NE(file, INVALID_HANDLE_VALUE);
            EXPECT_TRUE(fs->CloseFile(file));
        }
    }
    EXPECT_FALSE(fs->CloseFile(INVALID_HANDLE_VALUE));
}

// Reading makes a working copy that is gone after the close; the archive
// stays byte for byte as it was.
TEST_F(ZipFileSystemTest, ReadingLeavesArchiveAndTempFolderUnchanged)
{
    const std::string before = ReadAll(archive);
    HANDLE file = fs->CreateFile(In(L"sub\\b.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // Starts at a wrong value, so the 0 expected below proves that the high part was written.
    DWORD high = 7;
    EXPECT_EQ(fs->GetFileSize(file, &high), 4u);
    EXPECT_EQ(high, 0u);
    char buffer[16] = {};
    DWORD got = 0;
    ASSERT_TRUE(fs->ReadFile(file, buffer, sizeof(buffer), &got, nullptr));
    EXPECT_EQ(std::string(buffer, got), "beta");
    // The one file is the working copy, which exists while the handle is open.
    EXPECT_EQ(ListHost(temp).size(), 1u);
    FILETIME times[3] = {};
    EXPECT_TRUE(fs->GetFileTime(file, &times[0], &times[1], &times[2]));
    // Creation and write time are equal, as a plain zip header has room for a single time.
    EXPECT_EQ(CompareFileTime(&times[0], &times[2]), 0);
    EXPECT_TRUE(fs->FlushFile(file));
    EXPECT_TRUE(fs->CloseFile(file));
    EXPECT_TRUE(ListHost(temp).empty());
    // Reading and flushing must not mark the archive as changed, or closing it could rewrite it.
    EXPECT_FALSE(fs->IsModified());
    EXPECT_EQ(ReadAll(archive), before);
}

TEST_F(ZipFileSystemTest, WritingReplacesTheEntryAndKeepsMediaStored)
{
    // Two kinds of entry: text that gets compressed, and a picture that stays stored.
    for (const wchar_t* name : {L"sub\\b.txt", L"pic.jpg"}) {
        SCOPED_TRACE(testing::Message() << name);
        HANDLE file = fs->CreateFile(In(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        // 9 + 3000 = 3009 bytes, shorter than the 4000 of the old picture, so a tail left from the
        // old data would show. The run of one letter compresses well, so a picture found stored
        // was not stored for lack of gain.
        const std::string data = "replaced " + std::string(3000, 'r');
        DWORD put = 0;
        ASSERT_TRUE(fs->WriteFile(file, data.data(), static_cast<DWORD>(data.size()), &put, nullptr));
        EXPECT_TRUE(fs->CloseFile(file));
        EXPECT_TRUE(ListHost(temp).empty());
        EXPECT_EQ(Data(name), data);
    }
    static_cast<ZipWrapper&>(*fs).Close();
    zip::ZipArchive reader;
    reader.Open(archive, zip::OpenMode::ReadOnly);
    EXPECT_EQ(reader.GetEntry(static_cast<std::size_t>(reader.FindFile(L"pic.jpg"))).method, zip::MethodStored);
    EXPECT_EQ(reader.GetEntry(static_cast<std::size_t>(reader.FindFile(L"sub\\b.txt"))).method, zip::MethodDeflate);
    // The fixture's eight entries, folders included: writing replaced two of them and added none.
    EXPECT_EQ(EntryNames(archive).size(), 8u);
}

TEST_F(ZipFileSystemTest, OpenRefusesAnEmptyRootOrTempFolder)
{
    ZipFileSystemPtr other(new ZipFileSystem);
    const std::wstring path = tree / L"never.zip";
    // An empty or null temp folder and a null root are refused before anything touches the disk,
    // so never.zip must not appear.
    EXPECT_EQ(other->Open(path.c_str(), L"", nullptr), E_INVALIDARG);
    EXPECT_EQ(other->Open(nullptr, temp.c_str(), nullptr), E_INVALIDARG);
    EXPECT_EQ(other->Open(path.c_str(), nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(::GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
    // Missing folders on the way to a new archive are created.
    EXPECT_EQ(other->Open((tree / L"deep\\er\\made.zip").c_str(), temp.c_str(), nullptr), S_OK);
    // An empty zip is just its end record: 4 + 4 * 2 + 2 * 4 + 2 = 22 bytes.
    EXPECT_EQ(ReadAll(tree / L"deep\\er\\made.zip").size(), 22u);
    static_cast<ZipWrapper&>(*other).Close();
}

TEST_F(ZipFileSystemTest, CopyIntoTheArchive)
{
    ASSERT_TRUE(WriteAll(tree / L"host.txt", "from the host"));
    EXPECT_TRUE(fs->CopyFile((tree / L"host.txt").c_str(), In(L"sub\\new.txt").c_str(), TRUE, nullptr));
    EXPECT_EQ(Data(L"sub\\new.txt"), "from the host");
    ::SetLastError(0);
    // TRUE as the third argument refuses an existing entry, and its old data has to survive.
    // FALSE, further down, replaces it.
    EXPECT_FALSE(fs->CopyFile((tree / L"host.txt").c_str(), In(L"a.txt").c_str(), TRUE, nullptr));
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(Data(L"a.txt"), "alpha");
    EXPECT_TRUE(fs->CopyFile((tree / L"host.txt").c_str(), In(L"a.txt").c_str(), FALSE, nullptr));
    EXPECT_EQ(Data(L"a.txt"), "from the host");

    // Larger than the free space of the archive's drive: refused before
    // anything is written.
    ULARGE_INTEGER available{};
    ASSERT_TRUE(::GetDiskFreeSpaceExW((archive.substr(0, 1) + L":\\").c_str(), &available, nullptr, nullptr));
    ASSERT_TRUE(MakeSparse(tree / L"huge.bin", available.QuadPart + (std::uint64_t{1} << 30)));
    const std::string before = ReadAll(archive);
    ::SetLastError(0);
    EXPECT_FALSE(fs->CopyFile((tree / L"huge.bin").c_str(), In(L"huge.bin").c_str(), FALSE, nullptr));
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
    EXPECT_EQ(ReadAll(archive), before);
}

// A host file that an entry would replace stays whole when the entry turns
// out broken; nothing is left beside it.
TEST_F(ZipFileSystemTest, CopyOutOfTheArchiveReplacesOnlyWhenComplete)
{
    const std::wstring out = tree / L"out";
    // The old copy is also made read-only, yet the failure expected later is ERROR_CRC, not a
    // refusal caused by the attribute.
    ASSERT_TRUE(WriteAll(out + L"\\pic.jpg", "old host copy"));
    ::SetFileAttributesW((out + L"\\pic.jpg").c_str(), FILE_ATTRIBUTE_READONLY);
    EXPECT_TRUE(fs->CopyFile(In(L"a.txt").c_str(), (out + L"\\alpha.txt").c_str(), TRUE, nullptr));
    EXPECT_EQ(ReadAll(out + L"\\alpha.txt"), "alpha");
    ::SetLastError(0);
    EXPECT_FALSE(fs->CopyFile(In(L"a.txt").c_str(), (out + L"\\alpha.txt").c_str(), TRUE, nullptr));
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_FALSE(fs->CopyFile(In(L"gone.txt").c_str(), (out + L"\\gone.txt").c_str(), FALSE, nullptr));
    // The last error still held ERROR_ALREADY_EXISTS from the refused copy, so this value has to
    // come from the call above.
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    // The archive is closed while its bytes are changed behind the file system's back, and opened
    // again afterwards.
    static_cast<ZipWrapper&>(*fs).Close();
    std::string bytes = ReadAll(archive);
    // The search finds the picture's data because it is stored uncompressed, byte for byte as
    // Pattern made it.
    const std::size_t at = bytes.find(Pattern(4000, 7));
    ASSERT_NE(at, std::string::npos);
    // Flipping one bit keeps sizes and headers valid, so the damage shows up in the checksum
    // alone, after data has been unpacked.
    bytes[at + 100] ^= 1;
    ASSERT_TRUE(WriteAll(archive, bytes));
    ASSERT_EQ(fs->Open(archive.c_str(), temp.c_str(), nullptr), S_OK);
    ::SetLastError(0);
    EXPECT_FALSE(fs->CopyFile(In(L"pic.jpg").c_str(), (out + L"\\pic.jpg").c_str(), FALSE, nullptr));
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_CRC));
    EXPECT_EQ(ReadAll(out + L"\\pic.jpg"), "old host copy");
    // Neither a partial file from the broken copy nor a gone.txt from the missing entry may be
    // left.
    EXPECT_EQ(ListHost(out), (std::vector<std::wstring>{L"alpha.txt", L"pic.jpg"}));
}

TEST_F(ZipFileSystemTest, MoveCutsTheRootAndSetFileTimeWritesTheEntry)
{
    // Both paths carry the archive's own path, which is cut from each; the entry moves from sub to
    // the top level.
    EXPECT_TRUE(fs->MoveFile(In(L"sub\\b.txt").c_str(), In(L"renamed.txt").c_str()));
    EXPECT_EQ(fs->Exists(In(L"renamed.txt").c_str(), 0), 0);
    EXPECT_EQ(fs->Exists(In(L"sub\\b.txt").c_str(), 0), -1);
    EXPECT_FALSE(fs->MoveFile(In(L"sub\\b.txt").c_str(), In(L"again.txt").c_str()));
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    // 14 July 2019, 9:30:44 local time; the day of the week is ignored in the conversion. Zip
    // headers hold local time in steps of two seconds, so the even 44 comes back exactly, where 45
    // could not.
    SYSTEMTIME local{2019, 7, 0, 14, 9, 30, 44, 0};
    FILETIME localTime{}, utc{};
    ASSERT_TRUE(::SystemTimeToFileTime(&local, &localTime));
    ASSERT_TRUE(::LocalFileTimeToFileTime(&localTime, &utc));
    HANDLE file = fs->CreateFile(In(L"renamed.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // A handle opened for reading still accepts a new time, which goes to the entry and marks the
    // archive as changed.
    EXPECT_TRUE(fs->SetFileTime(file, nullptr, nullptr, &utc));
    FILETIME written{};
    EXPECT_TRUE(fs->GetFileTime(file, nullptr, nullptr, &written));
    EXPECT_EQ(CompareFileTime(&written, &utc), 0);
    EXPECT_TRUE(fs->CloseFile(file));
    EXPECT_TRUE(fs->IsModified());
    static_cast<ZipWrapper&>(*fs).Close();
    EXPECT_EQ(EntryNames(archive), (std::vector<std::wstring>{L"a.txt", L"pic.jpg", L"renamed.txt", L"sub2-file.txt",
                                                              L"sub2\\", L"sub\\", L"sub\\deeper\\",
                                                              L"sub\\deeper\\c.txt"}));
}

TEST_F(ZipFileSystemTest, FoldersAreMadeAndRemovedAsEntries)
{
    fs->CreateDirectoryTree(In(L"x\\y\\z\\\\").c_str(), FALSE);
    // TRUE says that the last part names a file: just x is asked for, which exists, and no entry
    // file.txt appears in the final list.
    fs->CreateDirectoryTree(In(L"x\\file.txt").c_str(), TRUE);
    ::SetLastError(0);
    EXPECT_FALSE(fs->CreateDirectory(In(L"x\\y").c_str(), nullptr));
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_TRUE(fs->CreateDirectory(In(L"w").c_str(), nullptr));
    // Folder entries have no data, so no working copies are made for them.
    EXPECT_TRUE(ListHost(temp).empty());

    EXPECT_TRUE(fs->DeleteDirectoryTree(In(L"sub\\").c_str(), nullptr, FALSE));
    EXPECT_TRUE(fs->DeleteFile(In(L"a.txt").c_str()));
    // A second deletion fails here, while WindowsFileSystem reports success for a missing file.
    EXPECT_FALSE(fs->DeleteFile(In(L"a.txt").c_str()));
    static_cast<ZipWrapper&>(*fs).Close();
    EXPECT_EQ(EntryNames(archive), (std::vector<std::wstring>{L"pic.jpg", L"sub2-file.txt", L"sub2\\", L"w\\", L"x\\",
                                                              L"x\\y\\", L"x\\y\\z\\"}));
}

// An archive whose one entry, big.bin, records 4 GiB + 5 bytes: a Zip64
// size in the central directory over a token of data (sizes are read from
// the directory, the data never is).
static std::string FourGibibyteArchive()
{
    std::string out;
    // Zip fields are little-endian: u16 puts the low byte first, and the wider writers build on
    // it, low half first.
    auto u16 = [&](unsigned v) { out += char(v & 0xFF); out += char((v >> 8) & 0xFF); };
    auto u32 = [&](std::uint32_t v) { u16(v & 0xFFFF); u16(v >> 16); };
    auto u64 = [&](std::uint64_t v) { u32(static_cast<std::uint32_t>(v)); u32(static_cast<std::uint32_t>(v >> 32)); };
    // In hexadecimal 1 0000 0005, so the high half is 1 and the low half 5.
    const std::uint64_t size = (std::uint64_t{1} << 32) + 5;
    // Local header. Version 45 announces Zip64, method 8 is deflate, and date 0x21 is 1 January
    // 1980. The two sizes of 0xFFFFFFFF send the reader to the extra field for the real values.
    u32(0x04034b50); u16(45); u16(0); u16(8); u16(0); u16(0x21); u32(0); u32(0xFFFFFFFF); u32(0xFFFFFFFF);
    // The extra field takes 20 bytes: id and length of 2 each, then two 8-byte sizes, which make
    // up its own length of 16.
    u16(7); u16(20); out += "big.bin"; u16(1); u16(16); u64(size); u64(2);
    // The shortest deflate stream, one that unpacks to nothing. The explicit length keeps the zero
    // byte in the string.
    out += std::string("\x03\x00", 2);
    // The directory starts after 30 bytes of header, 7 of name, 20 of extra field and 2 of data:
    // offset 59.
    const std::uint32_t directory = static_cast<std::uint32_t>(out.size());
    // Here the packed size of 2 fits its field, so only the unpacked size is marked 0xFFFFFFFF.
    // The extra field then holds one 8-byte value and takes 4 + 8 = 12 bytes.
    u32(0x02014b50); u16(45); u16(45); u16(0); u16(8); u16(0); u16(0x21); u32(0); u32(2); u32(0xFFFFFFFF);
    u16(7); u16(12); u16(0); u16(0); u16(0); u32(FILE_ATTRIBUTE_ARCHIVE); u32(0);
    out += "big.bin"; u16(1); u16(8); u64(size);
    // 46 bytes of header + 7 of name + 12 of extra field = 65.
    const std::uint32_t directorySize = static_cast<std::uint32_t>(out.size()) - directory;
    // One entry and small offsets fit the classic end record, so no Zip64 end record is needed.
    u32(0x06054b50); u16(0); u16(0); u16(1); u16(1); u32(directorySize); u32(directory); u16(0);
    return out;
}

// Sizes from 4 GiB on keep their high part in every answer.
TEST_F(ZipFileSystemTest, SizesOfFourGibibytesKeepTheirHighPart)
{
    const std::wstring big = tree / L"big.zip";
    ASSERT_TRUE(WriteAll(big, FourGibibyteArchive()));
    ZipFileSystemPtr store(new ZipFileSystem);
    ASSERT_EQ(store->Open(big.c_str(), temp.c_str(), nullptr), S_OK);
    auto in = [&](const wchar_t* name) { return big + L"\\" + name; };

    WIN32_FILE_ATTRIBUTE_DATA info{};
    ASSERT_TRUE(store->GetFileAttributesEx(in(L"big.bin").c_str(), GetFileExInfoStandard, &info));
    EXPECT_EQ(info.nFileSizeHigh, 1u);
    EXPECT_EQ(info.nFileSizeLow, 5u);

    WIN32_FIND_DATAW data{};
    HANDLE find = store->FindFirstFile(in(L"*").c_str(), &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    // The handle can be closed before the checks, as the found data already lies in the caller's
    // structure.
    store->FindClose(find);
    EXPECT_EQ(std::wstring(data.cFileName), L"big.bin");
    EXPECT_EQ(data.nFileSizeHigh, 1u);
    EXPECT_EQ(data.nFileSizeLow, 5u);

    HANDLE file = store->CreateFile(in(L"big.bin").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD high = 0;
    // The return value is the low half alone: without the high part a file of 4 GiB + 5 bytes
    // would look like one of 5 bytes.
    EXPECT_EQ(store->GetFileSize(file, &high), 5u);
    EXPECT_EQ(high, 1u);
    EXPECT_TRUE(store->CloseFile(file));
    static_cast<ZipWrapper&>(*store).Close();
}
