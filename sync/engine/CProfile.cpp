/*
 * Reads and writes one profile's settings in its .ini file and derives the profile's name and
 * device folder from that file's path. Settings are not cached: getters read the file and setters
 * write it at once, so what another program changes there shows at the next read. The members hold
 * only the paths, the name and the user section, which picks where the per-user keys are found. A
 * change of .ini path or base folder has to end in UpdateFullPath, or the device folder goes
 * stale.
 */
#include "sync/engine/CProfile.h"

#include "core/environment/AppEnvironment.h"
#include "core/files/FileUtils.h"
#include "sync/engine/PairNames.h"

#include <cwchar>

namespace {

constexpr const wchar_t* kSettings = L"Settings";
constexpr int kHighestRule = 4;

} // namespace

bool SamePathIgnoringCase(const std::wstring& a, const std::wstring& b)
{
    // A failed comparison returns 0, not CSTR_EQUAL, and so counts as different paths.
    return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()),
                                  TRUE) == CSTR_EQUAL;
}

CProfile::CProfile(const std::wstring& iniPath)
{
    m_ownManager.SetTempFolder(GetAppEnvVariable(L"QVX_HOST_TEMP_PATH").c_str());
    // Assigned directly because SetUserSection would look up the rule in m_iniPath, which is still
    // empty here.
    m_userSection = GetAppEnvVariable(L"QVX_UNIQUE_USER_ID");
    SetIniPath(iniPath);
}

CProfile::~CProfile() = default;

void CProfile::SetIniPath(const std::wstring& path)
{
    if (SamePathIgnoringCase(path, m_iniPath) && !m_iniPath.empty())
        return;
    m_iniPath = path;
    const std::size_t slash = path.find_last_of(L'\\');
    // The folder keeps its trailing '\', so UpdateFullPath can append the name directly.
    m_iniFolder = slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
    m_name = NameOf(path);
    UpdateFullPath();
}

std::wstring CProfile::NameOf(const std::wstring& iniPath)
{
    const std::size_t slash = iniPath.find_last_of(L'\\');
    const std::size_t start = slash == std::wstring::npos ? 0 : slash + 1;
    const std::size_t dot = iniPath.find_last_of(L'.');
    // A '.' before the last '\' belongs to a folder: "E:\a.b\Work" has its dot at 4 and its name
    // at 7, so the whole "Work" is kept.
    return iniPath.substr(start, dot == std::wstring::npos || dot < start ? std::wstring::npos : dot - start);
}

bool CProfile::IsUsableProfileFile(const std::wstring& iniPath)
{
    // At most 259 characters, which leaves room for the terminating null within MAX_PATH.
    return iniPath.size() < MAX_PATH && IsPlainIdentifier(NameOf(iniPath));
}

void CProfile::SetBaseFolder(const std::wstring& folder)
{
    m_baseFolder = folder;
    // An empty base stays empty, since that is what makes UpdateFullPath use the .ini file's
    // folder.
    if (!m_baseFolder.empty() && m_baseFolder.back() != L'\\')
        m_baseFolder += L'\\';
    UpdateFullPath();
}

void CProfile::UpdateFullPath()
{
    m_fullPath = (m_baseFolder.empty() ? m_iniFolder : m_baseFolder) + m_name;
}

void CProfile::SetUserSection(const std::wstring& section)
{
    m_userSection = section;
    const UINT stored = ::GetPrivateProfileIntW(m_userSection.c_str(), L"SyncRule", 0, m_iniPath.c_str());
    if (stored > kHighestRule)
        Write(m_userSection.c_str(), L"SyncRule", L"0");
}

bool CProfile::ReadString(const wchar_t* section, const wchar_t* key, std::wstring& value) const
{
    wchar_t buffer[kReadBuffer];
    // A cut value is reported as 1023 characters, the same as one of exactly that length, so 1022
    // is the longest accepted.
    const DWORD length = ::GetPrivateProfileStringW(section, key, L"", buffer, kReadBuffer, m_iniPath.c_str());
    // A value that fills the buffer may have been cut: it is not used.
    if (length >= kReadBuffer - 1) {
        value.clear();
        return false;
    }
    value.assign(buffer, length);
    // A key stored with an empty value gives false too, just like a missing one.
    return length > 0;
}

int CProfile::ReadNumber(const wchar_t* section, const wchar_t* key, int fallback) const
{
    // The fallback stands in for a missing key only; text that is not a number reads as 0.
    return static_cast<int>(::GetPrivateProfileIntW(section, key, fallback, m_iniPath.c_str()));
}

bool CProfile::Write(const wchar_t* section, const wchar_t* key, const std::wstring& value) const
{
    return WriteIniString(section, key, value.c_str(), m_iniPath.c_str()) != FALSE;
}

bool CProfile::WriteNumber(const wchar_t* section, const wchar_t* key, int value) const
{
    return Write(section, key, std::to_wstring(value));
}

bool CProfile::IsChecked() const { return ReadNumber(kSettings, L"Checked", 1) != 0; }

std::wstring CProfile::ReadText(const wchar_t* section, const wchar_t* key) const
{
    std::wstring text;
    ReadString(section, key, text);
    return text;
}

std::wstring CProfile::GetFilters() const { return ReadText(kSettings, L"Filters"); }
std::wstring CProfile::GetDate() const { return ReadText(kSettings, L"Date"); }
std::wstring CProfile::GetTime() const { return ReadText(kSettings, L"Time"); }
std::wstring CProfile::GetPath() const { return ReadText(m_userSection.c_str(), L"Path"); }

int CProfile::GetSyncRule() const
{
    // A stored -1 arrives as 4294967295 in the UINT, so one comparison catches negative rules too.
    // The check is repeated here because the file can change after SetUserSection has corrected
    // it.
    const UINT rule = ::GetPrivateProfileIntW(m_userSection.c_str(), L"SyncRule", 0, m_iniPath.c_str());
    return rule > kHighestRule ? 0 : static_cast<int>(rule);
}

int CProfile::GetReadMyDocumentsFromDisk() const
{
    return ReadNumber(m_userSection.c_str(), L"ReadMyDocumentsFromDisk", 1);
}

int CProfile::GetBrowserForFavourites() const { return ReadNumber(m_userSection.c_str(), L"BrowserForFavourites", 1); }

bool CProfile::SetChecked(bool checked) { return Write(kSettings, L"Checked", checked ? L"1" : L"0"); }
bool CProfile::SetFilters(const std::wstring& text) { return Write(kSettings, L"Filters", text); }
bool CProfile::SetPath(const std::wstring& path) { return Write(m_userSection.c_str(), L"Path", path); }
bool CProfile::SetSyncRule(int code) { return WriteNumber(m_userSection.c_str(), L"SyncRule", code); }

bool CProfile::SetReadMyDocumentsFromDisk(int value)
{
    return WriteNumber(m_userSection.c_str(), L"ReadMyDocumentsFromDisk", value);
}

bool CProfile::SetBrowserForFavourites(int value)
{
    return WriteNumber(m_userSection.c_str(), L"BrowserForFavourites", value);
}

bool CProfile::StampLastSyncTime()
{
    SYSTEMTIME now{};
    ::GetLocalTime(&now);
    return StampLastSyncTime(now);
}

bool CProfile::StampLastSyncTime(const SYSTEMTIME& t)
{
    // The file is read on every computer the device meets: the month names
    // stay English whatever the user's language.
    wchar_t time[32];
    std::swprintf(time, 32, L"%.02d:%.02d:%.02d", t.wHour, t.wMinute, t.wSecond);
    const bool timeWritten = Write(kSettings, L"Time", time);
    // The date is written first in this expression, so a failed time does not keep it from being
    // stored; success needs both.
    return Write(kSettings, L"Date", EnglishDate(t)) && timeWritten;
}

std::wstring EnglishDate(const SYSTEMTIME& t)
{
    static constexpr const wchar_t* kMonths[] = {L"Jan", L"Feb", L"Mar", L"Apr", L"May", L"Jun",
                                                 L"Jul", L"Aug", L"Sep", L"Oct", L"Nov", L"Dec"};
    // The range check guards the array index: month 3 takes element 2, "Mar", while a zeroed
    // SYSTEMTIME gives "00-Jan-0000".
    const wchar_t* month = t.wMonth >= 1 && t.wMonth <= 12 ? kMonths[t.wMonth - 1] : L"Jan";
    wchar_t date[32];
    std::swprintf(date, 32, L"%.02d-%ls-%.04d", t.wDay, month, t.wYear);
    return date;
}
