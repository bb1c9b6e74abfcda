#pragma once
// The main window (template 117): nine page buttons on the left switch the
// page shown in the page area, a capacity bar of the device under it and
// the language combo, help, Sync All and Exit along the bottom strip. It
// puts an icon with a menu into the notification area, runs Sync All over
// the areas the Sync All page ticks, checks before exit that nothing is
// left unprotected or active, and answers the private messages of its
// pages, of live update and of a second instance. UI thread only.
#include "core/language/ComboLangManager.h"
#include "core/language/IMultilang.h"
#include "platform/framework/shell/Menu.h"
#include "platform/framework/shell/TrayIcon.h"
#include "ui/pages/PageContainer.h"
#include "ui/buttons/PlumeButton.h"
#include "ui/skin/PlumeButtonSkin.h"
#include "ui/lists/PlumeComboBox.h"
#include "ui/dialogs/PlumeDialog.h"
#include "ui/labels/PlumeLabel.h"
#include "ui/pictures/PlumePicture.h"
#include "ui/progress/PlumeProgressBar.h"

#include <shellapi.h>

#include <array>
#include <memory>

#include "browser/pages/BrowserPageHooks.h"

class CAppBlindWindow;
class CFavoritesSyncDlg;
class CInternetExplorerDlg;
class CInternetOptionsMainDlg;
class CDiskSize;
class CManageEncryptedData;
class FolderSyncAllArea;
class MyDocumentsSyncAllArea;
class OutlookSyncAllArea;
class COlkMainDlg;
class CSyncProfile;

// Pages of the page area, by template id.
enum MainPageId : UINT {
    kPageInternetOptions = 504,
    kPageOutlook = 153,
    kPageNoOutlook = 155,
    kPageWindowsMail = 528,
    kPageOutlookExpress = 130,
    kPageNoOutlookExpress = 135,
    kPageFileSync = 149,
    kPageDeskbolt = 584,
    kPageSecurity = 147,
    kPageSettings = 167,
    kPageLostAndFound = 525,
    kPageAbout = 136,
    kPageWelcome = 139,
};

// The private messages of the main window.
enum MainWindowMessage : UINT {
    kMsgRebuildPages = WM_USER + 11,
    kMsgBeforeSecurityChange = WM_USER + 12,
    kMsgAfterSecurityChange = WM_USER + 13,
    kMsgBeforeEncryptionChange = WM_USER + 14,
    kMsgAfterEncryptionChange = WM_USER + 15,
    kMsgBeforeUpdate = WM_USER + 16,
    kMsgEndForUpdate = WM_USER + 17,
    kMsgRestart = WM_USER + 23,
    kMsgTrayIcon = WM_USER + 2,
};

// The areas of Sync All, in the order they always run.
enum class SyncAllArea { kFavorites, kOutlook, kMyDocuments, kFolders };
constexpr int kSyncAllAreas = 4;

// What Sync All needs of an area's page: whether it can run now (its page
// exists and is enabled) and the run itself, which shows its own progress
// and errors and reports whether it succeeded.
class ISyncAllAreaPage {
public:
    virtual bool CanSync() = 0;
    virtual bool SyncForAll() = 0;

protected:
    ~ISyncAllAreaPage() = default;
};

// What Sync All needs of the Sync All settings page (171 of page 167).
class ISyncAllSettingsPage {
public:
    virtual bool IsAreaChecked(SyncAllArea area) = 0;
    // Opens the settings page on the Sync All sub-page.
    virtual void ShowSyncAllPage() = 0;
    virtual void UpdateSchedule() = 0;

protected:
    ~ISyncAllSettingsPage() = default;
};

class CVelmoraDlg : public PlumeDialog, public IMultilangSupport {
public:
    static constexpr int kPageButtons = 9;

    CVelmoraDlg(CAppBlindWindow& startup, HWND parent = nullptr);
    ~CVelmoraDlg() override;

    // Called by the start-up before the window runs.
    void RequestSecurityPage() { m_openSecurityPage = true; }
    // The window shows before all its pages are built (the start-up's own
    // window; see ShowWelcomePageOnly).
    void BuildPagesAfterShow() { m_buildPagesAfterShow = true; }

    bool IsVistaOrLater() const { return m_vista; }
    void SetBusy(bool busy) { m_busy = busy; }
    bool IsBusy() const { return m_busy; }
    void RunSyncAll(bool report);
    bool CanClose(bool quiet);
    void Exit();
    void BuildPages(UINT pageId);

    // The pages that take part in Sync All register here when they are
    // built (null removes).
    void SetSyncAllSettings(ISyncAllSettingsPage* page) { m_syncAllSettings = page; }
    ISyncAllSettingsPage* GetSyncAllSettings() const { return m_syncAllSettings; }
    void SetSyncAllArea(SyncAllArea area, ISyncAllAreaPage* page) { m_syncAreas[static_cast<int>(area)] = page; }

    PageContainer& Pages() { return m_pages; }
    CDiskSize* GetDiskSize() const { return m_diskSize.get(); }
    CSyncProfile* GetSyncRun() const { return m_syncRun.get(); }
    PlumeProgressBar& CapacityBar() { return m_capacity; }
    HMENU GetTrayMenu() const { return m_trayMenu.Get(); }
    bool HasTrayMenu() const { return m_trayMenu.Get() != nullptr; }
    bool ArePagesBuilt() const { return !m_notBuilt; }

    void Relabel() override;
    void UpdateTrayMenu();
    void ShowTrayMenu(POINT at);
    void RestoreFromTray();
    void OpenFromTray();
    void ShowSettingsPage();
    void SelectPageButton(UINT buttonId);
    void OnMinimizeToTray(BOOL minimizing) override;

protected:
    bool OnInitDialog() override;
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnOK() override {}
    void OnCancel() override {}

private:
    FW_DECLARE_MESSAGE_MAP()

    void LayOut();
    void SetUpButtons();
    void AddTrayIcon();
    void DetectWindowsVersion();
    // The pages in the order they are built, one step each.
    enum PageStep {
        kStepLostAndFound,
        kStepAbout,
        kStepDeskbolt,
        kStepWelcome,
        kStepInternetOptions,
        kStepFileSync,
        kStepSecurity,
        kStepSettings,
        kStepOutlook,
        kStepMail,
        kPageSteps
    };
    static PageStep StepOfPage(UINT pageId);
    void AddPages(HWND area);
    void AddPageStep(HWND area, PageStep step);
    // After the window shows: builds the step of `pageId` now if it is
    // still waiting (a button clicked before its page was built).
    void BuildPageNow(UINT pageId);
    // Builds one waiting step (the next in order), or every waiting step;
    // the last one finishes the build.
    void BuildWaitingPages(bool all);
    void BuildWaitingStep(PageStep step);
    void FinishBuildAfterShow();
    void AddSecurityPage(HWND area);
    BrowserPageHooks BrowserHooks();
    CInternetOptionsMainDlg* InternetOptionsPage() const;
    CFavoritesSyncDlg* FavoritesPage() const;
    CInternetExplorerDlg* NoTracePage() const;
    PageDialog* AddPage(PageDialog* page, UINT pageId);
    void ShowPageFor(UINT buttonId, UINT pageId);
    bool RunTrayCommand();
    bool HasEnabledPopup() const;
    bool PrepareForChange(UINT pageId);
    void AfterChange(UINT pageId);
    void EndWith(int code);
    // Puts the PC's Outlook Express identity settings back (worker dialog,
    // operation 5) while Virudavo Rododir Express runs on the device.
    void EndPortableOutlookExpress();
    bool IsOutlookExpressUsable() const;
    // Cached in m_outlookState: 0 not yet known, 1 not usable, 2 to 5
    // usable with Outlook 9 to 12.
    bool IsOutlookUsable();
    COlkMainDlg* OutlookPage() const;

    void OnInternetOptions() { ShowPageFor(1028, kPageInternetOptions); }
    void OnDeskbolt() { ShowPageFor(1127, kPageDeskbolt); }
    void OnMail();
    void OnFileSync();
    CManageEncryptedData* EncryptedDataPage() const;
    void OnSecurity() { ShowPageFor(1097, kPageSecurity); }
    void OnSettings() { ShowSettingsPage(); }
    void OnLostAndFound() { ShowPageFor(1123, kPageLostAndFound); }
    void OnAbout() { ShowPageFor(1160, kPageAbout); }
    void OnOutlook();
    void OnTrayViewDocuments();
    void OnTrayViewFolders();
    void OnTrayNoTraceStart();
    void OnTrayPage(UINT id);
    void OnTrayOpen() { OpenFromTray(); }
    void OnTrayExit();
    void OnLanguageChange();
    LRESULT OnQueryDragIcon(WPARAM, LPARAM);
    LRESULT OnTrayIcon(WPARAM id, LPARAM mouse);
    LRESULT OnTaskbarCreated(WPARAM, LPARAM);
    void OnExitButton() { Exit(); }
    void OnSyncAllButton() { RunSyncAll(true); }
    void OnDestroy();
    void OnClose();
    void OnActivate(UINT state, HWND other, bool minimized);
    void OnShowWindow(bool show, UINT status);
    void OnTimer(UINT_PTR id);
    bool StartsOnWelcomePage() const;
    // The two halves of BuildPages: the data folders and the capacity
    // gauge, then the pages.
    void PrepareDeviceData();
    void BuildPageSet(UINT pageId);
    void ShowWelcomePageOnly();
    void FinishFirstBuild();

    static constexpr UINT_PTR kBuildPagesTimer = 1;

    CAppBlindWindow& m_startup;
    bool m_vista = false;
    HICON m_bigIcon = nullptr;
    HICON m_smallIcon = nullptr;
    fw::TrayIcon m_tray;
    fw::Menu m_trayMenu;
    bool m_openSecurityPage = false;
    bool m_firstShowing = true;
    bool m_closing = false;
    bool m_busy = false;
    bool m_notBuilt = true;
    bool m_buildPagesAfterShow = false;
    bool m_buildingAfterShow = false;
    // The steps still to build after the window showed (bit per PageStep).
    unsigned m_waitingSteps = 0;
    int m_builtPageCount = 0;
    // The run of the sync pages; outlives the pages, which listen to it.
    std::unique_ptr<CSyncProfile> m_syncRun;
    PageContainer m_pages;
    std::unique_ptr<CDiskSize> m_diskSize;
    PlumeButtonSkin m_pageSkin;
    std::array<PlumeButton, kPageButtons> m_pageButtons;
    PlumeButton m_exit;
    PlumeButton m_help;
    PlumeButton m_syncAll;
    PlumeLabel m_pageArea;
    PlumePicture m_pictureTop;
    PlumePicture m_pictureBottom;
    PlumePicture m_strip;
    PlumeProgressBar m_capacity;
    PlumeComboBox m_language;
    std::unique_ptr<ComboLangManager> m_languages;
    class FavoritesSyncArea;
    std::unique_ptr<FavoritesSyncArea> m_favoritesArea;
    ISyncAllSettingsPage* m_syncAllSettings = nullptr;
    std::array<ISyncAllAreaPage*, kSyncAllAreas> m_syncAreas{};
    std::unique_ptr<FolderSyncAllArea> m_folderArea;
    std::unique_ptr<MyDocumentsSyncAllArea> m_documentsArea;
    std::unique_ptr<OutlookSyncAllArea> m_outlookArea;
    int m_outlookState = 0;
};
