#pragma once
// The calendar arithmetic of the Sync All schedule, without a window: local
// broken-down time, the month-end rule of adding an interval, the next run
// after a given moment, and the text forms of the time rows. Every function
// takes the present time as an argument. Time values are seconds since
// 1970-01-01 00:00 UTC; local time is the system's time zone.
#include <windows.h>

#include <cstdint>
#include <string>

// Local date and time; month 1 to 12, year in full.
struct BrokenDownTime {
    int year = 1970;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// The Sync All interval as the page's five combo boxes hold it.
struct SyncInterval {
    int months = 0;
    int weeks = 0;
    int days = 0;
    int hours = 0;
    int minutes = 1;

    bool IsZero() const { return months + weeks + days + hours + minutes == 0; }
    // Weeks, days, hours and minutes in seconds, at least 60.
    int64_t FixedSeconds() const;
};

// Days of month 1 to 12 in year (February 29 in leap years).
int DaysInMonth(int month, int year);

// Carries minutes into hours and hours into days, then days past the end of
// their month into the following months (and months above 12 into years).
// Seconds are left as they are.
void NormalizeTime(BrokenDownTime& time);

// The local broken-down time of a time value; false when it cannot be split.
bool SplitLocalTime(int64_t time, BrokenDownTime& parts);
// The same fields as a SYSTEMTIME (day of the week left 0).
SYSTEMTIME ToSystemTime(const BrokenDownTime& parts);
// The time value of a local date and time (fields out of range carry
// over). A local time that occurs twice counts as its first occurrence; one
// skipped by the clock going forward counts with the offset that held
// before the change. 0 for a year before 1900 or a moment before 1970.
int64_t MakeLocalTime(const BrokenDownTime& parts);

// time plus one interval by the calendar. A time on the last day of its
// month plus whole months (no weeks or days, the hours and minutes staying
// within the day) lands on the last day of the resulting month. 0 when time
// cannot be split.
int64_t AddInterval(int64_t time, const SyncInterval& interval);

// The first run after now of the schedule that starts one interval after
// start and repeats every interval.
int64_t NextSyncTime(int64_t start, const SyncInterval& interval, int64_t now);

// A local date and time counted as seconds since 1970-01-01 00:00 without
// any time-zone conversion (how the start time is stored), and back.
int64_t WallClockSeconds(const BrokenDownTime& parts);
BrokenDownTime FromWallClockSeconds(int64_t seconds);

// The stored form of a time row: "%d" of the low 32 bits.
std::wstring TimeRowText(int64_t value);
// A stored time row read back: the leading number of text as a 64-bit
// integer, a negative one taken as its unsigned 32-bit form (values written
// from 2038 on); fallback when text is empty.
int64_t ParseTimeRow(const std::wstring& text, int64_t fallback);

// The present time as a time value.
int64_t CurrentTimeValue();
// A time value in the long date and time form ("%#c": the long date, a blank
// and the time) of the current language's locale, or of the user's locale
// while no language is chosen; empty when it cannot be formatted.
std::wstring FormatLongTime(int64_t time);
// The same in the given locale.
std::wstring FormatLongTime(int64_t time, LCID locale);
