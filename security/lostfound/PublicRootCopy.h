#pragma once
// The copy of a written Lost & Found file into the root of the device's
// public area, shared by both pages. UI thread only.
#include <windows.h>

#include <string>

class IoProgressDlg;
class IUSBAdapter;

// Security flags 7 copy into area 4, 3 into area 1; others give false. On a
// device that needs it the private area is logged out for the copy (a job
// under the progress dialog, first line lineStringId, when the adapter
// posts it) and logged in again: with the empty password where the device
// stores none, otherwise through the password dialog (owner window owner).
// A re-login that fails or is cancelled is reported. Returns the copy's
// result.
bool CopyPageToPublicRoot(IUSBAdapter* adapter, IoProgressDlg& progress, HWND owner, const std::wstring& source,
                          const wchar_t* fileName, UINT lineStringId);
