#pragma once
// The backup descriptors ("backup.dsc2"): private-profile files beside all
// backups of a kind (area), in each backup folder and in each Outlook
// Express identity folder, saying when and where a backup was made, what it
// holds and when it was last used. New files are UTF-16LE with a byte-order
// mark (WriteIniString), so that user names outside the ANSI code page
// survive; ANSI files still read. Times are local, "%Y-%m-%d %H-%M-%S".
#include <windows.h>

#include <ctime>
#include <string>

class IMultilang;

constexpr const wchar_t* kDescriptorName = L"backup.dsc2";

// folder + "\backup.dsc2".
std::wstring DescriptorPath(const std::wstring& folder);
// A key of a descriptor; empty when the file or the key is missing.
std::wstring ReadDescriptorString(const std::wstring& folder, const wchar_t* section, const wchar_t* key);
// The local time now in the descriptors' form.
std::wstring DescriptorTimeNow();

// "%d-%d-%d %d-%d-%d" (year, month, day, hour, minute, second) as a local
// time; false when a number is missing or out of range.
bool ParseBackupDate(const std::wstring& text, std::time_t& time);
// strftime-like formatting of a local time with "%b" always in English.
std::wstring FormatBackupTime(std::time_t time, const wchar_t* format);

// "Last used" := now in the area's descriptor and, when backupFolder is not
// empty, in that backup's descriptor.
void UpdateLastUsed(const std::wstring& areaFolder, const std::wstring& backupFolder);
// Lines of user, computer, identity, creation and last use where known,
// then always the size of the backup folder.
std::wstring GetBackupInfoText(const std::wstring& backupFolder, const IMultilang& language);
// The area's "Last used" as "%d-%b-%Y %H:%M:%S" (or "%d-%m-%Y %H:%M:%S");
// empty when missing or unreadable.
std::wstring GetLastBackupText(const std::wstring& areaFolder, bool monthName);

// The backup areas named by the environment map.
std::wstring GetBackupsFolder();                      // Outlook Express, with a trailing backslash
std::wstring GetOutlookExpressLastBackupText(bool monthName);
std::wstring GetWinMailLastBackupText(bool monthName);
