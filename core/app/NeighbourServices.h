#pragma once
// What the start-up and the exit need of subsystems that are not part of
// the application core: the workstation lock and the host repairs of the
// browser and mail subsystems. Until those subsystems exist the controller
// does not start and the repairs have nothing to repair.

// The workstation-lock controller. Initialize answers false until the lock
// subsystem exists, so no lock is ever started.
class DeskboltController {
public:
    bool Initialize(bool lockAtLogon);
    bool IsLocked() const { return false; }
    void Lock() {}
    void RememberUnlockDevice() {}
    void ReleaseResources() {}
};

// Puts the browsers' no-trace settings back after a run (browser subsystem).
void RecoverNoTraceBrowsing();
// Puts the mail program's identity state back after a crashed portable run
// (mail backup subsystem, mailbackup/portable/SafeOutlookExpress.cpp).
void RepairOutlookExpressState();
