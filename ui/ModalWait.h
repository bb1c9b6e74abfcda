#pragma once
// Waits for a handle on a UI thread while still dispatching its messages, so
// that a worker asking this thread for a message box is answered. A WM_QUIT
// seen meanwhile is posted again afterwards.
#include <windows.h>

DWORD WaitDispatching(HANDLE handle);
