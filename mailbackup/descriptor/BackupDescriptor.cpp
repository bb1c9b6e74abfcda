/*
 * Reads and updates the ini descriptor of a backup folder and turns its dates into text for
 * display. UpdateLastUsed stores the present time as numeric text; the readers take such text
 * through ParseBackupDate to a time_t and through FormatBackupTime to the form shown. Both
 * directions use local time. A missing or unreadable date gives no line or an empty string, not an
 * error.
 */
#include "mailbackup/descriptor/BackupDescriptor.h"

#include "core/environment/AppEnvironment.h"
#include "core/files/FileUtils.h"
#include "core/language/IMultilang.h"
#include "mailbackup/files/MailFileUtils.h"

#include <cstdio>

namespace {

constexpr const wchar_t* kInfo = L"BACKUP INFO";
// Ids for IMultilang::GetString, in the order in which GetBackupInfoText writes its lines.
constexpr UINT kUserText = 397, kComputerText = 398, kIdentityText = 399, kCreatedText = 400, kLastUsedText = 401,
               kSizeText = 402;
// Indexed by tm_mon, which runs from 0 to 11, so January has to stay first.
constexpr const wchar_t* kMonths[] = {L"Jan", L"Feb", L"Mar", L"Apr", L"May", L"Jun",
                                      L"Jul", L"Aug", L"Sep", L"Oct", L"Nov", L"Dec"};

} // namespace

std::wstring DescriptorPath(const std::wstring& folder)
{
    if (!folder.empty() && folder.back() == L'\\')
        return folder + kDescriptorName;
    return folder + L"\\" + kDescriptorName;
}

std::wstring ReadDescriptorString(const std::wstring& folder, const wchar_t* section, const wchar_t* key)
{
    // Holds 259 characters and the terminator; a longer value is cut. A missing file, section or
    // key gives the empty default, which is why callers test for an empty string.
    wchar_t buffer[260] = {};
    ::GetPrivateProfileStringW(section, key, L"", buffer, 260, DescriptorPath(folder).c_str());
    return buffer;
}

std::wstring DescriptorTimeNow()
{
    // The fields and separators have to match what ParseBackupDate scans, for example 2024-03-05
    // 14-07-09.
    return FormatBackupTime(std::time(nullptr), L"%Y-%m-%d %H-%M-%S");
}

bool ParseBackupDate(const std::wstring& text, std::time_t& time)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // All six numbers are needed: a date without a time yields three and is refused.
    if (std::swscanf(text.c_str(), L"%d-%d-%d %d-%d-%d", &year, &month, &day, &hour, &minute, &second) != 6)
        return false;
    if (year < 1900 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 ||
        minute > 59 || second < 0 || second > 59)
        return false;
    std::tm parts{};
    // tm counts years from 1900 and months from 0, so March 2024 is stored as 124 and 2.
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    // The text does not say whether summer time applied; -1 lets mktime work it out, where 0 would
    // put summer times an hour off.
    parts.tm_isdst = -1;
    time = std::mktime(&parts);
    return time != static_cast<std::time_t>(-1);
}

std::wstring FormatBackupTime(std::time_t time, const wchar_t* format)
{
    std::tm parts{};
    if (localtime_s(&parts, &time) != 0)
        return std::wstring();
    // "%b" in English whatever the user's language; the rest is numeric.
    std::wstring pattern;
    for (const wchar_t* at = format; *at; ++at) {
        // The name goes into the pattern before wcsftime sees it: in March "%d-%b-%Y" becomes
        // "%d-Mar-%Y". At the last character at[1] is the terminator, so the look ahead stays
        // inside the string.
        if (at[0] == L'%' && at[1] == L'b') {
            pattern += kMonths[parts.tm_mon];
            ++at;
        } else {
            pattern += *at;
        }
    }
    wchar_t text[128] = {};
    // wcsftime returns 0 when the text and its terminator do not fit 128 characters, and the
    // buffer's content is then not usable.
    if (!std::wcsftime(text, 128, pattern.c_str(), &parts))
        return std::wstring();
    return text;
}

void UpdateLastUsed(const std::wstring& areaFolder, const std::wstring& backupFolder)
{
    // Taken once, so that both descriptors carry the same second.
    const std::wstring now = DescriptorTimeNow();
    WriteIniString(kInfo, L"Last used", now.c_str(), DescriptorPath(areaFolder).c_str());
    if (!backupFolder.empty())
        WriteIniString(kInfo, L"Last used", now.c_str(), DescriptorPath(backupFolder).c_str());
}

std::wstring GetBackupInfoText(const std::wstring& backupFolder, const IMultilang& language)
{
    std::wstring text;
    auto line = [&](UINT label, const std::wstring& value) {
        text += language.GetString(label) + L" " + value + L"\r\n";
    };
    const std::wstring user = ReadDescriptorString(backupFolder, kInfo, L"Windows User");
    if (!user.empty())
        line(kUserText, user);
    const std::wstring computer = ReadDescriptorString(backupFolder, kInfo, L"Computer Name");
    if (!computer.empty())
        line(kComputerText, computer);
    const std::wstring identity = ReadDescriptorString(backupFolder, L"Identity", L"Username");
    if (!identity.empty())
        line(kIdentityText, identity);
    // Reused for both dates; it is read only when ParseBackupDate has returned true.
    std::time_t time = 0;
    if (ParseBackupDate(ReadDescriptorString(backupFolder, kInfo, L"Date"), time))
        line(kCreatedText, FormatBackupTime(time, L"%d-%b-%Y %H:%M"));
    if (ParseBackupDate(ReadDescriptorString(backupFolder, kInfo, L"Last used"), time))
        line(kLastUsedText, FormatBackupTime(time, L"%d-%b-%Y %H:%M"));
    std::uint64_t size = 0;
    GetFolderSize(backupFolder, size);
    // Unlike the lines above, the size line does not depend on the descriptor, so the text is
    // never empty.
    line(kSizeText, FormatSize(static_cast<std::int64_t>(size)));
    return text;
}

std::wstring GetLastBackupText(const std::wstring& areaFolder, bool monthName)
{
    // The time shown is the area folder's "Last used" stamp, which UpdateLastUsed renews, not a
    // backup's "Date".
    std::time_t time = 0;
    if (!ParseBackupDate(ReadDescriptorString(areaFolder, kInfo, L"Last used"), time))
        return std::wstring();
    return FormatBackupTime(time, monthName ? L"%d-%b-%Y %H:%M:%S" : L"%d-%m-%Y %H:%M:%S");
}

std::wstring GetBackupsFolder()
{
    return GetAppEnvVariable(L"g_szOutlookExpressBackupsPath") + L"\\";
}

std::wstring GetOutlookExpressLastBackupText(bool monthName)
{
    return GetLastBackupText(GetAppEnvVariable(L"g_szOutlookExpressBackupsPath"), monthName);
}

std::wstring GetWinMailLastBackupText(bool monthName)
{
    return GetLastBackupText(GetAppEnvVariable(L"g_szWinMailBackupsPath"), monthName);
}
