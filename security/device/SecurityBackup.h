#pragma once
// The shared base of every page and dialog that re-creates the device's
// areas (password protection on or off, new area sizes, format): it keeps
// the user's files across the change by copying an area's root into a
// folder on the PC and back, runs the device job under a progress dialog,
// waits for the device to come back after a re-plug and logs in with the
// new password. Nothing here deletes the only copy of a file: an earlier
// backup folder is moved aside (and the user told where), and a backup is
// deleted only once its restore was read back and found complete.
// Construct, use and destroy on the windows' thread.
#include "core/threads/ProgressWorker.h"
#include "core/security/WipeText.h"
#include "device/facade/DeviceNotification.h"
#include "ui/progress/IoProgressDlg.h"

#include <atomic>
#include <cstdint>
#include <string>

class SecurityBackup : public DeviceNotificationEx {
public:
    SecurityBackup();
    ~SecurityBackup() override;

    // What writes the owner's Lost & Found pages (the Lost & Found library,
    // which sits above this one); the program sets it once at start-up.
    using LostAndFoundPageWriter = bool (*)(const std::wstring& detailsFile, const std::wstring& folder);
    static void SetLostAndFoundPageWriter(LostAndFoundPageWriter writer);

    // The hooks; the pages override some.
    virtual bool BackupOrRestore(bool publicArea, bool restore);
    virtual bool BeforeDeviceChange() { return true; }
    virtual bool AfterDeviceChange() { return true; }
    virtual bool BeforeEncryptionChange() { return true; }
    virtual bool OnDeviceChangeReserved() { return true; }
    virtual bool HasFreeSpace();
    virtual void OnSecurityStateChanged(uint32_t /*oldFlags*/, uint32_t /*newFlags*/) {}
    virtual bool PrepareBackupFolder(const std::wstring& folder, bool publicArea, bool restore);

    // Re-partitions the device (sizes in KB). Both passwords are wiped
    // before this returns, whatever happened.
    bool Configure(std::wstring& currentPassword, std::wstring& newPassword, const std::wstring& hint,
                   uint32_t secureKB, uint32_t programKB, int mode, bool subtractReserved);
    bool ReformatDevice();
    bool ReplugDevice();
    bool CanDeactivate() { return true; }

    // The end of the device's restart job ends a pending re-plug wait.
    void EndProgress(BOOL success) override;

    // The backup folder: the host temporary folder followed by "BACKUP\";
    // empty when the host temporary folder is unknown.
    static std::wstring BackupFolder();
    // Where the last backup moved an earlier backup folder; empty when none.
    const std::wstring& MovedAsideFolder() const { return m_movedAside; }
    // How long a re-plug waits for the device's restart report.
    void SetReplugWaitMs(DWORD ms) { m_replugWaitMs = ms; }

    // The checks before protecting the device, in their order: free space
    // and room for a private area (404), a new password (184), its
    // confirmation (175). The text to refuse with, or 0 with secureKB set.
    UINT CheckProtect(const std::wstring& newPassword, const std::wstring& confirmation, uint32_t& secureKB);
    // Moves the user's files across a change of the areas: the before-hook,
    // the backup of the area that goes, the re-partition, the restore into
    // the area that receives them and successText; the after-hook whenever
    // the before-hook passed. secureKB 0 removes the private area (no new
    // password, no hint). True when every step succeeded.
    bool ChangeAreasKeepingFiles(std::wstring& currentPassword, std::wstring& newPassword, const std::wstring& hint,
                                 uint32_t secureKB, int mode, UINT successText);

protected:
    // Shows the explanation of the new area sizes, modally.
    virtual void ShowResizeExplanation(float totalMB, float privateMB);
    // Writes "Lost And Found.html" and "StuffBak.html" into folder from
    // the owner's details file; true when both were written.
    virtual bool WriteLostAndFoundPages(const std::wstring& detailsFile, const std::wstring& folder);
    // Runs the posted job (posted: what the adapter answered) under the
    // embedded dialog, then the re-plug it asked for.
    bool RunDeviceJob(bool posted, bool& replugged);

    IoProgressDlg m_progressDlg;
    ProgressWorker m_worker{100};

private:
    static unsigned RestartRoutine(void* self);
    bool MoveAsideOldBackup(const std::wstring& folder);

    std::atomic<bool> m_replugPending{false};
    DWORD m_replugWaitMs = 340000;
    std::wstring m_movedAside;
};

