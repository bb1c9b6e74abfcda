/*
 * Converts between time values and calendar fields using whole-number day counts, and asks Windows
 * only for the local time zone. NextSyncTime steps through AddInterval, which splits a time into
 * local fields, adds the interval to them, lets NormalizeTime carry the excess and rebuilds the
 * value with MakeLocalTime. Because the steps work on local fields, a daily run keeps its clock
 * time when daylight saving changes. Failures travel as plain values: false from the split, 0 from
 * the builders and an empty string from the formatters, so callers test for these.
 */
#include "sync/syncall/SyncAllSchedule.h"

#include "core/language/CMultilangSupport.h"
#include "core/language/LanguageTable.h"

#include <windows.h>

#include <algorithm>
#include <cwchar>

namespace {

constexpr int64_t kSecondsPerDay = 86400;
// 1601-01-01 (FILETIME's origin) to 1970-01-01 in seconds.
constexpr int64_t kFileTimeEpoch = 11644473600LL;
constexpr int64_t kTicksPerSecond = 10000000LL;

// Division rounding down, where C++ rounds toward zero: -1 / 7 gives -1, not 0. This keeps the
// remainders taken from it non-negative for dates before 1970; b is positive in every call here.
int64_t FloorDiv(int64_t a, int64_t b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// Days from 1970-01-01 to the date (proleptic Gregorian calendar).
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day)
{
    // Years are counted from March, so January and February belong to the year before and the leap
    // day comes last.
    year -= month <= 2;
    const int64_t era = FloorDiv(year, 400);
    const int64_t yearOfEra = year - era * 400;
    // With March as month 0, (153 * m + 2) / 5 is the number of days before month m: April gives
    // 155 / 5 = 31, May 308 / 5 = 61.
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // 400 years always hold 146097 days; 719468 is the distance from 0000-03-01 to 1970-01-01.
    return era * 146097 + dayOfEra - 719468;
}

// Inverse of DaysFromCivil; it sets only year, month and day.
void CivilFromDays(int64_t days, BrokenDownTime& parts)
{
    days += 719468;
    const int64_t era = FloorDiv(days, 146097);
    const int64_t dayOfEra = days - era * 146097;
    // Takes the leap days out before dividing by 365, so the last day of the cycle, 146096, gives
    // 145999 / 365 = 399 and not 400.
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t mp = (5 * dayOfYear + 2) / 153;
    parts.day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
    parts.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    parts.year = static_cast<int>(yearOfEra + era * 400 + (parts.month <= 2));
}

// Local wall clock minus UTC at the moment utc, in seconds; false when the
// system cannot convert it.
bool OffsetAt(int64_t utc, int64_t& offset)
{
    BrokenDownTime local;
    if (!SplitLocalTime(utc, local))
        return false;
    // Positive east of Greenwich: one hour ahead of UTC gives 3600.
    offset = WallClockSeconds(local) - utc;
    return true;
}

} // namespace

int64_t SyncInterval::FixedSeconds() const
{
    // Months are left out because their length varies. The minimum of 60 also lets NextSyncTime
    // divide by the result.
    const int64_t seconds = int64_t(weeks) * 604800 + int64_t(days) * 86400 + int64_t(hours) * 3600 +
                            int64_t(minutes) * 60;
    return std::max<int64_t>(seconds, 60);
}

int DaysInMonth(int month, int year)
{
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12)
        return 31;
    if (month == 2 && year % 4 == 0 && (year % 100 != 0 || year % 400 == 0))
        return 29;
    return kDays[month - 1];
}

void NormalizeTime(BrokenDownTime& time)
{
    // Carries upward only; negative fields and months below 1 are not brought into range.
    time.hour += time.minute / 60;
    time.minute %= 60;
    time.day += time.hour / 24;
    time.hour %= 24;
    for (;;) {
        // Has to run before each DaysInMonth call, since the month's length depends on the final
        // month and year. January 61, 2026 becomes February 30, then March 2.
        while (time.month > 12) {
            ++time.year;
            time.month -= 12;
        }
        const int days = DaysInMonth(time.month, time.year);
        if (time.day <= days)
            break;
        time.day -= days;
        ++time.month;
    }
}

int64_t WallClockSeconds(const BrokenDownTime& parts)
{
    // Months out of range carry into years; days, hours and minutes are
    // linear in the count.
    const int64_t monthIndex = int64_t(parts.month) - 1;
    // Month 0 has index -1, which floors to one year back and gives December.
    const int64_t year = parts.year + FloorDiv(monthIndex, 12);
    const int64_t month = monthIndex - FloorDiv(monthIndex, 12) * 12 + 1;
    return (DaysFromCivil(year, month, 1) + parts.day - 1) * kSecondsPerDay + int64_t(parts.hour) * 3600 +
           int64_t(parts.minute) * 60 + parts.second;
}

BrokenDownTime FromWallClockSeconds(int64_t seconds)
{
    BrokenDownTime parts;
    const int64_t days = FloorDiv(seconds, kSecondsPerDay);
    // Never negative, thanks to the floor: -1 second is day -1 with 86399 left, so 1969-12-31
    // 23:59:59.
    const int64_t rest = seconds - days * kSecondsPerDay;
    CivilFromDays(days, parts);
    parts.hour = static_cast<int>(rest / 3600);
    parts.minute = static_cast<int>(rest / 60 % 60);
    parts.second = static_cast<int>(rest % 60);
    return parts;
}

bool SplitLocalTime(int64_t time, BrokenDownTime& parts)
{
    if (time < 0)
        return false;
    const uint64_t ticks = static_cast<uint64_t>(time + kFileTimeEpoch) * kTicksPerSecond;
    FILETIME file{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    SYSTEMTIME utc{}, local{};
    // Uses the daylight-saving rule for the date being converted, not the offset in force today.
    if (!::FileTimeToSystemTime(&file, &utc) || !::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local))
        return false;
    parts.year = local.wYear;
    parts.month = local.wMonth;
    parts.day = local.wDay;
    parts.hour = local.wHour;
    parts.minute = local.wMinute;
    parts.second = local.wSecond;
    return true;
}

int64_t MakeLocalTime(const BrokenDownTime& parts)
{
    if (parts.year < 1900)
        return 0;
    const int64_t wall = WallClockSeconds(parts);
    // The offsets in force a day either side; a change of offset lies
    // between them when they differ.
    int64_t before = 0, after = 0;
    // SplitLocalTime refuses negative values, so a wall time on the first day of 1970 is looked up
    // at 0 instead.
    if (!OffsetAt(std::max<int64_t>(wall - kSecondsPerDay, 0), before) || !OffsetAt(wall + kSecondsPerDay, after))
        return 0;
    int64_t result = 0;
    bool found = false;
    for (int64_t offset : {before, after}) {
        int64_t actual = 0;
        const int64_t candidate = wall - offset;
        // An offset counts only if it is really in force at the moment it produces. When clocks go
        // back from +2 to +1 hours, 02:30 fits both and the smaller value, the first occurrence,
        // wins. When they go forward from +1 to +2, 02:30 fits neither, and the fallback below
        // yields 03:30 local time.
        if (OffsetAt(std::max<int64_t>(candidate, 0), actual) && actual == offset && (!found || candidate < result)) {
            result = candidate;
            found = true;
        }
    }
    if (!found)   // skipped by the clock: counted with the earlier offset
        result = wall - before;
    return result < 0 ? 0 : result;
}

int64_t AddInterval(int64_t time, const SyncInterval& interval)
{
    BrokenDownTime t;
    if (!SplitLocalTime(time, t))
        return 0;
    // The time of day must stay below 1440 minutes, because a carry into the next day already
    // leaves the month end. April 30 23:30 plus one month and one hour reaches 1470, so it takes
    // the ordinary path to May 31 00:30.
    const bool monthEnd = t.day == DaysInMonth(t.month, t.year) && interval.months > 0 && interval.weeks == 0 &&
                          interval.days == 0 && interval.minutes + (t.hour + interval.hours) * 60 + t.minute < 1440;
    t.minute += interval.minutes;
    t.hour += interval.hours;
    t.day += interval.weeks * 7 + interval.days;
    t.month += interval.months;
    // Day 28 exists in every month, so NormalizeTime cannot spill into the next one. Left at 31,
    // January 31 plus one month would become March 3 before the last day is set.
    if (monthEnd)
        t.day = 28;
    NormalizeTime(t);
    if (monthEnd)
        t.day = DaysInMonth(t.month, t.year);
    return MakeLocalTime(t);
}

int64_t NextSyncTime(int64_t start, const SyncInterval& interval, int64_t now)
{
    // An interval of nothing would never move on.
    SyncInterval step = interval;
    if (step.IsZero())
        step.minutes = 1;
    int64_t next = AddInterval(start, step);
    if (now < next)
        return next;
    if (step.months == 0) {
        const int64_t seconds = step.FixedSeconds();
        // Jumps over whole steps at once, so an old start does not cost one loop per missed run.
        // With next 1000, now 1250 and a 60-second step it lands on 1240, never past now; the loop
        // then does the last step. Intervals with months have no fixed length and are stepped one
        // by one.
        next += (now - next) / seconds * seconds;
    }
    // A run due exactly at now counts as past, so the result is later than now.
    while (now >= next) {
        const int64_t after = AddInterval(next, step);
        // AddInterval reports failure as 0; carrying on from there would restart at 1970 and loop
        // again. An interval of months alone gives one minute from now here.
        if (after <= 0)   // past what the calendar can build
            return now + step.FixedSeconds();
        next = after;
    }
    return next;
}

std::wstring TimeRowText(int64_t value)
{
    // 4102444800 does not fit a signed 32-bit number and is written as -192522496.
    return std::to_wstring(static_cast<int32_t>(static_cast<uint32_t>(value)));
}

int64_t ParseTimeRow(const std::wstring& text, int64_t fallback)
{
    if (text.empty())
        return fallback;
    const int64_t value = std::wcstoll(text.c_str(), nullptr, 10);
    // The unsigned cast adds 2^32 back, turning -192522496 into 4102444800. Text without a leading
    // number reads as 0, not as the fallback.
    return value < 0 ? static_cast<int64_t>(static_cast<uint32_t>(value)) : value;
}

int64_t CurrentTimeValue()
{
    FILETIME file{};
    ::GetSystemTimeAsFileTime(&file);
    const uint64_t ticks = (uint64_t(file.dwHighDateTime) << 32) | file.dwLowDateTime;
    // The division drops the fraction of a second.
    return static_cast<int64_t>(ticks / kTicksPerSecond) - kFileTimeEpoch;
}

SYSTEMTIME ToSystemTime(const BrokenDownTime& t)
{
    SYSTEMTIME s{};
    s.wYear = static_cast<WORD>(t.year);
    s.wMonth = static_cast<WORD>(t.month);
    s.wDay = static_cast<WORD>(t.day);
    s.wHour = static_cast<WORD>(t.hour);
    s.wMinute = static_cast<WORD>(t.minute);
    s.wSecond = static_cast<WORD>(t.second);
    return s;
}

namespace {

std::wstring LongDatePicture(LCID locale)
{
    wchar_t picture[128] = {};
    if (::GetLocaleInfoW(locale, LOCALE_SLONGDATE, picture, static_cast<int>(std::size(picture))) == 0)
        return std::wstring();
    // "g" and "gg" both stand for the era once; Wine repeats the era for
    // every letter, so a run of them is handed on as one. Quoted text stays.
    std::wstring result;
    bool quoted = false;
    for (const wchar_t* c = picture; *c; ++c) {
        // A doubled quote flips the state twice and so leaves it unchanged.
        if (*c == L'\'')
            quoted = !quoted;
        if (!quoted && *c == L'g' && !result.empty() && result.back() == L'g')
            continue;
        result += *c;
    }
    return result;
}

} // namespace

std::wstring FormatLongTime(int64_t time, LCID locale)
{
    BrokenDownTime parts;
    // The years a SYSTEMTIME can hold.
    if (!SplitLocalTime(time, parts) || parts.year < 1601 || parts.year > 30827)
        return std::wstring();
    SYSTEMTIME local = ToSystemTime(parts);
    const int64_t days = DaysFromCivil(parts.year, parts.month, parts.day);
    local.wDayOfWeek = static_cast<WORD>(days + 4 - FloorDiv(days + 4, 7) * 7);   // 1970-01-01 was a Thursday
    // The locale's own long date and time, drawn in UTF-16 throughout: the C
    // library's "%#c" passes through the ANSI code page (a narrow no-break
    // space becomes "?") and leaves era pictures ("gg") as they stand.
    const std::wstring picture = LongDatePicture(locale);
    wchar_t date[256] = {};
    wchar_t clock[128] = {};
    // Windows accepts either a date flag or a picture, not both, so DATE_LONGDATE is passed only
    // when no picture could be read.
    if (::GetDateFormatW(locale, picture.empty() ? DATE_LONGDATE : 0, &local, picture.empty() ? nullptr : picture.c_str(),
                         date, static_cast<int>(std::size(date))) == 0 ||
        ::GetTimeFormatW(locale, 0, &local, nullptr, clock, static_cast<int>(std::size(clock))) == 0)
        return std::wstring();
    return std::wstring(date) + L" " + clock;
}

std::wstring FormatLongTime(int64_t time)
{
    const int language = CMultilangSupport::Instance().GetSecondMember();
    // The index is checked before it is used on the kLanguages table.
    return FormatLongTime(time, IsLanguageIndex(language) ? kLanguages[language].messageLanguage : LOCALE_USER_DEFAULT);
}
