/*
 * Ends the program and removes what it left on the host. RequestShutdown only posts messages; the
 * start-up window then calls ShutDown, which closes the dialogs, logs the device out and posts the
 * quit message. CleanUpHost deletes the host folders and leaves a RunOnce value for whatever is
 * still in use, unless the workstation lock still needs the program. RunExitAction comes last and
 * starts or opens what the main window's exit code asked for.
 */
#include "app/CAppBlindWindow.h"

#include "core/environment/AppEnvironment.h"
#include "core/language/CMultilangSupport.h"
#include "core/language/ErrorText.h"
#include "core/files/FileUtils.h"
#include "core/language/LanguageStartup.h"
#include "core/threads/ScopedLock.h"
#include "core/security/DeviceSecurity.h"
#include "app/CVelmoraDlg.h"
#include "app/EulaDlg.h"
#include "app/PayloadDeployer.h"
#include "app/CAppBlindWindowShared.h"
#include "resources/app/AppRes.h"
#include "resources/skin/SkinIds.h"
#include "security/device/CSelectDevice.h"
#include "security/encryption/CEncryptionLoginDlg.h"
#include "security/encryption/EncryptionPasswordSettings.h"
#include "storage/FileSecurity.h"
#include "storage/filesystem/DataPasswordCheck.h"
#include "storage/filesystem/EncFileExtensionSetting.h"
#include "platform/framework/windows/WaitCursor.h"
#include "ui/messagebox/MessageBoxService.h"
#include "ui/messagebox/MessageBoxTypes.h"

#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <cwchar>
#include <cwctype>
#include <exception>
#include <stdexcept>

using namespace blind_window;

namespace {

const wchar_t kRunOnceKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
const wchar_t kRunOnceValue[] = L"Zentavo cleanup";

std::wstring g_exitLink;          // opened by exit code 901; nothing in this build sets it

} // namespace

// --- ending the program

void CAppBlindWindow::ShutDown(bool quit)
{
    // The flag is set only by a call with quit true, so a call with false closes dialogs and logs
    // out but can be repeated. After the quit call further ones do nothing.
    if (g_exiting)
        return;
    CloseTrackedDialogs();
    IUSBAdapter* adapter = GetUsbAdapter();
    // Only a device with a private area has a login to end, and without a current device there is
    // nothing to log out of.
    if (adapter && adapter->GetCurrentDevice() && (adapter->GetSecurityFlags() & kSecurityPrivateArea))
        adapter->Logout();
    if (quit) {
        g_exiting = true;
        ::PostQuitMessage(0);
    }
}

void CAppBlindWindow::RequestShutdown()
{
    // Waiting message boxes are released first, and the last one gets the message too, so that no
    // modal box keeps the start-up window from ending.
    const HWND lastBox = MessageBoxService::Instance().ReleaseWaitingRequests();
    ::Sleep(0);
    if (lastBox)
        ::PostMessageW(lastBox, GetAppRegisteredMessage(), 1, 0);
    // Posted, not sent: the caller returns at once and the shutdown runs later from the message
    // loop. Before the window exists there is nothing to post to.
    if (m_hwnd)
        ::PostMessageW(m_hwnd, GetAppRegisteredMessage(), 1, 0);
}

void CAppBlindWindow::FinishExit()
{
    ::Sleep(3000);
    if (IUSBAdapter* adapter = GetUsbAdapter())
        adapter->RefreshShellViews();
    CleanUpHost();
}

void CAppBlindWindow::CleanUpHost()
{
    RecoverNoTraceBrowsing();
    RepairOutlookExpressState();
    // The two repairs above run in either case, but while the lock holds, the folders and the
    // loaded libraries have to stay.
    if (DeskboltHoldsThePc())
        return;
    // Windows can't delete a library file that is still loaded, so the language and lock libraries
    // are let go before the folders are deleted.
    CMultilangSupport::Instance().UnloadAll();
    if (m_deskbolt)
        m_deskbolt->ReleaseLibrary();
    DeleteDirectoryTree(GetEnvVariable(L"QVX_HOST_TEMP_PATH").c_str(), nullptr, false);
    const std::wstring hostFolder = GetEnvVariable(L"QVX_HOST_EXEC_PATH");
    DeleteDirectoryTree(hostFolder.c_str(), nullptr, false);
    // What is still in use (the running program itself) goes at the next
    // logon: the RunOnce value then removes the folder.
    if (!hostFolder.empty() && ::GetFileAttributesW(hostFolder.c_str()) != INVALID_FILE_ATTRIBUTES)
        SetRunOnceValue(CleanupRemainsCommand(hostFolder));
    else
        SetCleanupRunOnce(false);
}

bool CAppBlindWindow::SetCleanupRunOnce(bool set)
{
    // RunStartup sets the value before the main window opens, so a program that is cut off is
    // still cleaned up at the next logon. CleanUpHost clears or replaces it after a normal end.
    return SetRunOnceValue(set ? CleanupRunOnceCommand(GetEnvVariable(L"QVX_HOST_EXEC_PATH")) : std::wstring());
}

bool CAppBlindWindow::SetRunOnceValue(const std::wstring& command)
{
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, kRunOnceKey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
        return false;
    // The stored size counts the terminating null: a command of 10 characters is written as 22
    // bytes.
    if (!command.empty()) {
        ::RegSetValueExW(key, kRunOnceValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                         static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
    } else {
        ::RegDeleteValueW(key, kRunOnceValue);
    }
    ::RegFlushKey(key);
    ::RegCloseKey(key);
    return true;
}

void CAppBlindWindow::RunExitAction(int exitCode)
{
    const ExitAction action = ExitActionFor(exitCode, false, GetEnvVariable(L"QVX_DEVICE_EXE_LETTER"),
                                            GetEnvVariable(L"QVX_HOST_EXEC_PATH"), g_exitLink);
    if (action.kind == ExitAction::kStartProgram)
        StartProgram(action.target, nullptr, nullptr);
    else if (action.kind == ExitAction::kOpen)
        ::ShellExecuteW(nullptr, L"open", action.target.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}
