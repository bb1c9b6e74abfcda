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

class COutlookExpressBackupClass {
public:
    // What tests replace: the clock, the random source of new identity ids,
    // the store copy and the folder encryption.
    struct Seams {
        std::function<std::time_t()> now;
        std::function<void(unsigned)> seedRandom;
        std::function<int()> random;   // 0 to 32767
        std::function<bool(const std::wstring& src, const std::wstring& dst, ICopyCallback*)> copyStore;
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
    // (nothing left behind) when the folder or its "Date" cannot be written.
    bool CreateBackupFolder(const std::wstring& base);
    const std::wstring& GetBackupFolder() const { return m_backupFolder; }
    // False when the identity is not selected, the backup folder is gone, or
    // the message store could not be copied whole: the backup folder is then
    // removed and later calls write nothing.
    bool BackupIdentity(_IDENTITYINFO* identity, ICopyCallback* callback);
    void BackupAddressBook();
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
    // (or "Messages" folder) is in the backup.
    bool RestoreIdentity(const std::wstring* backupFolder, _IDENTITYINFO* identity, ICopyCallback* callback);
    int CreateRestoredIdentity(_IDENTITYINFO* identity);
    bool MakeUniqueIdentity(const std::wstring& id, const std::wstring& userName, std::wstring& outId,
                            std::wstring& outUserName, const std::wstring& suffix);
    void CopyIdentitiesToTemp(const std::vector<_IDENTITYINFO*>& identities, const std::wstring& workFolder,
                              ICopyCallback* callback);
    bool PrepareRestoreCopy(const std::wstring& backupFolder, const std::wstring& workFolder);
    void RestoreAddressBook(const std::wstring& backupFolder);

    // False when the old store could not be moved aside (it is left alone
    // and no messages are copied) or the copy failed.
    bool RestoreMessages(_IDENTITYINFO* identity, ICopyCallback* callback);
    void RestoreMessageRules(_IDENTITYINFO* identity);
    void RestoreSignatures(_IDENTITYINFO* identity);
    void RestoreBlockedSenders(_IDENTITYINFO* identity);
    void RestoreAccounts(_IDENTITYINFO* identity);
    void RestoreSettings(_IDENTITYINFO* identity);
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
    Seams m_seams;
    std::wstring m_movedStore;
};
