#include "core/app/CAppBlindWindow.h"

#include "core/AppEnvironment.h"
#include "core/CMultilangSupport.h"
#include "core/ErrorText.h"
#include "core/FileUtils.h"
#include "core/LanguageStartup.h"
#include "core/ScopedLock.h"
#include "core/app/EulaDlg.h"
#include "core/app/PayloadDeployer.h"
#include "resources/app/AppRes.h"
#include "resources/skin/SkinIds.h"
#include "ui/MessageBoxService.h"

#include <shellapi.h>

#include <atomic>
#include <cwchar>
#include <cwctype>
#include <exception>
#include <stdexcept>

namespace {

constexpr UINT kMessageBoxRequest = WM_APP_MESSAGEBOX_REQUEST;
constexpr UINT kStringError = 102;
constexpr UINT kPictureError = 331;
constexpr int kRowAgreement = 0;
constexpr int kRowLanguage = 4;
constexpr int kRowDeskboltActive = 32;
constexpr uint32_t kSecurityPrivateArea = 0x02;

const wchar_t kLocalMutexName[] = L"Zentavo Application Mutex";
const wchar_t kGlobalMutexName[] = L"Global\\Zentavo Application Global Mutex";
const wchar_t kRunOnceKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
const wchar_t kRunOnceValue[] = L"Zentavo cleanup";

// Process-wide values of the start-up.
HANDLE g_localMutex = nullptr;
HANDLE g_globalMutex = nullptr;
bool g_exiting = false;           // UI thread only
std::wstring g_exitLink;          // opened by exit code 901; nothing in this build sets it

INT_PTR RunAgreementDialog()
{
    EulaDlg dialog(nullptr);
    return dialog.DoModal();
}

std::atomic<CAppBlindWindow::AgreementRunner> g_agreementRunner{nullptr};

void ShowStartupBox(const wchar_t* text, bool topmost)
{
    ShowAppMessageBox(L"Zentavo", text, MB_BTN_OK, kPictureError, 0, nullptr,
                      topmost ? MB_STYLE_TOPMOST : 0);
}

bool StartProgram(const std::wstring& path, const wchar_t* commandLine, const wchar_t* folder)
{
    std::wstring line = commandLine ? commandLine : L"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(path.c_str(), commandLine ? line.data() : nullptr, nullptr, nullptr, FALSE, 0, nullptr,
                          folder, &startup, &process))
        return false;
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return true;
}

std::wstring WithBackslash(std::wstring folder)
{
    if (folder.empty())
        throw std::invalid_argument("empty folder");
    if (folder.back() != L'\\')
        folder += L'\\';
    return folder;
}

} // namespace

CAppBlindWindow::CAppBlindWindow(HWND parent) : PlumeDialog(IDD_STARTUP_WINDOW, parent), DeviceNotificationEx(true)
{
    ::InitializeCriticalSection(&m_dialogLock);
    m_uiThread = ::GetCurrentThreadId();
    HINSTANCE module = ::GetModuleHandleW(nullptr);
    m_bigIcon = ::LoadIconW(module, MAKEINTRESOURCEW(IDI_APP));
    m_smallIcon = static_cast<HICON>(::LoadImageW(module, MAKEINTRESOURCEW(IDI_APP), IMAGE_ICON, 16, 16, LR_VGACOLOR));
}

CAppBlindWindow::~CAppBlindWindow()
{
    if (m_deskbolt)
        m_deskbolt->ReleaseResources();
    m_deskbolt.reset();
    if (m_smallIcon)
        ::DestroyIcon(m_smallIcon);
    CMultilangSupport::Instance().SetLanguageSaver(nullptr);
    if (&AppUiHost() == this)
        SetAppUiHost(nullptr);
    SetAppEnvironment(nullptr);
    { ScopedLock lock(&m_dialogLock, true); }
    ::DeleteCriticalSection(&m_dialogLock);
}

void CAppBlindWindow::SetAgreementRunner(AgreementRunner runner)
{
    g_agreementRunner.store(runner);
}

// --- shared state

bool CAppBlindWindow::IsDeskboltActive()
{
    return m_configuration.ReadSettingInt(kRowDeskboltActive, 0) != 0;
}

void CAppBlindWindow::SetDeskboltActive(bool active)
{
    m_configuration.WriteSetting(kRowDeskboltActive, active ? L"1" : L"0");
}

std::wstring CAppBlindWindow::GetEnvVariable(const std::wstring& name)
{
    std::wstring value;
    m_environment.Get(value, name);
    return value;
}

// --- IAppUiHost

void CAppBlindWindow::PushDialog(HWND window)
{
    ScopedLock lock(&m_dialogLock, true);
    m_dialogs.push_back(window);
}

void CAppBlindWindow::RemoveDialog(HWND window)
{
    ScopedLock lock(&m_dialogLock, true);
    for (auto it = m_dialogs.rbegin(); it != m_dialogs.rend(); ++it) {
        if (*it == window) {
            m_dialogs.erase(std::next(it).base());
            return;
        }
    }
}

HWND CAppBlindWindow::GetTopDialog()
{
    ScopedLock lock(&m_dialogLock, true);
    return m_dialogs.empty() ? nullptr : m_dialogs.back();
}

void CAppBlindWindow::CloseTrackedDialogs()
{
    ScopedLock lock(&m_dialogLock, true);
    const std::deque<HWND> copy = m_dialogs;
    lock.Unlock();
    for (HWND window : copy)
        ::SendMessageW(window, WM_CLOSE, 0, 0);
}

std::wstring CAppBlindWindow::GetString(UINT stringId)
{
    return CMultilangSupport::Instance().GetString(stringId);
}

std::wstring CAppBlindWindow::FormatError(UINT ownCode, DWORD windowsCode, va_list args)
{
    ErrorText text(&CMultilangSupport::Instance());
    return text.Format(ownCode, windowsCode, args);
}

// --- the window

bool CAppBlindWindow::OnInitDialog()
{
    PlumeDialog::OnInitDialog();
    try {
        return RunStartup() != 0;
    } catch (...) {
        try {
            CleanUpHost();
        } catch (...) {
        }
        ShowAppMessageBox(GetString(kStringError).c_str(), L"Unexpected error occurred.\nApplication will exit now.",
                          MB_BTN_OK, kPictureError, 0, nullptr, 0);
        EndStartup(2);
        return false;
    }
}

int CAppBlindWindow::RunStartup()
{
    SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_bigIcon));
    SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_smallIcon));

    m_environment.LoadDefaults(false);
    SetAppEnvironment(&m_environment);
    m_configuration.UseHostFile(m_environment);

    wchar_t letter = 0;
    if (!StartInstance(letter)) {
        EndStartup(2);
        return 1;
    }
    letter = static_cast<wchar_t>(std::towupper(letter));

    // Lock at logon: the lock controller does not start in this build, so
    // the start-up goes on as without "-p".
    if (m_lockAtLogon) {
        m_deskbolt = std::make_unique<DeskboltController>();
        m_deskboltStarted = m_deskbolt->Initialize(true);
    }

    // The main window and the device checks come next; until they exist the
    // program takes the normal exit here.
    ShutDown(true);
    FinishExit();
    CloseInstanceMutexes();
    EndStartup(1);
    return 1;
}

LRESULT CAppBlindWindow::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == kMessageBoxRequest)
        return MessageBoxService::Instance().HandleRequestMessage(wParam);
    if (msg == GetAppRegisteredMessage()) {
        if (wParam == 1) {
            m_environment.Set(L"QVX_IS_DEVICE_AVAILABLE", L"false");
            m_quitRequested = true;
            ShutDown(true);
        } else if (wParam == 2) {
            m_syncAll = true;
            const HWND main = GetMainDialog();
            if (main && ::IsWindow(main))
                ::PostMessageW(main, GetAppRegisteredMessage(), 2, 0);
        }
    }
    return PlumeDialog::WindowProc(msg, wParam, lParam);
}

// --- single instance, host folders, languages, agreement, relaunch

CAppBlindWindow::Guard CAppBlindWindow::TakeInstanceMutexes()
{
    HANDLE local = ::OpenMutexW(MUTEX_ALL_ACCESS, FALSE, kLocalMutexName);
    if (local) {
        ::CloseHandle(local);
        return Guard::kSameUser;
    }
    g_localMutex = ::CreateMutexW(nullptr, FALSE, kLocalMutexName);
    HANDLE global = ::OpenMutexW(MUTEX_ALL_ACCESS, FALSE, kGlobalMutexName);
    if (global) {
        ::CloseHandle(global);
        return Guard::kSameUser;
    }
    g_globalMutex = ::CreateMutexW(nullptr, FALSE, kGlobalMutexName);
    if (!g_globalMutex)
        return Guard::kOtherUser;
    return Guard::kFirst;
}

void CAppBlindWindow::CloseInstanceMutexes()
{
    for (HANDLE* handle : {&g_localMutex, &g_globalMutex}) {
        if (*handle) {
            ::CloseHandle(*handle);
            *handle = nullptr;
        }
    }
}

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
    m_copyToDevice = m_copyToDevice || switches.copyToDevice;
    m_syncAll = m_syncAll || switches.syncAll;
    m_lockAtLogon = m_lockAtLogon || switches.lockAtLogon;
    const bool fromDevice = IsStartedFromDevice(switches, false);
    if (guard != Guard::kFirst) {
        CloseInstanceMutexes();
        HandOver(guard, switches.syncAll);
        return false;
    }

    PrepareHostFolders();
    const std::wstring hostExec = GetEnvVariable(L"QVX_HOST_EXEC_PATH");
    const std::wstring processIni = hostExec + L"\\process.ini";
    WriteIniString(L"process", L"pid", std::to_wstring(::GetCurrentProcessId()).c_str(), processIni.c_str());
    WriteIniString(L"process", L"needsCleanup", L"1", processIni.c_str());

    LoadLanguages(fromDevice);
    if (!EnsureAgreementAccepted())
        return false;

    if (fromDevice) {
        wchar_t drive[256] = {}, folder[256] = {}, name[256] = {}, extension[256] = {};
        _wsplitpath_s(m_modulePath.c_str(), drive, folder, name, extension);
        CopyProgramToHost(std::wstring(drive) + folder, hostExec);
        const std::wstring commandLine =
            BuildRelaunchCommandLine(m_modulePath.empty() ? L'\0' : m_modulePath[0], switches);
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
        return true;
    }
    driveLetter = switches.hasDriveLetter ? switches.driveLetter : 0;
    return true;
}

void CAppBlindWindow::PrepareHostFolders()
{
    wchar_t path[MAX_PATH] = {};
    const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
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
    if (deployPayload)
        PayloadDeployer().Deploy(hostExec);
    CMultilangSupport& languages = CMultilangSupport::Instance();
    languages.SetLanguageSaver(
        [this](int index) { m_configuration.WriteSetting(kRowLanguage, std::to_wstring(index).c_str()); });
    LoadLanguageLibraries(languages, hostExec);
    languages.SelectLanguage(GetLanguageIndex(), true, false);
    return true;
}

int CAppBlindWindow::GetLanguageIndex()
{
    return ChooseStartLanguage(m_configuration.ReadSettingInt(kRowLanguage, -1),
                               GetEnvVariable(L"QVX_ENV_LANGUAGE"));
}

bool CAppBlindWindow::EnsureAgreementAccepted()
{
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
    HANDLE readable = ::CreateFileW(lostAndFound.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    if (readable != INVALID_HANDLE_VALUE) {
        ::CloseHandle(readable);
        const std::wstring copy = host + L"Lost And Found.txt";
        if (CopyFileWithTimes(lostAndFound.c_str(), copy.c_str(), false, nullptr))
            ::SetFileAttributesW(copy.c_str(), FILE_ATTRIBUTE_ARCHIVE);
    }
    wchar_t name[256] = {};
    _wsplitpath_s(m_modulePath.c_str(), nullptr, 0, nullptr, 0, name, 256, nullptr, 0);
    const std::wstring program = host + name + L".exe";
    if (!CopyFileWithTimes(m_modulePath.c_str(), program.c_str(), false, nullptr))
        return false;
    ::SetFileAttributesW(program.c_str(), FILE_ATTRIBUTE_ARCHIVE);
    return true;
}

// --- ending the program

void CAppBlindWindow::ShutDown(bool quit)
{
    if (g_exiting)
        return;
    CloseTrackedDialogs();
    IUSBAdapter* adapter = GetUsbAdapter();
    if (adapter && adapter->GetCurrentDevice() && (adapter->GetSecurityFlags() & kSecurityPrivateArea))
        adapter->Logout();
    if (quit) {
        g_exiting = true;
        ::PostQuitMessage(0);
    }
}

void CAppBlindWindow::RequestShutdown()
{
    const HWND lastBox = MessageBoxService::Instance().ReleaseWaitingRequests();
    ::Sleep(0);
    if (lastBox)
        ::PostMessageW(lastBox, GetAppRegisteredMessage(), 1, 0);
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
    if (m_deskboltStarted && IsDeskboltActive())
        return;
    CMultilangSupport::Instance().UnloadAll();
    DeleteDirectoryTree(GetEnvVariable(L"QVX_HOST_TEMP_PATH").c_str(), nullptr, false);
    DeleteDirectoryTree(GetEnvVariable(L"QVX_HOST_EXEC_PATH").c_str(), nullptr, false);
    SetCleanupRunOnce(false);
}

bool CAppBlindWindow::SetCleanupRunOnce(bool set)
{
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, kRunOnceKey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
        return false;
    if (set) {
        const std::wstring command = CleanupRunOnceCommand(GetEnvVariable(L"QVX_HOST_EXEC_PATH"));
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
