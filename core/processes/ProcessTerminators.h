#pragma once
// Ending programs that hold files the program needs. Callers wait up to 5 s
// per process; nothing is shown. Any thread.
#include <windows.h>

bool TerminateProcessById(DWORD pid);
// The first process whose executable name matches (case-insensitive), opened
// for SYNCHRONIZE | PROCESS_TERMINATE; NULL when none. The caller closes it.
HANDLE FindProcessByExeName(const wchar_t* name, DWORD& pid);
bool CloseOrTerminateProcess(const wchar_t* name, DWORD pid);
// Ends every process whose executable is the path; never the shell (explorer.exe).
void KillProcessesByModulePath(const wchar_t* path);
// EnumWindows routine: posts WM_CLOSE to each top-level window of the
// process id in lParam; always continues.
BOOL CALLBACK PostCloseToProcessWindows(HWND window, LPARAM pid);
