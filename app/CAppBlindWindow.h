#pragma once
// The hidden start-up window. The whole life of the program runs inside its
// dialog initialisation (RunStartup); it ends itself before that returns, so
// it is never shown. It owns the shared state of the program (environment
// map, settings store, device notification and adapter, open-dialog stack)
// and is the program's IAppUiHost: its call queue runs message boxes for
// worker threads, and it answers the registered message that other
// instances and the device code send.
#include "core/settings/AppConfiguration.h"
#include "core/environment/EnvironmentMap.h"
#include "app/NeighbourServices.h"
#include "app/StartupRules.h"
#include "device/facade/DeviceNotification.h"
#include "platform/framework/threads/ThreadQueue.h"
#include "security/lock/DeskboltController.h"
#include "security/lock/DeskboltHost.h"
#include "ui/host/AppUiHost.h"
#include "ui/dialogs/PlumeDialog.h"
#include "ui/dialogs/SplashScreenEx.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

class CVelmoraDlg;

class CAppBlindWindow : public PlumeDialog, public DeviceNotificationEx, public IAppUiHost {
public:
    explicit CAppBlindWindow(HWND parent = nullptr);
    ~CAppBlindWindow() override;

    // Shared state.
    HWND GetMainDialog() const;
    CVelmoraDlg* GetMainWindowObject() const { return m_mainWindow.get(); }
    DeskboltController* GetDeskboltController() const { return m_deskbolt.get(); }
    IUSBAdapter* GetUsbAdapter() const { return GetAdapter(); }
    AppConfiguration& GetConfiguration() { return m_configuration; }
    bool IsSyncAllMode() const override { return m_syncAll; }
    void SetSyncAllMode(bool on) { m_syncAll = on; }
    bool UseEncFileExtension() const { return m_encFileExtension; }
    bool IsDeskboltStarted() const { return m_deskboltStarted; }
    bool IsQuitRequested() const { return m_quitRequested; }
    void SetFingerprintLoginOpen(bool open) { m_fingerprintLoginOpen = open; }
    const std::wstring& GetModulePath() const { return m_modulePath; }
    bool IsCopyToDevice() const { return m_copyToDevice; }
    bool IsLockAtLogon() const { return m_lockAtLogon; }
    bool IsDeskboltActive();
    void SetDeskboltActive(bool active);

    // Environment map.
    std::wstring GetEnvVariable(const std::wstring& name);
    void SetEnvVariable(const std::wstring& name, const std::wstring& value) { m_environment.Set(name, value); }
    bool IsEnvVariableResolved(const std::wstring& name) { return m_environment.IsResolved(name); }
    EnvironmentMap& GetEnvironment() { return m_environment; }

    // IAppUiHost: the open-dialog stack (any thread), splash, texts.
    HWND GetUiCallTarget() override { return m_uiCalls.Target(); }
    DWORD GetUiThreadId() override { return m_uiThread; }
    HWND GetMainWindow() override { return GetMainDialog(); }
    void PushDialog(HWND window) override;
    void RemoveDialog(HWND window) override;
    HWND GetTopDialog() override;
    bool HideSplash() override { return m_splash && m_splash->Hide(); }
    bool ShowSplash() override { return m_splash && m_splash->Show(); }
    bool HasTrayMenu() override;
    std::wstring GetString(UINT stringId) override;
    std::wstring FormatError(UINT ownCode, DWORD windowsCode, va_list args) override;
    void CloseTrackedDialogs();

    // Start-up steps.
    bool StartInstance(wchar_t& driveLetter);
    void PrepareHostFolders();
    bool LoadLanguages(bool deployPayload);
    int GetLanguageIndex();
    bool EnsureAgreementAccepted();
    bool CopyProgramToHost(const std::wstring& sourceFolder, const std::wstring& hostFolder);

    // The workstation-lock controller: made and initialised (started locked
    // with "-p"); on a normal start it remembers the unlocking device. True
    // when its library loaded.
    bool StartDeskbolt(bool startedLocked);
    // The workstation lock is armed and holds (or can engage): locked, or a
    // device with a serial number is recorded to end it.
    bool DeskboltHoldsThePc();

    // Device checks at start-up (in RunStartup's order).
    enum class CheckResult { kGoOn, kRefuse, kRefuseQuietly };
    bool HasArrivedDevice();
    // Up to two passes of the adapter's refresh, 2 s apart, then the final
    // check; false when no device arrived or the refresh failed (reported).
    bool RefreshDevices();
    bool ChooseDevice(wchar_t driveLetter);
    CheckResult RunDeviceChecks(wchar_t driveLetter);
    bool ConfigureControllerDevice(wchar_t driveLetter);
    void EnsureProgramOnDevice(uint32_t securityFlags);
    // Replaces an installed drive launcher older than the host copy's.
    void RefreshInstalledLauncher();
    // The launcher options dialog, unless the user turned it off.
    void ShowLauncherOptions();
    void CopyProgramToDevice(uint32_t securityFlags);
    bool WaitDriveWritable(wchar_t driveLetter, int tries);
    bool TestDriveWritable(wchar_t driveLetter);
    bool InitDriveLetters(bool checkWritable);
    void LoadEncFileExtensionSetting();
    bool AskEncryptionPassword();
    const std::vector<DeviceHandle>& ArrivedDevices() const { return m_arrived; }

    // Device events of the start-up window's subscription.
    void OnDeviceArrived(DeviceHandle device) override;
    void OnDeviceRemoved(DeviceHandle device) override;
    void OnDeviceRestartFailed(DeviceHandle device) override;
    void OnCurrentDeviceRemoving(DeviceHandle device) override;
    bool OnError(AppErrorCode error) override;

    // The encryption prompt runs through this (tests replace it); its
    // result as CEncryptionLoginDlg::DoModal gives it.
    using PasswordPromptRunner = INT_PTR (*)(CAppBlindWindow& startup);
    static void SetPasswordPromptRunner(PasswordPromptRunner runner);

    // Ending the program.
    void ShutDown(bool quit);
    void RequestShutdown();
    void FinishExit();
    // Deletes the host folders (the kept copies and security backups in the
    // application data stay); what is still in use is left to the RunOnce
    // value, which then removes the host folder at the next logon.
    void CleanUpHost();
    bool SetCleanupRunOnce(bool set);
    // Writes the RunOnce value "Zentavo cleanup" (an empty command deletes
    // it); false without the RunOnce key.
    bool SetRunOnceValue(const std::wstring& command);
    // Step 17: what the main window's exit code asks for.
    void RunExitAction(int exitCode);
    // Closes the instance mutexes (each only when open).
    static void CloseInstanceMutexes();

    // The agreement dialog runs through this (tests replace it).
    using AgreementRunner = INT_PTR (*)();
    static void SetAgreementRunner(AgreementRunner runner);

protected:
    bool OnInitDialog() override;
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnOK() override {}
    void OnCancel() override {}

private:
    enum class Guard { kFirst, kSameUser, kOtherUser };

    int RunStartup();
    int RunMainWindow();
    int EndWithCleanUp(int result);
    // A start-up message of the language library: OK, picture 331 unless
    // another is named, topmost.
    int ShowDeviceBox(UINT stringId, UINT buttons = 0x02, UINT picture = 0, UINT banner = 0);
    static Guard TakeInstanceMutexes();
    void HandOver(Guard guard, bool syncAll);
    void EndStartup(int result) { EndDialog(result); }

    HICON m_bigIcon = nullptr;
    HICON m_smallIcon = nullptr;
    bool m_syncAll = false;
    bool m_copyToDevice = false;
    bool m_encFileExtension = false;
    bool m_deskboltStarted = false;
    bool m_lockAtLogon = false;
    bool m_quitRequested = false;
    bool m_fingerprintLoginOpen = false;
    std::wstring m_modulePath;
    std::vector<DeviceHandle> m_arrived;
    std::unique_ptr<CVelmoraDlg> m_mainWindow;
    std::unique_ptr<CSplashScreenEx> m_splash;
    // What the lock controller asks of this window.
    class DeskboltHost final : public IDeskboltHost {
    public:
        explicit DeskboltHost(CAppBlindWindow& owner) : m_owner(owner) {}
        std::wstring GetEnvVariable(const wchar_t* name) override { return m_owner.GetEnvVariable(name); }
        IUSBAdapter* GetUsbAdapter() override { return m_owner.GetUsbAdapter(); }
        AppConfiguration* GetConfiguration() override { return &m_owner.GetConfiguration(); }
        void RequestShutdown() override { m_owner.RequestShutdown(); }

    private:
        CAppBlindWindow& m_owner;
    };
    DeskboltHost m_deskboltHost{*this};
    std::unique_ptr<DeskboltController> m_deskbolt;
    bool m_choosingDevice = false;
    DeviceHandle m_currentDevice = 0;
    CRITICAL_SECTION m_dialogLock;
    std::deque<HWND> m_dialogs;
    EnvironmentMap m_environment;
    AppConfiguration m_configuration;
    DWORD m_uiThread = 0;
    // Made on the UI thread with this object: runs the message boxes of
    // worker threads from whichever loop of that thread runs.
    fw::ThreadQueue m_uiCalls;
};
