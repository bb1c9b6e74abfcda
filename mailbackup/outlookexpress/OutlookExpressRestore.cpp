// The restore side of COutlookExpressBackupClass.
#include "mailbackup/outlookexpress/OutlookExpressBackupClass.h"
#include "mailbackup/outlookexpress/OutlookExpressHelpers.h"

#include "core/files/FileUtils.h"
#include "mailbackup/addressbook/WabAddressBook.h"
#include "mailbackup/descriptor/BackupDescriptor.h"
#include "mailbackup/files/MailFileUtils.h"
#include "mailbackup/registry/RegistrySnapshot.h"
#include "mailbackup/registry/RegistryUtils.h"
#include "platform/win32/RegKey.h"

#include <shlobj.h>

#include <cstdio>

namespace {

constexpr const wchar_t* kAccountManager = L"Software\\Microsoft\\Internet Account Manager";
constexpr const wchar_t* kOeKeyTail = L"\\Software\\Microsoft\\Outlook Express\\5.0";
// Far beyond any clash of four random digits; stops a random source that
// keeps giving the same number.
constexpr int kMaxIdTries = 100000;

using oe::WithoutTrailingSlashes;
using oe::PathExists;

std::wstring SourceFolder(const _IDENTITYINFO* identity)
{
    return WithoutTrailingSlashes(identity->folder);
}

std::wstring TargetOeKey(const _IDENTITYINFO* identity)
{
    return identity->targetKey + kOeKeyTail;
}

bool KeyExists(const std::wstring& key)
{
    return win32::RegKey().Open(HKEY_CURRENT_USER, key, KEY_READ);
}

// A new empty file in the user's temporary folder; empty when none can be made.
std::wstring NewTemporaryFile()
{
    wchar_t folder[MAX_PATH + 1] = {};
    wchar_t file[MAX_PATH + 1] = {};
    if (!::GetTempPathW(MAX_PATH, folder) || !::GetTempFileNameW(folder, L"zok", 0, file))
        return {};
    return file;
}

// Replaces HKCU\parent\name with the snapshot in file. A snapshot that is
// not in the backup leaves the key as it is (true). A snapshot that cannot
// be read whole changes nothing (false). Otherwise the PC's key is first
// saved to a file in the user's temporary folder; when the import fails
// the saved key is put back, and the file goes only once the key is whole
// (the new one or the old one), so that a killed restore leaves it behind.
bool ReplaceKey(const std::wstring& parent, const std::wstring& name, const std::wstring& file)
{
    switch (RegistryKey::CheckFile(file)) {
    case RegistryKey::FileState::Missing:
        return true;
    case RegistryKey::FileState::Unreadable:
        return false;
    case RegistryKey::FileState::Whole:
        break;
    }
    const std::wstring key = parent + L"\\" + name;
    std::wstring kept;
    if (KeyExists(key)) {
        kept = NewTemporaryFile();
        if (kept.empty() || !RegExportToFile(HKEY_CURRENT_USER, key, kept)) {
            const DWORD error = ::GetLastError();
            if (!kept.empty())
                ::DeleteFileW(kept.c_str());
            ::SetLastError(error ? error : ERROR_WRITE_FAULT);
            return false;
        }
    }
    RegDeleteSubTree(HKEY_CURRENT_USER, parent, name);
    if (RegCreateSubKey(HKEY_CURRENT_USER, parent, name) && RegImportFromFile(HKEY_CURRENT_USER, key, file)) {
        if (!kept.empty())
            ::DeleteFileW(kept.c_str());
        return true;
    }
    const DWORD error = ::GetLastError();
    RegDeleteSubTree(HKEY_CURRENT_USER, parent, name);
    if (!kept.empty() && RegCreateSubKey(HKEY_CURRENT_USER, parent, name) &&
        RegImportFromFile(HKEY_CURRENT_USER, key, kept))
        ::DeleteFileW(kept.c_str());
    ::SetLastError(error ? error : ERROR_WRITE_FAULT);
    return false;
}

// A target that names no identity of its own ("Identities\" with an empty or
// foreign id) is never written.
bool HasTarget(const _IDENTITYINFO* identity)
{
    return IsIdentityId(identity->targetId) &&
           CompareIds(identity->targetKey, L"Identities\\" + identity->targetId);
}

void FlushCurrentUser()
{
    ::RegFlushKey(HKEY_CURRENT_USER);
}

} // namespace

bool COutlookExpressBackupClass::RestoreIdentity(const std::wstring* backupFolder, _IDENTITYINFO* identity,
                                                 ICopyCallback* callback)
{
    if (!identity || !(identity->messages || identity->messageRules || identity->blocked || identity->signatures ||
                       identity->accounts || identity->settings))
        return false;
    m_movedStore.clear();
    if (!HasTarget(identity)) {
        ::SetLastError(ERROR_INVALID_DATA);
        return false;
    }
    const std::wstring source = SourceFolder(identity);
    // Every step runs; a step that fails leaves its part of the PC as it was.
    bool whole = true;
    DWORD firstError = ERROR_SUCCESS;
    auto step = [&](bool done) {
        if (!done && whole) {
            firstError = ::GetLastError();
            whole = false;
        }
    };
    if (identity->messages && PathExists(source + L"\\Messages"))
        step(RestoreMessages(identity, callback));
    if (identity->messageRules)
        step(RestoreMessageRules(identity));
    if (identity->signatures)
        step(RestoreSignatures(identity));
    if (identity->blocked)
        step(RestoreBlockedSenders(identity));
    if (identity->accounts)
        step(RestoreAccounts(identity));
    if (identity->settings)
        step(RestoreSettings(identity));
    UpdateLastUsed(backupFolder);
    if (!whole)
        ::SetLastError(firstError ? firstError : ERROR_WRITE_FAULT);
    return whole;
}

bool COutlookExpressBackupClass::RestoreMessages(_IDENTITYINFO* identity, ICopyCallback* callback)
{
    m_movedStore.clear();
    const std::wstring store =
        WithoutTrailingSlashes(RegReadExpandedString(HKEY_CURRENT_USER, TargetOeKey(identity), L"Store Root"));
    if (store.empty())
        return true;
    const std::size_t slash = store.rfind(L'\\');
    if (slash == std::wstring::npos) {
        ::SetLastError(ERROR_BAD_PATHNAME);
        return false;
    }
    // The backup's messages go into a folder of their own beside the store;
    // the PC's store changes place only once they are all there, and comes
    // back whenever the switch fails. A folder left by a killed restore is
    // incomplete and goes first.
    const std::wstring incoming = store + L".restoring";
    auto fail = [&incoming] {
        const DWORD error = ::GetLastError();
        RemoveFolderTree(incoming, L"*.*");
        ::SetLastError(error ? error : ERROR_WRITE_FAULT);
        return false;
    };
    if (!RemoveFolderTree(incoming, L"*.*") || !CreateFolderPath(incoming) ||
        !m_seams.copyStore(SourceFolder(identity) + L"\\Messages", incoming, callback))
        return fail();
    std::wstring moved;
    if (PathExists(store)) {
        // The old store is always kept, under the first free name beside it.
        const std::wstring parent = store.substr(0, slash + 1);
        moved = parent + L"backup";
        for (int n = 2; PathExists(moved); ++n)
            moved = parent + L"backup " + std::to_wstring(n);
        if (!m_seams.moveFolder(store, moved))
            return fail();
    }
    if (!m_seams.moveFolder(incoming, store)) {
        const DWORD error = ::GetLastError();
        if (!moved.empty())
            m_seams.moveFolder(moved, store);
        ::SetLastError(error);
        return fail();
    }
    m_movedStore = moved;
    return true;
}

bool COutlookExpressBackupClass::RestoreMessageRules(_IDENTITYINFO* identity)
{
    return ReplaceKey(TargetOeKey(identity) + L"\\Rules", L"Mail", SourceFolder(identity) + L"\\rules.reg2");
}

bool COutlookExpressBackupClass::RestoreBlockedSenders(_IDENTITYINFO* identity)
{
    return ReplaceKey(TargetOeKey(identity), L"Block Senders", SourceFolder(identity) + L"\\blocked.reg2");
}

bool COutlookExpressBackupClass::RestoreSignatures(_IDENTITYINFO* identity)
{
    const std::wstring snapshot = SourceFolder(identity) + L"\\signatures.reg2";
    if (!PathExists(snapshot))
        return true;
    const std::wstring oeKey = TargetOeKey(identity);
    if (!ReplaceKey(oeKey, L"signatures", snapshot))
        return false;
    wchar_t docs[MAX_PATH] = {};
    if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_PERSONAL | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, docs)))
        return true;
    const std::wstring dest = WithoutTrailingSlashes(docs) + L"\\Zentavo Signatures";
    CopyFolderTree(SourceFolder(identity) + L"\\Signatures", dest);
    oe::ForEachFileSignature(oeKey + L"\\signatures", [&](const std::wstring& key, const std::wstring& file) {
        RegWriteExpandString(HKEY_CURRENT_USER, key, L"file", dest + file.substr(file.rfind(L'\\')));
    });
    return true;
}

bool COutlookExpressBackupClass::RestoreAccounts(_IDENTITYINFO* identity)
{
    if (!HasTarget(identity)) {
        ::SetLastError(ERROR_INVALID_DATA);
        return false;
    }
    const std::wstring parent = CompareIds(identity->targetId, GetAccountsIdentityId())
                                    ? std::wstring(kAccountManager)
                                    : identity->targetKey + L"\\" + kAccountManager;
    return ReplaceKey(parent, L"Accounts", SourceFolder(identity) + L"\\accounts.reg2");
}

bool COutlookExpressBackupClass::RestoreSettings(_IDENTITYINFO* identity)
{
    const std::wstring oeKey = TargetOeKey(identity);
    const std::wstring storeRoot = RegReadString(HKEY_CURRENT_USER, oeKey, L"Store Root");
    RegWriteExpandString(HKEY_CURRENT_USER, oeKey, L"Store Root", storeRoot);
    const std::wstring folder = SourceFolder(identity) + L"\\Settings";
    static const wchar_t* const kKeys[] = {L"Mail", L"Columns", L"MailNote", L"News"};
    bool whole = true;
    for (int i = 0; i < 4; ++i)
        whole = ReplaceKey(oeKey, kKeys[i], folder + L"\\settings" + std::to_wstring(i + 1) + L".reg2") && whole;
    return whole;
}

int COutlookExpressBackupClass::CreateRestoredIdentity(_IDENTITYINFO* identity)
{
    const DWORD ordinal = RegReadDword(HKEY_CURRENT_USER, L"Identities", L"Identity Ordinal");
    std::wstring appData = RegReadExpandedString(
        HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders",
        L"Local AppData");
    // The shell writes that value when it first needs it: a profile that never
    // ran the shell has none, and a store path without its root would be
    // relative to whatever folder Outlook Express starts in.
    if (appData.empty()) {
        wchar_t local[MAX_PATH] = {};
        if (SUCCEEDED(::SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr,
                                         SHGFP_TYPE_CURRENT, local)))
            appData = local;
    }
    if (appData.empty())
        return 0;
    // A damaged identity snapshot would make a half identity: none is made.
    if (RegistryKey::CheckFile(SourceFolder(identity) + L"\\Identity.reg2") == RegistryKey::FileState::Unreadable)
        return 0;
    std::wstring targetId, targetName;
    if (!MakeUniqueIdentity(identity->id, identity->userName, targetId, targetName, L"Zentavo Restored"))
        return 0;
    identity->targetId = targetId;
    identity->targetUserName = targetName;
    const std::wstring store = appData + L"\\Identities\\" + targetId + L"\\Microsoft\\Outlook Express\\";
    CreateFolderPath(WithoutTrailingSlashes(store));
    identity->targetKey = L"Identities\\" + targetId;
    RegDeleteSubTree(HKEY_CURRENT_USER, L"Identities", targetId);
    RegCreateSubKey(HKEY_CURRENT_USER, L"Identities", targetId);
    RegImportFromFile(HKEY_CURRENT_USER, identity->targetKey, SourceFolder(identity) + L"\\Identity.reg2");
    FlushCurrentUser();
    RegWriteDword(HKEY_CURRENT_USER, identity->targetKey, L"Identity Ordinal", ordinal + 1);
    RegWriteString(HKEY_CURRENT_USER, identity->targetKey, L"User ID", targetId);
    RegWriteString(HKEY_CURRENT_USER, identity->targetKey, L"Username", targetName);
    RegWriteString(HKEY_CURRENT_USER, TargetOeKey(identity), L"Store Root", store);
    RegWriteDword(HKEY_CURRENT_USER, L"Identities", L"Identity Ordinal", ordinal + 1);
    FlushCurrentUser();
    RestoreAccounts(identity);
    FlushCurrentUser();
    UpdateLastUsed(nullptr);
    return 0;
}

bool COutlookExpressBackupClass::MakeUniqueIdentity(const std::wstring& id, const std::wstring& userName,
                                                    std::wstring& outId, std::wstring& outUserName,
                                                    const std::wstring& suffix)
{
    // The id becomes a key name and a folder name: only a GUID in braces.
    if (!IsIdentityId(id)) {
        ::SetLastError(ERROR_INVALID_DATA);
        return false;
    }
    std::vector<std::wstring> ids;
    {
        win32::RegKey key;
        if (!key.Open(HKEY_CURRENT_USER, L"Identities", KEY_ALL_ACCESS))
            return false;
        const int count = GetSubKeyCount(key.Get());
        for (int i = 0; i < count; ++i)
            ids.push_back(RegEnumSubKeyName(key.Get(), i));
    }
    // Ids are key names: the registry takes them without regard to case.
    auto idTaken = [&ids](const std::wstring& item) {
        for (const std::wstring& entry : ids)
            if (CompareIds(entry, item))
                return true;
        return false;
    };
    auto taken = [](const std::vector<std::wstring>& list, const std::wstring& item) {
        for (const std::wstring& entry : list)
            if (entry == item)
                return true;
        return false;
    };
    m_seams.seedRandom(static_cast<unsigned>(m_seams.now()));
    std::wstring newId = id;
    for (int tries = 0; idTaken(newId); ++tries) {
        if (tries == kMaxIdTries)
            return false;
        wchar_t digits[16] = {};
        std::swprintf(digits, 16, L"%04d", m_seams.random());
        newId = L"{" + std::wstring(digits).substr(0, 4) + id.substr(std::min<std::size_t>(5, id.size()));
    }
    std::vector<std::wstring> names;
    for (const std::wstring& each : ids)
        names.push_back(RegReadExpandedString(HKEY_CURRENT_USER, L"Identities\\" + each, L"Username"));
    const std::wstring base = L"(" + suffix + L") " + userName;
    std::wstring newName = base;
    for (unsigned n = 1; taken(names, newName); ++n)
        newName = base + L" - " + std::to_wstring(n);
    outId = newId;
    outUserName = newName;
    return true;
}

void COutlookExpressBackupClass::CopyIdentitiesToTemp(const std::vector<_IDENTITYINFO*>& identities,
                                                      const std::wstring& workFolder, ICopyCallback* callback)
{
    const std::wstring work = WithoutTrailingSlashes(workFolder);
    for (_IDENTITYINFO* identity : identities) {
        const std::wstring src = SourceFolder(identity);
        CopyFileWithTimes((src + L"\\backup.dsc2").c_str(), (work + L"\\backup.dsc2").c_str(), false, nullptr);
        CreateFolderPath(work + L"\\Identities");
        const std::wstring dst = work + L"\\Identities\\" + IdentityFolderName(identity->userName);
        CreateFolderPath(dst);
        auto copyFile = [&](const wchar_t* name) {
            CopyFileWithTimes((src + name).c_str(), (dst + name).c_str(), false, nullptr);
        };
        copyFile(L"\\accounts.reg2");
        CopyFolderTreeWithProgress(src + L"\\Settings", dst + L"\\Settings", callback);
        copyFile(L"\\blocked.reg2");
        copyFile(L"\\rules.reg2");
        if (PathExists(src + L"\\Messages"))
            CopyFolderTreeWithProgress(src + L"\\Messages", dst + L"\\Messages", callback);
        copyFile(L"\\signatures.reg2");
        if (PathExists(src + L"\\Signatures"))
            CopyFolderTree(src + L"\\Signatures", dst + L"\\Signatures");
        identity->folder = dst + L"\\";
    }
}

bool COutlookExpressBackupClass::PrepareRestoreCopy(const std::wstring&, const std::wstring&)
{
    return true;
}

void COutlookExpressBackupClass::RestoreAddressBook(const std::wstring& backupFolder)
{
    const std::wstring file = WithoutTrailingSlashes(backupFolder) + L"\\WAB\\wab_backup.bak";
    auto book = std::make_unique<WabAddressBook>();
    try {
        if (book->Open(nullptr) && book->OpenPersonalContainer())
            book->Import(file.c_str());
    } catch (const std::bad_alloc&) {
    }
    book->Close();
}
