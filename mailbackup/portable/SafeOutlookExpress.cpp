/*
 * Lets the installed Outlook Express work on an identity kept in a backup folder, and puts the PC
 * back afterwards. StartPortable decrypts the backup, saves the PC's identity values, imports the
 * backup's identity under a new id, makes it current and starts the program.
 * RestoreComputerSettings undoes this in turn and encrypts the backup again. Both work on the one
 * shared State(), so a single backup is in use at a time. The saved values are also kept in an ini
 * file, from which RepairOutlookExpressState can finish the undo after a crash.
 */
#include "mailbackup/portable/SafeOutlookExpress.h"

#include "core/environment/AppEnvironment.h"
#include "core/files/FileUtils.h"
#include "core/processes/ProcessTerminators.h"
#include "mailbackup/addressbook/WabAddressBook.h"
#include "mailbackup/registry/RegistryUtils.h"
#include "ui/host/AppUiHost.h"
#include "ui/messagebox/MessageBoxService.h"
#include "ui/messagebox/MessageBoxTypes.h"

#include <shellapi.h>

#include <cwchar>
#include <vector>

namespace {

constexpr const wchar_t* kMutexName = L"OutlookExpress_InstanceMutex_101897";
constexpr const wchar_t* kAppPath = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\msimn.exe";
constexpr const wchar_t* kIdentities = L"Identities";
constexpr const wchar_t* kWabKey = L"Software\\Microsoft\\WAB\\WAB4\\Wab File Name";
constexpr const wchar_t* kSection = L"Safe OE";
constexpr UINT kTextCloseMailProgram = 209, kTextRepaired = 210, kPicture = 332;
// Limit for one value read from the state file, counted in characters with the terminator; a
// longer value would be cut off.
constexpr DWORD kIniChars = 8192;

void FlushCurrentUser()
{
    ::RegFlushKey(HKEY_CURRENT_USER);
}

// The hook receives the text id instead of the loaded text and replaces the message box entirely.
void ShowText(UINT textId)
{
    PortableOeState& state = CSafeOutlookExpress::State();
    if (state.seams.showMessage) {
        state.seams.showMessage(textId);
        return;
    }
    ShowAppMessageBox(nullptr, AppUiHost().GetString(textId).c_str(), MB_BTN_OK, kPicture, 0, nullptr, 0);
}

// Reports that a numbered stage of StartPortable is done, so a hook can look at the registry and
// the state file between stages.
void Step(int step)
{
    if (CSafeOutlookExpress::State().seams.afterStep)
        CSafeOutlookExpress::State().seams.afterStep(step);
}

// A missing file, section or key yields the fallback. Without a state file, "Enabled" thus reads
// as empty, which differs from "1", and no repair starts.
std::wstring ReadState(const wchar_t* key, const wchar_t* fallback = L"")
{
    std::vector<wchar_t> buffer(kIniChars, L'\0');
    ::GetPrivateProfileStringW(kSection, key, fallback, buffer.data(), kIniChars,
                               CSafeOutlookExpress::State().stateFile.c_str());
    return buffer.data();
}

void WriteState(const wchar_t* key, const std::wstring& value)
{
    WriteIniString(kSection, key, value.c_str(), CSafeOutlookExpress::State().stateFile.c_str());
}

// Compares by ordinal value without regard to case, independent of the user's locale: "E:\Mail"
// equals "e:\mail". A trailing backslash on one side only makes the paths differ.
bool SamePath(const std::wstring& a, const std::wstring& b)
{
    return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()),
                                  TRUE) == CSTR_EQUAL;
}

} // namespace

// One instance for the whole process, created on first use. Objects of this class, the static
// methods and the repair function all see the same saved values.
PortableOeState& CSafeOutlookExpress::State()
{
    static PortableOeState state;
    return state;
}

CSafeOutlookExpress::CSafeOutlookExpress(AppConfiguration* settings) : m_settings(settings)
{
    SetStateFile();
    // An object made without settings leaves those of an earlier object in place.
    if (settings)
        State().settings = settings;
}

void CSafeOutlookExpress::SetStateFile()
{
    PortableOeState& state = State();
    // A path that is already set is kept, so repeated calls do no harm and a path chosen
    // beforehand wins.
    if (state.stateFile.empty())
        state.stateFile = GetAppEnvVariable(L"QVX_HOST_EXEC_PATH") + L"\\OExpress.ini";
}

CSafeOutlookExpress::~CSafeOutlookExpress()
{
    // Must come before the settings pointer is cleared, because the engine that encrypts the
    // backup is built from State().settings.
    RestoreComputerSettings();
    // Another object may have put its own settings there since; only the pointer this object
    // supplied is withdrawn.
    if (m_settings && State().settings == m_settings)
        State().settings = nullptr;
}

int IsPortableOutlookExpressActive()
{
    return CSafeOutlookExpress::State().active;
}

bool CSafeOutlookExpress::IsMailProgramRunning()
{
    const HANDLE mutex = ::CreateMutexW(nullptr, TRUE, kMutexName);
    // Read at once, before CloseHandle can change the last error. Closing the handle matters too:
    // if the name did not exist, this call has just created it, and a handle kept open would make
    // the next check report a running program.
    const bool existed = ::GetLastError() == ERROR_ALREADY_EXISTS;
    if (mutex)
        ::CloseHandle(mutex);
    return existed;
}

std::wstring CSafeOutlookExpress::GetMailProgramPath()
{
    return RegReadExpandedString(HKEY_LOCAL_MACHINE, kAppPath, L"");
}

void CSafeOutlookExpress::CloseMailProgram()
{
    if (IsMailProgramRunning())
        KillProcessesByModulePath(GetMailProgramPath().c_str());
}

void CSafeOutlookExpress::StartMailProgram()
{
    const std::wstring program = GetMailProgramPath();
    ::ShellExecuteW(nullptr, L"open", program.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

std::wstring CSafeOutlookExpress::TemporaryAddressBook()
{
    return GetAppEnvVariable(L"QVX_HOST_TEMP_PATH") + L"\\temp.wab";
}

std::unique_ptr<COutlookExpressBackupClass> CSafeOutlookExpress::MakeEngine()
{
    // The engine is built anew for each use with the settings valid at that moment, and the hook
    // can adjust it before any work.
    auto engine = std::make_unique<COutlookExpressBackupClass>(State().settings);
    if (State().seams.prepareEngine)
        State().seams.prepareEngine(*engine);
    return engine;
}

bool CSafeOutlookExpress::IsBackupInUse(const std::wstring& backupFolder) const
{
    const PortableOeState& state = State();
    if (!state.runningIdentity)
        return false;
    // Compares only the leading part: with "E:\B\One\" (9 characters), a running folder
    // "E:\B\One\IDENTITIES\X" is cut to the same 9 characters and counts as in use. A shorter
    // running folder stays as it is and does not match.
    const std::wstring running = state.runningIdentity->folder.substr(0, backupFolder.size());
    return SamePath(running, backupFolder);
}

void CSafeOutlookExpress::SaveComputerState()
{
    // Every saved value is on disk before "Enabled" says that they count, and
    // "Enabled" before the first change of the PC: a crash at any point
    // leaves either nothing to repair or everything the repair needs.
    PortableOeState& state = State();
    WriteState(L"LastUserName", state.lastUserName);
    WriteState(L"LastUserID", state.lastUserId);
    WriteState(L"DefaultUserID", state.defaultUserId);
    WriteState(L"StartAs", state.startAs);
    WriteState(L"WabPath", state.wabPath);
    // The repair needs the new id to know which identity to delete from the registry.
    WriteState(L"NewID", state.newId);
    WriteState(L"Ordinal", std::to_wstring(static_cast<int>(state.ordinal)));
    WriteState(L"BackupFolder", state.backupFolder);
    WriteState(L"Enabled", L"1");
}

// Puts a second copy of the saved values under the new identity's own key. It has to follow the
// deletion and import of that key in StartPortable, and it disappears together with the identity
// in RestoreComputerSettings.
void CSafeOutlookExpress::SaveBackupKey(const std::wstring& identityKey)
{
    const PortableOeState& state = State();
    const std::wstring key = identityKey + L"\\backup";
    RegCreateSubKey(HKEY_CURRENT_USER, identityKey, L"backup");
    RegWriteString(HKEY_CURRENT_USER, key, L"Last Username", state.lastUserName);
    RegWriteString(HKEY_CURRENT_USER, key, L"Last User ID", state.lastUserId);
    RegWriteString(HKEY_CURRENT_USER, key, L"Default User ID", state.defaultUserId);
    RegWriteString(HKEY_CURRENT_USER, key, L"Start As", state.startAs);
    RegWriteString(HKEY_CURRENT_USER, key, L"WabPath", state.wabPath);
    RegWriteDword(HKEY_CURRENT_USER, key, L"Identity Ordinal", state.ordinal);
}

bool CSafeOutlookExpress::StartPortable(_IDENTITYINFO* record)
{
    if (!record)
        return false;
    PortableOeState& state = State();
    // The same backup is already in use: the registry is set up, so only the program is started
    // again.
    if (state.runningIdentity && state.runningIdentity->folder == record->folder) {
        StartMailProgram();
        return true;
    }
    FlushCurrentUser();
    // Ends an earlier use first. Otherwise the values read below would be those of the previous
    // portable identity, and they would later be put back as the PC's own.
    RestoreComputerSettings();
    CloseMailProgram();
    if (IsMailProgramRunning())
        ShowText(kTextCloseMailProgram);

    // Outlook Express would take still encrypted stores for broken ones: a
    // backup that cannot be decrypted is not used, and what was decrypted
    // is encrypted again.
    std::unique_ptr<COutlookExpressBackupClass> engine = MakeEngine();
    if (!engine->DecryptBackupData(record->folder, true)) {
        engine->EncryptBackupData(record->folder, true);
        return false;
    }

    state.lastUserName = RegReadExpandedString(HKEY_CURRENT_USER, kIdentities, L"Last Username");
    state.lastUserId = RegReadExpandedString(HKEY_CURRENT_USER, kIdentities, L"Last User ID");
    state.defaultUserId = RegReadExpandedString(HKEY_CURRENT_USER, kIdentities, L"Default User ID");
    state.startAs = RegReadExpandedString(HKEY_CURRENT_USER, kIdentities, L"Start As");
    state.ordinal = RegReadDword(HKEY_CURRENT_USER, kIdentities, L"Identity Ordinal");
    // Not read through the expanding call used above, because this value is written back later as
    // an expandable string.
    state.wabPath = RegReadString(HKEY_CURRENT_USER, kWabKey, L"");

    std::wstring newId, newName;
    if (!engine->MakeUniqueIdentity(record->id, record->userName, newId, newName, L"USB Drive")) {
        // Nothing changed yet; the backup goes back to how it was.
        engine->EncryptBackupData(record->folder, true);
        return false;
    }
    // The id and the folder have to be in the shared state before SaveComputerState writes them to
    // disk.
    state.newId = newId;
    state.newUserName = newName;
    state.backupFolder = record->folder;
    SaveComputerState();
    Step(1);

    const std::wstring key = L"Identities\\" + newId;
    RegWriteString(HKEY_CURRENT_USER, key, L"User ID", newId);
    Step(2);
    // Clears anything stored under this id, so that the import starts from an empty key.
    RegDeleteSubTree(HKEY_CURRENT_USER, kIdentities, newId);
    RegCreateSubKey(HKEY_CURRENT_USER, kIdentities, newId);
    // Drops one trailing backslash, since the names appended below bring their own:
    // "E:\B\IDENTITIES\X\" leads to "E:\B\IDENTITIES\X\Messages".
    const std::wstring folder =
        record->folder.empty() || record->folder.back() != L'\\' ? record->folder : record->folder.substr(0,
                                                                                    record->folder.size() - 1);
    RegImportFromFile(HKEY_CURRENT_USER, key, folder + L"\\Identity.reg2");
    Step(3);
    SaveBackupKey(key);
    FlushCurrentUser();

    // These values follow the import because the imported file may carry the ones the identity had
    // when it was backed up. With a saved ordinal of 3, the new identity gets 4 and the counter
    // under "Identities" becomes 5; the undo sets it back to 3.
    RegWriteDword(HKEY_CURRENT_USER, key, L"Identity Ordinal", state.ordinal + 1);
    RegWriteString(HKEY_CURRENT_USER, key, L"User ID", newId);
    RegWriteString(HKEY_CURRENT_USER, key, L"Username", newName);
    RegWriteString(HKEY_CURRENT_USER, key + L"\\Software\\Microsoft\\Outlook Express\\5.0", L"Store Root",
                   folder + L"\\Messages");

    RegWriteString(HKEY_CURRENT_USER, kIdentities, L"Last Username", newName);
    RegWriteString(HKEY_CURRENT_USER, kIdentities, L"Last User ID", newId);
    RegWriteString(HKEY_CURRENT_USER, kIdentities, L"Default User ID", newId);
    RegWriteString(HKEY_CURRENT_USER, kIdentities, L"Start As", newId);
    RegWriteDword(HKEY_CURRENT_USER, kIdentities, L"Identity Ordinal", state.ordinal + 2);
    Step(4);

    const std::wstring tempBook = TemporaryAddressBook();
    // The part before "IDENTITIES" is the root of the backup: "E:\B\IDENTITIES\X" gives "E:\B\",
    // and the address book is then "E:\B\WAB\wab_backup.bak". The search is case-sensitive. If the
    // name is not found, the PC's address book stays in use and the start continues.
    const std::size_t identities = record->folder.find(L"IDENTITIES");
    if (identities == std::wstring::npos) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
    } else {
        const std::wstring root = record->folder.substr(0, identities);
        auto book = std::make_unique<WabAddressBook>();
        // The registry is pointed at the temporary book only after it was opened and the import
        // call returned. If memory runs out before that, the value still names the user's book.
        try {
            if (book->Open(tempBook.c_str()) && book->OpenPersonalContainer()) {
                book->Import((root + L"WAB\\wab_backup.bak").c_str());
                RegWriteExpandString(HKEY_CURRENT_USER, kWabKey, L"", tempBook);
            }
        } catch (const std::bad_alloc&) {
        }
        book->Close();
    }
    Step(5);

    // RestoreAccounts receives its target through the record, so the caller's record is changed
    // here as well.
    record->targetKey = key;
    record->targetUserName = newName;
    record->targetId = newId;
    engine->RestoreAccounts(record);
    RegWriteString(HKEY_CURRENT_USER, key, L"QVX Mobile Identity", L"1");
    FlushCurrentUser();

    StartMailProgram();
    // Set only at the end of the start. Until then an interruption is covered by the state file,
    // where "Enabled" has been "1" since SaveComputerState.
    state.active = 1;
    // A copy of its own, so the running identity does not depend on how long the caller keeps the
    // record.
    state.runningIdentity = std::make_unique<_IDENTITYINFO>();
    state.runningIdentity->CopyFrom(*record);
    return true;
}

// Returns 1 when there is nothing to undo and 0 after an undo. Since active is cleared, a second
// call does nothing, so the destructor may call it after an explicit restore.
int CSafeOutlookExpress::RestoreComputerSettings(const UiThreadRunner& onUiThread)
{
    PortableOeState& state = State();
    if (!state.active || state.newId.empty()) {
        state.active = 0;
        return 1;
    }
    // The program must be gone before its identity is deleted, its address book file removed and
    // its stores encrypted.
    if (IsMailProgramRunning())
        KillProcessesByModulePath(GetMailProgramPath().c_str());
    RegWriteString(HKEY_CURRENT_USER, kIdentities, L"Last Username", state.lastUserName);
    RegWriteString(HKEY_CURRENT_USER, kIdentities, L"Last User ID", state.lastUserId);
    RegWriteString(HKEY_CURRENT_USER, kIdentities, L"Default User ID", state.defaultUserId);
    RegWriteString(HKEY_CURRENT_USER, kIdentities, L"Start As", state.startAs);
    RegWriteDword(HKEY_CURRENT_USER, kIdentities, L"Identity Ordinal", state.ordinal);

    // Only this use's own address book goes: when the start ended before the
    // address book step, the value still names the user's real book.
    const std::wstring current = RegReadExpandedString(HKEY_CURRENT_USER, kWabKey, L"");
    const std::wstring tempBook = TemporaryAddressBook();
    if (!current.empty() && SamePath(current, tempBook))
        ::DeleteFileW(tempBook.c_str());
    RegWriteExpandString(HKEY_CURRENT_USER, kWabKey, L"", state.wabPath);

    RegDeleteSubTree(HKEY_CURRENT_USER, kIdentities, state.newId);
    FlushCurrentUser();
    // Written after the old values are back and flushed: a crash before this point leaves "1" in
    // the file, and the next repair goes through the undo again.
    WriteState(L"Enabled", L"0");
    state.active = 0;

    // A repair after a crash has no running identity: the backup folder of
    // the state file says which backup to encrypt again, when it is there.
    const std::wstring folder = state.runningIdentity ? state.runningIdentity->folder : state.backupFolder;
    if (!folder.empty() && ::GetFileAttributesW(folder.c_str()) != INVALID_FILE_ATTRIBUTES) {
        // Captures the local folder by reference, so a runner has to finish the work before it
        // returns and must not merely queue it.
        const auto encrypt = [&folder] { MakeEngine()->EncryptBackupData(folder, true); };
        if (onUiThread)
            onUiThread(encrypt);
        else
            encrypt();
    }
    // Released only after the encryption, so IsBackupInUse keeps reporting the backup as in use
    // until then.
    state.runningIdentity.reset();
    state.backupFolder.clear();
    return 0;
}

void RepairOutlookExpressState()
{
    CSafeOutlookExpress::SetStateFile();
    PortableOeState& state = CSafeOutlookExpress::State();
    // A use of this program that is still running is not a crash.
    if (state.active || ReadState(L"Enabled") != L"1")
        return;
    state.lastUserName = ReadState(L"LastUserName");
    state.lastUserId = ReadState(L"LastUserID");
    state.defaultUserId = ReadState(L"DefaultUserID");
    state.startAs = ReadState(L"StartAs");
    state.wabPath = ReadState(L"WabPath");
    state.newId = ReadState(L"NewID");
    state.backupFolder = ReadState(L"BackupFolder");
    // If the entry is missing, the ordinal already in memory is kept.
    const std::wstring ordinal = ReadState(L"Ordinal", std::to_wstring(static_cast<int>(state.ordinal)).c_str());
    // The value was saved as a signed number, so a large ordinal may appear negative; the cast
    // reverses this: 0xFFFFFFFF is stored as "-1" and comes back as 0xFFFFFFFF.
    state.ordinal = static_cast<DWORD>(std::wcstol(ordinal.c_str(), nullptr, 10));
    // RestoreComputerSettings returns early unless active is set, so the loaded state is marked as
    // a use in progress. No runner is passed: the encryption runs on the calling thread.
    state.active = 1;
    CSafeOutlookExpress::RestoreComputerSettings();
    ShowText(kTextRepaired);
}
