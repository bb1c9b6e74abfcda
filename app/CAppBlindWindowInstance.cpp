/*
 * Makes sure that one instance runs, prepares the host folders and moves a program started from
 * the device onto the host. StartInstance leads: it takes the mutexes, or hands its wish to the
 * running instance, then creates the folders, loads the languages and asks for the agreement. A
 * start from the device then copies the program to the host and starts that copy in its place. A
 * false result tells RunStartup that this process is to end.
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

namespace blind_window {

bool StartProgram(const std::wstring& path, const wchar_t* commandLine, const wchar_t* folder)
{
    // CreateProcessW may write into the command line it is given, so it gets a private copy and
    // not the caller's text.
    std::wstring line = commandLine ? commandLine : L"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    // The path is passed as the application name, so the command line isn't searched for the
    // program. True means only that the process was created; closing both handles doesn't end it.
    if (!::CreateProcessW(path.c_str(), commandLine ? line.data() : nullptr, nullptr, nullptr, FALSE, 0, nullptr,
                          folder, &startup, &process))
        return false;
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return true;
}

} // namespace blind_window

namespace {

constexpr int kRowAgreement = 0;
constexpr int kRowLanguage = 4;

const wchar_t kLocalMutexName[] = L"Zentavo Application Mutex";
// The Global prefix makes this name visible across logon sessions, while the name without it
// belongs to the current session.
const wchar_t kGlobalMutexName[] = L"Global\\Zentavo Application Global Mutex";

// Process-wide values of the start-up.
HANDLE g_localMutex = nullptr;
HANDLE g_globalMutex = nullptr;

INT_PTR RunAgreementDialog()
{
    EulaDlg dialog(nullptr);
    return dialog.DoModal();
}

std::wstring WithBackslash(std::wstring folder)
{
    // An empty folder would become a bare backslash, the root of the current drive, so it is
    // refused. The exception ends the start-up in OnInitDialog's handler.
    if (folder.empty())
        throw std::invalid_argument("empty folder");
    if (folder.back() != L'\\')
        folder += L'\\';
    return folder;
}

} // namespace

// --- single instance, host folders, languages, agreement, relaunch

CAppBlindWindow::Guard CAppBlindWindow::TakeInstanceMutexes()
{
    // The mutexes are used only as markers: they are created unowned and not waited on, and their
    // existence alone shows that an instance runs.
    HANDLE local = ::OpenMutexW(MUTEX_ALL_ACCESS, FALSE, kLocalMutexName);
    if (local) {
        ::CloseHandle(local);
        return Guard::kSameUser;
    }
    g_localMutex = ::CreateMutexW(nullptr, FALSE, kLocalMutexName);
    HANDLE global = ::OpenMutexW(MUTEX_ALL_ACCESS, FALSE, kGlobalMutexName);
    if (global) {
        ::CloseHandle(global);
        // The local mutex made above stays open on this path and the one below, so a caller that
        // gets anything but kFirst has to call CloseInstanceMutexes.
        return Guard::kSameUser;
    }
    g_globalMutex = ::CreateMutexW(nullptr, FALSE, kGlobalMutexName);
    // Creation fails when the mutex exists but its access rights shut this user out, which is how
    // another user's instance shows itself.
    if (!g_globalMutex)
        return Guard::kOtherUser;
    return Guard::kFirst;
}

void CAppBlindWindow::CloseInstanceMutexes()
{
    // Each handle is set to null after closing, so the several ending paths can call this without
    // closing a handle twice.
    for (HANDLE* handle : {&g_localMutex, &g_globalMutex}) {
        if (*handle) {
            ::CloseHandle(*handle);
            *handle = nullptr;
        }
    }
}

// The message goes out as a broadcast because the other instance's window isn't known. The running
// start-up window reacts to 2 by synchronising.
void CAppBlindWindow::HandOver(Guard guard, bool syncAll)
{
    if (guard == Guard::kOtherUser)
        ShowStartupBox(L"Zentavo is already running on a different user on this PC and therefore can not be started!",
                       true);
    ::PostMessageW(HWND_BROADCAST, GetAppRegisteredMessage(), syncAll ? 2 : 0, 0);
}

bool CAppBlindWindow::StartInstance(wchar_t& driveLetter)
{
    driveLetter = 0;
    const Guard guard = TakeInstanceMutexes();
    const StartupSwitches switches = ParseStartupSwitches(GetCommandLineArguments());
    // Switches only add to the flags; one that was set earlier isn't cleared by a command line
    // without it.
    m_copyToDevice = m_copyToDevice || switches.copyToDevice;
    m_syncAll = m_syncAll || switches.syncAll;
    m_lockAtLogon = m_lockAtLogon || switches.lockAtLogon;
    const bool fromDevice = IsStartedFromDevice(switches, false);
    if (guard != Guard::kFirst) {
        // Released before the message box of HandOver can wait for the user, so this process
        // doesn't block later starts meanwhile.
        CloseInstanceMutexes();
        HandOver(guard, switches.syncAll);
        return false;
    }

    // The folders have to exist before process.ini is written into one of them.
    PrepareHostFolders();
    const std::wstring hostExec = GetEnvVariable(L"QVX_HOST_EXEC_PATH");
    const std::wstring processIni = hostExec + L"\\process.ini";
    WriteIniString(L"process", L"pid", std::to_wstring(::GetCurrentProcessId()).c_str(), processIni.c_str());
    WriteIniString(L"process", L"needsCleanup", L"1", processIni.c_str());

    // Comes before the agreement so that its dialog finds its texts. The payload is deployed only
    // on a start from the device.
    LoadLanguages(fromDevice);
    if (!EnsureAgreementAccepted())
        return false;

    if (fromDevice) {
        // E:\Tools\App.exe splits into E:, \Tools\, App and .exe; the copy is then started as
        // App.exe in the host folder.
        wchar_t drive[256] = {}, folder[256] = {}, name[256] = {}, extension[256] = {};
        _wsplitpath_s(m_modulePath.c_str(), drive, folder, name, extension);
        CopyProgramToHost(std::wstring(drive) + folder, hostExec);
        // The first character of the module path, E in that example, goes along so that the host
        // copy knows which drive it came from.
        const std::wstring commandLine =
            BuildRelaunchCommandLine(m_modulePath.empty() ? L'\0' : m_modulePath[0], switches);
        // The copy would find the mutexes and hand over to this ending process if they were still
        // open.
        CloseInstanceMutexes();
        if (StartProgram(hostExec + L"\\" + name + extension, commandLine.c_str(), hostExec.c_str()))
            return false;
        // The copy on the host did not start: this process carries on from
        // the device, but only once it holds the instance mutexes again; a
        // start that took them meanwhile is handed the wish instead.
        const Guard again = TakeInstanceMutexes();
        if (again != Guard::kFirst) {
            CloseInstanceMutexes();
            HandOver(again, switches.syncAll);
            return false;
        }
        // The drive letter stays 0 here, although this process runs from the device.
        return true;
    }
    driveLetter = switches.hasDriveLetter ? switches.driveLetter : 0;
    return true;
}

void CAppBlindWindow::PrepareHostFolders()
{
    wchar_t path[MAX_PATH] = {};
    const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    // A result of MAX_PATH means that the path was cut off; an empty path is kept then, not a
    // wrong one.
    m_modulePath.assign(path, length < MAX_PATH ? length : 0);
    const std::wstring hostExec = GetEnvVariable(L"QVX_HOST_EXEC_PATH");
    const std::wstring hostTemp = GetEnvVariable(L"QVX_HOST_TEMP_PATH");
    CreateDirectoryTree(hostExec.c_str(), false);
    CreateDirectoryTree(hostTemp.c_str(), false);
    CreateDirectoryTree(GetEnvVariable(L"QVX_HOST_APPDATA_PATH").c_str(), false);
    if (IUSBAdapter* adapter = GetUsbAdapter()) {
        adapter->QueueHostFile(m_modulePath.c_str());
        for (const wchar_t* file : {L"Lost And Found.html", L"StuffBak.html", L"StuffBak label.gif"})
            adapter->QueueHostFile((hostTemp + L"\\BACKUP\\" + file).c_str());
    }
}

bool CAppBlindWindow::LoadLanguages(bool deployPayload)
{
    const std::wstring hostExec = GetEnvVariable(L"QVX_HOST_EXEC_PATH");
    // The payload goes into the folder that the language libraries are loaded from, so it has to
    // be there first.
    if (deployPayload)
        PayloadDeployer().Deploy(hostExec);
    CMultilangSupport& languages = CMultilangSupport::Instance();
    // Stores a language choice in the settings row that GetLanguageIndex reads at the next start.
    // The lambda holds this object, so the destructor removes it.
    languages.SetLanguageSaver(
        [this](int index) { m_configuration.WriteSetting(kRowLanguage, std::to_wstring(index).c_str()); });
    LoadLanguageLibraries(languages, hostExec);
    languages.SelectLanguage(GetLanguageIndex(), true, false);
    return true;
}

int CAppBlindWindow::GetLanguageIndex()
{
    // Without a stored choice, -1 is passed on together with the language from the environment
    // map.
    return ChooseStartLanguage(m_configuration.ReadSettingInt(kRowLanguage, -1),
                               GetEnvVariable(L"QVX_ENV_LANGUAGE"));
}

bool CAppBlindWindow::EnsureAgreementAccepted()
{
    // The record can hold several versions, and acceptance is added to it. The dialog therefore
    // returns only when the current version isn't in the record, and a refusal stores nothing.
    const std::wstring record = m_configuration.ReadSettingString(kRowAgreement, L"");
    const std::wstring version = AgreementVersion();
    if (IsAgreementAccepted(record, version))
        return true;
    const AgreementRunner runner = g_agreementRunner.load();
    if ((runner ? runner : RunAgreementDialog)() != IDOK)
        return false;
    m_configuration.WriteSetting(kRowAgreement, AddAcceptedAgreement(record, version).c_str());
    return true;
}

bool CAppBlindWindow::CopyProgramToHost(const std::wstring& sourceFolder, const std::wstring& hostFolder)
{
    const std::wstring source = WithBackslash(sourceFolder);
    const std::wstring host = WithBackslash(hostFolder);
    // The Lost & Found text goes along to the host working folder and stays
    // on the device: the host copy goes with the host clean-up.
    const std::wstring lostAndFound = source + L"Lost And Found.txt";
    // Opened just to see whether the file can be read. If it is missing or unreadable it is left
    // out, and the program copy goes ahead.
    HANDLE readable = ::CreateFileW(lostAndFound.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    if (readable != INVALID_HANDLE_VALUE) {
        ::CloseHandle(readable);
        // Setting only the archive attribute drops a read-only or hidden mark taken over from the
        // device, which could hinder a later overwrite or deletion.
        const std::wstring copy = host + L"Lost And Found.txt";
        if (CopyFileWithTimes(lostAndFound.c_str(), copy.c_str(), false, nullptr))
            ::SetFileAttributesW(copy.c_str(), FILE_ATTRIBUTE_ARCHIVE);
    }
    wchar_t name[256] = {};
    _wsplitpath_s(m_modulePath.c_str(), nullptr, 0, nullptr, 0, name, 256, nullptr, 0);
    // Only this copy decides the result, so a failure with the text file doesn't count.
    const std::wstring program = host + name + L".exe";
    if (!CopyFileWithTimes(m_modulePath.c_str(), program.c_str(), false, nullptr))
        return false;
    ::SetFileAttributesW(program.c_str(), FILE_ATTRIBUTE_ARCHIVE);
    return true;
}
