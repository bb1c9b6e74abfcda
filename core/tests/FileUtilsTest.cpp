// Copies, deletes, counts and forced opens of files and folders.
#include "core/security/DeviceSecurity.h"
#include "core/files/FileTimes.h"
#include "core/files/FileUtils.h"
#include "core/tests/CoreTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

// Builds a UTC time on a fixed day. The weekday stays zero because SystemTimeToFileTime ignores
// it.
FILETIME MakeTime(WORD year, WORD hour, WORD minute, WORD second, WORD ms)
{
    SYSTEMTIME st{};
    st.wYear = year;
    st.wMonth = 3;
    st.wDay = 14;
    st.wHour = hour;
    st.wMinute = minute;
    st.wSecond = second;
    st.wMilliseconds = ms;
    FILETIME ft{};
    SystemTimeToFileTime(&st, &ft);
    return ft;
}

bool SetTimes(const std::wstring& path, const FILETIME& access, const FILETIME& write)
{
    // The backup flag lets the same call open folders, and attribute access is all that
    // SetFileTime needs. The creation time is passed as null below and so stays unchanged.
    HANDLE file = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const BOOL ok = SetFileTime(file, nullptr, &access, &write);
    CloseHandle(file);
    return ok != FALSE;
}

// Joins the two halves into one count of 100-nanosecond steps, so that times can be compared and
// printed as a single number.
ULONGLONG AsNumber(const FILETIME& ft)
{
    return (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

DWORD Attributes(const std::wstring& path)
{
    return GetFileAttributesW(ExtendedPath(path).c_str());
}

std::string ReadAll(const std::wstring& path)
{
    std::string out;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return out;
    char buffer[4096];
    DWORD done = 0;
    // A successful read of zero bytes marks the end of the file. A file that cannot be opened
    // gives the same empty text as an empty file.
    while (ReadFile(file, buffer, sizeof(buffer), &done, nullptr) && done > 0)
        out.append(buffer, done);
    CloseHandle(file);
    return out;
}

// Writes the bytes as given, without a byte-order mark, which is what the ANSI settings test
// needs.
void WriteText(const std::wstring& path, const std::string& text)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD done = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &done, nullptr);
    CloseHandle(file);
}

} // namespace

TEST(FileTimes, ConversionsAndRounding)
{
    FILETIME ft{};
    UnixTimeToFileTime(0, ft);
    // File times count from 1601 and Unix times from 1970; this number is the distance in
    // 100-nanosecond steps.
    EXPECT_EQ(AsNumber(ft), 116444736000000000ULL);
    EXPECT_EQ(FileTimeToUnixTime(ft), 0);
    UnixTimeToFileTime(static_cast<std::time_t>(0x1FFFFFFFFLL), ft);   // only the low 32 bits count: -1
    EXPECT_EQ(FileTimeToUnixTime(ft), -1);
    FILETIME odd = MakeTime(2008, 12, 0, 1, 500);
    // Rounding goes down to the even second and drops the fraction: 12:00:01.500 becomes
    // 12:00:00.000, not 12:00:02.
    RoundFileTimeToEvenSeconds(odd);
    EXPECT_EQ(AsNumber(odd), AsNumber(MakeTime(2008, 12, 0, 0, 0)));
    EXPECT_FLOAT_EQ(BytesToMegabytes(3 * 1048576LL + 524288), 3.5f);
}

TEST(FileUtils, CopyKeepsEvenSecondTimesAndAttributes)
{
    ScratchFolder scratch;
    const std::wstring src = scratch / L"source.txt";
    ASSERT_TRUE(WriteBytes(src, 100));
    // Both times are odd and have fractions, so a plain copy would fail the checks below: the
    // access time 9:30:07.250 must arrive as 9:30:06 and the write time 12:00:01.500 as 12:00:00.
    ASSERT_TRUE(SetTimes(src, MakeTime(2008, 9, 30, 7, 250), MakeTime(2008, 12, 0, 1, 500)));
    ASSERT_TRUE(SetFileAttributesW(src.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE));

    // A destination naming an existing folder with a trailing backslash gets the source's name.
    const std::wstring folder = scratch / L"into";
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    ASSERT_TRUE(CopyFileWithTimes(src.c_str(), (folder + L"\\").c_str(), false, nullptr));
    const std::wstring copy = folder + L"\\source.txt";
    WIN32_FILE_ATTRIBUTE_DATA info{};
    ASSERT_TRUE(GetFileAttributesExW(copy.c_str(), GetFileExInfoStandard, &info));
    EXPECT_EQ(AsNumber(info.ftLastWriteTime), AsNumber(MakeTime(2008, 12, 0, 0, 0)));
    EXPECT_EQ(AsNumber(info.ftLastAccessTime), AsNumber(MakeTime(2008, 9, 30, 6, 0)));
    EXPECT_TRUE(info.dwFileAttributes & FILE_ATTRIBUTE_READONLY);

    // A missing folder with a trailing backslash becomes a file of that name.
    ASSERT_TRUE(CopyFileWithTimes(src.c_str(), (scratch / L"newname\\").c_str(), false, nullptr));
    // A missing path gives an attribute value with all bits set, so this check fails for a missing
    // target as well as for a folder.
    EXPECT_FALSE(Attributes(scratch / L"newname") & FILE_ATTRIBUTE_DIRECTORY);

    // failIfExists leaves an existing target alone.
    SetLastError(0);
    EXPECT_FALSE(CopyFileWithTimes(src.c_str(), copy.c_str(), true, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));

    // An existing read-only target is overwritten and ends with the source's attributes.
    const std::wstring other = scratch / L"other.txt";
    ASSERT_TRUE(WriteBytes(other, 7));
    // The target is still read-only from the first copy. Its new size of 7 and the cleared
    // attribute show that both contents and attributes were replaced.
    ASSERT_TRUE(CopyFileWithTimes(other.c_str(), copy.c_str(), false, nullptr));
    EXPECT_FALSE(Attributes(copy) & FILE_ATTRIBUTE_READONLY);
    ASSERT_TRUE(GetFileAttributesExW(copy.c_str(), GetFileExInfoStandard, &info));
    EXPECT_EQ(info.nFileSizeLow, 7u);
    // Windows refuses to delete a read-only file by the plain call, so the attribute goes before
    // the scratch folder does.
    SetFileAttributesW(src.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(FileUtils, DeleteFileForce)
{
    ScratchFolder scratch;
    // A file that is already gone counts as deleted, but a missing parent folder is a failure.
    EXPECT_TRUE(DeleteFileForce((scratch / L"missing.txt").c_str()));
    EXPECT_FALSE(DeleteFileForce((scratch / L"no folder\\missing.txt").c_str()));
    const std::wstring readOnly = scratch / L"ro.txt";
    ASSERT_TRUE(WriteBytes(readOnly, 3));
    // A plain DeleteFileW refuses a read-only file, so the forced delete has to deal with the
    // attribute first.
    ASSERT_TRUE(SetFileAttributesW(readOnly.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_TRUE(DeleteFileForce(readOnly.c_str()));
    EXPECT_FALSE(Exists(readOnly));

    // A file held open without delete sharing stays, and the call says so.
    const std::wstring held = scratch / L"held.txt";
    ASSERT_TRUE(WriteBytes(held, 3));
    HANDLE holder = CreateFileW(held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(DeleteFileForce(held.c_str()));
    // The handle is closed before the last check, so the file's presence shows that no deletion
    // was left pending on it.
    CloseHandle(holder);
    EXPECT_TRUE(Exists(held));
}

TEST(FileUtils, CreateDirectoryTree)
{
    ScratchFolder scratch;
    const std::wstring file = scratch / L"a\\b\\c\\file.ini";
    // With true the last part is taken as a file name and only its parents are made. The result is
    // false although "a\b\c" now exists, so callers cannot read it as a failure to create the
    // parents. With false the last part becomes a folder too, even one called "file.ini".
    EXPECT_FALSE(CreateDirectoryTree(file.c_str(), true));
    EXPECT_TRUE(Attributes(scratch / L"a\\b\\c") & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_FALSE(Exists(file));
    EXPECT_TRUE(CreateDirectoryTree(file.c_str(), false));
    EXPECT_TRUE(Attributes(file) & FILE_ATTRIBUTE_DIRECTORY);
}

TEST(FileUtils, DeleteTreeStepsOncePerFileAndFolder)
{
    // The same root is given plain, with one trailing backslash and with three; all must delete
    // the same tree.
    const wchar_t* suffixes[] = {L"", L"\\", L"\\\\\\"};
    for (const wchar_t* suffix : suffixes) {
        ScratchFolder scratch;
        const std::wstring root = scratch / L"tree";
        ASSERT_TRUE(CreateDirectoryTree((root + L"\\sub\\deeper").c_str(), false));
        ASSERT_TRUE(WriteBytes(root + L"\\one.txt", 10));
        ASSERT_TRUE(WriteBytes(root + L"\\sub\\two.txt", 10));
        ASSERT_TRUE(WriteBytes(root + L"\\sub\\deeper\\three.txt", 10));
        // One file and one folder are read-only, since either attribute would stop a plain delete
        // in the middle of the tree.
        SetFileAttributesW((root + L"\\sub\\two.txt").c_str(), FILE_ATTRIBUTE_READONLY);
        SetFileAttributesW((root + L"\\sub\\deeper").c_str(), FILE_ATTRIBUTE_READONLY);
        // The count is taken before the delete, because a progress range must be known beforehand
        // and the tree is gone afterwards. It includes the root: tree, sub and deeper plus three
        // files make 6.
        const unsigned expected = CountFolderFiles(root.c_str());
        EXPECT_EQ(expected, 6u);   // three files, three folders
        EXPECT_EQ(CountFilesRecursive(root.c_str()), 3u);

        RecordingProgress progress;
        EXPECT_TRUE(DeleteDirectoryTree((root + suffix).c_str(), &progress, true)) << "suffix " << wcslen(suffix);
        EXPECT_FALSE(Exists(root));
        EXPECT_EQ(progress.steps, static_cast<int>(expected));
        EXPECT_EQ(progress.lines1.size(), 2u);   // sub and deeper
        // A missing tree is a failure, unlike a missing file in DeleteFileForce.
        EXPECT_FALSE(DeleteDirectoryTree(root.c_str(), nullptr, false));
    }
}

TEST(FileUtils, DeleteTreeRefusesRelativeAndEmptyPaths)
{
    ScratchFolder scratch;
    const std::wstring inside = scratch / L"keep";
    ASSERT_TRUE(CreateDirectoryW(inside.c_str(), nullptr));
    ASSERT_TRUE(WriteBytes(inside + L"\\file.txt", 1));
    // The current folder is moved so that "keep" names a real folder. The refusal then comes from
    // the path being relative, not from a missing target.
    ASSERT_TRUE(SetCurrentDirectoryW(scratch.Path().c_str()));
    EXPECT_FALSE(DeleteDirectoryTree(L"keep", nullptr, false));
    EXPECT_FALSE(DeleteDirectoryTree(L"", nullptr, false));
    EXPECT_FALSE(DeleteDirectoryTree(nullptr, nullptr, false));
    EXPECT_FALSE(DeleteDirectoryTree(L"\\", nullptr, false));
    // Windows does not remove a folder that is a process's current one, so the test steps out
    // before the scratch folder goes.
    SetCurrentDirectoryW(BinFolder().c_str());
    EXPECT_TRUE(Exists(inside + L"\\file.txt"));
}

TEST(FileUtils, PathsBeyondMaxPath)
{
    ScratchFolder scratch;
    std::wstring deep = scratch.Path();
    // Each part adds 26 characters, so the path passes MAX_PATH while every single name stays
    // short enough for the file system.
    while (deep.size() < 300)
        deep += L"\\a-rather-long-folder-name";
    ASSERT_GT(deep.size(), static_cast<size_t>(MAX_PATH));
    // The last argument is false, so "x.txt" becomes a folder here. That is why the copy below
    // counts one file, not two.
    EXPECT_TRUE(CreateDirectoryTree((deep + L"\\x.txt").c_str(), false));
    ASSERT_TRUE(WriteBytes(deep + L"\\file.bin", 600000));
    // 600000 bytes are more than one block of 0x80000 (524288) and less than two, which gives 2
    // units.
    EXPECT_EQ(GetFileProgressUnits((deep + L"\\file.bin").c_str()), 2u);
    const std::wstring copyRoot = scratch / L"copy";
    // The new root name is 21 characters shorter, so the copied path still has at least 279
    // characters and the target side crosses the limit too.
    EXPECT_TRUE(CopyDirectoryTree((scratch / L"a-rather-long-folder-name").c_str(), copyRoot.c_str(), nullptr,
                                  false, false));
    EXPECT_EQ(CountFilesRecursive(copyRoot.c_str()), 1u);
    EXPECT_TRUE(DeleteDirectoryTree((scratch / L"a-rather-long-folder-name").c_str(), nullptr, false));
    EXPECT_FALSE(Exists(deep));
}

TEST(FileUtils, ProgressUnitsOfCopies)
{
    ScratchFolder scratch;
    struct Case {
        size_t size;
        unsigned units;
    } cases[] = {{0, 0}, {1, 1}, {0x80000, 1}, {0x80001, 2}, {3 * 0x80000 + 17, 4}};
    for (const Case& c : cases) {
        const std::wstring src = scratch / (L"src" + std::to_wstring(c.size));
        ASSERT_TRUE(WriteBytes(src, c.size));
        EXPECT_EQ(ProgressUnitsOfSize(c.size), c.units);
        EXPECT_EQ(GetFileProgressUnits(src.c_str()), c.units);
        RecordingProgress progress;
        EXPECT_TRUE(CopyFileWithTimes(src.c_str(), (src + L".copy").c_str(), false, &progress));
        EXPECT_EQ(progress.steps, static_cast<int>(c.units)) << c.size;
        // While the second bar is visible, the same units go to it and are counted in subSteps.
        progress.subVisible = true;
        EXPECT_TRUE(CopyFileWithTimes(src.c_str(), (src + L".copy2").c_str(), false, &progress));
        EXPECT_EQ(progress.subSteps, static_cast<int>(c.units)) << c.size;
    }
    // A whole tree: 1 for the folder, its files' units, and 1 more per subfolder.
    const std::wstring tree = scratch / L"tree";
    ASSERT_TRUE(CreateDirectoryTree((tree + L"\\sub").c_str(), false));
    ASSERT_TRUE(WriteBytes(tree + L"\\a.bin", 0x80001));
    ASSERT_TRUE(WriteBytes(tree + L"\\sub\\b.bin", 5));
    // The sum is 6: 1 for the root, 2 for a.bin, 2 for the content of sub, and 1 for sub itself.
    EXPECT_EQ(CountFolderProgressUnits(tree.c_str()), 1u + 2u + (1u + 1u) + 1u);
    RecordingProgress progress;
    EXPECT_TRUE(CopyDirectoryTree(tree.c_str(), (scratch / L"tree-copy").c_str(), &progress, false, true));
    // The copy reports one step less than the count, here 5 of 6, so a caller that sizes its bar
    // by the count has one step left after the copy.
    EXPECT_EQ(progress.steps, static_cast<int>(CountFolderProgressUnits(tree.c_str())) - 1);
    EXPECT_EQ(progress.lines1.size(), 2u);
    EXPECT_TRUE(progress.errors.empty());
}

TEST(FileUtils, CancelledCopyFailsAndLeavesNoTarget)
{
    ScratchFolder scratch;
    const std::wstring src = scratch / L"big.bin";
    ASSERT_TRUE(WriteBytes(src, 4 * 0x80000));
    RecordingProgress progress;
    // Cancelling before the start makes the outcome independent of timing.
    progress.cancelled = true;
    EXPECT_FALSE(CopyFileWithTimes(src.c_str(), (scratch / L"big.copy").c_str(), false, &progress));
    EXPECT_FALSE(Exists(scratch / L"big.copy"));
}

TEST(FileUtils, CopyTreeReportsFirstFailureOnce)
{
    ScratchFolder scratch;
    const std::wstring tree = scratch / L"tree";
    ASSERT_TRUE(CreateDirectoryTree((tree + L"\\sub").c_str(), false));
    ASSERT_TRUE(WriteBytes(tree + L"\\a.txt", 5));
    ASSERT_TRUE(WriteBytes(tree + L"\\b.txt", 5));
    const std::wstring target = scratch / L"target";
    ASSERT_TRUE(CreateDirectoryTree((target + L"\\a.txt").c_str(), false));   // a folder where a file should go
    // Both files are blocked, so a report per failed file would give two errors and fail the check
    // below.
    ASSERT_TRUE(CreateDirectoryTree((target + L"\\b.txt").c_str(), false));
    RecordingProgress progress;
    EXPECT_FALSE(CopyDirectoryTree(tree.c_str(), target.c_str(), &progress, false, false));
    EXPECT_EQ(progress.errors.size(), 1u);
}

TEST(FileUtils, ForcedOpenRestoresReadOnly)
{
    ScratchFolder scratch;
    const std::wstring path = scratch / L"locked.txt";
    ASSERT_TRUE(WriteBytes(path, 4));
    ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));

    // Writing: where the read-only file is denied (Windows) the forced open
    // clears the attributes; either way closing leaves them as they were.
    HANDLE file = CreateFileForce(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                  nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(file, "data!", 5, &written, nullptr));
    // A handle from CreateFileForce has to be closed through CloseFileForce, which puts the saved
    // attributes back; a plain CloseHandle would not.
    EXPECT_TRUE(CloseFileForce(file));
    // Only the two saved bits are compared, because writing can set others, such as the archive
    // bit.
    EXPECT_EQ(Attributes(path) & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN),
              static_cast<DWORD>(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    WIN32_FILE_ATTRIBUTE_DATA info{};
    ASSERT_TRUE(GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &info));
    EXPECT_EQ(info.nFileSizeLow, 5u);
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// Several threads force-open and close their own read-only files at once. A
// closed handle's value comes straight back from the next open, so a close
// must take out its own saved attributes before its handle goes; taken
// after, they can be another thread's, put back on that thread's file while
// it is still open. Wine as root writes into read-only files, but it refuses
// them delete-on-close, which the forced open then retries.
TEST(FileUtils, ForcedClosesOnManyThreadsTouchOnlyTheirOwnFiles)
{
    ScratchFolder scratch;
    constexpr int kThreads = 16;
    // The counters are atomic because all workers write them and also read the first to stop
    // early.
    std::atomic<int> wrong{0}, opened{0};
    auto worker = [&](int index) {
        const std::wstring path = scratch / (L"ro" + std::to_wstring(index) + L".txt");
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(4);
        // The loop runs against the clock to give the threads many chances to meet. The first
        // error on any thread ends it for all.
        while (std::chrono::steady_clock::now() < end && wrong == 0) {
            // Closing the last round's handle deleted the file, so each round makes a new one.
            // Setting it read-only is what sends the open down its forced path.
            WriteBytes(path, 1);
            SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY);
            // Delete-on-close needs DELETE access. Each thread has its own path, so what the
            // threads share is the process's pool of handle values.
            HANDLE file = CreateFileForce(path.c_str(), FILE_WRITE_DATA | DELETE, FILE_SHARE_READ, nullptr,
                                          OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
            if (file == INVALID_HANDLE_VALUE) {
                ++wrong;
                break;
            }
            ++opened;
            // The forced open cleared the attribute, so it must stay off until this thread closes.
            // Looking three times widens the window in which another thread's close could put it
            // back.
            for (int look = 0; look < 3; ++look)
                if (Attributes(path) & FILE_ATTRIBUTE_READONLY)
                    ++wrong;   // another close put its saved attributes on this open file
            CloseFileForce(file);
        }
        // After a normal round the file is gone and this call just fails; it matters when the loop
        // broke off and left a read-only file.
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back(worker, i);
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrong, 0);
    // Without enough successful opens, a count of zero errors would prove nothing.
    EXPECT_GT(opened, 100);
}

// A settings file the program creates starts with the UTF-16LE byte-order
// mark, so that paths and names outside the ANSI code page survive; a file
// that exists in ANSI stays ANSI and keeps working.
TEST(FileUtils, NewSettingsFilesAreUnicodeAndOldAnsiFilesStillWork)
{
    ScratchFolder scratch;
    const std::wstring ini = scratch / L"new.ini";
    // Cyrillic, Japanese and accented Latin letters together, so that losing characters to an ANSI
    // code page would show in the text read back.
    const std::wstring folder = L"E:\\Личные данные\\日本語 Ünïcödé";
    ASSERT_TRUE(WriteIniString(L"Paths", L"Data", folder.c_str(), ini.c_str()));
    // Section and key names go through the same encoding as values, so they are tested with such
    // letters too.
    ASSERT_TRUE(WriteIniString(L"Профиль", L"Имя", L"名前", ini.c_str()));
    wchar_t buffer[256] = {};
    // The values are read back with the Windows call itself, which shows that the file is in a
    // form Windows understands.
    GetPrivateProfileStringW(L"Paths", L"Data", L"", buffer, 256, ini.c_str());
    EXPECT_EQ(std::wstring(buffer), folder);
    GetPrivateProfileStringW(L"Профиль", L"Имя", L"", buffer, 256, ini.c_str());
    EXPECT_EQ(std::wstring(buffer), L"名前");
    const std::string bytes = ReadAll(ini);
    ASSERT_GE(bytes.size(), 2u);
    // The length is given with the literal, so exactly the two mark bytes are compared.
    EXPECT_EQ(bytes.substr(0, 2), std::string("\xFF\xFE", 2));

    const std::wstring old = scratch / L"old.ini";
    WriteText(old, "[S]\r\nk=v\r\n");
    ASSERT_TRUE(WriteIniString(L"S", L"k2", L"w", old.c_str()));
    GetPrivateProfileStringW(L"S", L"k", L"", buffer, 256, old.c_str());
    EXPECT_EQ(std::wstring(buffer), L"v");
    GetPrivateProfileStringW(L"S", L"k2", L"", buffer, 256, old.c_str());
    EXPECT_EQ(std::wstring(buffer), L"w");
    // The first bytes are still "[S]", so adding a key neither converted the file nor put a mark
    // in front.
    EXPECT_EQ(ReadAll(old).substr(0, 3), "[S]");
}

TEST(FileUtils, VersionStringOfASystemLibrary)
{
    std::wstring version = L"unchanged";
    GetFileVersionString(version, L"C:\\windows\\system32\\kernel32.dll");
    // Three dots mean four numbers, which holds for any Windows version.
    EXPECT_EQ(std::count(version.begin(), version.end(), L'.'), 3) << version;
    std::wstring own = L"unchanged";
    GetFileVersionString(own, nullptr);   // the test program has no version block
    // Without a version block the argument keeps its old text, so callers can preset a fallback.
    EXPECT_EQ(own, L"unchanged");
}

namespace {
std::wstring EnvironmentText(const wchar_t* name)
{
    wchar_t buffer[1024] = {};
    const DWORD length = GetEnvironmentVariableW(name, buffer, 1024);
    // On success the returned length excludes the terminator. If the buffer is too small, Windows
    // returns the needed size instead, which is at least 1024, and the value is treated as
    // missing. A variable that is not set gives 0 and also an empty text.
    return length < 1024 ? std::wstring(buffer, length) : std::wstring();
}
} // namespace

// The check script names a source and target (Z:\ paths to Linux files) and
// compares the times and modes itself; alone, the test copies its own file.
TEST(FileUtils, CopyNamedByCheckScript)
{
    ScratchFolder scratch;
    std::wstring src = EnvironmentText(L"ZENTAVO_CORE_COPY_SRC");
    std::wstring dst = EnvironmentText(L"ZENTAVO_CORE_COPY_DST");
    // Both names are needed. If either is missing, both are replaced by scratch files, so the test
    // never mixes a named file with its own.
    if (src.empty() || dst.empty()) {
        src = scratch / L"source.bin";
        dst = scratch / L"target.bin";
        ASSERT_TRUE(WriteBytes(src, 1000));
    }
    ASSERT_TRUE(CopyFileWithTimes(src.c_str(), dst.c_str(), false, nullptr)) << GetLastError();
    RecordingProgress progress;
    // The second copy takes the route with progress reports and gets its own name, so the script
    // can compare the results of both routes.
    ASSERT_TRUE(CopyFileWithTimes(src.c_str(), (dst + L".progress").c_str(), false, &progress)) << GetLastError();
}

// The check script names a tree with links into folders outside it and
// checks that nothing behind a link was touched. (Wine cannot remove a Linux
// link to a folder, so there the tree keeps its links and the call fails.)
TEST(FileUtils, DeleteNamedByCheckScript)
{
    ScratchFolder scratch;
    const std::wstring named = EnvironmentText(L"ZENTAVO_CORE_DELETE");
    if (!named.empty()) {
        // The result is left unchecked because links can make the call fail.
        DeleteDirectoryTree(named.c_str(), nullptr, false);
        return;
    }
    const std::wstring tree = scratch / L"tree";
    ASSERT_TRUE(CreateDirectoryTree((tree + L"\\sub").c_str(), false));
    ASSERT_TRUE(WriteBytes(tree + L"\\sub\\file.txt", 5));
    EXPECT_TRUE(DeleteDirectoryTree(tree.c_str(), nullptr, false)) << GetLastError();
    EXPECT_FALSE(Exists(tree));
}
