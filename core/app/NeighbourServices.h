#pragma once
// What the start-up and the exit need of subsystems that are not part of
// the application core and not built yet: the host repairs of the browser
// and mail subsystems, which have nothing to repair until those exist.

// Puts the browsers' no-trace settings back after a run (browser subsystem).
void RecoverNoTraceBrowsing();
// Puts the mail program's identity state back after a crashed portable run
// (mail backup subsystem, mailbackup/portable/SafeOutlookExpress.cpp).
void RepairOutlookExpressState();
