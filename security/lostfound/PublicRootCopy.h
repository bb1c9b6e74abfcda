#pragma once
// Where the Lost & Found pages write their files and the copy of a written
// file into the root of the device's public area, shared by both pages.
// UI thread only.
#include <windows.h>

#include <string>

class IoProgressDlg;
class IUSBAdapter;

// The folder a page is written to: the device's data path in the U3
// variant; the host's temporary folder when the device has more than the
// public area (copy is then true: the file goes into the public area
// afterwards); otherwise the root of the program drive.
std::wstring PageFolder(IUSBAdapter* adapter, bool& copy);

bool IsReadableFile(const std::wstring& path);

// The pages' message box: the caption's string, the text, OK, picture 332.
void ShowLostFoundBox(UINT captionId, const std::wstring& text);

// Security flags 7 copy into area 4, 3 into area 1; others give false. On a
// device that needs it the private area is logged out for the copy (a job
// under the progress dialog, first line lineStringId, when the adapter
// posts it) and logged in again: with the empty password where the device
// stores none, otherwise through the password dialog (owner window owner).
// A re-login that fails or is cancelled is reported. Returns the copy's
// result.
bool CopyPageToPublicRoot(IUSBAdapter* adapter, IoProgressDlg& progress, HWND owner, const std::wstring& source,
                          const wchar_t* fileName, UINT lineStringId);
