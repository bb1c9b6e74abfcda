#pragma once
// The Windows Mail engine: copies the user's contacts, Windows Calendar
// folder, mail store and the program's settings key between the PC and a
// backup folder on the device, and lets Windows Mail run directly on such a
// backup. Backup and restore run on a worker thread of the engine while the
// caller polls GetProgress; every failure becomes an entry of the error
// list and the operation goes on. Nothing throws and nothing is shown.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

struct WinMailError {
    std::wstring operation;
    std::wstring message;
    int code = 0;
};

struct WinMailFileEntry {
    std::wstring relativeFolder;   // empty or ending with a backslash
    std::wstring fileName;
    std::uint64_t size = 0;
};

enum WinMailContent {
    WINMAIL_MAIL = 1,
    WINMAIL_REGISTRY = 2,
    WINMAIL_CONTACTS = 4,
    WINMAIL_CALENDAR = 8,
};

enum WinMailState {
    WINMAIL_IDLE = 0,
    WINMAIL_BACKUP_RUNNING = 1,
    WINMAIL_RESTORE_RUNNING = 2,
};

// RegGetValueW where the system has it, else RegCreateKeyW and RegQueryValueExW.
LSTATUS RegGetValueCompat(HKEY root, const wchar_t* subKey, const wchar_t* value, DWORD flags, DWORD* type,
                          void* data, DWORD* size);

class WinMail {
public:
    // Bytes free to the caller on the volume of folder, as GetDiskFreeSpaceExW
    // answers; FALSE with the last error set when it cannot tell.
    using FreeSpaceQuery = BOOL (*)(const wchar_t* folder, ULARGE_INTEGER* freeToCaller);

    WinMail();
    // Cancels a running operation and returns once its worker has ended.
    virtual ~WinMail();
    WinMail(const WinMail&) = delete;
    WinMail& operator=(const WinMail&) = delete;

    void SetBackupFolder(const std::wstring& folder);
    const std::wstring& GetBackupFolder() const { return m_backupFolder; }
    // Do nothing while an operation runs.
    void StartBackup(int mask);
    void StartRestore(int mask);
    // Any thread. Sets the cancel flag to cancel and answers the state.
    int GetProgress(int* percent, bool cancel);
    int GetErrorCount();
    const wchar_t* GetErrorOperation(int index);
    const wchar_t* GetErrorMessage(int index);
    int GetErrorCode(int index);

    // Run on the caller's thread, blocking it until their temporary engine is idle.
    void StartPortableRun(const std::wstring& hostFolder);
    // After StartPortableRun: whether it got past saving the PC's state into
    // the host folder, that is whether anything of the PC may have changed.
    bool PortableRunBegun() const { return m_runBegun; }
    void EndPortableRun(const std::wstring& hostFolder);
    void RepairStoreRoot();
    std::wstring GetStoreFolder();

    // size × 1.01 must be strictly less than the bytes free; true when the
    // query fails.
    static bool HasEnoughFreeSpace(const std::wstring& folder, std::uint64_t size);
    // Replaces the free-space query of every engine (nullptr: the system's).
    static void SetFreeSpaceQuery(FreeSpaceQuery query);

    const std::wstring& GetContactsFolder() const { return m_contactsFolder; }
    const std::wstring& GetCalendarFolder() const { return m_calendarFolder; }

private:
    void Worker();
    void Start(int state, int mask);
    void AddError(const std::wstring& operation, int code, const std::wstring& message);
    void AddSystemError(const std::wstring& operation, DWORD code);
    void AddLastError(const std::wstring& operation);
    // For a call that failed without leaving a cause: ERROR_INVALID_DATA then.
    void AddFailure(const std::wstring& operation);
    bool IsCancelled();
    void StepDone();
    std::wstring ExpandPath(const std::wstring& text);
    std::wstring ReadStoreRoot();
    void CreateDirectories(const std::wstring& path);
    // Calls visit for each entry the search finds but "." and "..", until the
    // cancel flag is set; false when the search finds nothing.
    bool ForEachEntry(const std::wstring& search, const std::function<void(const WIN32_FIND_DATAW&)>& visit);
    bool ScanFolder(std::vector<WinMailFileEntry>& list, std::wstring root, std::wstring relative,
                    const std::wstring& pattern, std::uint64_t& size);
    void DeleteFolderContents(std::wstring folder);
    void CopyList(const std::vector<WinMailFileEntry>& list, std::wstring source, std::wstring destination);
    bool PrepareBackup();
    void CopyOut();
    bool PrepareRestore();
    void CopyIn();
    bool MoveStoreAside();
    void ClearLists();
    void RunTemporary(WinMail& engine, const std::wstring& folder, bool backup, int mask);
    void TakeErrors(WinMail& engine);

    std::vector<WinMailError> m_errors;
    std::wstring m_backupFolder;
    std::wstring m_hostSaveFolder;
    bool m_runBegun = false;
    std::vector<WinMailFileEntry> m_contactsList, m_calendarList, m_mailList;
    std::wstring m_contactsFolder;
    std::wstring m_calendarFolder;
    std::wstring m_storeFolder;
    int m_mask = 0;
    int m_state = WINMAIL_IDLE;
    bool m_cancel = false;
    int m_total = 0, m_done = 0;
    CRITICAL_SECTION m_lock;
    std::thread m_worker;
};
