/*
 * Runs the whole start-up from inside the dialog's initialisation, in an order that later steps
 * rely on. RunStartup settles the instance, finds and checks a device, asks for the encryption
 * password, starts the lock controller and then runs the main window modally until it closes. The
 * device checks fill the environment map with the drive letters and put the program on the device
 * if needed. A step that refuses goes through EndWithCleanUp, and an exception ends in
 * OnInitDialog, which cleans up as well.
 */
#include "app/CAppBlindWindow.h"

#include "core/environment/AppEnvironment.h"
#include "core/language/CMultilangSupport.h"
#include "core/language/ErrorText.h"
#include "core/files/FileUtils.h"
#include "core/language/LanguageStartup.h"
#include "core/threads/ScopedLock.h"
#include "core/security/DeviceSecurity.h"
#include "app/CLaunchSettingsDlg.h"
#include "app/CVelmoraDlg.h"
#include "app/LauncherSettings.h"
#include "app/EulaDlg.h"
#include "app/PayloadDeployer.h"
#include "app/CAppBlindWindowShared.h"
#include "resources/app/AppRes.h"
#include "resources/skin/SkinIds.h"
#include "security/device/CDeviceConfiguration.h"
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

// Takes finished text, not a string number, because HandOver needs it before the language
// libraries are loaded.
void ShowStartupBox(const wchar_t* text, bool topmost)
{
    ShowAppMessageBox(L"Zentavo", text, MB_BTN_OK, kPictureError, 0, nullptr,
                      topmost ? MB_STYLE_TOPMOST : 0);
}

} // namespace blind_window

namespace {

constexpr UINT kStringError = 102;
constexpr int kRowEncFileExtension = 7;
constexpr int kRowEncryption = 12;
constexpr uint32_t kCapabilityNoWriteTest = 0x20000;
constexpr DWORD kSplashStyle = SPLASH_FADE_IN | SPLASH_FADE_OUT | SPLASH_SHADOW | SPLASH_CENTER_SCREEN | SPLASH_HIDE_ON_INPUT;

// Set by RunDeviceChecks from the device index. It turns on ConfigureControllerDevice and makes
// RunStartup skip the encryption password.
bool g_fullAdapterDevice = false;

// "%c" and "%s" of a language text filled in place: the text is never a
// format string of the C library.
std::wstring FillText(std::wstring text, wchar_t letter, const std::wstring& detail)
{
    // Only the first of each placeholder is filled: with E and "locked", "Drive %c is %s" becomes
    // "Drive E is locked". A missing placeholder is passed over.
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

} // namespace

// --- the window

bool CAppBlindWindow::OnInitDialog()
{
    PlumeDialog::OnInitDialog();
    try {
        // RunStartup gives 1 on each of its paths, so this value doesn't tell success from
        // failure; the outcome is what EndStartup passes to EndDialog.
        return RunStartup() != 0;
    } catch (...) {
        // A second exception from the clean-up is swallowed, so that the message and EndStartup
        // are still reached.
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

// Ends the dialog with 1 after the main window has closed, 2 after a failure or refusal and 0
// after a quiet refusal. A start locked at logon is the exception: it returns with the dialog
// still open.
int CAppBlindWindow::RunStartup()
{
    SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_bigIcon));
    SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_smallIcon));

    // The map comes first: the settings store finds its file through it, and StartInstance needs
    // both for the folders, language and agreement.
    m_environment.LoadDefaults(false);
    SetAppEnvironment(&m_environment);
    m_configuration.UseHostFile(m_environment);

    wchar_t letter = 0;
    if (!StartInstance(letter)) {
        // Ended without CleanUpHost, because another instance or the copy just started may be
        // running from the host folders.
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
        // A device already plugged in is reported through OnDeviceArrived, which can end the lock.
        // A failed enumeration is no reason to give the lock up, so it only ends the passes.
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
        // EndStartup isn't called, so the dialog's message loop goes on and later device events
        // reach the lock.
        return 1;
    }

    m_mainWindow = std::make_unique<CVelmoraDlg>(*this);
    m_splash = std::make_unique<CSplashScreenEx>();
    // The splash is only decoration; if it can't be created the start-up goes on without it.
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
        // The prompt counts a quit request as permission to go on, and a shutdown message may also
        // have arrived while it was open, so the flag is checked separately.
        if (!AskEncryptionPassword() || m_quitRequested)
            return EndWithCleanUp(2);
    }

    ShowLauncherOptions();

    // A lock already on (a "-p" start whose lock was on before) stays.
    if (!m_deskbolt || !m_deskbolt->IsLocked())
        StartDeskbolt(false);

    // Written before the long modal run, so that a crash or power loss still leads to a clean-up
    // at the next logon.
    SetCleanupRunOnce(true);
    return RunMainWindow();
}

int CAppBlindWindow::RunMainWindow()
{
    m_mainWindow->BuildPagesAfterShow();
    const INT_PTR result = m_mainWindow->DoModal();
    // If ShutDown has set the flag, it has already closed the dialogs and logged out, and neither
    // is repeated.
    if (!g_exiting) {
        CloseTrackedDialogs();
        IUSBAdapter* adapter = GetUsbAdapter();
        if (adapter && adapter->HasDevice() && (adapter->GetSecurityFlags() & kSecurityPrivateArea))
            adapter->Logout();
    }
    // Released before the exit action, since a program started by it could otherwise take this
    // ending process for a running instance.
    CloseInstanceMutexes();
    RunExitAction(static_cast<int>(result));
    EndStartup(1);
    return 1;
}

int CAppBlindWindow::EndWithCleanUp(int result)
{
    // The mutexes are kept until the clean-up is over, so that a new start can't settle in the
    // host folders while they are being deleted.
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
    // The started flag is tested first, so the settings aren't read when the lock library didn't
    // load.
    return m_deskboltStarted && IsDeskboltActive() && m_deskbolt
           && (m_deskbolt->IsLocked() || m_deskbolt->HasUnlockSerial());
}

bool CAppBlindWindow::StartDeskbolt(bool startedLocked)
{
    // Replaces an existing controller, lock included, which is why RunStartup calls this a second
    // time only when no lock is on.
    m_deskbolt = std::make_unique<DeskboltController>(m_deskboltHost);
    m_deskboltStarted = m_deskbolt->Initialize(startedLocked);
    // Recorded only on a normal start, where RunDeviceChecks has already settled the current
    // device. A locked start has to be ended by the device recorded earlier.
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
            // Reports each device to this window's OnDeviceArrived, which fills the list tested
            // below.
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
    // The question has a visible effect: an empty list shows a message, except at a locked logon.
    if (!m_lockAtLogon)
        ShowDeviceBox(42);
    return false;
}

bool CAppBlindWindow::ChooseDevice(wchar_t driveLetter)
{
    IUSBAdapter* adapter = GetUsbAdapter();
    // Tells OnDeviceRemoved that pulling out one of several devices is no loss while the user is
    // still choosing.
    m_choosingDevice = true;
    if (driveLetter)
        adapter->SelectDevice(driveLetter);
    // A drive letter that leads to a device spares the user the dialog. The splash is hidden only
    // for the dialog and comes back only if it was showing.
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
    // With a single device there is nothing to choose from, so an adapter that hasn't taken it
    // ends the start with a message and result 0.
    if (m_arrived.size() == 1 && !adapter->HasDevice()) {
        ShowDeviceBox(296, MB_BTN_OK, 0, kPictureDevice);
        return CheckResult::kRefuseQuietly;
    }
    if (!adapter->HasDevice() && !ChooseDevice(driveLetter))
        return CheckResult::kRefuse;
    // OnDeviceRemoved compares against this value, so it is recorded as soon as the choice is
    // settled.
    m_currentDevice = adapter->GetCurrentDevice();
    SetEnvVariable(L"QVX_IS_DEVICE_AVAILABLE", L"true");

    g_fullAdapterDevice = adapter->GetDeviceIndex(0) != 1;
    // Asks again after each OK until the protection is off; Cancel refuses the start.
    while (adapter->GetDeviceIndex(0) == 5 && adapter->QueryWriteProtection()) {
        if (!IsMsgBoxOk(ShowDeviceBox(293, MB_BTN_OK | MB_BTN_CANCEL)))
            return CheckResult::kRefuse;
    }
    // Only the low 16 bits count: 0x30000 becomes 0 and is refused, although the full value isn't
    // zero.
    const uint32_t flags = adapter->GetSecurityFlags() & 0xFFFF;
    if (flags == 0) {
        ShowDeviceBox(306);
        return CheckResult::kRefuse;
    }
    EnsureProgramOnDevice(flags);
    RefreshInstalledLauncher();

    // The device's login and first-use configuration belong to controller
    // devices of the full adapter; every device checks its drive letters.
    if (g_fullAdapterDevice && !ConfigureControllerDevice(driveLetter))
        return CheckResult::kRefuse;
    // Read again even after ConfigureControllerDevice, whose dialog may have changed the drives,
    // and this time with the write test.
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

// A controller device that can be protected and that the program did not
// start from is set up first: protected, changed, erased, or left as it is
// with Ctrl+S. The login of a protected device the program came from is the
// login flow's.
bool CAppBlindWindow::ConfigureControllerDevice(wchar_t driveLetter)
{
    IUSBAdapter* adapter = GetUsbAdapter();
    // Taken from the adapter directly, to see whether the program's drive is among this device's.
    // With E and F present, a start from E counts as from the device; a drive letter of 0 doesn't.
    const std::wstring letters = CurrentDriveLetters(*adapter, 10);
    // Gives the dialog current letters without the write test; a failure here doesn't end the
    // configuration.
    InitDriveLetters(false);
    const bool fromDevice = driveLetter && letters.find(static_cast<wchar_t>(std::towupper(driveLetter)))
                                               != std::wstring::npos;
    if (fromDevice || !(adapter->GetCapabilities() & kCapPasswordOnSecurityPage))
        return true;
    const bool shown = HideSplash();
    CDeviceConfiguration configuration(nullptr);
    configuration.SetInitialAction(CDeviceConfiguration::kProtectFirstUse);
    // Lets the dialog refresh the letters, write test included, while it is still open.
    configuration.SetDriveLetterRefresh([this] { return InitDriveLetters(true); });
    const INT_PTR result = configuration.DoModal();
    if (result > CDeviceConfiguration::kSkipped)
        blind_window::ShowStartupBox(L"Error unreachable checkpoint: 25561", false);
    if (shown)
        ShowSplash();
    // A skipped configuration lets the start-up on; a cancelled one refuses it.
    return result != CDeviceConfiguration::kCancelled && result != 2;
}

void CAppBlindWindow::RefreshInstalledLauncher()
{
    LauncherSettings launcher;
    launcher.UpdateIfOlder();
}

void CAppBlindWindow::ShowLauncherOptions()
{
    const bool shown = HideSplash();
    CLaunchSettingsDlg options(nullptr);
    options.ShowIfWanted();
    if (shown)
        ShowSplash();
}

void CAppBlindWindow::EnsureProgramOnDevice(uint32_t securityFlags)
{
    IUSBAdapter* adapter = GetUsbAdapter();
    const wchar_t letter = adapter->GetAreaDriveLetter1(0);
    // Set before the copy, because the write test asks DeviceSecurity for the attributes of its
    // folder.
    DeviceSecurity::Instance().SetProgramDriveLetter(letter);
    // A copy that is already wanted needs no look at the device. Otherwise a missing program or an
    // older version there brings it about, and the flag stays set for IsCopyToDevice.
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
    // The chip mode is switched to 0 for the copy and back to 1 afterwards. Both tests have to
    // stay alike, or the device would be left in the wrong mode.
    if (securityFlags != 1)
        adapter->SetChipMode(0);
    const wchar_t letter = adapter->GetAreaDriveLetter1(0);
    // Without a drive letter, or on a device with this capability, the copy is left out without a
    // message.
    if (letter && !(adapter->GetCapabilities() & kCapabilityNoWriteTest)) {
        const bool writable = WaitDriveWritable(letter, 4);
        const std::wstring target = std::wstring(1, letter) + L":\\" + ProgramName(m_modulePath) + L".exe";
        // When the drive isn't writable the copy isn't tried, and the message below follows the
        // one from WaitDriveWritable.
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
    // No tries, or a device exempt from the test, counts as writable without touching the drive.
    if (tries == 0 || (adapter && (adapter->GetCapabilities() & kCapabilityNoWriteTest)))
        return true;
    for (int i = 0; i < tries; ++i) {
        // The pause lies between tries only: 4 tries wait at most 1.5 seconds in all, 3 tries 1
        // second.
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
    // Proves that the drive is writable by creating a folder and removing it again. For E this
    // happens in E:\ZentavoSettings if that folder exists, otherwise in the root.
    const std::wstring root = std::wstring(1, driveLetter) + L":";
    const std::wstring settings = root + L"\\ZentavoSettings";
    const DWORD attributes = ::GetFileAttributesW(settings.c_str());
    const bool inSettings = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    const std::wstring folder = (inSettings ? settings : root) + L"\\_tmp02071980";
    // A folder left by an interrupted test would make the creation fail and the drive look
    // write-protected.
    DeleteDirectoryTree(folder.c_str(), nullptr, false);
    if (::CreateDirectoryW(folder.c_str(), DeviceSecurity::Instance().GetAttributes(folder.c_str()))) {
        ::RemoveDirectoryW(folder.c_str());
        return true;
    }
    ULARGE_INTEGER available{}, total{}, free{};
    // A nearly full drive can refuse the folder as well. The user is told and the answer is true,
    // since waiting and trying again wouldn't free space.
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
    // Each letter is read up to three times, stopping at the first answer that isn't 0.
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
    // Stored as E: without a backslash, and only after the checks, so a failure leaves the earlier
    // values in place. DeviceSecurity gets the same letters, to keep both in step.
    SetEnvVariable(L"QVX_DEVICE_DATA_LETTER", std::wstring(1, data) + L":");
    SetEnvVariable(L"QVX_DEVICE_EXE_LETTER", std::wstring(1, program) + L":");
    DeviceSecurity::Instance().SetDataDriveLetter(data);
    DeviceSecurity::Instance().SetProgramDriveLetter(program);
    return true;
}

void CAppBlindWindow::LoadEncFileExtensionSetting()
{
    // Only the exact text "1" turns the setting on; a missing row leaves it off.
    // EncFileExtensionSetting gets the value too, for code that doesn't hold this window.
    m_encFileExtension = std::wstring(m_configuration.ReadSettingString(kRowEncFileExtension, L"")) == L"1";
    EncFileExtensionSetting::Set(m_encFileExtension);
}

bool CAppBlindWindow::AskEncryptionPassword()
{
    const bool shown = HideSplash();
    // Stands for a prompt that gave no result and is replaced by the runner's or the dialog's
    // answer.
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
    // After a refusal the splash stays hidden, because RunStartup goes straight to EndWithCleanUp.
    if (shown && goOn)
        ShowSplash();
    return goOn;
}
