// The backup and restore operations of the worker, the run of Windows Mail
// on a backup and the repair of a store setting left pointing at the device.
#include "mailbackup/winmail/WinMail.h"

#include "core/environment/AppEnvironment.h"
#include "core/files/FileUtils.h"
#include "core/threads/ScopedLock.h"
#include "mailbackup/registry/RegistrySnapshot.h"
#include "mailbackup/registry/RegistryUtils.h"

namespace {

const wchar_t kMailParent[] = L"Software\\Microsoft";
// Kept apart from its parent because the calls that create and delete the key take the two
// separately.
const wchar_t kMailName[] = L"Windows Mail";
const wchar_t kMailKey[] = L"Software\\Microsoft\\Windows Mail";
// Written unexpanded, so that the setting follows the user's profile.
const wchar_t kDefaultStoreRoot[] = L"%USERPROFILE%\\AppData\\Local\\Microsoft\\Windows Mail\\";

bool IsFolder(const std::wstring& path)
{
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    // The first test is needed because INVALID_FILE_ATTRIBUTES has all bits set, the directory bit
    // included.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Also false for a key that exists but cannot be opened for reading.
bool KeyExists(HKEY root, const wchar_t* subKey)
{
    HKEY key = nullptr;
    if (::RegOpenKeyExW(root, subKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    ::RegCloseKey(key);
    return true;
}

LSTATUS SetStoreRootValue(const std::wstring& value)
{
    HKEY key = nullptr;
    // Opens the key without creating it, so a PC without the Windows Mail key gets an error back
    // and no new key.
    LSTATUS status = ::RegOpenKeyExW(HKEY_CURRENT_USER, kMailKey, 0, KEY_SET_VALUE, &key);
    if (status != ERROR_SUCCESS)
        return status;
    // The byte count includes the terminator: "E:\m" is stored as 10 bytes. The expandable type is
    // required by kDefaultStoreRoot, which contains a variable.
    status = ::RegSetValueExW(key, L"Store Root", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                              static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    ::RegFlushKey(key);
    ::RegCloseKey(key);
    return status;
}

// A file in the temporary folder that goes away with this object.
class TemporaryFile {
public:
    TemporaryFile()
    {
        wchar_t folder[MAX_PATH], name[MAX_PATH];
        const DWORD length = ::GetTempPathW(MAX_PATH, folder);
        // With 0 as its number, GetTempFileNameW picks a free name and creates the file. If either
        // call fails the path stays empty, which users of the class must check.
        if (length && length < MAX_PATH && ::GetTempFileNameW(folder, L"wmk", 0, name))
            m_path = name;
    }
    ~TemporaryFile()
    {
        if (!m_path.empty())
            ::DeleteFileW(m_path.c_str());
    }
    // A copy would delete the file while the other object still needs it.
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    const std::wstring& Path() const { return m_path; }

private:
    std::wstring m_path;
};

} // namespace

// Lists what CopyOut will copy and fails only for lack of space. A missing store folder is
// recorded and the other parts still go ahead.
bool WinMail::PrepareBackup()
{
    ClearLists();
    CreateDirectories(m_backupFolder);
    std::uint64_t size = 0;
    int total = 0;
    if (m_mask & WINMAIL_CONTACTS) {
        ScanFolder(m_contactsList, m_contactsFolder, L"", L"*.*", size);
        total += static_cast<int>(m_contactsList.size());
    }
    if (m_mask & WINMAIL_CALENDAR) {
        ScanFolder(m_calendarList, m_calendarFolder, L"", L"*.*", size);
        total += static_cast<int>(m_calendarList.size());
    }
    if (m_mask & WINMAIL_MAIL) {
        m_storeFolder = GetStoreFolder();
        if (!m_storeFolder.empty())
            ScanFolder(m_mailList, m_storeFolder, L"", L"*.*", size);
        total += static_cast<int>(m_mailList.size());
    }
    // The key counts as one step: 3 contacts, 2 calendar files and the key make a total of 6.
    if (m_mask & WINMAIL_REGISTRY)
        total += 1;
    {
        ScopedLock lock(&m_lock, true);
        m_total = total;
    }
    // Measured before CopyOut empties the old backup, so the space the old files occupy is not
    // counted as free.
    if (!HasEnoughFreeSpace(m_backupFolder, size)) {
        AddSystemError(L"Not enough free space", ERROR_DISK_FULL);
        return false;
    }
    return true;
}

// Each part is emptied before it is copied, so files since deleted on the PC do not linger in the
// backup. The copied lists are those PrepareBackup made.
void WinMail::CopyOut()
{
    if (m_mask & WINMAIL_CONTACTS) {
        DeleteFolderContents(m_backupFolder + L"contacts");
        CopyList(m_contactsList, m_contactsFolder, m_backupFolder + L"contacts");
    }
    if (m_mask & WINMAIL_CALENDAR) {
        DeleteFolderContents(m_backupFolder + L"calendar");
        CopyList(m_calendarList, m_calendarFolder, m_backupFolder + L"calendar");
    }
    // Without a store folder there is nothing to put in "mail"; the failure
    // to find it is already recorded.
    if ((m_mask & WINMAIL_MAIL) && !m_storeFolder.empty()) {
        DeleteFolderContents(m_backupFolder + L"mail");
        CopyList(m_mailList, m_storeFolder, m_backupFolder + L"mail");
    }
    // The loops in the helpers watch the cancel flag themselves; the export is a single call and
    // needs its own test.
    if ((m_mask & WINMAIL_REGISTRY) && !IsCancelled()) {
        if (!RegistryKey::ExportToFile(HKEY_CURRENT_USER, kMailKey, m_backupFolder + L"mail.rgs"))
            AddLastError(L"Exporting Registry Info");
        StepDone();
    }
}

// Besides scanning the backup, this already imports the registry key, because the key holds the
// Store Root setting that decides where the mail goes. If the free-space test then fails, the
// import is undone.
bool WinMail::PrepareRestore()
{
    ClearLists();
    std::uint64_t size = 0;
    int total = 0;
    if (m_mask & WINMAIL_CONTACTS) {
        ScanFolder(m_contactsList, m_backupFolder + L"contacts", L"", L"*.*", size);
        total += static_cast<int>(m_contactsList.size());
    }
    if (m_mask & WINMAIL_CALENDAR) {
        ScanFolder(m_calendarList, m_backupFolder + L"calendar", L"", L"*.*", size);
        total += static_cast<int>(m_calendarList.size());
    }
    // The PC's key is kept so that a restore that stops at the free-space
    // test leaves Windows Mail as it was.
    TemporaryFile saved;
    const bool hadKey = KeyExists(HKEY_CURRENT_USER, kMailKey);
    bool imported = false;
    if (m_mask & WINMAIL_REGISTRY) {
        total += 1;
        // Without a saved copy the import could not be undone, so it is skipped and the PC's key
        // stays. A PC without the key has nothing to save.
        if (hadKey && (saved.Path().empty() || !RegistryKey::ExportToFile(HKEY_CURRENT_USER, kMailKey, saved.Path()))) {
            AddLastError(L"Exporting Registry Info");
        } else {
            RegCreateSubKey(HKEY_CURRENT_USER, kMailParent, kMailName);
            // A damaged file writes nothing; its error is the file's, never
            // a success code.
            if (!RegistryKey::ImportFromFile(m_backupFolder + L"mail.rgs", HKEY_CURRENT_USER, kMailKey))
                AddFailure(L"Importing registry info");
            // Set even when the import failed, because the key may have been created just above
            // and the undo has to remove it.
            imported = true;
        }
        StepDone();
    }
    if (m_mask & WINMAIL_MAIL) {
        // Must come after the import: read earlier, it would give the folder from the PC's old
        // setting.
        m_storeFolder = GetStoreFolder();
        ScanFolder(m_mailList, m_backupFolder + L"mail", L"", L"*.*", size);
        total += static_cast<int>(m_mailList.size());
    }
    {
        ScopedLock lock(&m_lock, true);
        m_total = total;
    }
    if (!HasEnoughFreeSpace(m_storeFolder, size)) {
        AddSystemError(L"Not enough free space", ERROR_DISK_FULL);
        if (imported) {
            // The whole key is deleted first, as values found only in the backup would otherwise
            // survive beside the saved ones. If the PC had no key, the deletion is the complete
            // undo. The saved file still exists here, since its object lives until the function
            // returns.
            RegDeleteSubTree(HKEY_CURRENT_USER, kMailParent, kMailName);
            if (hadKey && (!RegCreateSubKey(HKEY_CURRENT_USER, kMailParent, kMailName) ||
                           !RegistryKey::ImportFromFile(saved.Path(), HKEY_CURRENT_USER, kMailKey)))
                AddFailure(L"Importing registry info");
        }
        return false;
    }
    return true;
}

// Renames the store folder to a free name beside it: "C:\U\Windows Mail\" becomes "C:\U\backup",
// or "C:\U\backup 2" if that is taken, up to 999. True means the way is clear, also when there was
// no store; on false CopyIn does not copy the mail.
bool WinMail::MoveStoreAside()
{
    std::wstring store = m_storeFolder;
    // With a closing backslash the search below would find the store itself instead of its parent.
    while (!store.empty() && store.back() == L'\\')
        store.pop_back();
    if (!IsFolder(store))
        return true;
    const std::size_t slash = store.find_last_of(L'\\');
    const std::wstring parent = slash == std::wstring::npos ? std::wstring() : store.substr(0, slash + 1);
    for (int number = 1; number < 1000; ++number) {
        const std::wstring aside = parent + L"backup" + (number == 1 ? L"" : L" " + std::to_wstring(number));
        // A file of that name counts as taken as well as a folder.
        if (::GetFileAttributesW(aside.c_str()) != INVALID_FILE_ATTRIBUTES)
            continue;
        if (::MoveFileW(store.c_str(), aside.c_str()))
            return true;
        // A failed move ends the search, because the name was free and the cause lies elsewhere.
        AddLastError(L"Move store folder " + store + L" to " + aside);
        return false;
    }
    AddSystemError(L"Move store folder " + store, ERROR_ALREADY_EXISTS);
    return false;
}

// Replaces the PC's data with the lists from PrepareRestore, which has already dealt with the
// registry key. In the mail condition MoveStoreAside stands last because it changes the disk: it
// may run only when all the other tests have passed.
void WinMail::CopyIn()
{
    // A part the backup does not hold leaves the PC's own data alone.
    if ((m_mask & WINMAIL_CONTACTS) && IsFolder(m_backupFolder + L"contacts")) {
        DeleteFolderContents(m_contactsFolder);
        CopyList(m_contactsList, m_backupFolder + L"contacts", m_contactsFolder);
    }
    if ((m_mask & WINMAIL_CALENDAR) && IsFolder(m_backupFolder + L"calendar")) {
        DeleteFolderContents(m_calendarFolder);
        CopyList(m_calendarList, m_backupFolder + L"calendar", m_calendarFolder);
    }
    // The PC's store is kept beside the restored one, never emptied.
    if ((m_mask & WINMAIL_MAIL) && !m_storeFolder.empty() && IsFolder(m_backupFolder + L"mail") && !IsCancelled() &&
        MoveStoreAside())
        CopyList(m_mailList, m_backupFolder + L"mail", m_storeFolder);
    ScopedLock lock(&m_lock, true);
    // Worker sets the same state again after this returns. Start joins the old thread before it
    // sets a new state, so that second write cannot hit the next operation.
    m_state = WINMAIL_IDLE;
}

// Runs one operation on another engine and blocks until it is idle. If its worker cannot be
// started the state is idle as well, so the loop still ends.
void WinMail::RunTemporary(WinMail& engine, const std::wstring& folder, bool backup, int mask)
{
    engine.SetBackupFolder(folder);
    if (backup)
        engine.StartBackup(mask);
    else
        engine.StartRestore(mask);
    while (engine.GetProgress(nullptr, false) != WINMAIL_IDLE)
        ::Sleep(100);
}

// Call it after each RunTemporary, since the engine clears its own list at the start of its next
// operation. The entries are copied, so the engine can still be asked for its error count.
void WinMail::TakeErrors(WinMail& engine)
{
    std::vector<WinMailError> taken;
    {
        ScopedLock lock(&engine.m_lock, true);
        // Copied out first so that the two engines' locks are never held together.
        taken = engine.m_errors;
    }
    ScopedLock lock(&m_lock, true);
    m_errors.insert(m_errors.end(), taken.begin(), taken.end());
}

// Saves the PC's key, contacts and calendar to the host folder, restores those of the backup and
// points Windows Mail at the backup's mail. The mail itself is not copied in either direction;
// only the setting changes.
void WinMail::StartPortableRun(const std::wstring& hostFolder)
{
    {
        ScopedLock lock(&m_lock, true);
        // The error test below must see only the errors of the save, so older entries have to go
        // first.
        m_errors.clear();
    }
    m_runBegun = false;
    m_hostSaveFolder = hostFolder;
    if (!m_hostSaveFolder.empty() && m_hostSaveFolder.back() != L'\\')
        m_hostSaveFolder += L'\\';
    WinMail temporary;
    RunTemporary(temporary, m_hostSaveFolder, true, WINMAIL_REGISTRY | WINMAIL_CONTACTS | WINMAIL_CALENDAR);
    TakeErrors(temporary);
    // The PC's own state must be safe in the host folder before anything of
    // it is replaced.
    if (GetErrorCount())
        return;
    m_runBegun = true;
    RunTemporary(temporary, m_backupFolder, false, WINMAIL_REGISTRY | WINMAIL_CONTACTS | WINMAIL_CALENDAR);
    TakeErrors(temporary);
    // Must follow the restore, which imports the backup's key and with it that key's own Store
    // Root. For the backup folder "E:\b\" the value becomes "E:\b\mail".
    const LSTATUS status = SetStoreRootValue(m_backupFolder + L"mail");
    if (status != ERROR_SUCCESS)
        AddSystemError(L"Modify Windows Mail store dir settings", status);
}

// Reverses StartPortableRun: contacts and calendar go back to the device first, because the
// restore from the host folder then replaces them on the PC. Mail needs no copying, as Windows
// Mail was set to work on the device's store.
void WinMail::EndPortableRun(const std::wstring& hostFolder)
{
    {
        ScopedLock lock(&m_lock, true);
        m_errors.clear();
    }
    m_hostSaveFolder = hostFolder;
    WinMail temporary;
    if (!m_backupFolder.empty()) {
        // The registry is left out, so the key saved in the device's backup stays as it is.
        RunTemporary(temporary, m_backupFolder, true, WINMAIL_CONTACTS | WINMAIL_CALENDAR);
        TakeErrors(temporary);
    }
    // Store Root is not written separately here; the imported key carries the PC's own setting.
    RunTemporary(temporary, m_hostSaveFolder, false, WINMAIL_REGISTRY | WINMAIL_CONTACTS | WINMAIL_CALENDAR);
    // The test below counts this restore only: its start cleared the temporary engine's errors
    // from the device backup, which were taken over above. A failure on the device therefore does
    // not keep the host folder.
    TakeErrors(temporary);
    // While the PC's own data is not all back, the host folder is its only copy.
    if (temporary.GetErrorCount())
        return;
    DeleteFolderContents(m_hostSaveFolder);
    std::wstring folder = m_hostSaveFolder;
    while (!folder.empty() && folder.back() == L'\\')
        folder.pop_back();
    if (!RemoveDirectoryForce(folder.c_str()))
        AddLastError(L"Remove directory: " + folder);
}

// Resets Store Root to the default when it lies under the backups folder, as it does after a
// portable run that was not ended. Any other setting is left alone.
void WinMail::RepairStoreRoot()
{
    {
        ScopedLock lock(&m_lock, true);
        m_errors.clear();
    }
    std::wstring backups = GetAppEnvVariable(L"g_szWinMailBackupsPath");
    // The backslash keeps a neighbour such as "Mail2" from matching "Mail".
    if (!backups.empty() && backups.back() != L'\\')
        backups += L'\\';
    std::wstring store = ReadStoreRoot();
    if (store.empty() || backups.empty())
        return;
    // The device may come back under another drive letter.
    backups[0] = L'_';
    // With both drive letters masked, "E:\Mail\b1\mail\" matches the backups folder "F:\Mail\".
    // The rest is compared with case.
    store[0] = L'_';
    if (store.compare(0, backups.size(), backups) != 0)
        return;
    const LSTATUS status = SetStoreRootValue(kDefaultStoreRoot);
    if (status != ERROR_SUCCESS)
        AddSystemError(L"Modify Windows Mail store dir settings", status);
}
