#pragma once
// Outlook Express backup and restore: one identity of this PC (registry
// snapshots, message store, signature files) goes into a backup folder
// "OE <local time>" on the device and comes back into a new or existing
// identity; the address book goes along for the whole backup.
//
// The backup and restore operations run on the worker thread of the
// progress dialog; CreateBackupFolder, CreateRestoredIdentity and the
// encryption run on the pages' UI thread. One object serves one backup or
// restore at a time. Nothing throws.
#include <windows.h>

#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class AppConfiguration;
class CryptEngine;
class ICopyCallback;

// One Outlook Express identity as the pages, the worker and the engine pass
// it around; made and freed by the pages.
struct _IDENTITYINFO {
    std::wstring folder;     // restore: the identity's folder in the backup or its working copy
    std::wstring key;        // backup: "Identities\" + id
    std::wstring userName;
    std::wstring id;
    int messages = 0, messageRules = 0, blocked = 0, signatures = 0, accounts = 0, settings = 0;
    std::wstring targetId, targetKey, targetUserName;
    int selected = 0;

    void CopyFrom(const _IDENTITYINFO& other) { *this = other; }
};

// The folder name of an identity's user name: characters that a file name
// cannot hold become "_", and so do trailing dots and spaces; ".", ".." and
// an empty name give "_", a device name (CON, NUL, COM1, ...) gets a "_"
// before it. Plain names come back unchanged.
std::wstring IdentityFolderName(const std::wstring& userName);

// An identity id as the identities key names its sub-keys: a GUID in braces,
// 8-4-4-4-12 hexadecimal digits in either case. Anything else read from a
// descriptor is damaged: it would reach a key name or a path.
bool IsIdentityId(const std::wstring& id);
// Two ids or key names compared as the registry compares key names, without
// regard to case.
bool CompareIds(const std::wstring& a, const std::wstring& b);

class COutlookExpressBackupClass {
public:
    // What tests replace: the clock, the random source of new identity ids,
    // the store copy and the folder encryption.
    struct Seams {
        std::function<std::time_t()> now;
        std::function<void(unsigned)> seedRandom;
        std::function<int()> random;   // 0 to 32767
        std::function<bool(const std::wstring& src, const std::wstring& dst, ICopyCallback*)> copyStore;
        // Renames a store folder (the switch of a restored store).
        std::function<bool(const std::wstring& from, const std::wstring& to)> moveFolder;
        std::function<std::unique_ptr<CryptEngine>()> makeCryptEngine;
        // "Data encryption on" of the settings.
        std::function<bool()> dataEncryptionOn;
        // Shows a failed encryption's text to the user.
        std::function<void(const std::wstring& text)> reportError;
    };

    // settings: where "data encryption on" is read (null: off).
    explicit COutlookExpressBackupClass(AppConfiguration* settings = nullptr);
    ~COutlookExpressBackupClass();
    COutlookExpressBackupClass(const COutlookExpressBackupClass&) = delete;
    COutlookExpressBackupClass& operator=(const COutlookExpressBackupClass&) = delete;

    Seams& GetSeams() { return m_seams; }

    // Backup side. CreateBackupFolder's base ends with a backslash; false
    // (nothing left behind) when the folder or its descriptor cannot be
    // written. The descriptor's "Date", by which the lists find a backup, is
    // written by FinishBackup once everything else is in place, so that a
    // backup cut short is never offered; false when the folder is gone or
    // "Date" cannot be written.
    bool CreateBackupFolder(const std::wstring& base);
    bool FinishBackup();
    const std::wstring& GetBackupFolder() const { return m_backupFolder; }
    // False when the identity is not selected, the backup folder is gone, or
    // the message store could not be copied whole: the backup folder is then
    // removed and later calls write nothing.
    bool BackupIdentity(_IDENTITYINFO* identity, ICopyCallback* callback);
    // True when the address book was exported; the export replaces an
    // earlier one only when complete, and "WAB" says whether one is there.
    bool BackupAddressBook();
    std::wstring GetIdentityStoreFolder(const _IDENTITYINFO* identity) const;
    std::wstring GetIdentityBackupFolder(const _IDENTITYINFO* identity) const;
    static std::wstring GetAccountsIdentityId();
    // Encryption off: true, nothing touched. A failure is shown to the user.
    bool EncryptBackupData(const std::wstring& folder, bool upTwoLevels);
    bool DecryptBackupData(const std::wstring& folder, bool upTwoLevels);
    void DeleteBackup(const std::wstring& backupFolder);
    static std::wstring GetBackupsFolder();
    // "Last used" of the area and, given one, of that backup.
    static void UpdateLastUsed(const std::wstring* backupFolder);

    void BackupIdentityKey(_IDENTITYINFO* identity);
    void BackupAccounts(_IDENTITYINFO* identity);
    void BackupSettings(_IDENTITYINFO* identity);
    void BackupBlockedSenders(_IDENTITYINFO* identity);
    void BackupMessageRules(_IDENTITYINFO* identity);
    bool BackupMessages(_IDENTITYINFO* identity, ICopyCallback* callback);
    void BackupSignatures(_IDENTITYINFO* identity);

    // Restore side. A step runs only when its flag is set and its snapshot
    // (or "Messages" folder) is in the backup. RestoreIdentity is false, the
    // cause in GetLastError(), when no flag is set, the record names no
    // target identity, or any step failed; a failed step leaves its part of
    // the PC as it was, the others run all the same.
    bool RestoreIdentity(const std::wstring* backupFolder, _IDENTITYINFO* identity, ICopyCallback* callback);
    int CreateRestoredIdentity(_IDENTITYINFO* identity);
    bool MakeUniqueIdentity(const std::wstring& id, const std::wstring& userName, std::wstring& outId,
                            std::wstring& outUserName, const std::wstring& suffix);
    void CopyIdentitiesToTemp(const std::vector<_IDENTITYINFO*>& identities, const std::wstring& workFolder,
                              ICopyCallback* callback);
    bool PrepareRestoreCopy(const std::wstring& backupFolder, const std::wstring& workFolder);
    void RestoreAddressBook(const std::wstring& backupFolder);

    // The backup's messages are copied beside the store ("<store>.restoring")
    // and take its place only when complete, the old store going to
    // "backup", "backup 2", ... False, the old store in its place, when the
    // copy or either rename failed.
    bool RestoreMessages(_IDENTITYINFO* identity, ICopyCallback* callback);
    // Each replaces its keys only with a snapshot read whole, and puts the
    // PC's key back when the import fails: false then, or for a damaged
    // snapshot (nothing changed). A snapshot missing from the backup is true.
    bool RestoreMessageRules(_IDENTITYINFO* identity);
    bool RestoreSignatures(_IDENTITYINFO* identity);
    bool RestoreBlockedSenders(_IDENTITYINFO* identity);
    bool RestoreAccounts(_IDENTITYINFO* identity);
    bool RestoreSettings(_IDENTITYINFO* identity);
    // Where RestoreMessages moved the old store ("backup", "backup 2", ...);
    // empty when there was none or it could not be moved.
    const std::wstring& GetMovedStoreFolder() const { return m_movedStore; }

    // Set and read by the worker and the pages.
    std::wstring* m_sourceFolder = nullptr;
    std::vector<_IDENTITYINFO*>* m_identities = nullptr;

private:
    bool CryptBackupFolder(bool encrypt, const std::wstring& folder, bool upTwoLevels);
    bool BackupFolderExists() const;
    void Flag(_IDENTITYINFO* identity, const wchar_t* key);

    std::wstring m_backupFolder;
    std::wstring m_backupTime;
    Seams m_seams;
    std::wstring m_movedStore;
};
