/*
 * Writes a backup of Outlook Express identities into a folder named by time: registry keys as
 * snapshot files, message store and signature files as copies, the address book as an export.
 * CreateBackupFolder comes first and sets m_backupFolder, from which the later target paths are
 * built; then come BackupIdentity and BackupAddressBook, and last FinishBackup, which makes the
 * backup count. The steps record what they did in descriptors. When a message store fails, the
 * folder is deleted and BackupFolderExists turns later steps away. Clock, store copy, encryption
 * and error messages go through replaceable functions in m_seams.
 */
#include "mailbackup/outlookexpress/OutlookExpressBackupClass.h"
#include "mailbackup/outlookexpress/OutlookExpressHelpers.h"

#include "core/settings/AppConfiguration.h"
#include "core/environment/AppEnvironment.h"
#include "core/security/DataEncryptionPassword.h"
#include "core/files/FileUtils.h"
#include "mailbackup/addressbook/WabAddressBook.h"
#include "mailbackup/descriptor/BackupDescriptor.h"
#include "mailbackup/files/MailFileUtils.h"
#include "mailbackup/registry/RegistryUtils.h"
#include "platform/win32/RegKey.h"
#include "storage/engine/CryptEngine.h"
#include "ui/host/AppUiHost.h"
#include "ui/progress/IoProgressDlg.h"
#include "ui/messagebox/MessageBoxService.h"
#include "ui/messagebox/MessageBoxTypes.h"

#include <cstdio>
#include <cstdlib>
#include <cwctype>

namespace {

constexpr int kRowDataEncryption = 12;
constexpr UINT kErrorCaption = 102, kErrorPicture = 331;
constexpr const wchar_t* kAccountsKey = L"Software\\Microsoft\\Internet Account Manager\\Accounts";
constexpr const wchar_t* kOeKeyTail = L"\\Software\\Microsoft\\Outlook Express\\5.0\\";

bool IsFolder(const std::wstring& path)
{
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

using oe::WithoutTrailingSlashes;

} // namespace

// Gives visit only signatures whose "type" is 2 and whose file has a folder in its path, with
// slashes turned into backslashes in the string handed over, not in the registry. The sub-keys are
// counted once and reached by index, so a visitor must not add or delete any. False means that the
// key could not be opened.
bool oe::ForEachFileSignature(const std::wstring& signaturesKey,
                              const std::function<void(const std::wstring& key, const std::wstring& file)>& visit)
{
    win32::RegKey key;
    if (!key.Open(HKEY_CURRENT_USER, signaturesKey, KEY_ALL_ACCESS))
        return false;
    const int count = GetSubKeyCount(key.Get());
    for (int i = 0; i < count; ++i) {
        const std::wstring signatureKey = signaturesKey + L"\\" + RegEnumSubKeyName(key.Get(), i);
        std::wstring file = RegReadExpandedString(HKEY_CURRENT_USER, signatureKey, L"file");
        if (RegReadDword(HKEY_CURRENT_USER, signatureKey, L"type") != 2)
            continue;
        for (wchar_t& c : file)
            if (c == L'/')
                c = L'\\';
        if (file.find(L'\\') != std::wstring::npos)
            visit(signatureKey, file);
    }
    return true;
}

std::wstring IdentityFolderName(const std::wstring& userName)
{
    if (userName.find_first_not_of(L". ") == std::wstring::npos)
        return L"_";
    std::wstring name = userName;
    for (wchar_t& c : name)
        if (c < 32 || std::wcschr(L"<>:\"/\\|?*", c))
            c = L'_';
    // Windows drops trailing dots and spaces from file names, so "Main." and "Main" would
    // otherwise meet in one folder.
    for (auto at = name.rbegin(); at != name.rend() && (*at == L'.' || *at == L' '); ++at)
        *at = L'_';
    // A device name stays reserved with an extension, so the part before the first dot is
    // compared: "con.old" has the stem "CON" and comes back as "_con.old".
    std::wstring stem = name.substr(0, name.find(L'.'));
    for (wchar_t& c : stem)
        c = static_cast<wchar_t>(::towupper(c));
    static const wchar_t* const kDevices[] = {L"CON", L"PRN", L"AUX", L"NUL", L"COM1", L"COM2", L"COM3",
                                              L"COM4", L"COM5", L"COM6", L"COM7", L"COM8", L"COM9", L"LPT1",
                                              L"LPT2", L"LPT3", L"LPT4", L"LPT5", L"LPT6", L"LPT7", L"LPT8",
                                              L"LPT9"};
    for (const wchar_t* device : kDevices)
        if (stem == device)
            return L"_" + name;
    return name;
}

bool IsIdentityId(const std::wstring& id)
{
    static constexpr int kGroups[] = {8, 4, 4, 4, 12};
    // 38 is two braces, 32 digits and four hyphens. The index starts after the opening brace,
    // meets the hyphens at 9, 14, 19 and 24, and ends at 37 on the closing brace.
    if (id.size() != 38 || id.front() != L'{' || id.back() != L'}')
        return false;
    std::size_t at = 1;
    for (int group = 0; group < 5; ++group) {
        for (int i = 0; i < kGroups[group]; ++i, ++at)
            if (!std::iswxdigit(id[at]) || id[at] > 0x7F)
                return false;
        if (group < 4 && id[at++] != L'-')
            return false;
    }
    return at == 37;
}

// True means equal, so this is no ordering for a sort. The comparison ignores case but not the
// code units themselves, and does not depend on the user's language.
bool CompareIds(const std::wstring& a, const std::wstring& b)
{
    return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()),
                                  TRUE) == CSTR_EQUAL;
}

// Fills the seams with the real implementations; tests replace them through GetSeams. The settings
// pointer is captured, not owned, so it must outlive this object. The setting is read at each
// call, so a change made after construction is seen.
COutlookExpressBackupClass::COutlookExpressBackupClass(AppConfiguration* settings)
{
    m_seams.dataEncryptionOn = [settings] {
        return settings && settings->ReadSettingInt(kRowDataEncryption, 0) != 0;
    };
    m_seams.now = [] { return std::time(nullptr); };
    m_seams.seedRandom = [](unsigned seed) { std::srand(seed); };
    m_seams.random = [] { return std::rand(); };
    m_seams.copyStore = [](const std::wstring& src, const std::wstring& dst, ICopyCallback* callback) {
        return CopyFolderTreeWithProgress(src, dst, callback);
    };
    m_seams.moveFolder = [](const std::wstring& from, const std::wstring& to) {
        return ::MoveFileW(from.c_str(), to.c_str()) != FALSE;
    };
    m_seams.makeCryptEngine = [] {
        return std::make_unique<CryptEngine>([] { return std::make_unique<IoProgressDlg>(); }, nullptr, false);
    };
    m_seams.reportError = [](const std::wstring& text) {
        ShowAppMessageBox(AppUiHost().GetString(kErrorCaption).c_str(), text.c_str(), MB_BTN_OK, kErrorPicture, 0,
                          nullptr, 0);
    };
}

COutlookExpressBackupClass::~COutlookExpressBackupClass() = default;

bool COutlookExpressBackupClass::CreateBackupFolder(const std::wstring& base)
{
    // Cleared first, so that after a failure below BackupFolderExists is false and no step writes
    // into the folder of an earlier backup.
    m_backupFolder.clear();
    m_backupTime.clear();
    if (!CreateFolderPath(WithoutTrailingSlashes(base)))
        return false;
    const std::wstring time = FormatBackupTime(m_seams.now(), L"%Y-%m-%d %H-%M-%S");
    if (time.empty())
        return false;
    // base is joined as it is and must end with a backslash: "E:\Mail\" gives "E:\Mail\OE " plus
    // the time. Two backups begun in the same second share a folder; existed then keeps a failure
    // here from deleting the earlier one.
    const std::wstring folder = base + L"OE " + time;
    const bool existed = IsFolder(folder);
    if (!CreateFolderPath(folder))
        return false;
    const std::wstring descriptor = DescriptorPath(folder);
    wchar_t user[260] = {};
    DWORD size = 260;
    ::GetUserNameW(user, &size);
    wchar_t computer[260] = {};
    size = 260;
    ::GetComputerNameW(computer, &size);
    // "Date" comes last (FinishBackup): until then the lists leave the
    // backup out. A folder whose descriptor cannot be written goes at once.
    if (!WriteIniString(L"BACKUP INFO", L"Windows User", user, descriptor.c_str()) ||
        !WriteIniString(L"BACKUP INFO", L"Computer Name", computer, descriptor.c_str()) ||
        !oe::PathExists(descriptor)) {
        const DWORD error = ::GetLastError();
        if (!existed)
            RemoveFolderTree(folder, L"*.*");
        ::SetLastError(error ? error : ERROR_WRITE_FAULT);
        return false;
    }
    m_backupFolder = folder + L"\\";
    m_backupTime = time;
    return true;
}

bool COutlookExpressBackupClass::FinishBackup()
{
    if (!BackupFolderExists() || m_backupTime.empty()) {
        ::SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    // Read back and compared because this key makes the backup count: a write reported as done
    // that did not reach the file must fail.
    if (!WriteIniString(L"BACKUP INFO", L"Date", m_backupTime.c_str(), DescriptorPath(m_backupFolder).c_str()) ||
        ReadDescriptorString(m_backupFolder, L"BACKUP INFO", L"Date") != m_backupTime) {
        const DWORD error = ::GetLastError();
        ::SetLastError(error ? error : ERROR_WRITE_FAULT);
        return false;
    }
    return true;
}

// The disk is asked each time: BackupIdentity deletes the folder after a failed store copy but
// leaves m_backupFolder set, and a device can be unplugged between steps.
bool COutlookExpressBackupClass::BackupFolderExists() const
{
    return !m_backupFolder.empty() && IsFolder(WithoutTrailingSlashes(m_backupFolder));
}

void COutlookExpressBackupClass::Flag(_IDENTITYINFO* identity, const wchar_t* key)
{
    WriteIniString(L"Identity", key, L"1", DescriptorPath(GetIdentityBackupFolder(identity)).c_str());
}

// The order matters: identity->id is set before BackupIdentityKey and BackupAccounts, which read
// it, and the message store comes before the signatures, so that nothing more is written once its
// copy has failed. The registry steps return no result; past the first check, only the folders and
// the message store can fail the call.
bool COutlookExpressBackupClass::BackupIdentity(_IDENTITYINFO* identity, ICopyCallback* callback)
{
    if (!identity || !identity->selected || !BackupFolderExists())
        return false;
    WriteIniString(L"BACKUP DATA", L"Identities", L"1", DescriptorPath(m_backupFolder).c_str());
    const std::wstring idFolder = GetIdentityBackupFolder(identity);
    if (!CreateFolderPath(m_backupFolder + L"Identities") || !CreateFolderPath(idFolder))
        return false;
    std::wstring key = identity->key;
    for (wchar_t& c : key)
        if (c == L'/')
            c = L'\\';
    // The id is the last part of the key: "Identities\{...}" gives "{...}". Without a backslash
    // rfind returns npos, npos + 1 is 0, and the whole key is taken.
    identity->id = key.substr(key.rfind(L'\\') + 1);
    const std::wstring descriptor = DescriptorPath(idFolder);
    WriteIniString(L"Identity", L"ID", identity->id.c_str(), descriptor.c_str());
    WriteIniString(L"Identity", L"Username", identity->userName.c_str(), descriptor.c_str());
    BackupIdentityKey(identity);
    BackupAccounts(identity);
    BackupSettings(identity);
    BackupBlockedSenders(identity);
    BackupMessageRules(identity);
    // A store that did not reach the device whole leaves no backup behind:
    // the folder goes and the worker hears of it.
    if (!BackupMessages(identity, callback)) {
        const DWORD error = ::GetLastError();
        // Deletes the whole backup, identities copied before this one included.
        DeleteDirectoryTree(WithoutTrailingSlashes(m_backupFolder).c_str(), nullptr, false);
        ::SetLastError(error);
        return false;
    }
    BackupSignatures(identity);
    UpdateLastUsed(nullptr);
    return true;
}

void COutlookExpressBackupClass::BackupIdentityKey(_IDENTITYINFO* identity)
{
    RegExportToFile(HKEY_CURRENT_USER, identity->key, GetIdentityBackupFolder(identity) + L"\\Identity.reg2");
    const std::wstring descriptor = DescriptorPath(m_backupFolder);
    // The backup's own descriptor gets the same two keys. The identities of one backup share them
    // there, so the last one written stays.
    WriteIniString(L"Identity", L"ID", identity->id.c_str(), descriptor.c_str());
    WriteIniString(L"Identity", L"Username", identity->userName.c_str(), descriptor.c_str());
    UpdateLastUsed(nullptr);
}

// The identity whose id stands in "AssociatedID" has its accounts in the user-wide key; for
// another, the same path is taken below its own key. identity->id must be set before the call.
void COutlookExpressBackupClass::BackupAccounts(_IDENTITYINFO* identity)
{
    // Key names compare as the registry compares them, without regard to case.
    const std::wstring key = CompareIds(identity->id, GetAccountsIdentityId())
                                 ? std::wstring(kAccountsKey)
                                 : identity->key + L"\\" + kAccountsKey;
    RegExportToFile(HKEY_CURRENT_USER, key, GetIdentityBackupFolder(identity) + L"\\accounts.reg2");
    Flag(identity, L"Accounts");
    UpdateLastUsed(nullptr);
}

void COutlookExpressBackupClass::BackupSettings(_IDENTITYINFO* identity)
{
    const std::wstring folder = GetIdentityBackupFolder(identity) + L"\\Settings";
    CreateFolderPath(folder);
    const std::wstring oeKey = identity->key + kOeKeyTail;
    // The position in this list is the file number: "Mail" goes to settings1.reg2, "News" to
    // settings4.reg2. Reordering it would change what the files of existing backups mean.
    static const wchar_t* const kKeys[] = {L"Mail", L"Columns", L"MailNote", L"News"};
    for (int i = 0; i < 4; ++i)
        RegExportToFile(HKEY_CURRENT_USER, oeKey + kKeys[i],
                        folder + L"\\settings" + std::to_wstring(i + 1) + L".reg2");
    Flag(identity, L"Settings");
}

void COutlookExpressBackupClass::BackupBlockedSenders(_IDENTITYINFO* identity)
{
    RegExportToFile(HKEY_CURRENT_USER, identity->key + kOeKeyTail + L"Block Senders",
                    GetIdentityBackupFolder(identity) + L"\\blocked.reg2");
    Flag(identity, L"Blocked");
}

void COutlookExpressBackupClass::BackupMessageRules(_IDENTITYINFO* identity)
{
    RegExportToFile(HKEY_CURRENT_USER, identity->key + kOeKeyTail + L"Rules\\Mail",
                    GetIdentityBackupFolder(identity) + L"\\rules.reg2");
    Flag(identity, L"Message Rules");
}

bool COutlookExpressBackupClass::BackupMessages(_IDENTITYINFO* identity, ICopyCallback* callback)
{
    const std::wstring store = WithoutTrailingSlashes(GetIdentityStoreFolder(identity));
    // No store root: nothing to copy (an empty path would name the current folder).
    if (store.empty())
        return true;
    const std::wstring target = GetIdentityBackupFolder(identity) + L"\\Messages";
    if (!CreateFolderPath(target))
        return false;
    if (!m_seams.copyStore(store, target, callback))
        return false;
    // Reached only after the copy succeeded. An identity without a store root returned true above
    // but gets no flag, so the descriptor tells the two apart.
    Flag(identity, L"Messages");
    return true;
}

void COutlookExpressBackupClass::BackupSignatures(_IDENTITYINFO* identity)
{
    const std::wstring signaturesKey = identity->key + kOeKeyTail + L"signatures";
    if (!win32::RegKey().Open(HKEY_CURRENT_USER, signaturesKey, KEY_ALL_ACCESS))
        return;
    const std::wstring idFolder = GetIdentityBackupFolder(identity);
    CreateFolderPath(idFolder + L"\\Signatures");
    RegExportToFile(HKEY_CURRENT_USER, signaturesKey, idFolder + L"\\signatures.reg2");
    oe::ForEachFileSignature(signaturesKey, [&](const std::wstring&, const std::wstring& file) {
        // name keeps its backslash, so "C:\Sig\home.htm" gives "\home.htm" and joins straight onto
        // the folder. A path ending in a backslash leaves "\" alone and is passed over.
        const std::wstring name = file.substr(file.rfind(L'\\'));
        if (name.size() > 1)
            CopyFileWithTimes(file.c_str(), (idFolder + L"\\Signatures" + name).c_str(), false, nullptr);
    });
    Flag(identity, L"Signatures");
}

bool COutlookExpressBackupClass::BackupAddressBook()
{
    if (!BackupFolderExists())
        return false;
    const std::wstring file = m_backupFolder + L"WAB\\wab_backup.bak";
    // Stays false when opening or exporting fails or memory runs out. It is the return value,
    // whereas "WAB" follows the file: a failed second export after a good first one returns false
    // but writes "1".
    bool exported = false;
    auto book = std::make_unique<WabAddressBook>();
    try {
        if (book->Open(nullptr) && book->OpenPersonalContainer()) {
            CreateFolderPath(m_backupFolder + L"WAB");
            exported = book->Export(file.c_str());
        }
    } catch (const std::bad_alloc&) {
    }
    book->Close();
    // The export replaces the file only when complete: a failed one leaves
    // an earlier export of this backup. "WAB" says whether a file is there.
    const bool present = oe::PathExists(file);
    WriteIniString(L"BACKUP DATA", L"WAB", present ? L"1" : L"0", DescriptorPath(m_backupFolder).c_str());
    if (exported)
        UpdateLastUsed(nullptr);
    return exported;
}

std::wstring COutlookExpressBackupClass::GetIdentityStoreFolder(const _IDENTITYINFO* identity) const
{
    return RegReadExpandedString(HKEY_CURRENT_USER, identity->key + L"\\Software\\Microsoft\\Outlook Express\\5.0",
                                 L"Store Root");
}

// Built anew at each call from m_backupFolder and userName, so neither may change while an
// identity is being backed up. The result has no trailing backslash; callers add their own.
std::wstring COutlookExpressBackupClass::GetIdentityBackupFolder(const _IDENTITYINFO* identity) const
{
    return m_backupFolder + L"Identities\\" + IdentityFolderName(identity->userName);
}

std::wstring COutlookExpressBackupClass::GetAccountsIdentityId()
{
    // The registry value is read as the 16 bytes of a GUID and written out in braces, 38
    // characters plus the terminator. Data4 is split after two bytes to make the last two groups.
    // Letters come out in upper case, so compare with CompareIds, not ==.
    GUID id{};
    RegReadBinary(HKEY_CURRENT_USER, kAccountsKey, L"AssociatedID", &id, sizeof(id));
    wchar_t text[40] = {};
    std::swprintf(text, 40, L"{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", id.Data1, id.Data2, id.Data3,
                  id.Data4[0], id.Data4[1], id.Data4[2], id.Data4[3], id.Data4[4], id.Data4[5], id.Data4[6],
                  id.Data4[7]);
    return text;
}

bool COutlookExpressBackupClass::EncryptBackupData(const std::wstring& folder, bool upTwoLevels)
{
    return CryptBackupFolder(true, folder, upTwoLevels);
}

bool COutlookExpressBackupClass::DecryptBackupData(const std::wstring& folder, bool upTwoLevels)
{
    return CryptBackupFolder(false, folder, upTwoLevels);
}

bool COutlookExpressBackupClass::CryptBackupFolder(bool encrypt, const std::wstring& folder, bool upTwoLevels)
{
    if (!m_seams.dataEncryptionOn())
        return true;
    std::wstring path = WithoutTrailingSlashes(folder);
    // Turns an identity's folder into that of its backup: "E:\OE x\Identities\Main" becomes "E:\OE
    // x". Without a backslash left, the path stays as it is.
    for (int i = 0; upTwoLevels && i < 2; ++i) {
        const std::size_t slash = path.rfind(L'\\');
        if (slash != std::wstring::npos)
            path.resize(slash);
    }
    std::unique_ptr<CryptEngine> engine = m_seams.makeCryptEngine();
    // Both directions use the one global password, so it must be set before the call.
    const bool done = encrypt ? engine->EncryptFolder(path.c_str(), g_dataEncryptionPassword, L"dsc;dsc2")
                              : engine->DecryptFolder(path.c_str(), g_dataEncryptionPassword);
    if (!done)
        m_seams.reportError(engine->GetResultText());
    return done;
}

void COutlookExpressBackupClass::DeleteBackup(const std::wstring& backupFolder)
{
    // The result of the removal is not passed on; the area's "Last used" is stamped either way.
    RemoveFolderTree(backupFolder, L"*.*");
    UpdateLastUsed(nullptr);
}

std::wstring COutlookExpressBackupClass::GetBackupsFolder()
{
    // The leading :: picks the free function; without it the name would find this member, which
    // would call itself without end.
    return ::GetBackupsFolder();
}

void COutlookExpressBackupClass::UpdateLastUsed(const std::wstring* backupFolder)
{
    const std::wstring area = GetAppEnvVariable(L"g_szOutlookExpressBackupsPath");
    // Without an area (no environment map) there is no descriptor to touch.
    if (area.empty())
        return;
    ::UpdateLastUsed(area, backupFolder ? *backupFolder : std::wstring());
}
