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

namespace {

constexpr UINT kStringError = 102;
constexpr UINT kPictureError = 331;
constexpr UINT kPictureDevice = 317;
constexpr int kRowEncFileExtension = 7;
constexpr int kRowEncryption = 12;
constexpr uint32_t kCapabilityNoWriteTest = 0x20000;
constexpr DWORD kSplashStyle = SPLASH_FADE_IN | SPLASH_FADE_OUT | SPLASH_SHADOW | SPLASH_CENTER_SCREEN | SPLASH_HIDE_ON_INPUT;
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
std::atomic<CAppBlindWindow::PasswordPromptRunner> g_passwordPromptRunner{nullptr};
bool g_fullAdapterDevice = false;

// "%c" and "%s" of a language text filled in place: the text is never a
// format string of the C library.
std::wstring FillText(std::wstring text, wchar_t letter, const std::wstring& detail)
{
    const size_t c = text.find(L"%c");
    if (c != std::wstring::npos)
        text.replace(c, 2, 1, letter);
    const size_t s = text.find(L"%s");
    if (s != std::wstring::npos)
        text.replace(s, 2, detail);
    return text;
}

std::wstring ProgramName(const std::wstring& modulePath)
{
    wchar_t name[256] = {};
    _wsplitpath_s(modulePath.c_str(), nullptr, 0, nullptr, 0, name, 256, nullptr, 0);
    return name;
}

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
    DataPasswordCheck::Set({});
    if (m_splash && m_splash->Hwnd())
        m_splash->DestroyWindow();
    m_splash.reset();
    if (m_mainWindow && m_mainWindow->Hwnd())
        m_mainWindow->DestroyWindow();
    m_mainWindow.reset();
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

void CAppBlindWindow::SetPasswordPromptRunner(PasswordPromptRunner runner)
{
    g_passwordPromptRunner.store(runner);
}

// --- shared state

HWND CAppBlindWindow::GetMainDialog() const
{
    return m_mainWindow ? m_mainWindow->Hwnd() : nullptr;
}

bool CAppBlindWindow::HasTrayMenu()
{
    return m_mainWindow && m_mainWindow->HasTrayMenu();
}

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

    // Lock at logon: the program runs with the lock window (and without a
    // main window) until the unlocking device ends the lock and the program.
    // A lock that cannot engage (no library, or no recorded device could end
    // it) leaves the program to start as usual.
    if (m_lockAtLogon && !(StartDeskbolt(true) && m_deskbolt->Lock()))
        m_lockAtLogon = false;
    if (m_lockAtLogon) {
        IUSBAdapter* adapter = GetUsbAdapter();
        for (int pass = 0; pass < 2 && adapter; ++pass) {
            try {
                adapter->EnumerateDevices(true, this);
            } catch (...) {
                break;
            }
            if (HasArrivedDevice())
                break;
            ::Sleep(2000);
        }
        return 1;
    }

    m_mainWindow = std::make_unique<CVelmoraDlg>(*this);
    m_splash = std::make_unique<CSplashScreenEx>();
    if (m_splash->Create(nullptr, nullptr, 600000, kSplashStyle)) {
        m_splash->SetBitmap(IDB_SPLASH);
        m_splash->Show();
    }

    if (!RefreshDevices())
        return EndWithCleanUp(2);

    switch (RunDeviceChecks(letter)) {
    case CheckResult::kRefuse:
        return EndWithCleanUp(2);
    case CheckResult::kRefuseQuietly:
        return EndWithCleanUp(0);
    case CheckResult::kGoOn:
        break;
    }

    if (!g_fullAdapterDevice && m_configuration.ReadSettingInt(kRowEncryption, 0) != 0) {
        LoadEncFileExtensionSetting();
        if (!AskEncryptionPassword() || m_quitRequested)
            return EndWithCleanUp(2);
    }

    // A lock already on (a "-p" start whose lock was on before) stays.
    if (!m_deskbolt || !m_deskbolt->IsLocked())
        StartDeskbolt(false);

    SetCleanupRunOnce(true);
    return RunMainWindow();
}

int CAppBlindWindow::RunMainWindow()
{
    m_mainWindow->BuildPagesAfterShow();
    const INT_PTR result = m_mainWindow->DoModal();
    if (!g_exiting) {
        CloseTrackedDialogs();
        IUSBAdapter* adapter = GetUsbAdapter();
        if (adapter && adapter->HasDevice() && (adapter->GetSecurityFlags() & kSecurityPrivateArea))
            adapter->Logout();
    }
    CloseInstanceMutexes();
    RunExitAction(static_cast<int>(result));
    EndStartup(1);
    return 1;
}

int CAppBlindWindow::EndWithCleanUp(int result)
{
    HideSplash();
    CleanUpHost();
    CloseInstanceMutexes();
    EndStartup(result);
    return 1;
}

int CAppBlindWindow::ShowDeviceBox(UINT stringId, UINT buttons, UINT picture, UINT banner)
{
    const std::wstring text = GetString(stringId);
    return ShowAppMessageBox(L"Zentavo", text.c_str(), buttons, picture ? picture : kPictureError, banner, nullptr,
                             MB_STYLE_TOPMOST);
}

bool CAppBlindWindow::DeskboltHoldsThePc()
{
    return m_deskboltStarted && IsDeskboltActive() && m_deskbolt
           && (m_deskbolt->IsLocked() || m_deskbolt->HasUnlockSerial());
}

bool CAppBlindWindow::StartDeskbolt(bool startedLocked)
{
    m_deskbolt = std::make_unique<DeskboltController>(m_deskboltHost);
    m_deskboltStarted = m_deskbolt->Initialize(startedLocked);
    if (m_deskboltStarted && !startedLocked)
        m_deskbolt->RememberUnlockDevice();
    return m_deskboltStarted;
}

// --- device checks

bool CAppBlindWindow::RefreshDevices()
{
    IUSBAdapter* adapter = GetUsbAdapter();
    if (!adapter)
        return false;
    adapter->SetControllerType(1);
    for (int pass = 0; pass < 2; ++pass) {
        try {
            adapter->EnumerateDevices(true, this);
        } catch (...) {
            ShowStartupBox(L"Failed to refresh USB data.", true);
            return false;
        }
        if (HasArrivedDevice())
            break;
        ::Sleep(2000);
    }
    return HasArrivedDevice();
}

bool CAppBlindWindow::HasArrivedDevice()
{
    if (!m_arrived.empty())
        return true;
    if (!m_lockAtLogon)
        ShowDeviceBox(42);
    return false;
}

bool CAppBlindWindow::ChooseDevice(wchar_t driveLetter)
{
    IUSBAdapter* adapter = GetUsbAdapter();
    m_choosingDevice = true;
    if (driveLetter)
        adapter->SelectDevice(driveLetter);
    bool chosen = adapter->HasDevice();
    if (!chosen) {
        const bool shown = HideSplash();
        CSelectDevice chooser(nullptr);
        chosen = chooser.DoModal() == IDOK;
        if (shown)
            ShowSplash();
    }
    m_choosingDevice = false;
    return chosen;
}

CAppBlindWindow::CheckResult CAppBlindWindow::RunDeviceChecks(wchar_t driveLetter)
{
    IUSBAdapter* adapter = GetUsbAdapter();
    if (m_arrived.size() == 1 && !adapter->HasDevice()) {
        ShowDeviceBox(296, MB_BTN_OK, 0, kPictureDevice);
        return CheckResult::kRefuseQuietly;
    }
    if (!adapter->HasDevice() && !ChooseDevice(driveLetter))
        return CheckResult::kRefuse;
    m_currentDevice = adapter->GetCurrentDevice();
    SetEnvVariable(L"QVX_IS_DEVICE_AVAILABLE", L"true");

    g_fullAdapterDevice = adapter->GetDeviceIndex(0) != 1;
    while (adapter->GetDeviceIndex(0) == 5 && adapter->QueryWriteProtection()) {
        if (!IsMsgBoxOk(ShowDeviceBox(293, MB_BTN_OK | MB_BTN_CANCEL)))
            return CheckResult::kRefuse;
    }
    const uint32_t flags = adapter->GetSecurityFlags() & 0xFFFF;
    if (flags == 0) {
        ShowDeviceBox(306);
        return CheckResult::kRefuse;
    }
    EnsureProgramOnDevice(flags);

    // The device's login and first-use configuration belong to controller
    // devices of the full adapter; every device checks its drive letters.
    if (!InitDriveLetters(true))
        return CheckResult::kRefuse;
    const std::wstring settings = GetEnvVariable(L"QVX_DEVICE_APP_SETTINGS_PATH");
    m_configuration.SetIndependentFile((settings + L"\\computerIndependent.ini").c_str());
    // Files the program writes on the device get the device's security.
    SetFileSecuritySource([](const wchar_t* path) { return DeviceSecurity::Instance().GetAttributes(path); });
    // Nothing on the device is decrypted under a password its row 6 refuses.
    DataPasswordCheck::Set(MakeDataPasswordCheck(m_configuration));
    return CheckResult::kGoOn;
}

void CAppBlindWindow::EnsureProgramOnDevice(uint32_t securityFlags)
{
    IUSBAdapter* adapter = GetUsbAdapter();
    const wchar_t letter = adapter->GetAreaDriveLetter1(0);
    DeviceSecurity::Instance().SetProgramDriveLetter(letter);
    if (!m_copyToDevice) {
        const std::wstring copy = std::wstring(1, letter) + L":\\" + ProgramName(m_modulePath) + L".exe";
        if (::GetFileAttributesW(copy.c_str()) == INVALID_FILE_ATTRIBUTES) {
            m_copyToDevice = true;
        } else {
            std::wstring version;
            GetFileVersionString(version, copy.c_str());
            m_copyToDevice = IsDeviceCopyOlder(version);
        }
    }
    if (m_copyToDevice)
        CopyProgramToDevice(securityFlags);
}

void CAppBlindWindow::CopyProgramToDevice(uint32_t securityFlags)
{
    IUSBAdapter* adapter = GetUsbAdapter();
    fw::WaitCursor wait;
    if (securityFlags != 1)
        adapter->SetChipMode(0);
    const wchar_t letter = adapter->GetAreaDriveLetter1(0);
    if (letter && !(adapter->GetCapabilities() & kCapabilityNoWriteTest)) {
        const bool writable = WaitDriveWritable(letter, 4);
        const std::wstring target = std::wstring(1, letter) + L":\\" + ProgramName(m_modulePath) + L".exe";
        if (writable && CopyFileWithTimes(m_modulePath.c_str(), target.c_str(), false, nullptr)) {
            ::SetFileAttributesW(target.c_str(), ::GetFileAttributesW(m_modulePath.c_str()));
        } else {
            const std::wstring text = L"Cannot copy " + m_modulePath + L" to " + target +
                                      L".\nCheck to see if there is enough space.";
            ShowAppMessageBox(L"Zentavo", text.c_str(), MB_BTN_OK, kPictureError, 0, nullptr, MB_STYLE_TOPMOST);
        }
    }
    if (securityFlags != 1)
        adapter->SetChipMode(1);
}

bool CAppBlindWindow::WaitDriveWritable(wchar_t driveLetter, int tries)
{
    IUSBAdapter* adapter = GetUsbAdapter();
    if (tries == 0 || (adapter && (adapter->GetCapabilities() & kCapabilityNoWriteTest)))
        return true;
    for (int i = 0; i < tries; ++i) {
        if (i > 0)
            ::Sleep(500);
        if (TestDriveWritable(driveLetter))
            return true;
    }
    const std::wstring text = FillText(GetString(367), driveLetter, GetString(183));
    ShowAppMessageBox(L"Zentavo", text.c_str(), MB_BTN_OK, kPictureError, 0, nullptr, MB_STYLE_TOPMOST);
    return false;
}

bool CAppBlindWindow::TestDriveWritable(wchar_t driveLetter)
{
    const std::wstring root = std::wstring(1, driveLetter) + L":";
    const std::wstring settings = root + L"\\ZentavoSettings";
    const DWORD attributes = ::GetFileAttributesW(settings.c_str());
    const bool inSettings = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    const std::wstring folder = (inSettings ? settings : root) + L"\\_tmp02071980";
    DeleteDirectoryTree(folder.c_str(), nullptr, false);
    if (::CreateDirectoryW(folder.c_str(), DeviceSecurity::Instance().GetAttributes(folder.c_str()))) {
        ::RemoveDirectoryW(folder.c_str());
        return true;
    }
    ULARGE_INTEGER available{}, total{}, free{};
    if (::GetDiskFreeSpaceExW((root + L"\\").c_str(), &available, &total, &free) && free.QuadPart < 100000) {
        ShowDeviceBox(718);
        return true;
    }
    return false;
}

bool CAppBlindWindow::InitDriveLetters(bool checkWritable)
{
    IUSBAdapter* adapter = GetUsbAdapter();
    wchar_t data = 0, program = 0;
    for (int i = 0; i < 3 && !data; ++i)
        data = adapter->GetDataDriveLetter(0);
    for (int i = 0; i < 3 && !program; ++i)
        program = adapter->GetProgramDriveLetter(0);
    if (!data || !program) {
        ShowDeviceBox(308);
        return false;
    }
    if (checkWritable && !WaitDriveWritable(data, 3))
        return false;
    SetEnvVariable(L"QVX_DEVICE_DATA_LETTER", std::wstring(1, data) + L":");
    SetEnvVariable(L"QVX_DEVICE_EXE_LETTER", std::wstring(1, program) + L":");
    DeviceSecurity::Instance().SetDataDriveLetter(data);
    DeviceSecurity::Instance().SetProgramDriveLetter(program);
    return true;
}

void CAppBlindWindow::LoadEncFileExtensionSetting()
{
    m_encFileExtension = std::wstring(m_configuration.ReadSettingString(kRowEncFileExtension, L"")) == L"1";
    EncFileExtensionSetting::Set(m_encFileExtension);
}

bool CAppBlindWindow::AskEncryptionPassword()
{
    const bool shown = HideSplash();
    INT_PTR result = -1;
    if (const PasswordPromptRunner runner = g_passwordPromptRunner.load()) {
        result = runner(*this);
    } else {
        CEncryptionLoginDlg prompt(nullptr, m_configuration, m_environment);
        result = prompt.DoModal();
    }
    // Only an accepted password or a quit request (which ends the program
    // right after) let the start-up on; a prompt that could not run refuses.
    const bool goOn = result == CEncryptionLoginDlg::kAccepted || result == CEncryptionLoginDlg::kQuit;
    if (shown && goOn)
        ShowSplash();
    return goOn;
}

// --- device events

void CAppBlindWindow::OnDeviceArrived(DeviceHandle device)
{
    m_arrived.push_back(device);
    if (m_deskboltStarted && IsDeskboltActive() && m_deskbolt && m_deskbolt->IsLocked()) {
        if (IUSBAdapter* adapter = GetUsbAdapter())
            adapter->SelectDevice(device);
        if (m_deskbolt->IsUnlockDevice())
            m_deskbolt->Unlock();
    }
}

void CAppBlindWindow::OnDeviceRemoved(DeviceHandle device)
{
    const auto it = std::find(m_arrived.begin(), m_arrived.end(), device);
    if (it != m_arrived.end())
        m_arrived.erase(it);
    IUSBAdapter* adapter = GetUsbAdapter();
    bool lost = m_arrived.empty();
    if (!lost && !m_choosingDevice)
        lost = device == m_currentDevice || !adapter || !adapter->HasDevice();
    if (!lost)
        return;
    if (DeskboltHoldsThePc() && (m_deskbolt->IsLocked() || m_deskbolt->Lock()))
        return;
    RequestShutdown();
}

void CAppBlindWindow::OnDeviceRestartFailed(DeviceHandle)
{
    ShowDeviceBox(307, MB_BTN_OK, kPictureDevice);
}

void CAppBlindWindow::OnCurrentDeviceRemoving(DeviceHandle)
{
    if (!GetUsbAdapter())
        return;
    const HWND lastBox = MessageBoxService::Instance().ReleaseWaitingRequests();
    ::Sleep(0);
    if (lastBox)
        ::PostMessageW(lastBox, GetAppRegisteredMessage(), 1, 0);
}

bool CAppBlindWindow::OnError(AppErrorCode error)
{
    if (m_quitRequested)
        return true;
    if (error.kind == 0) {
        const std::wstring text = SystemErrorText(error.code);
        ShowAppMessageBox(L"Zentavo", text.c_str(), MB_BTN_OK, kPictureError, 0, nullptr, MB_STYLE_TOPMOST);
        return true;
    }
    switch (error.code) {
    case 257:
        ShowDeviceBox(295, MB_BTN_OK, 0, kPictureDevice);
        ShutDown(true);
        return true;
    case 262:
        return IsMsgBoxOk(ShowDeviceBox(293, MB_BTN_OK | MB_BTN_CANCEL));
    case 263:
        ShowDeviceBox(203);
        return true;
    case 264:
        ShowDeviceBox(188, MB_BTN_OK, 0, kPictureDevice);
        return true;
    case 265:
    case 269:
        return true;
    case 270:
        return IsMsgBoxOk(ShowDeviceBox(388, MB_BTN_OK | MB_BTN_CANCEL));
    case 273:
        ShowDeviceBox(177);
        return true;
    case 275:
        return m_fingerprintLoginOpen;
    case 276:
        return ShowDeviceBox(620) != -1;
    default: {
        wchar_t code[16] = {};
        swprintf(code, 16, L"%X", error.code);
        std::wstring text = GetString(294);
        const size_t at = text.find(L"%X");
        if (at != std::wstring::npos)
            text.replace(at, 2, code);
        ShowAppMessageBox(L"Zentavo", text.c_str(), MB_BTN_OK, kPictureError, 0, nullptr, MB_STYLE_TOPMOST);
        return true;
    }
    }
}

LRESULT CAppBlindWindow::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == GetAppRegisteredMessage()) {
        // While the workstation is locked the program keeps running.
        if (wParam == 1 && !(m_deskbolt && m_deskbolt->IsLocked())) {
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
    if (DeskboltHoldsThePc())
        return;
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
    return SetRunOnceValue(set ? CleanupRunOnceCommand(GetEnvVariable(L"QVX_HOST_EXEC_PATH")) : std::wstring());
}

bool CAppBlindWindow::SetRunOnceValue(const std::wstring& command)
{
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, kRunOnceKey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
        return false;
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
