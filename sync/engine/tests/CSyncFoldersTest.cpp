// CSyncFolders over a file system that fails chosen calls: a folder that
// cannot be listed, a listing cut short, and a device that is pulled after
// any number of calls. Nothing may be deleted on the strength of a listing
// that was not complete, and every file must stay whole, old or new.
#include "storage/filesystem/WindowsFileSystem.h"
#include "sync/engine/CSyncFolders.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>

namespace fs = std::filesystem;

namespace {

// Plain folders, except that a call fails when the test says so: a
// listing of a path that contains `unlistable`, a FindNextFile after
// `recordsBeforeCut` records, or any call once `callsLeft` reaches 0 (the
// device is gone).
class FailingFileSystem : public WindowsFileSystem {
public:
    std::wstring unlistable;
    DWORD unlistableError = ERROR_ACCESS_DENIED;
    int recordsBeforeCut = -1;
    // Atomic: the pair's copy threads call it too.
    std::atomic<long> callsLeft{-1};

    HANDLE FindFirstFile(LPCWSTR pattern, WIN32_FIND_DATAW* data) override
    {
        if (Gone() || (!unlistable.empty() && std::wstring(pattern).find(unlistable) != std::wstring::npos)) {
            ::SetLastError(Gone() ? ERROR_DEVICE_NOT_CONNECTED : unlistableError);
            return INVALID_HANDLE_VALUE;
        }
        return WindowsFileSystem::FindFirstFile(pattern, data);
    }
    BOOL FindNextFile(HANDLE find, WIN32_FIND_DATAW* data) override
    {
        if (Gone() || recordsBeforeCut == 0) {
            ::SetLastError(ERROR_NOT_READY);
            return FALSE;
        }
        if (recordsBeforeCut > 0)
            --recordsBeforeCut;
        return WindowsFileSystem::FindNextFile(find, data);
    }
    DWORD GetFileAttributes(LPCWSTR path) override
    {
        return Gone() ? Fail(INVALID_FILE_ATTRIBUTES) : WindowsFileSystem::GetFileAttributes(path);
    }
    BOOL SetFileAttributes(LPCWSTR path, DWORD attributes) override
    {
        return Gone() ? Fail(FALSE) : WindowsFileSystem::SetFileAttributes(path, attributes);
    }
    BOOL DeleteFile(LPCWSTR path) override { return Gone() ? Fail(FALSE) : WindowsFileSystem::DeleteFile(path); }
    BOOL CopyFile(LPCWSTR source, LPCWSTR target, BOOL failIfExists, IProgressDlg* progress) override
    {
        return Gone() ? Fail(FALSE) : WindowsFileSystem::CopyFile(source, target, failIfExists, progress);
    }
    BOOL CreateDirectory(LPCWSTR path, SECURITY_ATTRIBUTES* attributes) override
    {
        return Gone() ? Fail(FALSE) : WindowsFileSystem::CreateDirectory(path, attributes);
    }
    HANDLE CreateFile(LPCWSTR path, DWORD access, DWORD share, SECURITY_ATTRIBUTES* attributes, DWORD disposition,
                      DWORD flags, HANDLE templateFile) override
    {
        return Gone() ? Fail(INVALID_HANDLE_VALUE)
                      : WindowsFileSystem::CreateFile(path, access, share, attributes, disposition, flags, templateFile);
    }
    BOOL ReadFile(HANDLE file, void* buffer, DWORD size, DWORD* done, OVERLAPPED* overlapped) override
    {
        return Gone() ? Fail(FALSE) : WindowsFileSystem::ReadFile(file, buffer, size, done, overlapped);
    }
    BOOL SetFileTime(HANDLE file, const FILETIME* c, const FILETIME* a, const FILETIME* w) override
    {
        return Gone() ? Fail(FALSE) : WindowsFileSystem::SetFileTime(file, c, a, w);
    }
    BOOL DeleteDirectoryTree(LPCWSTR folder, IProgress* progress, BOOL reportFolders) override
    {
        return Gone() ? Fail(FALSE) : WindowsFileSystem::DeleteDirectoryTree(folder, progress, reportFolders);
    }
    void CreateDirectoryTree(LPCWSTR path, BOOL lastIsFile) override
    {
        if (!Gone())
            WindowsFileSystem::CreateDirectoryTree(path, lastIsFile);
    }

private:
    // Counts the call; true once the device is gone.
    bool Gone()
    {
        long left = callsLeft.load();
        for (;;) {
            if (left < 0)
                return false;
            if (left == 0)
                return true;
            if (callsLeft.compare_exchange_weak(left, left - 1))
                return false;
        }
    }
    template <class T>
    static T Fail(T result)
    {
        ::SetLastError(ERROR_DEVICE_NOT_CONNECTED);
        return result;
    }
};

std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

void SetWriteTime(const fs::path& path, std::uint64_t ticks)
{
    HANDLE file = ::CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    FILETIME time{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    ::SetFileTime(file, nullptr, nullptr, &time);
    ::CloseHandle(file);
}

// Every file below root with its contents.
std::map<std::wstring, std::string> Snapshot(const fs::path& root)
{
    std::map<std::wstring, std::string> files;
    for (const auto& item : fs::recursive_directory_iterator(root))
        files[fs::relative(item.path(), root).wstring()] = item.is_directory() ? "<dir>" : ReadAll(item.path());
    return files;
}

class SyncFoldersFailures : public ::testing::Test {
protected:
    void SetUp() override
    {
        wchar_t temp[MAX_PATH] = {};
        ::GetTempPathW(MAX_PATH, temp);
        m_scratch = fs::path(temp) / (L"zsyncfail" + std::to_wstring(::GetCurrentProcessId()));
        fs::remove_all(m_scratch);
        m_computer = m_scratch / L"computer";
        m_device = m_scratch / L"device";
        WriteAll(m_computer / L"keep.txt", "computer only");
        WriteAll(m_computer / L"sub" / L"deep.txt", "deep on the computer");
        WriteAll(m_device / L"donly.txt", "device only");
        WriteAll(m_device / L"folder" / L"inner.txt", "inner on the device");
    }
    void TearDown() override { fs::remove_all(m_scratch); }

    // Lists and, when that worked, walks the pair; the result of Init.
    // reported receives the device path of every item reported as failed,
    // at once or after the walk (a copy on a copy thread).
    int Sync(int rule, FailingFileSystem& computer, FailingFileSystem& device, unsigned copyThreads = 8,
             std::set<std::wstring>* reported = nullptr)
    {
        CSyncFolders pair;
        pair.SetFileSystems(&computer, &device);
        pair.SetRule(rule);
        pair.SetCopyThreads(copyThreads);
        const int listed = pair.Init(m_computer.wstring(), m_device.wstring(), true);
        if (listed != CSyncFolders::kListed)
            return listed;
        pair.CreateRoots();
        for (bool more = pair.Next(true, true); more; more = pair.Next(true, false)) {
            if (!pair.Perform(pair.MapAction(pair.Classify())) && reported)
                reported->insert(pair.GetDevicePath());
        }
        for (const auto& failure : pair.GetLateFailures()) {
            if (reported)
                reported->insert(failure.devicePath);
        }
        return listed;
    }

    fs::path m_scratch, m_computer, m_device;
};

TEST_F(SyncFoldersFailures, SourceThatCannotBeListedDeletesNothing)
{
    struct Case {
        const char* what;
        int rule;
        bool sourceIsDevice;
        std::wstring unlistable;   // a part of the pattern that fails
        int recordsBeforeCut;
    };
    const Case cases[] = {
        {"mirror to computer, device root unreadable", 3, true, L"device\\*", -1},
        {"mirror to computer, device sub-folder unreadable", 3, true, L"folder\\*", -1},
        {"mirror to computer, device listing cut short", 3, true, L"", 1},
        {"mirror to device, computer root unreadable", 4, false, L"computer\\*", -1},
        {"mirror to device, computer sub-folder unreadable", 4, false, L"sub\\*", -1},
        {"mirror to device, computer listing cut short", 4, false, L"", 1},
        {"both ways, device sub-folder unreadable", 0, true, L"folder\\*", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        const auto computerBefore = Snapshot(m_computer);
        const auto deviceBefore = Snapshot(m_device);
        FailingFileSystem computer, device;
        FailingFileSystem& source = c.sourceIsDevice ? device : computer;
        source.unlistable = c.unlistable;
        source.recordsBeforeCut = c.recordsBeforeCut;
        EXPECT_EQ(CSyncFolders::kListingFailed, Sync(c.rule, computer, device));
        EXPECT_EQ(computerBefore, Snapshot(m_computer));
        EXPECT_EQ(deviceBefore, Snapshot(m_device));
    }
}

TEST_F(SyncFoldersFailures, MissingRootIsEmptyOnlyWhenNothingIsCopiedFromIt)
{
    fs::remove_all(m_device);
    FailingFileSystem computer, device;
    EXPECT_EQ(CSyncFolders::kListingFailed, Sync(3, computer, device));
    EXPECT_TRUE(fs::exists(m_computer / L"keep.txt"));
    // Under the other mirror rule the missing device folder is created and filled.
    EXPECT_EQ(CSyncFolders::kListed, Sync(4, computer, device));
    EXPECT_EQ(Snapshot(m_computer), Snapshot(m_device));
}

TEST_F(SyncFoldersFailures, PulledDeviceLeavesEveryFileOldOrNew)
{
    const std::string oldText = "old version", newText = "the new version, longer";
    constexpr std::uint64_t kBase = 133'000'000'000'000'000ull;
    // Copies one after another, and on copy threads while the device goes.
    for (const unsigned threads : {1u, 8u})
    for (long calls = 0; calls < 400; ++calls) {
        SCOPED_TRACE(threads);
        SCOPED_TRACE(calls);
        SetUp();
        for (int i = 0; i < 4; ++i) {
            const std::wstring name = L"f" + std::to_wstring(i) + L".txt";
            WriteAll(m_device / L"folder" / name, oldText);
            SetWriteTime(m_device / L"folder" / name, kBase);
            WriteAll(m_computer / L"folder" / name, newText);
            SetWriteTime(m_computer / L"folder" / name, kBase + 600'000'000ull);
        }
        const auto computerBefore = Snapshot(m_computer);
        FailingFileSystem computer, device;
        device.callsLeft = calls;
        std::set<std::wstring> reported;
        const bool listed = Sync(4, computer, device, threads, &reported) == CSyncFolders::kListed;
        // The computer is the source: nothing there changed.
        EXPECT_EQ(computerBefore, Snapshot(m_computer));
        for (const auto& [name, text] : Snapshot(m_device)) {
            if (name.find(L".ztmp") != std::wstring::npos)
                continue;   // an unfinished copy, removed by the next run
            if (name.rfind(L"folder\\f", 0) == 0)
                EXPECT_TRUE(text == oldText || text == newText) << name.c_str();
        }
        for (int i = 0; i < 4; ++i) {
            const fs::path file = m_device / L"folder" / (L"f" + std::to_wstring(i) + L".txt");
            EXPECT_TRUE(fs::exists(file));
            // A copy that did not happen is reported, never taken for done.
            if (listed && ReadAll(file) != newText)
                EXPECT_EQ(1u, reported.count(file.wstring())) << file.string();
        }
        // Plugged in again: one clean run makes the two sides equal.
        FailingFileSystem computerAgain, deviceAgain;
        ASSERT_EQ(CSyncFolders::kListed, Sync(4, computerAgain, deviceAgain));
        EXPECT_EQ(Snapshot(m_computer), Snapshot(m_device));
        if (device.callsLeft > 0)
            break;   // the whole run fitted in the calls: every moment was tried
    }
}

} // namespace

namespace {

// Comparing equal contents under different times: read-only files, a file
// another program holds open for writing and one it holds open letting
// others only read are read as they are, keep their attributes, and both
// end with the same last-write time.
TEST_F(SyncFoldersFailures, ComparingChangesNeitherContentsNorAttributes)
{
    constexpr std::uint64_t kBase = 133'000'000'000'000'000ull;
    const std::string text(10000, 'z');
    for (const wchar_t* name : {L"ro.txt", L"busy.txt", L"shared.txt"}) {
        WriteAll(m_computer / name, text);
        WriteAll(m_device / name, text);
        SetWriteTime(m_computer / name, kBase);
        SetWriteTime(m_device / name, kBase + 900'000'000ull);
    }
    for (const fs::path& side : {m_computer, m_device})
        ::SetFileAttributesW((side / L"ro.txt").c_str(), FILE_ATTRIBUTE_READONLY);
    HANDLE busy = ::CreateFileW((m_device / L"busy.txt").c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(busy, INVALID_HANDLE_VALUE);
    HANDLE shared = ::CreateFileW((m_computer / L"shared.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(shared, INVALID_HANDLE_VALUE);

    FailingFileSystem computer, device;
    CSyncFolders pair;
    pair.SetFileSystems(&computer, &device);
    pair.SetRule(0);
    ASSERT_EQ(CSyncFolders::kListed, pair.Init(m_computer.wstring(), m_device.wstring(), true));
    std::map<std::wstring, std::int32_t> situations;
    for (bool more = pair.Next(true, true); more; more = pair.Next(true, false))
        situations[pair.GetCurrent()->GetName()] = pair.Classify();
    ::CloseHandle(busy);
    ::CloseHandle(shared);
    EXPECT_EQ(situations[L"ro.txt"], 0);
    EXPECT_EQ(situations[L"busy.txt"], 0);
    EXPECT_EQ(situations[L"shared.txt"], 0);
    for (const fs::path& side : {m_computer, m_device}) {
        EXPECT_EQ(::GetFileAttributesW((side / L"ro.txt").c_str()) & FILE_ATTRIBUTE_READONLY,
                  static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
        ::SetFileAttributesW((side / L"ro.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    for (const wchar_t* name : {L"ro.txt", L"busy.txt", L"shared.txt"}) {
        EXPECT_EQ(ReadAll(m_device / name), text);
        WIN32_FILE_ATTRIBUTE_DATA a{}, b{};
        ::GetFileAttributesExW((m_computer / name).c_str(), GetFileExInfoStandard, &a);
        ::GetFileAttributesExW((m_device / name).c_str(), GetFileExInfoStandard, &b);
        EXPECT_EQ(0, ::CompareFileTime(&a.ftLastWriteTime, &b.ftLastWriteTime)) << name;
    }
}

} // namespace
