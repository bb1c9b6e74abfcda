#pragma once
// Test helpers: a personal folders store added to a profile of the stand-in.
#include "outlook/mapi/MapiLoader.h"
#include "platform/mapi/MapiNames.h"

#include <gtest/gtest.h>

#include <string>

// Adds a Unicode personal folders service to the profile and gives it its
// file (made anew when missing); the newest service is the last row.
inline void AddPstStore(IProfAdmin* admin, const wchar_t* profile, const wchar_t* display, const std::wstring& file)
{
    using namespace mmapi_utils;
    IMsgServiceAdmin* services = nullptr;
    ASSERT_EQ(admin->AdminServices(const_cast<LPTSTR>(profile), nullptr, 0, MAPI_UNICODE, &services), S_OK);
    ASSERT_EQ(services->CreateMsgService(const_cast<LPTSTR>(L"" MAPI_SERVICE_UNICODE_PST), const_cast<LPTSTR>(display),
                                         0, MAPI_UNICODE),
              S_OK);
    IMAPITable* table = nullptr;
    ASSERT_EQ(services->GetMsgServiceTable(0, &table), S_OK);
    SizedSPropTagArray(1, columns) = {1, {PR_SERVICE_UID}};
    SRowSet* rows = nullptr;
    ASSERT_EQ(MapiQueryAllRows(table, reinterpret_cast<SPropTagArray*>(&columns), nullptr, nullptr, 0, &rows), S_OK);
    table->Release();
    SPropValue path{};
    path.ulPropTag = PR_PST_PATH_W;
    path.Value.lpszW = const_cast<wchar_t*>(file.c_str());
    const SRow& newest = rows->aRow[rows->cRows - 1];
    EXPECT_EQ(services->ConfigureMsgService(reinterpret_cast<LPMAPIUID>(newest.lpProps[0].Value.bin.lpb), 0,
                                            MAPI_UNICODE, 1, &path),
              S_OK);
    MapiFreeRows(rows);
    services->Release();
}

// Runs a program of Wine's (regedit, reg) and gives its exit code (-1 when
// it did not start or did not end within a minute).
inline int RunAndWait(std::wstring command)
{
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                        &process))
        return -1;
    DWORD code = static_cast<DWORD>(-1);
    if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0 || !GetExitCodeProcess(process.hProcess, &code))
        code = static_cast<DWORD>(-1);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}

inline int RunReg(const std::wstring& arguments)
{
    return RunAndWait(L"reg.exe " + arguments);
}

// The MAPI profile's key as reg.exe sees it: true when `reg query` finds it.
inline bool RegQueryFindsProfile(const std::wstring& profile)
{
    return RunReg(L"query \"HKCU\\" MAPI_PROFILES_KEY_W L"\\" + profile + L"\"") == 0;
}
