/*
 * Builds and tears down the start-up window, keeps track of the devices that are present and
 * answers the adapter's errors. Arrivals and removals keep m_arrived current, and a removal that
 * costs the program its device either engages the workstation lock or posts a shutdown request.
 * That request comes back through WindowProc as the registered message with wParam 1, so the
 * ending runs from this window's message handling and not inside the device callback. WindowProc
 * also takes wParam 2, the synchronise wish of another start, and passes it to the main window.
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

constexpr int kRowDeskboltActive = 32;

} // namespace


CAppBlindWindow::CAppBlindWindow(HWND parent) : PlumeDialog(IDD_STARTUP_WINDOW, parent), DeviceNotificationEx(true)
{
    ::InitializeCriticalSection(&m_dialogLock);
    // GetUiThreadId answers with this value, so the object has to be made on the thread that runs
    // the dialogs.
    m_uiThread = ::GetCurrentThreadId();
    HINSTANCE module = ::GetModuleHandleW(nullptr);
    m_bigIcon = ::LoadIconW(module, MAKEINTRESOURCEW(IDI_APP));
    // Loaded without LR_SHARED, so this icon belongs to the object and the destructor frees it.
    // The icon from LoadIconW is shared by the system and must not be destroyed.
    m_smallIcon = static_cast<HICON>(::LoadImageW(module, MAKEINTRESOURCEW(IDI_APP), IMAGE_ICON, 16, 16, LR_VGACOLOR));
}

// Windows go before the lock controller, and the process-wide pointers into this object are
// withdrawn before its members die. Taking the dialog lock once before deleting it waits for a
// thread that is still inside one of the dialog-stack methods.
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
    // The saver installed by LoadLanguages captures this object and would write through a dead
    // pointer if it stayed.
    CMultilangSupport::Instance().SetLanguageSaver(nullptr);
    if (&AppUiHost() == this)
        SetAppUiHost(nullptr);
    SetAppEnvironment(nullptr);
    { ScopedLock lock(&m_dialogLock, true); }
    ::DeleteCriticalSection(&m_dialogLock);
}

void CAppBlindWindow::SetAgreementRunner(AgreementRunner runner)
{
    // Null brings the built-in dialog back, because EnsureAgreementAccepted falls back to it when
    // no runner is stored.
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

// --- device events

void CAppBlindWindow::OnDeviceArrived(DeviceHandle device)
{
    // EnumerateDevices gets this window as its listener, so this list is also what
    // HasArrivedDevice judges by at start-up.
    m_arrived.push_back(device);
    // While the lock is on, the new device is selected in the adapter before the controller is
    // asked whether it may unlock.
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
    // With A and B present and B current, removing B is a loss, while removing A is one only if
    // the adapter is left without a device. While ChooseDevice runs no current device is settled,
    // so then only an empty list counts.
    if (!lost && !m_choosingDevice)
        lost = device == m_currentDevice || !adapter || !adapter->HasDevice();
    if (!lost)
        return;
    // An existing lock simply stays; otherwise one is tried, and the program ends only if it can't
    // engage. DeskboltHoldsThePc has already ruled out a null m_deskbolt.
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
    // Works like RequestShutdown but posts nothing to this window, so message boxes give way while
    // the program goes on.
    const HWND lastBox = MessageBoxService::Instance().ReleaseWaitingRequests();
    ::Sleep(0);
    if (lastBox)
        ::PostMessageW(lastBox, GetAppRegisteredMessage(), 1, 0);
}

bool CAppBlindWindow::OnError(AppErrorCode error)
{
    // Once the end is requested, further errors are answered without a box that would hold up the
    // shutdown.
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
        // The code is put in as hexadecimal by search and replace, so 300 appears as 12C. A text
        // without the placeholder is shown unchanged.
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
            // Set before ShutDown closes the dialogs, so that OnError stays silent meanwhile and
            // RunStartup stops after the password prompt.
            m_quitRequested = true;
            ShutDown(true);
        } else if (wParam == 2) {
            // Kept as well as forwarded, because the main window may not exist yet; IsSyncAllMode
            // reports it later.
            m_syncAll = true;
            const HWND main = GetMainDialog();
            if (main && ::IsWindow(main))
                ::PostMessageW(main, GetAppRegisteredMessage(), 2, 0);
        }
    }
    return PlumeDialog::WindowProc(msg, wParam, lParam);
}
