// The Sync All page and its schedule: the calendar rules on their own, a
// table of schedules whose expected times an outside calendar computed
// (sync_all_checks hands it in), and the page driven the way a user and the
// main window drive it: rows after clicks, the missed-schedule warning and
// timer 100 with a recording main window and an injected clock.
#include "core/settings/AppConfiguration.h"
#include "core/language/CMultilangSupport.h"
#include "core/language/LanguageTable.h"
#include "sync/syncall/CInfoSubSyncallDlg.h"
#include "sync/syncall/SyncAllRes.h"
#include "sync/syncall/SyncAllSchedule.h"
#include "ui/messagebox/MessageBoxService.h"
#include "ui/messagebox/MessageBoxTypes.h"
#include "ui/tests/dialogs/BoxAnswerer.h"
#include "ui/tests/dialogs/TestUiHost.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int64_t k2031 = 1938000000;   // a moment in June 2031
constexpr int64_t kPast2038 = (int64_t(1) << 31) + 86400 * 40;

std::wstring BinFile(const wchar_t* name)
{
    wchar_t path[MAX_PATH] = {};
    const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring dir(path, length);
    return dir.substr(0, dir.find_last_of(L"\\/") + 1) + name;
}

std::wstring EnvText(const wchar_t* name)
{
    wchar_t value[1024] = {};
    const DWORD length = ::GetEnvironmentVariableW(name, value, 1024);
    return length && length < 1024 ? std::wstring(value, length) : std::wstring();
}

void LoadEnglish()
{
    CMultilangSupport& language = CMultilangSupport::Instance();
    if (!language.IsLanguageLoaded(kEnglish))
        language.LoadLanguageLibrary(kEnglish, BinFile(L"LangENG.dll").c_str());
    language.SelectLanguage(kEnglish, true, true);
}

int64_t Local(int year, int month, int day, int hour, int minute = 0)
{
    return MakeLocalTime(BrokenDownTime{year, month, day, hour, minute, 0});
}

// The main window as the page sees it: records each Sync All, whether timer
// 100 still existed meanwhile, and asks for the next time afterwards as the
// main window does, unless it is busy (then it runs nothing).
struct RecordingMainWindow : ISyncAllOwner {
    void RunSyncAll(bool report) override
    {
        reports.push_back(report);
        timerLiveDuringRun = timerLiveDuringRun || (page && ::KillTimer(page->Hwnd(), 100));
        if (!busy && page)
            page->UpdateSchedule();
    }
    CInfoSubSyncallDlg* page = nullptr;
    bool busy = false;
    bool timerLiveDuringRun = false;
    std::vector<bool> reports;
};

} // namespace

TEST(ScheduleArithmetic, CalendarRules)
{
    const struct {
        int month, year, days;
    } months[] = {{2, 1900, 28}, {2, 2000, 29}, {2, 2024, 29}, {2, 2026, 28}, {2, 2100, 28},
                  {4, 2026, 30}, {12, 2026, 31}, {1, 2026, 31}, {9, 2026, 30}};
    for (const auto& m : months)
        EXPECT_EQ(DaysInMonth(m.month, m.year), m.days) << m.month << "/" << m.year;

    const struct {
        BrokenDownTime in, out;
    } carries[] = {
        {{2026, 12, 31, 23, 61, 75}, {2027, 1, 1, 0, 1, 75}},   // seconds are left as they are
        {{2026, 1, 61, 9, 0, 0}, {2026, 3, 2, 9, 0, 0}},        // 30 January plus one month's days
        {{2028, 1, 61, 9, 0, 0}, {2028, 3, 1, 9, 0, 0}},
        {{2026, 25, 1, 47, 0, 0}, {2028, 1, 2, 23, 0, 0}},
        {{2026, 2, 28, 0, 0, 0}, {2026, 2, 28, 0, 0, 0}},
    };
    for (const auto& c : carries) {
        BrokenDownTime t = c.in;
        NormalizeTime(t);
        EXPECT_EQ(std::vector<int>({t.year, t.month, t.day, t.hour, t.minute, t.second}),
                  std::vector<int>({c.out.year, c.out.month, c.out.day, c.out.hour, c.out.minute, c.out.second}));
    }

    EXPECT_EQ(MakeLocalTime(BrokenDownTime{1899, 12, 31, 12, 0, 0}), 0);
    EXPECT_EQ((SyncInterval{0, 0, 0, 0, 0}.FixedSeconds()), 60);
    EXPECT_EQ((SyncInterval{0, 1, 2, 3, 4}.FixedSeconds()), 604800 + 2 * 86400 + 3 * 3600 + 4 * 60);

    // In whatever zone this runs: the month-end rule and its exception.
    const SyncInterval month{1, 0, 0, 0, 0};
    EXPECT_EQ(AddInterval(Local(2026, 1, 31, 9), month), Local(2026, 2, 28, 9));
    EXPECT_EQ(AddInterval(Local(2028, 1, 31, 9), month), Local(2028, 2, 29, 9));
    EXPECT_EQ(AddInterval(Local(2026, 1, 30, 9), month), Local(2026, 3, 2, 9));
    EXPECT_EQ(AddInterval(Local(2028, 1, 30, 9), month), Local(2028, 3, 1, 9));
    EXPECT_EQ(AddInterval(Local(2026, 4, 30, 23, 30), SyncInterval{1, 0, 0, 1, 0}), Local(2026, 5, 31, 0, 30));
    EXPECT_EQ(AddInterval(Local(2026, 11, 30, 9), SyncInterval{3, 0, 0, 0, 0}), Local(2027, 2, 28, 9));
    EXPECT_EQ(AddInterval(-5, month), 0);

    // An interval of nothing still moves past now.
    const int64_t start = Local(2026, 6, 1, 8);
    EXPECT_GT(NextSyncTime(start, SyncInterval{0, 0, 0, 0, 0}, start + 3600), start + 3600);
}

TEST(LongTimeText, EachLanguageInItsOwnLocale)
{
    // The next run as each language writes a long date and time: the
    // Russian year's narrow no-break space and genitive month, the Thai era
    // once (its picture "gg" is one era), nothing passed through a code page.
    const int64_t moment = MakeLocalTime(BrokenDownTime{2026, 12, 18, 13, 5, 7});
    const struct {
        LCID locale;
        const wchar_t* text;
    } rows[] = {
        {1033, L"Friday, December 18, 2026 1:05:07 PM"},
        {1031, L"Freitag, 18. Dezember 2026 13:05:07"},
        {1049, L"пятница, 18 декабря 2026\u202Fг. 13:05:07"},
        {1054, L"วันศุกร์ที่ 18 ธันวาคม ค.ศ. 2026 13:05:07"},
        {1041, L"2026年12月18日金曜日 13:05:07"},
        {2052, L"2026年12月18日星期五 13:05:07"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(FormatLongTime(moment, r.locale), r.text) << r.locale;
    EXPECT_EQ(FormatLongTime(MakeLocalTime(BrokenDownTime{2040, 2, 29, 0, 0, 0}), 1031), L"Mittwoch, 29. Februar 2040 00:00:00");
}

TEST(LongTimeText, FollowsTheChosenLanguage)
{
    // Choosing a language in the main window's combo moves the dates with it.
    CMultilangSupport& language = CMultilangSupport::Instance();
    const int64_t moment = MakeLocalTime(BrokenDownTime{2027, 1, 4, 9, 30, 0});
    for (const wchar_t* code : {L"THA", L"RUS", L"DEU"}) {
        int index = 0;
        while (std::wstring(kLanguages[index].code) != code)
            ++index;
        language.SelectLanguage(index, true, true);
        EXPECT_EQ(FormatLongTime(moment), FormatLongTime(moment, kLanguages[index].messageLanguage)) << code;
    }
    EXPECT_NE(FormatLongTime(moment).find(L"Januar 2027"), std::wstring::npos) << FormatLongTime(moment);
    LoadEnglish();
}

TEST(ScheduleArithmetic, TimeRowsPast2038)
{
    // Written as "%d" of the low 32 bits, read back whole until 2106.
    const struct {
        int64_t value;
        const wchar_t* text;
    } rows[] = {{0, L"0"},
                {1892160000, L"1892160000"},
                {2147483647, L"2147483647"},
                {2147483648LL, L"-2147483648"},
                {kPast2038, L"-2144027648"},
                {4102444800LL, L"-192522496"}};
    for (const auto& r : rows) {
        EXPECT_EQ(TimeRowText(r.value), r.text);
        EXPECT_EQ(ParseTimeRow(r.text, 7), r.value) << r.value;
    }
    EXPECT_EQ(ParseTimeRow(L"", 1892160000), 1892160000);
    EXPECT_EQ(ParseTimeRow(L"junk", 7), 0);

    const BrokenDownTime leapDay{2040, 2, 29, 9, 15, 0};
    const int64_t wall = WallClockSeconds(leapDay);
    EXPECT_EQ(wall, 2214119700LL);
    const BrokenDownTime back = FromWallClockSeconds(ParseTimeRow(TimeRowText(wall), 0));
    EXPECT_EQ(std::vector<int>({back.year, back.month, back.day, back.hour, back.minute, back.second}),
              std::vector<int>({2040, 2, 29, 9, 15, 0}));
}

// --- the page

namespace {

class SyncAllPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        LoadEnglish();
        wchar_t temp[MAX_PATH] = {};
        ::GetTempPathW(MAX_PATH, temp);
        const std::wstring chosen = EnvText(L"ZENTAVO_SYNCALL_ROOT");
        static int count = 0;
        m_folder = (chosen.empty() ? fs::path(temp) : fs::path(chosen)) /
                   (L"zsyncall-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(++count));
        fs::create_directories(m_folder);
        m_settings.SetIndependentFile((m_folder / L"device.ini").c_str());
        m_area = ::CreateWindowExW(WS_EX_TOPMOST, L"Static", L"", WS_POPUP, 0, 0,
                                   513, 346, nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    }

    void TearDown() override
    {
        Close();
        ::DestroyWindow(m_area);
        MessageBoxService::Instance().SetRunner(nullptr);
        if (EnvText(L"ZENTAVO_SYNCALL_ROOT").empty()) {
            std::error_code ignored;
            fs::remove_all(m_folder, ignored);
        }
    }

    CInfoSubSyncallDlg* Open()
    {
        Close();
        m_page = new CInfoSubSyncallDlg(m_area, &m_settings);
        m_page->SetClock([this] { return m_now; });
        m_page->SetMainDlg(&m_main);
        m_main.page = m_page;
        if (!m_page->Create())
            return nullptr;
        // Shown over its host's painted background, as the main window shows
        // its pages (the transparent controls keep what lies under them).
        ::ShowWindow(m_area, SW_SHOW);
        ::UpdateWindow(m_area);
        PumpFor(30);
        m_page->ShowWindow(SW_SHOW);
        PumpFor(30);
        return m_page;
    }

    void Close()
    {
        if (m_page) {
            fw::Window::DestroyAndDelete(m_page);
            m_page = nullptr;
            m_main.page = nullptr;
        }
    }

    void Row(int row, const std::wstring& value) { m_settings.WriteSetting(row, value.c_str()); }
    std::wstring Row(int row) { return m_settings.ReadSettingString(row, L"<none>"); }

    void Click(UINT id) { ::SendMessageW(::GetDlgItem(m_page->Hwnd(), id), BM_CLICK, 0, 0); }
    void Choose(UINT id, int index)
    {
        HWND combo = ::GetDlgItem(m_page->Hwnd(), id);
        ::SendMessageW(combo, CB_SETCURSEL, index, 0);
        ::SendMessageW(m_page->Hwnd(), WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), LPARAM(combo));
    }
    int Chosen(UINT id) { return int(::SendDlgItemMessageW(m_page->Hwnd(), id, CB_GETCURSEL, 0, 0)); }
    // Puts a date into the date picker and a time into the time picker and
    // reports the change as the picker does.
    void PickStart(const SYSTEMTIME& value)
    {
        for (UINT id : {IDC_SYNCALL_START_DATE, IDC_SYNCALL_START_TIME}) {
            HWND picker = ::GetDlgItem(m_page->Hwnd(), id);
            ::SendMessageW(picker, DTM_SETSYSTEMTIME, GDT_VALID, LPARAM(&value));
            NMDATETIMECHANGE change{};
            change.nmhdr = {picker, id, UINT(DTN_DATETIMECHANGE)};
            change.dwFlags = GDT_VALID;
            change.st = value;
            ::SendMessageW(m_page->Hwnd(), WM_NOTIFY, id, LPARAM(&change));
        }
    }
    void Tick() { ::SendMessageW(m_page->Hwnd(), WM_TIMER, CInfoSubSyncallDlg::kScheduleTimer, 0); }
    // Asks Windows whether timer 100 exists (killing it) and puts it back.
    bool TimerExists()
    {
        const bool exists = ::KillTimer(m_page->Hwnd(), 100) != FALSE;
        if (exists)
            ::SetTimer(m_page->Hwnd(), 100, 10000, nullptr);
        return exists;
    }
    void SetPeriodicSchedule(const SyncInterval& interval, int64_t startWall)
    {
        Row(19, L"1");
        const int values[5] = {interval.minutes, interval.hours, interval.days, interval.weeks, interval.months};
        for (int i = 0; i < 5; ++i)
            Row(20 + i, std::to_wstring(values[i]));
        Row(25, TimeRowText(startWall));
        Row(26, L"0");
    }

    TestUiHost m_host;
    AppConfiguration m_settings;
    fs::path m_folder;
    HWND m_area = nullptr;
    CInfoSubSyncallDlg* m_page = nullptr;
    RecordingMainWindow m_main;
    int64_t m_now = k2031;
};

int64_t WallOf(int64_t time)
{
    BrokenDownTime parts;
    return SplitLocalTime(time, parts) ? WallClockSeconds(parts) : -1;
}

} // namespace

// One line a case, computed by an outside calendar in the zone this
// process runs in:
//   add T MONTHS WEEKS DAYS HOURS MINUTES EXPECTED
//   schedule START_WALL MONTHS WEEKS DAYS HOURS MINUTES NOW NEXT NEXT_AFTER_RUN
TEST_F(SyncAllPage, ScheduleTableMatchesOutsideCalendar)
{
    const std::wstring file = EnvText(L"ZENTAVO_SYNCALL_CASES");
    if (file.empty())
        GTEST_SKIP() << "sync_all_checks hands in the table";
    std::ifstream in{fs::path(file)};
    ASSERT_TRUE(in) << "no case file";
    int cases = 0;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string kind;
        fields >> kind;
        if (kind.empty())
            continue;
        ++cases;
        SyncInterval interval;
        if (kind == "add") {
            int64_t t = 0, expected = 0;
            fields >> t >> interval.months >> interval.weeks >> interval.days >> interval.hours >> interval.minutes >>
                expected;
            EXPECT_EQ(AddInterval(t, interval), expected) << line;
            continue;
        }
        ASSERT_EQ(kind, "schedule") << line;
        int64_t startWall = 0, now = 0, next = 0, afterRun = 0;
        fields >> startWall >> interval.months >> interval.weeks >> interval.days >> interval.hours >>
            interval.minutes >> now >> next >> afterRun;
        SetPeriodicSchedule(interval, startWall);
        m_now = now;
        m_main.reports.clear();
        ASSERT_NE(Open(), nullptr);
        EXPECT_EQ(m_page->NextTime(), next) << line;
        EXPECT_EQ(Row(27), TimeRowText(next)) << line;
        EXPECT_EQ(m_page->NextTimeText(), FormatLongTime(next));
        // Not yet due, then due: one Sync All, then the time after it.
        m_now = next - 1;
        Tick();
        EXPECT_TRUE(m_main.reports.empty()) << line;
        m_now = next;
        Tick();
        EXPECT_EQ(m_main.reports, std::vector<bool>{false}) << line;
        EXPECT_EQ(m_page->NextTime(), afterRun) << line;
        EXPECT_EQ(Row(27), TimeRowText(afterRun)) << line;
    }
    EXPECT_GE(cases, 10);
}

TEST_F(SyncAllPage, ZeroIntervalsBecomeOneMinuteOrOneHour)
{
    // A stored interval of nothing reads as one hour.
    SetPeriodicSchedule(SyncInterval{0, 0, 0, 0, 0}, 0);
    ASSERT_NE(Open(), nullptr);
    EXPECT_EQ(Chosen(IDC_SYNCALL_HOURS), 1);
    EXPECT_EQ(Chosen(IDC_SYNCALL_MINUTES), 0);
    EXPECT_EQ(m_page->NextTime(), AddInterval(k2031, SyncInterval{0, 0, 0, 1, 0}));

    // Choosing 0 in every combo box sets the minutes to 1.
    Choose(IDC_SYNCALL_MINUTES, 5);
    for (UINT id : {IDC_SYNCALL_MINUTES, IDC_SYNCALL_HOURS, IDC_SYNCALL_DAYS, IDC_SYNCALL_WEEKS, IDC_SYNCALL_MONTHS})
        Choose(id, 0);
    EXPECT_EQ(Chosen(IDC_SYNCALL_MINUTES), 1);
    EXPECT_EQ(std::vector<std::wstring>({Row(20), Row(21), Row(22), Row(23), Row(24)}),
              std::vector<std::wstring>({L"1", L"0", L"0", L"0", L"0"}));
    EXPECT_EQ(m_page->NextTime(), k2031 + 60);

    // The lists hold 0-59, 0-23, 0-6, 0-3 and 0-11.
    const std::pair<UINT, int> counts[] = {{IDC_SYNCALL_MINUTES, 60}, {IDC_SYNCALL_HOURS, 24}, {IDC_SYNCALL_DAYS, 7},
                                           {IDC_SYNCALL_WEEKS, 4},    {IDC_SYNCALL_MONTHS, 12}};
    for (const auto& [id, count] : counts)
        EXPECT_EQ(::SendDlgItemMessageW(m_page->Hwnd(), id, CB_GETCOUNT, 0, 0), count) << id;
}

TEST_F(SyncAllPage, ClicksWriteTheRows)
{
    const std::wstring handshake = EnvText(L"ZENTAVO_SYNCALL_SHOT");
    m_now = 2214590400LL;   // 2040-03-07 12:00 UTC
    ASSERT_NE(Open(), nullptr);
    EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(m_page->Hwnd(), IDC_SYNCALL_NEXT_TIME)));
    EXPECT_EQ(Row(27), L"<none>");   // no schedule, nothing stored

    Click(IDC_SYNCALL_FAVORITES);
    Click(IDC_SYNCALL_DOCUMENTS);
    Click(IDC_SYNCALL_OUTLOOK);
    Click(IDC_SYNCALL_OUTLOOK);
    EXPECT_EQ(m_page->IsFavoritesChecked(), 1);
    EXPECT_EQ(m_page->IsOutlookChecked(), 0);
    EXPECT_EQ(m_page->IsMyDocumentsChecked(), 1);
    EXPECT_EQ(m_page->IsFoldersChecked(), 0);
    Click(IDC_SYNCALL_PERIODIC);
    EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(m_page->Hwnd(), IDC_SYNCALL_NEXT_TIME)));
    Choose(IDC_SYNCALL_MINUTES, 30);
    Choose(IDC_SYNCALL_HOURS, 2);
    Choose(IDC_SYNCALL_WEEKS, 1);
    PickStart(SYSTEMTIME{2040, 2, 0, 29, 9, 15, 0, 0});

    const int64_t start = MakeLocalTime(BrokenDownTime{2040, 2, 29, 9, 15, 0});
    EXPECT_EQ(m_page->StartTime(), start);
    const int64_t next = NextSyncTime(start, SyncInterval{0, 1, 0, 2, 30}, m_now);
    EXPECT_EQ(m_page->NextTime(), next);
    EXPECT_GT(next, m_now);
    const std::wstring expected[] = {L"1", L"0", L"1", L"<none>", L"1", L"30", L"2", L"0", L"1", L"0",
                                     TimeRowText(2214119700LL), L"<none>", TimeRowText(next)};
    for (int row = 15; row <= 27; ++row)
        EXPECT_EQ(Row(row), expected[row - 15]) << "row " << row;
    // Past 2038 the stored texts are negative and still read back whole.
    EXPECT_EQ(Row(25)[0], L'-');
    EXPECT_EQ(ParseTimeRow(Row(27), 0), next);
    const std::wstring shown = m_page->NextTimeText();
    EXPECT_EQ(shown, FormatLongTime(next));
    // The long form: the day and month by name (the test prefix is English).
    for (const wchar_t* part : {L"Wednesday", L"March", L"7", L"2040"})
        EXPECT_NE(shown.find(part), std::wstring::npos) << std::string(shown.begin(), shown.end());

    // The page opened again shows what the rows hold.
    Close();
    ASSERT_NE(Open(), nullptr);
    EXPECT_EQ(m_page->StartTime(), start);
    EXPECT_EQ(m_page->NextTime(), next);
    EXPECT_EQ(Chosen(IDC_SYNCALL_MINUTES), 30);
    EXPECT_EQ(Chosen(IDC_SYNCALL_WEEKS), 1);
    EXPECT_EQ(m_page->IsMyDocumentsChecked(), 1);
    SYSTEMTIME date{}, clock{};
    ::SendDlgItemMessageW(m_page->Hwnd(), IDC_SYNCALL_START_DATE, DTM_GETSYSTEMTIME, 0, LPARAM(&date));
    ::SendDlgItemMessageW(m_page->Hwnd(), IDC_SYNCALL_START_TIME, DTM_GETSYSTEMTIME, 0, LPARAM(&clock));
    EXPECT_EQ(std::vector<int>({date.wYear, date.wMonth, date.wDay, clock.wHour, clock.wMinute}),
              std::vector<int>({2040, 2, 29, 9, 15}));
    const LONG_PTR dateStyle = ::GetWindowLongPtrW(::GetDlgItem(m_page->Hwnd(), IDC_SYNCALL_START_DATE), GWL_STYLE);
    EXPECT_EQ(dateStyle & DTS_SHORTDATECENTURYFORMAT, DTS_SHORTDATECENTURYFORMAT);

    if (!handshake.empty()) {
        // The outside check reads the rows and photographs the page.
        RECT r{};
        ::GetWindowRect(m_area, &r);
        std::ofstream(fs::path(handshake)) << "window " << r.left << " " << r.top << " " << r.right << " " << r.bottom
                                           << "\nini " << (m_folder / "device.ini").string() << "\nend\n";
        const fs::path done = fs::path(handshake + L".done");
        PumpUntil([&] { return fs::exists(done); }, 120000);
    }
}

TEST_F(SyncAllPage, MissedScheduleWarning)
{
    std::vector<std::wstring> boxes;
    MessageBoxService::Instance().SetRunner([&](const MessageBoxRequest& request) {
        boxes.push_back(std::wstring(request.caption ? request.caption : L"") + L"|" + request.text + L"|" +
                        (request.checkBoxText ? request.checkBoxText : L"") + L"|" +
                        std::to_wstring(request.pictureId));
        return int(MB_RESULT_OK);
    });
    const std::wstring kBox = L"Attention!|Sync All was scheduled in the past at a time when Zentavo was not "
                              L"running.\nYou can synchronize your data now manually.|Don't show this message "
                              L"again in the future!|330";
    const struct {
        const wchar_t* periodic;
        const wchar_t* warn;   // row 26; null: missing
        int64_t now;
        int64_t stored;        // row 27; 0: missing
        bool shown;
    } cases[] = {
        {L"1", L"1", k2031, k2031 - 1, true},
        {L"1", L"1", k2031, k2031, true},
        {L"1", nullptr, k2031, k2031 - 600, true},
        {L"1", L"1", k2031, k2031 + 1, false},
        {L"0", L"1", k2031, k2031 - 600, false},
        {L"1", L"0", k2031, k2031 - 600, false},
        {L"1", L"1", 1800000000, 0, false},   // missing: December 2029
        {L"1", L"1", 1900000000, 0, true},
        // Stored from 2038 on: negative texts that still mean the future...
        {L"1", L"1", kPast2038 - 50, kPast2038, false},
        // ...or the past.
        {L"1", L"1", kPast2038 + 50, kPast2038, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "periodic " << c.periodic << " now " << c.now << " stored " << c.stored);
        ::DeleteFileW((m_folder / L"device.ini").c_str());
        Row(19, c.periodic);
        if (c.warn)
            Row(26, c.warn);
        if (c.stored)
            Row(27, TimeRowText(c.stored));
        m_now = c.now;
        boxes.clear();
        ASSERT_NE(Open(), nullptr);
        EXPECT_EQ(boxes, c.shown ? std::vector<std::wstring>{kBox} : std::vector<std::wstring>{});
        // A shown warning starts nothing; the page stores a time after now.
        EXPECT_TRUE(m_main.reports.empty());
        if (c.periodic == std::wstring(L"1")) {
            EXPECT_GT(ParseTimeRow(Row(27), 0), c.now);
        }
        Close();
    }
}

TEST_F(SyncAllPage, MissedScheduleBoxTickTurnsTheWarningOff)
{
    for (bool tick : {false, true}) {
        ::DeleteFileW((m_folder / L"device.ini").c_str());
        Row(19, L"1");
        Row(27, TimeRowText(k2031 - 3600));
        BoxAnswerer answerer(L"Attention!", Answer::Enter, tick);
        ASSERT_NE(Open(), nullptr);
        Close();
        ASSERT_NE(answerer.found, nullptr) << "no warning";
        EXPECT_EQ(Row(26), tick ? L"0" : L"<none>");
    }
    // Turned off, it stays quiet although the stored time has passed.
    MessageBoxService::Instance().SetRunner([](const MessageBoxRequest&) -> int {
        ADD_FAILURE() << "a box after the warning was turned off";
        return MB_RESULT_OK;
    });
    Row(27, TimeRowText(k2031 - 3600));
    ASSERT_NE(Open(), nullptr);
}

TEST_F(SyncAllPage, TimerRunsSyncAllWhenDue)
{
    // Start at "now", one hour: the first run is an hour later.
    SetPeriodicSchedule(SyncInterval{0, 0, 0, 1, 0}, WallOf(k2031));
    ASSERT_NE(Open(), nullptr);
    const int64_t first = k2031 + 3600;
    ASSERT_EQ(m_page->NextTime(), first);
    EXPECT_TRUE(m_page->IsTimerArmed());
    EXPECT_TRUE(TimerExists());

    // Ticks before the time, and other timers, run nothing.
    m_now = first - 1;
    Tick();
    ::SendMessageW(m_page->Hwnd(), WM_TIMER, 7, 0);
    EXPECT_TRUE(m_main.reports.empty());

    // Due: one Sync All without a report, with the timer killed meanwhile.
    m_now = first + 5;
    Tick();
    EXPECT_EQ(m_main.reports, std::vector<bool>{false});
    EXPECT_FALSE(m_main.timerLiveDuringRun);
    EXPECT_EQ(m_page->NextTime(), first + 3600);
    EXPECT_TRUE(TimerExists());

    // A busy main window runs nothing: the run stays due and is tried again.
    m_main.busy = true;
    m_now = first + 3600;
    Tick();
    EXPECT_EQ(m_page->NextTime(), first + 3600);
    EXPECT_TRUE(TimerExists());
    m_main.busy = false;
    Tick();
    EXPECT_EQ(m_main.reports, std::vector<bool>({false, false, false}));
    EXPECT_EQ(m_page->NextTime(), first + 7200);

    // Periodic off: the timer goes and nothing runs any more.
    Click(IDC_SYNCALL_PERIODIC);
    EXPECT_EQ(Row(19), L"0");
    EXPECT_FALSE(m_page->IsTimerArmed());
    EXPECT_FALSE(::KillTimer(m_page->Hwnd(), 100));
    EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(m_page->Hwnd(), IDC_SYNCALL_NEXT_TIME)));
    m_now = first + 86400;
    Tick();
    EXPECT_EQ(m_main.reports.size(), 3u);

    // On again: armed for the next time after now.
    Click(IDC_SYNCALL_PERIODIC);
    EXPECT_TRUE(TimerExists());
    EXPECT_GT(m_page->NextTime(), m_now);
    EXPECT_LE(m_page->NextTime(), m_now + 3600);
}
