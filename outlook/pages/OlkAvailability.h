#pragma once
// Whether Outlook can be used on this computer, as the main window decides
// between the Virudavo Rododir page and the not-available page: a manager
// is made, given the device storage and initialised on the device's
// Outlook folders, and asked for Outlook's version. UI thread only.
#include <string>

// The device's Outlook folder (path variable g_szOlkPath) and its folder
// for this computer, created with the device's security when missing.
// False when either is still missing or the computer name cannot be read.
bool EnsureOutlookDeviceFolders(const std::wstring& olkPath, std::wstring* folder, std::wstring* computerFolder);

struct OutlookAvailability {
    bool usable = false;
    // What the caller keeps: 1 not usable, 2 to 5 Outlook 9 to 12; 0 keeps
    // nothing (asked again next time).
    int state = 0;
};

OutlookAvailability ProbeOutlookAvailability();
