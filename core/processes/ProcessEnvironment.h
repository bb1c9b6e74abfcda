#pragma once
// Runs a program with extra environment variables (the browser trace
// cleaner). The variables go into a private environment block for the child
// only; this process's environment is never changed.
#include <windows.h>

#include <map>
#include <string>

constexpr DWORD kRunProcessWaitMs = 300000;

// True when the program was started. Returns once it has ended, or after
// waitMs when it has not; it is then left running.
bool RunProcessWithEnvironment(const wchar_t* program, const std::map<std::wstring, std::wstring>& variables,
                               DWORD waitMs = kRunProcessWaitMs);

// This process's environment with the variables set (names compared without
// case, as Windows does), as a sorted UNICODE block ending in two zeros.
std::wstring BuildEnvironmentBlock(const std::map<std::wstring, std::wstring>& variables);
