#pragma once
// What the start-up and the exit need of the browser and mail subsystems:
// their repairs of the host after a run that did not end cleanly.

// Puts the browsers' no-trace settings back after a run
// (browser/safe/RecoverNoTraceBrowsing.cpp).
void RecoverNoTraceBrowsing();
// Puts the mail program's identity state back after a crashed portable run
// (mail backup subsystem, mailbackup/portable/SafeOutlookExpress.cpp).
void RepairOutlookExpressState();
