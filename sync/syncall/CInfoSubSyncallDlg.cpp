/*
 * Shows check boxes for what to synchronize together with a periodic schedule, keeps both in the
 * settings, and starts the synchronization when the next time is reached. UpdateData carries
 * values between controls and members, and the handlers call it before they write their settings
 * rows. Changes to the schedule then pass through UpdateSchedule, which computes the next time,
 * shows and stores it, and arms the timer. OnTimer hands a due run to the owner, which is expected
 * to call UpdateSchedule afterwards. The members count as current only after UpdateData(true), and
 * the m_showing flag keeps values put into the pickers from being taken for input.
 */
#include "sync/syncall/CInfoSubSyncallDlg.h"

#include "core/settings/AppConfiguration.h"
#include "core/language/CMultilangSupport.h"
#include "resources/skin/SkinIds.h"
#include "sync/syncall/SyncAllRes.h"
#include "ui/messagebox/MessageBoxService.h"
#include "ui/messagebox/MessageBoxTypes.h"
#include "ui/skin/PlumeColorTable.h"
#include "ui/skin/PlumeSkinManager.h"

#include <algorithm>
#include <iterator>

namespace {

constexpr UINT kCaptionAttention = 18;
constexpr UINT kTextMissedSchedule = 602;
constexpr UINT kTextDontShowAgain = 208;
constexpr UINT kPictureQuestion = 330;
constexpr int kCheckBoxSkin = 4;
// Extra style bits of the pickers: short date with century, time format.
constexpr DWORD kDateStyle = DTS_SHORTDATECENTURYFORMAT;
constexpr DWORD kTimeStyle = DTS_TIMEFORMAT;

// Position and size in pixels, relative to the dialog's client area, as MoveWindow takes them for
// a child window.
struct Placement {
    UINT id;
    int x, y, cx, cy;
};

constexpr Placement kPlacements[] = {
    {IDC_SYNCALL_GROUP, 24, 13, 464, 130},         {IDC_SYNCALL_FAVORITES, 48, 37, 416, 20},
    {IDC_SYNCALL_OUTLOOK, 48, 62, 416, 20},        {IDC_SYNCALL_DOCUMENTS, 48, 88, 416, 20},
    {IDC_SYNCALL_FOLDERS, 48, 112, 416, 20},       {IDC_SYNCALL_SCHEDULE_FRAME, 24, 150, 464, 177},
    {IDC_SYNCALL_PERIODIC, 48, 147, 233, 20},      {IDC_SYNCALL_START_LABEL, 36, 182, 134, 13},
    {IDC_SYNCALL_INTERVAL_GROUP, 68, 206, 380, 88}, {IDC_SYNCALL_MINUTES_LABEL, 152, 229, 47, 20},
    {IDC_SYNCALL_HOURS_LABEL, 272, 229, 47, 20},   {IDC_SYNCALL_DAYS_LABEL, 390, 229, 47, 20},
    {IDC_SYNCALL_WEEKS_LABEL, 198, 268, 57, 20},   {IDC_SYNCALL_MONTHS_LABEL, 332, 268, 47, 20},
    {IDC_SYNCALL_NEXT_LABEL, 48, 299, 287, 13},    {IDC_SYNCALL_NEXT_TIME, 48, 312, 387, 13},
};

// The interval combo boxes in the order of the settings rows (minutes to
// months), with their places and their highest entries.
struct ComboPlace {
    // The list runs from 0 to highest in steps of one, so an entry's index is also its value.
    UINT id;
    int x, y, highest;
};
// Each limit stays just below the next larger unit: 59 minutes, 23 hours, 6 days, 3 weeks, 11
// months.
constexpr ComboPlace kCombos[5] = {
    {IDC_SYNCALL_MINUTES, 89, 226, 59}, {IDC_SYNCALL_HOURS, 209, 226, 23}, {IDC_SYNCALL_DAYS, 327, 226, 6},
    {IDC_SYNCALL_WEEKS, 136, 265, 3},   {IDC_SYNCALL_MONTHS, 269, 265, 11},
};
constexpr int kComboWidth = 60, kComboHeight = 150;

// The order must match the flags array in UpdateData, otherwise one box's state would land in
// another box's member and row.
constexpr UINT kCheckIds[5] = {IDC_SYNCALL_FAVORITES, IDC_SYNCALL_OUTLOOK, IDC_SYNCALL_DOCUMENTS,
                               IDC_SYNCALL_FOLDERS, IDC_SYNCALL_PERIODIC};
// OnInitDialog loops to the size of the member arrays and indexes these tables, so each needs at
// least as many entries as its array.
constexpr UINT kLabelIds[8] = {IDC_SYNCALL_START_LABEL, IDC_SYNCALL_MINUTES_LABEL, IDC_SYNCALL_HOURS_LABEL,
                               IDC_SYNCALL_DAYS_LABEL,  IDC_SYNCALL_WEEKS_LABEL,   IDC_SYNCALL_MONTHS_LABEL,
                               IDC_SYNCALL_NEXT_LABEL,  IDC_SYNCALL_NEXT_TIME};
constexpr UINT kGroupIds[3] = {IDC_SYNCALL_GROUP, IDC_SYNCALL_SCHEDULE_FRAME, IDC_SYNCALL_INTERVAL_GROUP};

// Pairs of control and language text. The next time's control is left out because UpdateData fills
// it with a formatted time.
constexpr std::pair<UINT, UINT> kTexts[] = {
    {IDC_SYNCALL_GROUP, 513},          {IDC_SYNCALL_FAVORITES, 514},      {IDC_SYNCALL_OUTLOOK, 515},
    {IDC_SYNCALL_DOCUMENTS, 516},      {IDC_SYNCALL_FOLDERS, 517},        {IDC_SYNCALL_PERIODIC, 519},
    {IDC_SYNCALL_START_LABEL, 608},    {IDC_SYNCALL_INTERVAL_GROUP, 609}, {IDC_SYNCALL_MINUTES_LABEL, 610},
    {IDC_SYNCALL_HOURS_LABEL, 611},    {IDC_SYNCALL_DAYS_LABEL, 612},     {IDC_SYNCALL_WEEKS_LABEL, 613},
    {IDC_SYNCALL_MONTHS_LABEL, 614},   {IDC_SYNCALL_NEXT_LABEL, 607},
};


} // namespace

FW_BEGIN_MESSAGE_MAP(CInfoSubSyncallDlg, PlumeDialogTab)
    FW_COMMAND(IDC_SYNCALL_FAVORITES, OnFavoritesClicked)
    FW_COMMAND(IDC_SYNCALL_OUTLOOK, OnOutlookClicked)
    FW_COMMAND(IDC_SYNCALL_DOCUMENTS, OnMyDocumentsClicked)
    FW_COMMAND(IDC_SYNCALL_FOLDERS, OnFoldersClicked)
    FW_COMMAND(IDC_SYNCALL_PERIODIC, OnPeriodicClicked)
    FW_COMMAND_CODE(IDC_SYNCALL_MINUTES, CBN_SELCHANGE, OnIntervalChanged)
    FW_COMMAND_CODE(IDC_SYNCALL_HOURS, CBN_SELCHANGE, OnIntervalChanged)
    FW_COMMAND_CODE(IDC_SYNCALL_DAYS, CBN_SELCHANGE, OnIntervalChanged)
    FW_COMMAND_CODE(IDC_SYNCALL_WEEKS, CBN_SELCHANGE, OnIntervalChanged)
    FW_COMMAND_CODE(IDC_SYNCALL_MONTHS, CBN_SELCHANGE, OnIntervalChanged)
    FW_NOTIFY(IDC_SYNCALL_START_DATE, DTN_DATETIMECHANGE, OnStartChanged)
    FW_NOTIFY(IDC_SYNCALL_START_TIME, DTN_DATETIMECHANGE, OnStartChanged)
    FW_ON(WM_TIMER, OnTimer)
    FW_ON(WM_DESTROY, OnDestroy)
FW_END_MESSAGE_MAP()

CInfoSubSyncallDlg::CInfoSubSyncallDlg(HWND parent, AppConfiguration* settings)
    : PlumeDialogTab(IDD_SYNCALL_PAGE, parent), m_settings(settings)
{
    // Registered before the window exists, and taken out again in the destructor so that the
    // shared language object keeps no pointer to a dead page.
    CMultilangSupport::Instance().AddListener(this);
}

CInfoSubSyncallDlg::~CInfoSubSyncallDlg()
{
    CMultilangSupport::Instance().RemoveListener(this);
}

bool CInfoSubSyncallDlg::OnInitDialog()
{
    PlumeDialogTab::OnInitDialog();
    SetWindowRect(0, 0, 513, 670, FALSE);
    for (const Placement& p : kPlacements)
        ::MoveWindow(GetDlgItem(p.id), p.x, p.y, p.cx, p.cy, FALSE);
    // Filling from 0 upwards lets UpdateData use GetCurSel and SelectItem directly with interval
    // values. A list that began at 1 would shift each value by one.
    for (size_t i = 0; i < std::size(kCombos); ++i) {
        PlumeRect r{kCombos[i].x, kCombos[i].y, kComboWidth, kComboHeight};
        m_combos[i].CreateControl(&r, m_hwnd, IDB_COMBO_BUTTON, kCombos[i].id);
        for (int value = 0; value <= kCombos[i].highest; ++value)
            m_combos[i].AddString(std::to_wstring(value));
    }
    PlumeRect date{220, 179, 92, 24};
    m_date.CreateControl(FALSE, &date, m_hwnd, IDC_SYNCALL_START_DATE);
    m_date.ModifyStyle(0, kDateStyle);
    // The picker takes its format from the style when it is given none.
    m_date.SendMessage(DTM_SETFORMATW, 0, 0);
    PlumeRect time{326, 179, 92, 24};
    m_time.CreateControl(TRUE, &time, m_hwnd, IDC_SYNCALL_START_TIME);
    m_time.ModifyStyle(0, kTimeStyle);
    m_time.SendMessage(DTM_SETFORMATW, 0, 0);

    const PlumeColorTable& colors = GetPlumeColorTable();
    for (size_t i = 0; i < m_groups.size(); ++i) {
        m_groups[i].SubclassDlgItem(kGroupIds[i], m_hwnd);
        m_groups[i].SetNormalFont();
        m_groups[i].SetTextColor(colors.GetColor(26));
    }
    for (size_t i = 0; i < m_labels.size(); ++i) {
        m_labels[i].AddLabelStyle(PlumeLabel::kTransparent);
        m_labels[i].SubclassDlgItem(kLabelIds[i], m_hwnd);
    }
    for (size_t i = 0; i < m_checks.size(); ++i) {
        m_checks[i].SubclassDlgItem(kCheckIds[i], m_hwnd);
        GetPlumeSkinManager()->ApplySkin(&m_checks[i], kCheckBoxSkin);
    }
    // m_initialised is still false here, so this sets the texts only and does not show members
    // that have not been read yet.
    Relabel();

    // Missing rows give everything unticked and an interval of one hour. The five interval rows
    // follow each other from kRowMinutes.
    if (m_settings) {
        m_favorites = m_settings->ReadSettingInt(kRowFavorites, 0);
        m_outlook = m_settings->ReadSettingInt(kRowOutlook, 0);
        m_myDocuments = m_settings->ReadSettingInt(kRowMyDocuments, 0);
        m_folders = m_settings->ReadSettingInt(kRowFolders, 0);
        m_periodic = m_settings->ReadSettingInt(kRowPeriodic, 0);
        m_interval.minutes = m_settings->ReadSettingInt(kRowMinutes, 0);
        m_interval.hours = m_settings->ReadSettingInt(kRowMinutes + 1, 1);
        m_interval.days = m_settings->ReadSettingInt(kRowMinutes + 2, 0);
        m_interval.weeks = m_settings->ReadSettingInt(kRowMinutes + 3, 0);
        m_interval.months = m_settings->ReadSettingInt(kRowMinutes + 4, 0);
    }
    // Values beyond the combo lists (an edited file) take the nearest entry.
    int* values[5] = {&m_interval.minutes, &m_interval.hours, &m_interval.days, &m_interval.weeks,
                      &m_interval.months};
    // For example, a minutes row of 75 becomes 59 and one of -3 becomes 0. The corrected value is
    // not written back here.
    for (size_t i = 0; i < std::size(kCombos); ++i)
        *values[i] = std::clamp(*values[i], 0, kCombos[i].highest);
    // An interval of nothing would give no next time after the start, so it falls back to one
    // hour.
    if (m_interval.IsZero())
        m_interval.hours = 1;
    // The row holds a wall clock reading, turned into a local time here; 0 counts as no stored
    // start and the present moment is taken.
    const int64_t storedStart = m_settings ? ParseTimeRow(m_settings->ReadSettingString(kRowStart, L""), 0) : 0;
    m_start = storedStart != 0 ? MakeLocalTime(FromWallClockSeconds(storedStart)) : Now();
    m_next = Now();
    m_initialised = true;

    // The controls must be filled first: UpdateSchedule begins by reading them back, and empty
    // ones would overwrite the values just loaded.
    UpdateData(false);
    // Has to come before UpdateSchedule, which overwrites the stored next time that this check
    // compares with the clock.
    WarnMissedSchedule();
    UpdateSchedule();
    return true;
}

void CInfoSubSyncallDlg::Relabel()
{
    if (!m_hwnd)
        return;
    CMultilangSupport& language = CMultilangSupport::Instance();
    language.SetTargetWindow(m_hwnd);
    for (const auto& [id, text] : kTexts)
        language.SetItemText(id, text);
    // The target window is state of the shared language object, so it is released once this page's
    // texts are set.
    language.SetTargetWindow(nullptr);
    if (m_initialised)
        UpdateData(false);   // the next time in the language's form
}

// With save true the controls are read into the members, with false the members are shown. Without
// a window the members stay as they are.
void CInfoSubSyncallDlg::UpdateData(bool save)
{
    if (!m_hwnd)
        return;
    int* flags[5] = {&m_favorites, &m_outlook, &m_myDocuments, &m_folders, &m_periodic};
    int* values[5] = {&m_interval.minutes, &m_interval.hours, &m_interval.days, &m_interval.weeks,
                      &m_interval.months};
    if (save) {
        for (size_t i = 0; i < m_checks.size(); ++i)
            *flags[i] = m_checks[i].SendMessage(BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0;
        for (size_t i = 0; i < m_combos.size(); ++i) {
            // A combo box without a selection reports a negative index, which is read as 0.
            const int index = static_cast<int>(m_combos[i].GetCurSel());
            *values[i] = index < 0 ? 0 : index;
        }
        SYSTEMTIME day{}, clock{};
        // The day comes from one picker and the clock from the other. Unless both report a valid
        // time, m_start keeps its former value.
        if (m_date.GetTime(day) == GDT_VALID && m_time.GetTime(clock) == GDT_VALID)
            m_start = MakeLocalTime(BrokenDownTime{day.wYear, day.wMonth, day.wDay, clock.wHour, clock.wMinute,
                                                   clock.wSecond});
        return;
    }
    // The pickers may report the values put into them; those are no change.
    const bool showing = m_showing;
    // The former state is put back at the end instead of false, so a nested call does not lift the
    // guard of the outer one.
    m_showing = true;
    for (size_t i = 0; i < m_checks.size(); ++i)
        m_checks[i].SendMessage(BM_SETCHECK, *flags[i] ? BST_CHECKED : BST_UNCHECKED, 0);
    for (size_t i = 0; i < m_combos.size(); ++i)
        m_combos[i].SelectItem(*values[i]);
    BrokenDownTime start;
    if (SplitLocalTime(m_start, start)) {
        const SYSTEMTIME value = ToSystemTime(start);
        m_date.SetTime(value);
        m_time.SetTime(value);
    }
    m_nextText = FormatLongTime(m_next);
    ::SetDlgItemTextW(m_hwnd, IDC_SYNCALL_NEXT_TIME, m_nextText.c_str());
    m_showing = showing;
}

// This and the next three getters read the controls first, so the answer is the box's present
// state. As a side effect the interval and start members are refreshed too.
int CInfoSubSyncallDlg::IsFavoritesChecked()
{
    UpdateData(true);
    return m_favorites;
}

int CInfoSubSyncallDlg::IsOutlookChecked()
{
    UpdateData(true);
    return m_outlook;
}

int CInfoSubSyncallDlg::IsMyDocumentsChecked()
{
    UpdateData(true);
    return m_myDocuments;
}

int CInfoSubSyncallDlg::IsFoldersChecked()
{
    UpdateData(true);
    return m_folders;
}

// Reads the controls, then brings the next time, its display, the timer and the stored row into
// line with them.
void CInfoSubSyncallDlg::UpdateSchedule()
{
    if (!m_hwnd)
        return;
    UpdateData(true);
    ::EnableWindow(GetDlgItem(IDC_SYNCALL_NEXT_TIME), m_periodic != 0);
    // Without periodic runs only the timer is stopped; m_next and its stored row keep their last
    // values.
    if (!m_periodic) {
        if (m_timerArmed) {
            KillTimer(kScheduleTimer);
            m_timerArmed = false;
        }
        return;
    }
    // The first run is one interval after the start, never the start itself.
    m_next = NextSyncTime(m_start, m_interval, Now());
    UpdateData(false);
    // Setting a running timer again would restart its period, so one that is already armed is left
    // alone.
    if (!m_timerArmed) {
        SetTimer(kScheduleTimer, kScheduleTimerMs);
        m_timerArmed = true;
    }
    SaveNextTime();
}

// Stored on the same scale as Now(), because WarnMissedSchedule compares the two directly. The
// start row differs: it holds wall clock seconds.
void CInfoSubSyncallDlg::SaveNextTime()
{
    if (m_settings)
        m_settings->WriteSetting(kRowNextTime, TimeRowText(m_next).c_str());
}

void CInfoSubSyncallDlg::WarnMissedSchedule()
{
    // Row 27 still holds the time an earlier run of the program computed.
    if (!m_periodic || !m_settings || m_settings->ReadSettingInt(kRowWarnMissed, 1) != 1)
        return;
    const int64_t stored = ParseTimeRow(m_settings->ReadSettingString(kRowNextTime, L""), kNoNextTime);
    // A stored time equal to the present one already counts as missed.
    if (Now() < stored)
        return;
    CMultilangSupport& language = CMultilangSupport::Instance();
    const std::wstring caption = language.GetString(kCaptionAttention);
    const std::wstring text = language.GetString(kTextMissedSchedule);
    const std::wstring box = language.GetString(kTextDontShowAgain);
    const int result =
        ShowAppMessageBox(caption.c_str(), text.c_str(), MB_BTN_OK, kPictureQuestion, 0, box.c_str(), 0);
    // The result carries the check box state besides the button. A stored 0 fails the test for 1
    // above, so later starts stay quiet.
    if (IsMsgBoxDontShowAgain(result))
        m_settings->WriteSetting(kRowWarnMissed, L"0");
}

void CInfoSubSyncallDlg::WriteFlag(int row, int value)
{
    if (m_settings)
        m_settings->WriteSetting(row, value ? L"1" : L"0");
}

// This and the three handlers below refresh all members but write only their own row; the schedule
// does not depend on these boxes.
void CInfoSubSyncallDlg::OnFavoritesClicked()
{
    UpdateData(true);
    WriteFlag(kRowFavorites, m_favorites);
}

void CInfoSubSyncallDlg::OnOutlookClicked()
{
    UpdateData(true);
    WriteFlag(kRowOutlook, m_outlook);
}

void CInfoSubSyncallDlg::OnMyDocumentsClicked()
{
    UpdateData(true);
    WriteFlag(kRowMyDocuments, m_myDocuments);
}

void CInfoSubSyncallDlg::OnFoldersClicked()
{
    UpdateData(true);
    WriteFlag(kRowFolders, m_folders);
}

// The schedule follows at once: ticking computes a next time and arms the timer, unticking stops
// it.
void CInfoSubSyncallDlg::OnPeriodicClicked()
{
    UpdateData(true);
    WriteFlag(kRowPeriodic, m_periodic);
    UpdateSchedule();
}

void CInfoSubSyncallDlg::OnIntervalChanged()
{
    UpdateData(true);
    // If hours goes from 1 to 0 with the rest at 0, minutes becomes 1 and the rows are stored as
    // 1, 0, 0, 0, 0. The combo must show it before UpdateSchedule, which reads the lists again and
    // would bring the zero back.
    if (m_interval.IsZero()) {
        m_interval.minutes = 1;
        UpdateData(false);
    }
    if (m_settings) {
        const int values[5] = {m_interval.minutes, m_interval.hours, m_interval.days, m_interval.weeks,
                               m_interval.months};
        for (int i = 0; i < 5; ++i)
            m_settings->WriteSetting(kRowMinutes + i, std::to_wstring(values[i]).c_str());
    }
    UpdateSchedule();
}

LRESULT CInfoSubSyncallDlg::OnStartChanged(NMHDR*)
{
    // UpdateSchedule shows values itself, so without this guard a picker's report could lead back
    // here and into UpdateSchedule again.
    if (m_showing)
        return 0;
    UpdateData(true);
    BrokenDownTime start;
    // The reverse of the load in OnInitDialog: the clock reading shown in the pickers is what gets
    // stored.
    if (m_settings && SplitLocalTime(m_start, start))
        m_settings->WriteSetting(kRowStart, TimeRowText(WallClockSeconds(start)).c_str());
    UpdateSchedule();
    return 0;
}

void CInfoSubSyncallDlg::OnTimer(UINT_PTR id)
{
    if (id != kScheduleTimer) {
        Default();
        return;
    }
    // Periodic runs were switched off while the timer was still armed, so it ends here without a
    // run.
    if (!m_periodic) {
        KillTimer(kScheduleTimer);
        m_timerArmed = false;
        return;
    }
    // The run starts on the first tick at or after m_next, so it can be late by up to about one
    // timer period.
    if (Now() < m_next)
        return;
    // Killed until the run is over; the owner's UpdateSchedule after the
    // run arms it again for the next time.
    KillTimer(kScheduleTimer);
    // Cleared before the run so that afterwards the flag tells whether UpdateSchedule armed the
    // timer in the meantime.
    m_timerArmed = false;
    if (m_owner)
        m_owner->RunSyncAll(false);
    // A main window that was busy ran nothing and did not ask for the next
    // time: the due run waits for the next tick instead of being dropped.
    if (m_hwnd && ::IsWindow(m_hwnd) && !m_timerArmed && m_periodic) {
        // m_next is unchanged and already past, so the next tick tries the run again. The window
        // is checked first because it may have been destroyed during the run.
        SetTimer(kScheduleTimer, kScheduleTimerMs);
        m_timerArmed = true;
    }
}

void CInfoSubSyncallDlg::OnDestroy()
{
    // The timer belongs to the window, so it is stopped while the handle still exists; Default
    // then passes the message on.
    if (m_timerArmed) {
        KillTimer(kScheduleTimer);
        m_timerArmed = false;
    }
    Default();
}
