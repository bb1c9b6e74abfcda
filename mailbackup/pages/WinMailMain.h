#pragma once
// The Portable Windows Mail page (template 528) that the main window shows
// for its mail button from Windows Vista on: a title, the tab buttons
// Create, Run and Manage and a frame holding the create (527), run (531)
// and manage (529) sub-pages. The page owns what its sub-pages share: the
// Windows Mail engine, the control of the mail program, the backup the
// mail program runs on, and the engine's error report. CPostSyncReportDlg
// (template 422) shows such a report. UI thread only.
#include "core/language/IMultilang.h"
#include "core/processes/ProcessControl.h"
#include "mailbackup/winmail/WinMail.h"
#include "ui/pages/PageContainer.h"
#include "ui/buttons/PlumeButton.h"
#include "ui/dialogs/PlumeDialog.h"
#include "ui/edits/PlumeEditBox.h"
#include "ui/labels/PlumeLabel.h"

#include <functional>
#include <memory>
#include <string>

class AppConfiguration;
class IDiskSizeManager;
class IoProgressDlg;
struct BackupListEntry;
class CWinMailSubCreateDlg;
class CWinMailSubViewDlg;
class CWinMailSubManageDlg;

// The modal text dialog of an error report, caption "Zentavo".
class CPostSyncReportDlg : public PlumeDialog {
public:
    explicit CPostSyncReportDlg(HWND parent = nullptr);
    ~CPostSyncReportDlg() override;

    void SetText(const wchar_t* text) { m_text = text ? text : L""; }
    const std::wstring& Text() const { return m_text; }

protected:
    bool OnInitDialog() override;

private:
    FW_DECLARE_MESSAGE_MAP()

    void OnDestroy();

    std::wstring m_text;
    PlumeButton m_ok;
    HICON m_bigIcon = nullptr;
    HICON m_smallIcon = nullptr;
};

class CWinMailMainDlg : public PlumeDialog, public IMultilangSupport {
public:
    static constexpr int kCreateTab = 0, kViewTab = 1, kManageTab = 2;

    // settings: the settings rows (portable flag, data encryption); gauge:
    // the device's capacity gauge (may be null); busy: the main window's
    // busy mark.
    CWinMailMainDlg(HWND parent, AppConfiguration* settings, IDiskSizeManager* gauge,
                    std::function<void(bool)> busy = nullptr);
    ~CWinMailMainDlg() override;

    void SelectTab(int tab);
    void Relabel() override;

    WinMail& GetEngine() { return *m_engine; }
    ProcessControl& GetProcessControl() { return *m_processes; }
    const std::wstring& GetCurrentBackup() const { return m_currentBackup; }
    void SetCurrentBackup(const wchar_t* folder) { m_currentBackup = folder ? folder : L""; }
    // The mail program no longer runs on the current backup (it was closed
    // and the run ended by another command than Stop): no current backup,
    // and the run sub-page offers a start again.
    void ForgetCurrentBackup();
    // The backup decrypted for a run, recorded on the PC before it is
    // decrypted (empty: none), so that the next start encrypts it again
    // after a crash (RefreshBackups). Encrypting it clears the record.
    void RecordRunBackup(const std::wstring& folder);
    static std::wstring RecordedRunBackup();
    AppConfiguration* Settings() const { return m_settings; }
    IDiskSizeManager* Gauge() const { return m_gauge; }
    void SetBusy(bool busy)
    {
        if (m_busy)
            m_busy(busy);
    }

    bool IsPortableActive() const;
    void SetPortableActive(bool active);
    bool HasErrors() { return m_engine->GetErrorCount() != 0; }
    std::wstring GetErrorReport();
    // Shows the error report in a CPostSyncReportDlg when the engine holds
    // errors; true when it did.
    bool ShowErrorReport();
    static std::wstring GetBackupInfoText(const std::wstring& folder);
    // "Last used" := now in the area's descriptor and, when folder is given,
    // in that backup's.
    static void UpdateLastUsed(const wchar_t* folder);
    // The Windows Mail backups area with a trailing backslash, and the host
    // folder where a portable run keeps the PC's state.
    static std::wstring BackupsFolder();
    // Worker thread: starts a backup or restore of everything of folder and
    // steps the progress dialog by the engine's percentage, polled every
    // 100 ms, until the engine is idle.
    void RunEngine(bool backup, const std::wstring& folder, IoProgressDlg& progress);
    static std::wstring WorkFolder();

    bool IsDataEncryptionOn() const;
    // Encrypts (all files but the descriptors) or decrypts a backup when the
    // device's data encryption is on; a failure is shown in the error box.
    bool CryptBackup(bool encrypt, const std::wstring& folder);
    // Asks text 697 when the mail program runs and closes it on OK; false
    // when the user declined (nothing was closed).
    bool CloseMailProgramAsked();
    // Ends a portable run the settings still record: the report is shown
    // on errors, the flag cleared otherwise. False when errors stopped it.
    bool EndPortableRun();

    // Ends a portable run left over. The mail program, when it runs, is
    // closed only after the user agreed; declining keeps the run recorded.
    void RefreshBackups();
    // False when the folder could not be deleted whole; the user was told.
    bool DeleteBackup(const BackupListEntry& entry);

    CWinMailSubCreateDlg* CreatePage() const { return m_create; }
    CWinMailSubViewDlg* ViewPage() const { return m_view; }
    CWinMailSubManageDlg* ManagePage() const { return m_manage; }
    PageContainer& Pages() { return m_pages; }

protected:
    bool OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}

private:
    FW_DECLARE_MESSAGE_MAP()

    void CreatePages();
    static unsigned DeleteRoutine(void* self);
    void OnCreateTab() { SelectTab(kCreateTab); }
    void OnViewTab() { SelectTab(kViewTab); }
    void OnManageTab() { SelectTab(kManageTab); }
    void OnDestroy();

    HWND m_parent;
    AppConfiguration* m_settings;
    IDiskSizeManager* m_gauge;
    std::function<void(bool)> m_busy;
    std::unique_ptr<WinMail> m_engine;
    std::unique_ptr<ProcessControl> m_processes;
    std::wstring m_currentBackup;
    std::wstring m_deletePath;
    IoProgressDlg* m_progress = nullptr;
    PageContainer m_pages;
    CWinMailSubCreateDlg* m_create = nullptr;
    CWinMailSubViewDlg* m_view = nullptr;
    CWinMailSubManageDlg* m_manage = nullptr;
    PlumeLabel m_title;
    PlumeButton m_createTab, m_viewTab, m_manageTab;
};
