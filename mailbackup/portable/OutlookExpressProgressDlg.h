#pragma once
// The progress dialog in which every long Outlook Express job of the main
// program runs: a backup of identities onto the device, a restore of a
// backup into identities of this PC, and putting the PC's identity
// settings back after Virudavo Rododir Express. The caller sets the
// operation and its inputs, runs the dialog modally and destroys it; the
// worker ends the dialog with 0.
#include "mailbackup/outlookexpress/OutlookExpressBackupClass.h"
#include "ui/progress/ProgressDlg.h"

#include <cstdint>
#include <functional>
#include <string>

enum OutlookExpressOperation {
    OE_OPERATION_NONE = -1,
    OE_OPERATION_CREATE_BACKUP = 0,
    OE_OPERATION_RESTORE_BACKUP = 1,
    OE_OPERATION_RESTORE_IDENTITY_SETTINGS = 5,
};

class COutlookExpressProgressDlg : public CProgressDlg, public COutlookExpressBackupClass {
public:
    explicit COutlookExpressProgressDlg(AppConfiguration* settings = nullptr);

    void SetOperation(int operation) { m_operation = operation; }
    int GetOperation() const { return m_operation; }
    // Create: the Outlook Express backups folder with its trailing backslash.
    void SetWorkPath(const std::wstring& path) { m_workPath = path; }
    const std::wstring& GetWorkPath() const { return m_workPath; }
    std::uint64_t GetTotalSize() const { return m_totalSize; }
    // Create: true once the backup is complete and listed.
    bool BackupMade() const { return m_backupMade; }

    // The four values of HKCU\Identities that name the current identity.
    struct IdentitySwitchValues {
        std::wstring defaultUserId, lastUserId, startAs, lastUsername;
    };

    // Tests: stands in for the message box that tells of an identity left
    // out or not restored whole, or of a backup folder not made (the text).
    std::function<void(const std::wstring& text)> reportSkipped;

protected:
    void Run() override;

private:
    // Worker thread: work on the UI thread (encryption shows a progress
    // window) while the worker waits; here when there is no window. The
    // work reports its own failures: what it throws goes no further.
    void OnUiThread(const std::function<void()>& work);
    void CreateBackup();
    void RestoreBackup();
    void RestoreIdentitiesAndAddressBook();
    void RestoreIdentitySettings();
    void SetCaption(UINT textId);
    void SetStatus(const std::wstring& text);
    // Shows text textId with its "%ls" filled by name.
    void ReportSkipped(UINT textId, const std::wstring& name);
    // Makes the identity current (its id three times and its user name),
    // runs step and puts the saved values back; nothing when HKCU\Identities
    // cannot be opened.
    static void WithIdentityCurrent(const std::wstring& id, const std::wstring& userName,
                                    const std::function<void()>& step);

    int m_operation = OE_OPERATION_NONE;
    std::wstring m_workPath;
    std::uint64_t m_totalSize = 0;
    bool m_backupMade = false;
};
