/*
 * Runs one backup or restore at a time on a worker thread and supplies the scanning, copying,
 * deleting and error reporting it is built from. Start publishes the new state and launches
 * Worker, which calls a Prepare step to fill the file lists and the total, and goes on to the
 * matching Copy step only when that answers true. The state, cancel flag, counters and error list
 * are shared with the polling caller and go through m_lock. The mask, folders and file lists are
 * used by the worker without it, so the backup folder must be set while the engine is idle.
 */
#include "mailbackup/winmail/WinMail.h"

#include "core/security/DeviceSecurity.h"
#include "core/files/FileUtils.h"
#include "core/threads/ScopedLock.h"
#include "mailbackup/files/MailFileUtils.h"

#include <atomic>
#include <cwchar>

namespace {

const wchar_t kMailKey[] = L"Software\\Microsoft\\Windows Mail";
const wchar_t kStoreRoot[] = L"Store Root";

// Shared by all engines and atomic because a worker may read it while another thread replaces it.
// Null selects SystemFreeSpace.
std::atomic<WinMail::FreeSpaceQuery> g_freeSpaceQuery{nullptr};

BOOL SystemFreeSpace(const wchar_t* folder, ULARGE_INTEGER* freeToCaller)
{
    return ::GetDiskFreeSpaceExW(folder, freeToCaller, nullptr, nullptr);
}

// An empty path stays empty. ScanFolder passes an empty relative folder for the top level, and a
// lone backslash there would end up in every entry and path built from it.
std::wstring WithBackslash(std::wstring path)
{
    if (!path.empty() && path.back() != L'\\')
        path += L'\\';
    return path;
}

} // namespace

// The fallback does not use flags: RegQueryValueExW neither checks the type nor expands variables,
// so a caller must be ready for text that still holds %NAME% parts.
LSTATUS RegGetValueCompat(HKEY root, const wchar_t* subKey, const wchar_t* value, DWORD flags, DWORD* type,
                          void* data, DWORD* size)
{
    using RegGetValueFn = LSTATUS(WINAPI*)(HKEY, LPCWSTR, LPCWSTR, DWORD, LPDWORD, PVOID, LPDWORD);
    // Looked up once, on the first call. The library stays loaded because the function pointer is
    // kept for the life of the process.
    static const RegGetValueFn regGetValue = [] {
        HMODULE advapi = ::LoadLibraryW(L"Advapi32.dll");
        return advapi ? reinterpret_cast<RegGetValueFn>(reinterpret_cast<void*>(::GetProcAddress(advapi, "RegGetValueW")))
                      : nullptr;
    }();
    if (regGetValue)
        return regGetValue(root, subKey, value, flags, type, data, size);
    HKEY key = nullptr;
    // This opens the key or creates a missing one, so a missing key shows up here as a value that
    // is not found.
    LSTATUS status = ::RegCreateKeyW(root, subKey, &key);
    if (status != ERROR_SUCCESS)
        return status;
    status = ::RegQueryValueExW(key, value, nullptr, type, static_cast<BYTE*>(data), size);
    ::RegCloseKey(key);
    return status;
}

WinMail::WinMail()
{
    ::InitializeCriticalSection(&m_lock);
    // ExpandPath records its failures under m_lock, so the critical section has to be initialised
    // before this. A failed expansion leaves the folder empty.
    m_contactsFolder = WithBackslash(ExpandPath(L"%USERPROFILE%\\Contacts"));
    m_calendarFolder = WithBackslash(ExpandPath(L"%USERPROFILE%\\AppData\\Local\\Microsoft\\Windows Calendar"));
}

WinMail::~WinMail()
{
    // The worker uses every member: it must end before any of them goes.
    GetProgress(nullptr, true);
    // An idle state does not mean the thread has ended, and destroying a std::thread that is still
    // joinable terminates the process.
    if (m_worker.joinable())
        m_worker.join();
    ::DeleteCriticalSection(&m_lock);
}

void WinMail::SetBackupFolder(const std::wstring& folder)
{
    // The closing backslash matters twice: CreateDirectories makes only the parts followed by one,
    // and the copy steps append names such as "contacts" directly.
    m_backupFolder = WithBackslash(folder);
    CreateDirectories(m_backupFolder);
}

void WinMail::Start(int state, int mask)
{
    {
        ScopedLock lock(&m_lock, true);
        if (m_state != WINMAIL_IDLE)
            return;
    }
    // A worker that set the state idle may still be on its way out.
    if (m_worker.joinable())
        m_worker.join();
    // No lock is needed here: the old worker has been joined and the new one does not exist yet.
    m_mask = mask;
    {
        ScopedLock lock(&m_lock, true);
        // Set before the thread starts, because Worker reads it to choose the operation and a
        // caller polling right after Start must not see idle. A cancel requested before this point
        // is dropped.
        m_state = state;
        m_cancel = false;
        m_total = m_done = 0;
    }
    try {
        m_worker = std::thread([this] { Worker(); });
    } catch (const std::system_error& error) {
        // Without a worker nobody else would reset the state, and a caller waiting for idle would
        // wait forever.
        AddSystemError(L"Start worker thread", static_cast<DWORD>(error.code().value()));
        ScopedLock lock(&m_lock, true);
        m_state = WINMAIL_IDLE;
    }
}

void WinMail::StartBackup(int mask)
{
    Start(WINMAIL_BACKUP_RUNNING, mask);
}

void WinMail::StartRestore(int mask)
{
    Start(WINMAIL_RESTORE_RUNNING, mask);
}

void WinMail::Worker()
{
    // An exception that leaves a thread function terminates the process, so failures become error
    // entries here.
    try {
        int state;
        {
            ScopedLock lock(&m_lock, true);
            state = m_state;
        }
        if (state == WINMAIL_BACKUP_RUNNING) {
            if (PrepareBackup())
                CopyOut();
        } else if (state == WINMAIL_RESTORE_RUNNING) {
            if (PrepareRestore())
                CopyIn();
        }
    } catch (const std::bad_alloc&) {
        AddSystemError(L"Windows Mail worker", ERROR_NOT_ENOUGH_MEMORY);
    } catch (...) {
        AddSystemError(L"Windows Mail worker", ERROR_INTERNAL_ERROR);
    }
    // Reached after success, a failed Prepare step and a caught exception alike, since callers
    // loop until they see idle.
    ScopedLock lock(&m_lock, true);
    m_state = WINMAIL_IDLE;
}

int WinMail::GetProgress(int* percent, bool cancel)
{
    ScopedLock lock(&m_lock, true);
    // Each call overwrites the flag, so polling with false withdraws a cancel the worker has not
    // noticed yet. To stop an operation, keep passing true until the state is idle.
    m_cancel = cancel;
    // The total stays 0 until the Prepare step has scanned everything, which reads as 0 percent.
    // The result is cut, not rounded: 3 of 8 steps give 37.
    if (percent)
        *percent = m_total ? static_cast<int>(static_cast<double>(m_done) * 100.0 / m_total) : 0;
    return m_state;
}

int WinMail::GetErrorCount()
{
    ScopedLock lock(&m_lock, true);
    return static_cast<int>(m_errors.size());
}

// The pointer leads into the list entry and the lock ends with this call, so use it before the
// list changes, best once the engine is idle. An index out of range gives nullptr.
const wchar_t* WinMail::GetErrorOperation(int index)
{
    ScopedLock lock(&m_lock, true);
    return index >= 0 && index < static_cast<int>(m_errors.size()) ? m_errors[index].operation.c_str() : nullptr;
}

const wchar_t* WinMail::GetErrorMessage(int index)
{
    ScopedLock lock(&m_lock, true);
    return index >= 0 && index < static_cast<int>(m_errors.size()) ? m_errors[index].message.c_str() : nullptr;
}

int WinMail::GetErrorCode(int index)
{
    ScopedLock lock(&m_lock, true);
    return index >= 0 && index < static_cast<int>(m_errors.size()) ? m_errors[index].code : 0;
}

void WinMail::AddError(const std::wstring& operation, int code, const std::wstring& message)
{
    ScopedLock lock(&m_lock, true);
    m_errors.push_back({operation, message, code});
}

void WinMail::AddSystemError(const std::wstring& operation, DWORD code)
{
    AddError(operation, static_cast<int>(code), FormatSystemError(code));
}

// Call it directly after the failing call: another system call in between may replace the thread's
// last error.
void WinMail::AddLastError(const std::wstring& operation)
{
    AddSystemError(operation, ::GetLastError());
}

void WinMail::AddFailure(const std::wstring& operation)
{
    const DWORD error = ::GetLastError();
    AddSystemError(operation, error ? error : ERROR_INVALID_DATA);
}

bool WinMail::IsCancelled()
{
    ScopedLock lock(&m_lock, true);
    return m_cancel;
}

void WinMail::StepDone()
{
    ScopedLock lock(&m_lock, true);
    ++m_done;
}

std::wstring WinMail::ExpandPath(const std::wstring& text)
{
    wchar_t buffer[MAX_PATH];
    // The returned length counts the terminator. A value above MAX_PATH is the size that would
    // have been needed, so the longest accepted result has 259 characters.
    const DWORD length = ::ExpandEnvironmentStringsW(text.c_str(), buffer, MAX_PATH);
    if (length == 0 || length > MAX_PATH) {
        AddSystemError(L"Expanding Environment Strings", length ? ERROR_INSUFFICIENT_BUFFER : ::GetLastError());
        return std::wstring();
    }
    return buffer;
}

// Asks for the size first, then reads the text. Each failure is recorded and gives an empty
// string, which callers take as "no store folder".
std::wstring WinMail::ReadStoreRoot()
{
    const wchar_t* operation = L"Retreive Windows Mail store folder";
    DWORD size = 0;
    LSTATUS status = RegGetValueCompat(HKEY_CURRENT_USER, kMailKey, kStoreRoot, RRF_RT_REG_SZ, nullptr, nullptr, &size);
    if (status != ERROR_SUCCESS) {
        AddSystemError(operation, status);
        return std::wstring();
    }
    // The expansion may need more than the size first given.
    std::wstring value;
    for (int attempt = 0; attempt < 3; ++attempt) {
        // The size is in bytes. With 20 bytes the buffer gets 11 characters, one spare, and 22
        // bytes are offered. On ERROR_MORE_DATA the call has updated size, so the next attempt
        // allocates more.
        value.assign(size / sizeof(wchar_t) + 1, L'\0');
        size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
        status = RegGetValueCompat(HKEY_CURRENT_USER, kMailKey, kStoreRoot, RRF_RT_REG_SZ, nullptr, value.data(), &size);
        if (status != ERROR_MORE_DATA)
            break;
    }
    if (status != ERROR_SUCCESS) {
        AddSystemError(operation, status);
        return std::wstring();
    }
    // Drops the terminator and the zero padding behind it, which would otherwise count as part of
    // the path.
    value.resize(value.find(L'\0'));
    // An empty setting would make the drive root the store.
    if (value.empty()) {
        AddSystemError(operation, ERROR_INVALID_DATA);
        return std::wstring();
    }
    // RegGetValueW has already expanded a REG_EXPAND_SZ value; the fallback has not, so the
    // expansion is done here for both.
    return WithBackslash(ExpandPath(value));
}

std::wstring WinMail::GetStoreFolder()
{
    return ReadStoreRoot();
}

// Creates each level that is followed by a backslash: "E:\a\b\" makes "E:\a" and then "E:\a\b",
// while "E:\a\b" would stop at "E:\a". Levels that exist already are expected and not reported.
void WinMail::CreateDirectories(const std::wstring& path)
{
    for (std::size_t slash = path.find(L'\\'); slash != std::wstring::npos; slash = path.find(L'\\', slash + 1)) {
        // Skips the drive root, whose backslash is at index 2.
        if (slash <= 2)
            continue;
        const std::wstring part = path.substr(0, slash);
        if (!::CreateDirectoryW(part.c_str(), DeviceSecurity::Instance().GetAttributes(part.c_str()))) {
            const DWORD error = ::GetLastError();
            if (error != ERROR_ALREADY_EXISTS)
                AddSystemError(L"Create directory " + path, error);
        }
    }
}

bool WinMail::ForEachEntry(const std::wstring& search, const std::function<void(const WIN32_FIND_DATAW&)>& visit)
{
    WIN32_FIND_DATAW data{};
    HANDLE find = ::FindFirstFileW(search.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return false;
    do {
        // Tested before the first visit too. A cancelled search still answers true, though only
        // part of the entries were visited.
        if (IsCancelled())
            break;
        if (std::wcscmp(data.cFileName, L".") != 0 && std::wcscmp(data.cFileName, L"..") != 0)
            visit(data);
    } while (!IsCancelled() && ::FindNextFileW(find, &data));
    ::FindClose(find);
    return true;
}

// Stores each file with its folder relative to root, so that CopyList can rebuild the tree
// elsewhere: "C:\S\in\a.eml" under root "C:\S" becomes "in\" and "a.eml". Folders without files
// leave no entry. size is added to, not reset, so one variable can sum several scans.
bool WinMail::ScanFolder(std::vector<WinMailFileEntry>& list, std::wstring root, std::wstring relative,
                         const std::wstring& pattern, std::uint64_t& size)
{
    root = WithBackslash(root);
    relative = WithBackslash(relative);
    return ForEachEntry(root + relative + pattern, [&](const WIN32_FIND_DATAW& data) {
        const std::wstring name = data.cFileName;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            // Links are not Windows Mail's data, and a loop of them would never end.
        } else if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            ScanFolder(list, root, relative + name, pattern, size);
        } else {
            const std::uint64_t fileSize = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
            list.push_back({relative, name, fileSize});
            size += fileSize;
        }
    });
}

// Empties the folder but keeps it. Subfolders are emptied before they are removed, and an entry
// that cannot be deleted is recorded while the loop goes on.
void WinMail::DeleteFolderContents(std::wstring folder)
{
    folder = WithBackslash(folder);
    ForEachEntry(folder + L"*.*", [&](const WIN32_FIND_DATAW& data) {
        const std::wstring path = folder + data.cFileName;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            // A link is removed itself, never entered.
            if (!(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
                DeleteFolderContents(path);
            if (!RemoveDirectoryForce(path.c_str()))
                AddLastError(L"Remove directory: " + path);
        } else if (!DeleteFileForce(path.c_str())) {
            AddLastError(L"Delete file: " + path);
        }
    });
}

void WinMail::CopyList(const std::vector<WinMailFileEntry>& list, std::wstring source, std::wstring destination)
{
    source = WithBackslash(source);
    destination = WithBackslash(destination);
    // Done even for an empty list: the folder then exists in the backup, and CopyIn takes its
    // existence as the sign that the backup holds that part.
    CreateDirectories(destination);
    for (const WinMailFileEntry& entry : list) {
        if (IsCancelled())
            break;
        CreateDirectories(destination + entry.relativeFolder);
        const std::wstring from = source + entry.relativeFolder + entry.fileName;
        const std::wstring to = destination + entry.relativeFolder + entry.fileName;
        if (!CopyFileWithTimes(from.c_str(), to.c_str(), false, nullptr))
            AddLastError(L"Copy file " + entry.fileName + L" from " + source + entry.relativeFolder + L" to " +
                         destination + entry.relativeFolder);
        // A failed copy counts as a step too, so the progress still reaches the total.
        StepDone();
    }
}

void WinMail::ClearLists()
{
    {
        // Only the error list is locked, since the caller may be reading it; the file lists belong
        // to the worker.
        ScopedLock lock(&m_lock, true);
        m_errors.clear();
    }
    m_contactsList.clear();
    m_calendarList.clear();
    m_mailList.clear();
}

bool WinMail::HasEnoughFreeSpace(const std::wstring& folder, std::uint64_t size)
{
    const FreeSpaceQuery query = g_freeSpaceQuery.load();
    ULARGE_INTEGER freeToCaller{};
    if (!(query ? query : SystemFreeSpace)(folder.c_str(), &freeToCaller))
        return true;
    // For 1000 bytes this gives 1010, so 1010 bytes free are too few and 1011 are enough.
    const auto needed = static_cast<std::uint64_t>(static_cast<double>(size) * 1.01);
    return needed < freeToCaller.QuadPart;
}

void WinMail::SetFreeSpaceQuery(FreeSpaceQuery query)
{
    g_freeSpaceQuery = query;
}
