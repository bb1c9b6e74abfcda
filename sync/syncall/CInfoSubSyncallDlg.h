#pragma once
// The "Sync All" settings page (template 171) of the drive settings: which
// areas Sync All synchronises and its periodic schedule (a start date and
// time and an interval of minutes, hours, days, weeks and months). While the
// schedule is on, the page shows and stores the next sync time and checks
// every 10 seconds (timer 100) whether it has come; then it asks its owner
// to run Sync All, and the owner asks it for the next time afterwards. At
// start it warns when a scheduled time passed while the program was not
// running. Settings rows 15 to 27. UI thread only.
#include "core/language/IMultilang.h"
#include "sync/syncall/SyncAllSchedule.h"
#include "ui/buttons/PlumeButton.h"
#include "ui/lists/PlumeComboBox.h"
#include "ui/edits/PlumeDateTime.h"
#include "ui/pages/PlumeDialogTab.h"
#include "ui/labels/PlumeGroupBox.h"
#include "ui/labels/PlumeLabel.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>

class AppConfiguration;

// What the page needs of the drive settings container that owns it: the
// main window's Sync All (report false when the schedule starts it).
class ISyncAllOwner {
public:
    virtual void RunSyncAll(bool report) = 0;

protected:
    ~ISyncAllOwner() = default;
};

class CInfoSubSyncallDlg : public PlumeDialogTab, public IMultilangSupport {
public:
    static constexpr UINT_PTR kScheduleTimer = 100;
    static constexpr UINT kScheduleTimerMs = 10000;
    // Settings rows of Sync All.
    static constexpr int kRowFavorites = 15;
    static constexpr int kRowOutlook = 16;
    static constexpr int kRowMyDocuments = 17;
    static constexpr int kRowFolders = 18;
    static constexpr int kRowPeriodic = 19;
    static constexpr int kRowMinutes = 20;   // then hours, days, weeks, months
    static constexpr int kRowStart = 25;
    static constexpr int kRowWarnMissed = 26;
    static constexpr int kRowNextTime = 27;
    // Row 27 when missing: a time in December 2029, so that a missing value
    // does not count as passed.
    static constexpr int64_t kNoNextTime = 1892160000;

    CInfoSubSyncallDlg(HWND parent, AppConfiguration* settings);
    ~CInfoSubSyncallDlg() override;

    void SetMainDlg(ISyncAllOwner* owner) { m_owner = owner; }
    // The present time; the system clock unless replaced (before the window
    // is created).
    void SetClock(std::function<int64_t()> clock) { m_clock = std::move(clock); }
    int64_t Now() const { return m_clock ? m_clock() : CurrentTimeValue(); }

    int IsFavoritesChecked();
    int IsOutlookChecked();
    int IsMyDocumentsChecked();
    int IsFoldersChecked();

    // Recomputes the next time and arms or kills the timer.
    void UpdateSchedule();
    void Relabel() override;

    int64_t NextTime() const { return m_next; }
    int64_t StartTime() const { return m_start; }
    const SyncInterval& Interval() const { return m_interval; }
    bool IsTimerArmed() const { return m_timerArmed; }
    const std::wstring& NextTimeText() const { return m_nextText; }

protected:
    bool OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}

private:
    FW_DECLARE_MESSAGE_MAP()

    // save: controls to fields; otherwise fields to controls.
    void UpdateData(bool save);
    void WarnMissedSchedule();
    void SaveNextTime();
    void WriteFlag(int row, int value);

    void OnFavoritesClicked();
    void OnOutlookClicked();
    void OnMyDocumentsClicked();
    void OnFoldersClicked();
    void OnPeriodicClicked();
    void OnIntervalChanged();
    LRESULT OnStartChanged(NMHDR*);
    void OnTimer(UINT_PTR id);
    void OnDestroy();

    AppConfiguration* m_settings;
    ISyncAllOwner* m_owner = nullptr;
    std::function<int64_t()> m_clock;
    int m_favorites = 0;
    int m_outlook = 0;
    int m_myDocuments = 0;
    int m_folders = 0;
    int m_periodic = 0;
    std::wstring m_nextText;
    int64_t m_start = 0;
    SyncInterval m_interval;
    int64_t m_next = 0;
    bool m_timerArmed = false;
    bool m_initialised = false;
    bool m_showing = false;   // UpdateData is filling the controls

    std::array<PlumeButton, 5> m_checks;     // 1412, 1408, 1415, 1409, 1411
    std::array<PlumeComboBox, 5> m_combos;   // minutes, hours, days, weeks, months
    PlumeDateTime m_date;
    PlumeDateTime m_time;
    std::array<PlumeLabel, 8> m_labels;
    std::array<PlumeGroupBox, 3> m_groups;   // 1400, 1436, 1437
};
