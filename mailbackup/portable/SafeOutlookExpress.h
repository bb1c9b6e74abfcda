#pragma once
// Virudavo Rododir Express: Outlook Express runs on this PC with the mail,
// settings and accounts of an identity backup on the device. The start
// makes a temporary identity whose store is the backup's "Messages" folder,
// gives it a temporary address book filled from the backup and makes it
// current; the end puts the PC's identity choice and address book back and
// deletes the temporary identity. The PC's values are kept in the state
// file "OExpress.ini" of the host working folder (written before anything
// of the PC changes), so that RepairOutlookExpressState puts them back
// after a crash.
//
// The state is class-wide: one portable use per program. UI thread, or the
// worker of the identity-settings dialog while the UI thread waits.
#include "mailbackup/outlookexpress/OutlookExpressBackupClass.h"

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

// What the tests replace: the message boxes (text number, and the identity
// text when there is one), the setup of the engine that decrypts and
// encrypts the backup, and a hook called after each change of the start.
struct SafeOeSeams {
    std::function<void(UINT textId)> showMessage;
    std::function<void(COutlookExpressBackupClass& engine)> prepareEngine;
    std::function<void(int step)> afterStep;
};

class AppConfiguration;

struct PortableOeState {
    int active = 0;
    // Where "data encryption on" is read for the backup the use runs on;
    // set by the page that owns the use (null: off).
    AppConfiguration* settings = nullptr;
    std::unique_ptr<_IDENTITYINFO> runningIdentity;
    std::wstring lastUserName, lastUserId, defaultUserId, startAs;
    DWORD ordinal = 0;
    std::wstring wabPath;
    std::wstring newId, newUserName;
    // The backup's identity folder the use runs on; kept in the state file
    // so that a repair can encrypt the backup again.
    std::wstring backupFolder;
    std::wstring stateFile;
    SafeOeSeams seams;
};

class CSafeOutlookExpress {
public:
    // Runs a piece of work on the thread that may make windows (the UI
    // thread) while the caller waits; the worker of the identity-settings
    // dialog passes one.
    using UiThreadRunner = std::function<void(const std::function<void()>& work)>;

    // settings: see PortableOeState::settings; null keeps what was set.
    // The destructor ends the use and forgets the settings it set.
    explicit CSafeOutlookExpress(AppConfiguration* settings = nullptr);
    ~CSafeOutlookExpress();
    CSafeOutlookExpress(const CSafeOutlookExpress&) = delete;
    CSafeOutlookExpress& operator=(const CSafeOutlookExpress&) = delete;

    static PortableOeState& State();

    static bool IsMailProgramRunning();
    static std::wstring GetMailProgramPath();
    static void CloseMailProgram();
    static void StartMailProgram();

    bool IsBackupInUse(const std::wstring& backupFolder) const;
    // False when no temporary identity could be made: nothing changed.
    bool StartPortable(_IDENTITYINFO* record);
    // 1: nothing was running; 0: the PC's state is back. Class-wide, like
    // the state it ends. The backup's encryption shows a progress window:
    // it runs through onUiThread when given, else on the calling thread.
    static int RestoreComputerSettings(const UiThreadRunner& onUiThread = nullptr);

    // "Wab File Name" of the portable use: QVX_HOST_TEMP_PATH\temp.wab.
    static std::wstring TemporaryAddressBook();

private:
    static void SetStateFile();
    static void SaveComputerState();
    static void SaveBackupKey(const std::wstring& identityKey);
    static std::unique_ptr<COutlookExpressBackupClass> MakeEngine();
    friend void RepairOutlookExpressState();

    AppConfiguration* m_settings;
};

int IsPortableOutlookExpressActive();
// After a crash ("Enabled" still "1"): puts the PC's identity state back
// and tells the user once (text 210).
void RepairOutlookExpressState();
