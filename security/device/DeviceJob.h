#pragma once
// One device operation that the adapter may post as a job (login, logout):
// posted jobs report their end through the progress interface, so the
// progress dialog waits for its window and runs modally until the end.
// UI thread only.
#include <windows.h>

#include <functional>

class IoProgressDlg;

// With posted: the dialog's first line takes the string, start() is called
// and, when it says the job was posted, the dialog runs until the job's end;
// the result is true when it was posted and did not fail. Without posted:
// the result of start().
bool RunDeviceJob(IoProgressDlg& progress, bool posted, UINT lineStringId, const std::function<bool()>& start);
