#include "sync/engine/CSyncFolders.h"

#include "core/security/DeviceSecurity.h"
#include "storage/ReplacementFile.h"
#include "storage/filesystem/IFileSystem.h"
#include "sync/engine/FindDataSize.h"

#include <condition_variable>
#include <cstring>
#include <cwchar>
#include <deque>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

namespace {

// A small file is compared in one read on each side.
constexpr DWORD kCompareBlock = 256 * 1024;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The error of an item that is a link or a junction on either side: such
// items are reported and left as they are.
constexpr DWORD kLinkError = ERROR_CANT_ACCESS_FILE;
// Same last-write time, different sizes: both ways cannot tell which is new.
constexpr DWORD kUndecidedError = ERROR_INVALID_DATA;

bool IsLink(const SyncEntry& entry)
{
    return ((entry.GetAttributes(0) | entry.GetAttributes(1)) & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// An entry's three times (SyncEntry's order) onto an open file.
void SetEntryTimes(IFileSystem* fs, HANDLE file, const FILETIME* times)
{
    fs->SetFileTime(file, &times[SyncEntry::kCreation], &times[SyncEntry::kLastAccess], &times[SyncEntry::kLastWrite]);
}

bool IsDotName(const wchar_t* name)
{
    return std::wcscmp(name, L".") == 0 || std::wcscmp(name, L"..") == 0;
}

std::wstring WithoutTrailingSlash(std::wstring path)
{
    while (path.size() > 2 && path.back() == L'\\')
        path.pop_back();
    if (path.size() == 3 && path[1] == L':' && path[2] == L'\\')
        path.pop_back();
    return path;
}

// Closes a file of one side when it goes out of scope.
class SideFile {
public:
    SideFile(IFileSystem* fs, HANDLE handle) : m_fs(fs), m_handle(handle) {}
    ~SideFile() { Close(); }
    SideFile(const SideFile&) = delete;
    SideFile& operator=(const SideFile&) = delete;
    bool IsOpen() const { return m_handle != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return m_handle; }
    void Close()
    {
        if (IsOpen()) {
            const DWORD error = ::GetLastError();
            m_fs->CloseFile(m_handle);
            ::SetLastError(error);
        }
        m_handle = INVALID_HANDLE_VALUE;
    }

private:
    IFileSystem* m_fs;
    HANDLE m_handle;
};

} // namespace

struct CSyncFolders::CopyJob {
    SyncEntry* entry;
    int source;
    std::int32_t action;
    std::wstring computerPath;
    std::wstring devicePath;
    DWORD error = ERROR_SUCCESS;
};

// Copy threads fed in the walk's order. At most twice as many copies wait
// as there are threads, so the walk stays just ahead of them. An exception
// on a copy thread drops the copies still waiting and is thrown again on
// the walk's thread, by the next Submit or Finish.
class CSyncFolders::CopyQueue {
public:
    // Throws std::system_error when no thread can be started.
    CopyQueue(CSyncFolders& owner, unsigned threads) : m_owner(owner), m_maxWaiting(2 * threads)
    {
        try {
            for (unsigned i = 0; i < threads; ++i)
                m_threads.emplace_back([this] { Loop(); });
        } catch (...) {
            Stop();
            throw;
        }
    }
    ~CopyQueue() { Stop(); }
    CopyQueue(const CopyQueue&) = delete;
    CopyQueue& operator=(const CopyQueue&) = delete;

    void Submit(CopyJob job)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_waiting.size() < m_maxWaiting || m_exception; });
        if (m_exception)
            std::rethrow_exception(std::exchange(m_exception, nullptr));
        m_waiting.push_back(std::move(job));
        m_changed.notify_all();
    }

    // Waits until no copy waits or runs; the copies that failed meanwhile.
    // rethrow false drops an exception (a walk that has ended already).
    std::vector<CopyJob> Finish(bool rethrow)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_waiting.empty() && m_running == 0; });
        if (std::exception_ptr exception = std::exchange(m_exception, nullptr); exception && rethrow)
            std::rethrow_exception(exception);
        return std::exchange(m_failed, {});
    }

private:
    void Stop()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        for (auto& thread : m_threads)
            thread.join();
    }

    void Loop()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            // Whatever was queued is copied before the threads end.
            m_changed.wait(lock, [this] { return m_stop || !m_waiting.empty(); });
            if (m_waiting.empty())
                return;
            CopyJob job = std::move(m_waiting.front());
            m_waiting.pop_front();
            ++m_running;
            m_changed.notify_all();
            lock.unlock();
            const std::wstring& from = job.source == 0 ? job.computerPath : job.devicePath;
            const std::wstring& to = job.source == 0 ? job.devicePath : job.computerPath;
            bool copied = false;
            std::exception_ptr exception;
            try {
                copied = m_owner.CopyAndTime(*job.entry, job.source, from, to);
            } catch (const std::bad_alloc&) {
                ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            } catch (...) {
                exception = std::current_exception();
            }
            if (!copied)
                job.error = ::GetLastError() ? ::GetLastError() : ERROR_WRITE_FAULT;
            lock.lock();
            if (exception) {
                // Copies not started leave their targets as they are.
                m_waiting.clear();
                if (!m_exception)
                    m_exception = exception;
            } else if (!copied) {
                m_failed.push_back(std::move(job));
            }
            --m_running;
            m_changed.notify_all();
        }
    }

    CSyncFolders& m_owner;
    const std::size_t m_maxWaiting;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<CopyJob> m_waiting;
    std::vector<CopyJob> m_failed;
    std::size_t m_running = 0;
    bool m_stop = false;
    std::exception_ptr m_exception;
    std::vector<std::thread> m_threads;
};

CSyncFolders::CSyncFolders() = default;

CSyncFolders::~CSyncFolders()
{
    // The copy threads end before anything they use.
    WaitForCopies();
    m_copies.reset();
}

void CSyncFolders::SetFileSystems(IFileSystem* computer, IFileSystem* device)
{
    m_fileSystems[0] = computer;
    m_fileSystems[1] = device;
}

void CSyncFolders::WaitForCopies()
{
    // The entries the copy threads may still time are about to go.
    if (m_copies)
        m_copies->Finish(false);
}

int CSyncFolders::Init(const std::wstring& computerRoot, const std::wstring& deviceRoot, bool recursive)
{
    WaitForCopies();
    m_itemCount = 0;
    m_root.ClearChildren();
    m_stats.Clear(m_clusterSize);
    if (computerRoot.size() < 2 || computerRoot[1] != L':' || deviceRoot.empty())
        return kBadRoots;
    m_roots[0] = WithoutTrailingSlash(computerRoot);
    m_roots[1] = WithoutTrailingSlash(deviceRoot);
    m_recursive = recursive;
    return List();
}

bool CSyncFolders::Rescan()
{
    WaitForCopies();
    m_itemCount = 0;
    m_root.ClearChildren();
    m_stats.Clear(m_clusterSize);
    if (m_roots[0].size() < 2 || m_roots[0][1] != L':' || m_roots[1].empty())
        return false;
    return List() == kListed;
}

int CSyncFolders::List()
{
    m_listingError = ERROR_SUCCESS;
    m_listingFolder.clear();
    for (int side = 0; side < 2; ++side) {
        const wchar_t* store = m_fileSystems[side] ? m_fileSystems[side]->GetIncompleteListing() : nullptr;
        m_incomplete[side] = store ? store : L"";
    }
    m_parent = m_current = nullptr;
    m_pendingRemovals.clear();
    m_lateFailures.clear();
    bool listed = false;
    if (m_fileSystems[0] && m_fileSystems[1]) {
        try {
            listed = ListSide(m_root, 1, m_roots[1], true) && ListSide(m_root, 0, m_roots[0], true);
        } catch (const std::bad_alloc&) {
            m_listingError = ERROR_NOT_ENOUGH_MEMORY;
        }
    } else {
        m_listingError = ERROR_INVALID_HANDLE;
    }
    if (listed)
        return kListed;
    // Nothing of a half listing may drive a copy or a delete.
    m_root.ClearChildren();
    m_itemCount = 0;
    m_stats.Clear(m_clusterSize);
    ::SetLastError(m_listingError);
    return kListingFailed;
}

bool CSyncFolders::WritesTo(int side) const
{
    switch (m_rule.GetRule()) {
    case static_cast<std::int32_t>(SyncRuleCode::DeviceToComputer):
    case static_cast<std::int32_t>(SyncRuleCode::MirrorToComputer):
        return side == 0;
    case static_cast<std::int32_t>(SyncRuleCode::ComputerToDevice):
    case static_cast<std::int32_t>(SyncRuleCode::MirrorToDevice):
        return side == 1;
    default:
        return true;
    }
}

void CSyncFolders::RemoveLeftover(int side, const std::wstring& path)
{
    // The side the rule reads from stays as it is, leftovers too.
    if (!WritesTo(side))
        return;
    IFileSystem* fs = m_fileSystems[side];
    fs->SetFileAttributes(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (fs->DeleteFile(path.c_str()))
        m_removedLeftovers.push_back(path);
}

std::int32_t CSyncFolders::MapAction(std::int32_t situation) const
{
    const std::int32_t action = m_rule.MapAction(situation);
    if ((action == static_cast<std::int32_t>(SyncAction::DeleteOnDevice) && !m_incomplete[0].empty()) ||
        (action == static_cast<std::int32_t>(SyncAction::DeleteOnComputer) && !m_incomplete[1].empty()))
        return static_cast<std::int32_t>(SyncAction::None);
    return action;
}

int CSyncFolders::MirrorSource() const
{
    switch (m_rule.GetRule()) {
    case static_cast<std::int32_t>(SyncRuleCode::MirrorToComputer):
        return 1;
    case static_cast<std::int32_t>(SyncRuleCode::MirrorToDevice):
        return 0;
    default:
        return -1;
    }
}

bool CSyncFolders::ListSide(SyncEntry& entry, int side, const std::wstring& folder, bool isRoot)
{
    m_side = side;
    IFileSystem* fs = m_fileSystems[side];
    WIN32_FIND_DATAW data{};
    HANDLE find = fs->FindFirstFile((folder + L"\\*.*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) {
        DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_NO_MORE_FILES) {
            // Told apart by the folder itself: an existing one is empty, a
            // missing root is empty unless the mirror rule copies from it,
            // and a sub-folder listed a moment ago that is gone now fails.
            const DWORD attributes = fs->GetFileAttributes(folder.c_str());
            const bool exists = attributes != INVALID_FILE_ATTRIBUTES && attributes != 0;
            if (exists && (attributes & FILE_ATTRIBUTE_DIRECTORY) && error != ERROR_PATH_NOT_FOUND)
                return true;
            if (!exists && isRoot && side != MirrorSource())
                return true;
            if (!exists)
                error = ERROR_PATH_NOT_FOUND;
        }
        m_listingError = error ? error : ERROR_READ_FAULT;
        m_listingFolder = folder;
        return false;
    }
    bool ok = true;
    for (;;) {
        MakeFindDataSize64(&data.nFileSizeHigh);
        const bool isFolder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (IsDotName(data.cFileName)) {
            // "." and ".." only; ".gitignore" and the like are files as any other.
        } else if (fs->GetType() != IFileSystem::kZip && ReplacementFile::IsCopyLeftover(data)) {
            // A copy that a killed run or a pulled device left unfinished:
            // no item of the pair.
            RemoveLeftover(side, folder + L"\\" + data.cFileName);
        } else if ((isFolder && m_recursive) || (!isFolder && m_filters.Match(data.cFileName))) {
            ++m_itemCount;
            SyncEntry* child = entry.AddChild(side, data, m_stats);
            if (!child) {
                m_listingError = ERROR_NOT_ENOUGH_MEMORY;
                m_listingFolder = folder;
                ok = false;
                break;
            }
            // A link or junction is listed as an item of its own, never entered.
            if (isFolder && !(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
                !ListSide(*child, side, folder + L"\\" + child->GetName(), false)) {
                ok = false;
                break;
            }
            m_side = side;
        }
        if (!fs->FindNextFile(find, &data)) {
            const DWORD error = ::GetLastError();
            if (error != ERROR_NO_MORE_FILES) {
                // A listing cut short is not a complete one.
                m_listingError = error ? error : ERROR_READ_FAULT;
                m_listingFolder = folder;
                ok = false;
            }
            break;
        }
    }
    fs->FindClose(find);
    return ok;
}

std::int64_t CSyncFolders::GetSpaceNeeded() const
{
    const std::int64_t c = m_stats.clusterSize;
    switch (m_rule.GetRule()) {
    case static_cast<std::int32_t>(SyncRuleCode::BothWays):
        return m_stats[8] * c;
    case static_cast<std::int32_t>(SyncRuleCode::ComputerToDevice):
        return m_stats[6] * c;
    case static_cast<std::int32_t>(SyncRuleCode::MirrorToDevice):
        return (m_stats[6] - m_stats[10]) * c;
    default:
        return 0;
    }
}

void CSyncFolders::CreateRoots()
{
    m_fileSystems[1]->CreateDirectoryTree(m_roots[1].c_str(), FALSE);
    m_fileSystems[0]->CreateDirectoryTree(m_roots[0].c_str(), FALSE);
}

void CSyncFolders::SetCurrent(SyncEntry* entry)
{
    m_current = entry;
    m_relativePath = entry ? entry->GetRelativePath() : std::wstring();
}

bool CSyncFolders::Next(bool descend, bool first)
{
    if (m_root.GetChildren().empty())
        return false;
    if (first) {
        WaitForCopies();
        m_pendingRemovals.clear();
        m_lateFailures.clear();
        m_parent = &m_root;
        m_position = 0;
        SetCurrent(m_root.GetChildren().front().get());
        return true;
    }
    if (!m_current || !m_parent)
        return false;
    // Links and junctions are never entered, whatever the other side holds
    // under that name.
    if (descend && !m_current->GetChildren().empty() && !IsLink(*m_current)) {
        m_parent = m_current;
        m_position = 0;
        SetCurrent(m_current->GetChildren().front().get());
        return true;
    }
    for (;;) {
        if (m_position + 1 < m_parent->GetChildren().size()) {
            ++m_position;
            SetCurrent(m_parent->GetChildren()[m_position].get());
            return true;
        }
        SyncEntry* finished = m_parent;
        LeaveFolder(finished);
        SyncEntry* above = finished->GetParent();
        if (!above) {
            FinishCopies();
            m_parent = nullptr;
            SetCurrent(nullptr);
            return false;
        }
        const auto position = above->FindChild(finished->GetName());
        if (!position) {
            FinishCopies();
            m_parent = nullptr;
            SetCurrent(nullptr);
            return false;
        }
        m_parent = above;
        m_position = *position;
        SetCurrent(finished);
    }
}

void CSyncFolders::ComposePaths()
{
    m_paths[0] = m_roots[0] + m_relativePath;
    m_paths[1] = m_roots[1] + m_relativePath;
}

std::int32_t CSyncFolders::Classify()
{
    m_classifyError = ERROR_SUCCESS;
    SyncEntry& entry = *m_current;
    if (IsLink(entry)) {
        m_classifyError = kLinkError;
        return static_cast<std::int32_t>(SyncAction::Failed);
    }
    const std::uint32_t presence = entry.GetPresence();
    if (presence == 1 || presence == 2 || entry.IsFolder())
        return static_cast<std::int32_t>(presence);
    if (entry.WriteTimesEqual()) {
        if (entry.SizesEqual())
            return static_cast<std::int32_t>(SyncAction::None);
        // Equal times say nothing here: the one-way rules copy their way,
        // both ways cannot decide and reports the item.
        const std::int32_t rule = m_rule.GetRule();
        if (rule >= 1 && rule <= 4)
            return static_cast<std::int32_t>(SyncAction::UpdateComputer);
        m_classifyError = kUndecidedError;
        return static_cast<std::int32_t>(SyncAction::Failed);
    }
    if (entry.SizesEqual()) {
        const std::int32_t compared = CompareContents();
        if (compared != static_cast<std::int32_t>(SyncAction::FolderOnBoth))
            return compared;
    }
    return static_cast<std::int32_t>(entry.IsComputerOlder() ? SyncAction::UpdateComputer : SyncAction::UpdateDevice);
}

bool CSyncFolders::EnsureBuffers()
{
    for (auto& buffer : m_buffers) {
        if (!buffer)
            buffer.reset(new (std::nothrow) char[kCompareBlock]);
        if (!buffer) {
            ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return false;
        }
    }
    return true;
}

std::int32_t CSyncFolders::CompareContents()
{
    constexpr auto kFailed = static_cast<std::int32_t>(SyncAction::Failed);
    constexpr auto kDiffer = static_cast<std::int32_t>(SyncAction::FolderOnBoth);
    SyncEntry& entry = *m_current;
    ComposePaths();
    // The data are read only, and others may go on reading and writing: a
    // comparison changes neither contents nor attributes.
    auto fail = [this](DWORD error) {
        m_classifyError = error ? error : ERROR_READ_FAULT;
        return kFailed;
    };
    // A plain file is opened with the right to set its times too (not to
    // write its data), so that equal contents are timed through the same
    // handle: every open costs a round trip to the system under Wine. Where
    // that open fails (the right refused, another program's sharing), the
    // file is opened for reading alone, which tells the real error; then,
    // and when the side is an archive or a store, the times take an open
    // of their own.
    bool timed[2] = {};
    auto open = [this, &timed](int side) {
        IFileSystem* fs = m_fileSystems[side];
        constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
        if (fs->GetType() == IFileSystem::kWindows) {
            HANDLE file = fs->CreateFile(m_paths[side].c_str(), GENERIC_READ | FILE_WRITE_ATTRIBUTES, kShare, nullptr,
                                         OPEN_EXISTING, 0, nullptr);
            if (file != INVALID_HANDLE_VALUE) {
                timed[side] = true;
                return file;
            }
        }
        return fs->CreateFile(m_paths[side].c_str(), GENERIC_READ, kShare, nullptr, OPEN_EXISTING, 0, nullptr);
    };
    SideFile computerFile(m_fileSystems[0], open(0));
    if (!computerFile.IsOpen())
        return fail(::GetLastError());
    SideFile deviceFile(m_fileSystems[1], open(1));
    if (!deviceFile.IsOpen())
        return fail(::GetLastError());
    SideFile* files[2] = {&computerFile, &deviceFile};
    for (int side = 0; side < 2; ++side) {
        DWORD high = 0;
        ::SetLastError(ERROR_SUCCESS);
        const DWORD low = m_fileSystems[side]->GetFileSize(files[side]->Get(), &high);
        if (low == INVALID_FILE_SIZE && ::GetLastError() != ERROR_SUCCESS)
            return fail(::GetLastError());
        if (entry.SizeDiffers(side, (std::uint64_t{high} << 32) | low))
            return fail(kUndecidedError);
    }
    if (!EnsureBuffers())
        return fail(::GetLastError());
    for (;;) {
        DWORD counts[2] = {};
        for (int side = 0; side < 2; ++side) {
            if (!m_fileSystems[side]->ReadFile(files[side]->Get(), m_buffers[side].get(), kCompareBlock,
                                               &counts[side], nullptr))
                return fail(::GetLastError());
        }
        // The listed sizes are equal: different counts mean a file changed
        // while it was read.
        if (counts[0] != counts[1])
            return fail(kUndecidedError);
        if (counts[0] == 0)
            break;
        if (std::memcmp(m_buffers[0].get(), m_buffers[1].get(), counts[0]) != 0)
            return kDiffer;
    }
    // Equal contents: both files keep side 0's times as the device keeps them.
    entry.AdoptTimes(0, 1);
    const FILETIME* times = entry.GetTimes(0);
    for (int side = 0; side < 2; ++side) {
        if (timed[side])
            SetEntryTimes(m_fileSystems[side], files[side]->Get(), times);
        files[side]->Close();
        if (!timed[side])
            SetTimesOn(side, m_paths[side], times);
    }
    return static_cast<std::int32_t>(SyncAction::None);
}

void CSyncFolders::SetTimesOn(int side, const std::wstring& path, const FILETIME* times)
{
    IFileSystem* fs = m_fileSystems[side];
    SideFile file(fs, fs->CreateFile(path.c_str(), FILE_WRITE_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING, 0,
                                     nullptr));
    if (file.IsOpen())
        SetEntryTimes(fs, file.Get(), times);
}

bool CSyncFolders::Perform(std::int32_t action)
{
    const auto act = static_cast<SyncAction>(action);
    if (act == SyncAction::None)
        return true;
    ComposePaths();
    if (act == SyncAction::Failed) {
        ::SetLastError(m_classifyError != ERROR_SUCCESS ? m_classifyError : ERROR_INVALID_DATA);
        return false;
    }
    SyncEntry& entry = *m_current;
    if (IsLink(entry)) {
        ::SetLastError(kLinkError);
        return false;
    }
    int mode = 3;
    switch (act) {
    case SyncAction::CopyNewToDevice:
    case SyncAction::UpdateDevice:
        m_sourcePath = m_paths[0];
        m_targetPath = m_paths[1];
        m_side = 0;
        mode = 0;
        break;
    case SyncAction::CopyNewToComputer:
    case SyncAction::UpdateComputer:
        m_sourcePath = m_paths[1];
        m_targetPath = m_paths[0];
        m_side = 1;
        mode = 1;
        break;
    case SyncAction::DeleteOnDevice:
        m_sourcePath = m_paths[1];
        m_side = 1;
        mode = 2;
        break;
    case SyncAction::DeleteOnComputer:
        m_sourcePath = m_paths[0];
        m_side = 0;
        mode = 2;
        break;
    default:
        break;
    }
    if (!entry.IsFolder()) {
        if (mode == 3) {
            ::SetLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
        return CopyOrDeleteFile(mode, action);
    }
    if (act == SyncAction::CopyNewToDevice || act == SyncAction::CopyNewToComputer)
        return CreateFolders();
    if (mode == 2) {
        // Removed once the walk has dealt with its contents, and only when
        // nothing is left in it; an empty one goes now.
        if (entry.GetChildren().empty())
            return RemoveFolderIfEmpty(m_side, m_sourcePath);
        m_pendingRemovals.emplace_back(&entry, m_side);
        return true;
    }
    if (entry.KindsDiffer()) {
        ::SetLastError(ERROR_CANNOT_MAKE);
        return false;
    }
    return true;
}

bool CSyncFolders::CopyOrDeleteFile(int mode, std::int32_t action)
{
    SyncEntry& entry = *m_current;
    const int source = m_side;
    IFileSystem* srcFS = m_fileSystems[source];
    if (mode == 2) {
        FinishCopies();
        srcFS->SetFileAttributes(m_sourcePath.c_str(), FILE_ATTRIBUTE_ARCHIVE);
        return srcFS->DeleteFile(m_sourcePath.c_str()) != FALSE;
    }
    if (UseCopyQueue()) {
        try {
            m_copies->Submit({&entry, source, action, m_paths[0], m_paths[1]});
            return true;
        } catch (const std::bad_alloc&) {
            ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return false;
        }
    }
    return CopyAndTime(entry, source, m_sourcePath, m_targetPath);
}

bool CSyncFolders::CopyAndTime(SyncEntry& entry, int source, const std::wstring& from, const std::wstring& to)
{
    // The device's file system does every copy: it knows how a file goes
    // into or out of its archive or store. The copy replaces the target only
    // once the new data are complete, flushed and timed.
    if (!m_fileSystems[1]->CopyFile(from.c_str(), to.c_str(), FALSE, nullptr))
        return false;
    // Only this copy's thread touches the entry until the walk has waited
    // for it.
    entry.AdoptTimes(source, 1 - source);
    SetTimesOn(source, from, entry.GetTimes(0));
    return true;
}

bool CSyncFolders::UseCopyQueue()
{
    if (m_copies)
        return true;
    // Archives and stores keep one thread: their objects are not shared.
    if (m_copyThreads < 2 || m_fileSystems[0]->GetType() != IFileSystem::kWindows ||
        m_fileSystems[1]->GetType() != IFileSystem::kWindows)
        return false;
    try {
        m_copies = std::make_unique<CopyQueue>(*this, m_copyThreads);
    } catch (const std::exception&) {
        // No thread to be had: the copies go one after another here.
        m_copyThreads = 0;
        return false;
    }
    return true;
}

void CSyncFolders::FinishCopies()
{
    if (!m_copies)
        return;
    for (CopyJob& job : m_copies->Finish(true))
        m_lateFailures.push_back({std::move(job.computerPath), std::move(job.devicePath), job.error, job.action});
}

bool CSyncFolders::CreateFolders()
{
    auto create = [](IFileSystem* fs, const std::wstring& path) {
        if (fs->CreateDirectory(path.c_str(), DeviceSecurity::Instance().GetAttributes(path.c_str())))
            return true;
        return ::GetLastError() == ERROR_ALREADY_EXISTS;
    };
    const int target = 1 - m_side;
    if (!create(m_fileSystems[m_side], m_sourcePath))
        return false;
    return create(m_fileSystems[target], m_targetPath);
}

bool CSyncFolders::RemoveFolderIfEmpty(int side, const std::wstring& path)
{
    IFileSystem* fs = m_fileSystems[side];
    WIN32_FIND_DATAW data{};
    HANDLE find = fs->FindFirstFile((path + L"\\*.*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        bool empty = true;
        do {
            if (!IsDotName(data.cFileName))
                empty = false;
        } while (empty && fs->FindNextFile(find, &data));
        fs->FindClose(find);
        // Whatever stayed inside (a filtered file, a link, an item whose
        // deletion failed and was reported) keeps the folder.
        if (!empty)
            return true;
    } else if (::GetLastError() != ERROR_FILE_NOT_FOUND && ::GetLastError() != ERROR_NO_MORE_FILES) {
        return false;
    }
    fs->SetFileAttributes(path.c_str(), FILE_ATTRIBUTE_DIRECTORY);
    return fs->DeleteDirectoryTree(path.c_str(), nullptr, FALSE) != FALSE;
}

void CSyncFolders::LeaveFolder(SyncEntry* folder)
{
    if (m_pendingRemovals.empty() || m_pendingRemovals.back().first != folder)
        return;
    const int side = m_pendingRemovals.back().second;
    m_pendingRemovals.pop_back();
    const std::wstring path = m_roots[side] + folder->GetRelativePath();
    // A copy still under way may be the reason it is not empty yet.
    FinishCopies();
    if (!RemoveFolderIfEmpty(side, path)) {
        const DWORD error = ::GetLastError();
        m_lateFailures.push_back({side == 0 ? path : std::wstring(), side == 1 ? path : std::wstring(), error});
    }
}
