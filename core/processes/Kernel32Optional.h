/*
 * Lets code use newer system functions without linking to them, so the program still loads where
 * one is absent. Callers get the shared table from Instance, test the pointer they need and then
 * call through it.
 */
#pragma once
// KERNEL32 entry points looked up at run time; each is NULL when missing.
// Filled once on first use, read-only afterwards, usable from any thread.
#include <windows.h>

#include <tlhelp32.h>

// The signatures must match the system's exactly, WINAPI included, since the looked-up address is
// cast without any check.
struct Kernel32Optional {
    using Process32NextFn = BOOL(WINAPI*)(HANDLE, LPPROCESSENTRY32W);
    using Process32FirstFn = BOOL(WINAPI*)(HANDLE, LPPROCESSENTRY32W);
    using Module32FirstFn = BOOL(WINAPI*)(HANDLE, LPMODULEENTRY32W);
    using GetComputerNameExFn = BOOL(WINAPI*)(COMPUTER_NAME_FORMAT, LPWSTR, LPDWORD);
    using GetFileSizeExFn = BOOL(WINAPI*)(HANDLE, PLARGE_INTEGER);
    using EnumLanguageGroupLocalesFn = BOOL(WINAPI*)(LANGGROUPLOCALE_ENUMPROCW, LGRPID, DWORD, LONG_PTR);
    using EnumSystemLanguageGroupsFn = BOOL(WINAPI*)(LANGUAGEGROUP_ENUMPROCW, DWORD, LONG_PTR);
    using IsValidLanguageGroupFn = BOOL(WINAPI*)(LGRPID, DWORD);
    using GetProcessIdFn = DWORD(WINAPI*)(HANDLE);

    static const Kernel32Optional& Instance();

    Process32NextFn process32Next = nullptr;
    Process32FirstFn process32First = nullptr;
    Module32FirstFn module32First = nullptr;
    GetComputerNameExFn getComputerNameEx = nullptr;
    GetFileSizeExFn getFileSizeEx = nullptr;
    EnumLanguageGroupLocalesFn enumLanguageGroupLocales = nullptr;
    EnumSystemLanguageGroupsFn enumSystemLanguageGroups = nullptr;
    IsValidLanguageGroupFn isValidLanguageGroup = nullptr;
    GetProcessIdFn getProcessId = nullptr;
    // The reference held here belongs to the table and is released by the destructor.
    HMODULE module = nullptr;

    Kernel32Optional();
    ~Kernel32Optional();
    // A copy would release the same module reference a second time.
    Kernel32Optional(const Kernel32Optional&) = delete;
    Kernel32Optional& operator=(const Kernel32Optional&) = delete;
};
