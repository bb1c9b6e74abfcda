/*
 * Holds a table of named texts and resolves the percent-sign references between them at read time.
 * LoadDefaults and Set store a text as given, so a reference follows later changes of the variable
 * it names. Both expanding reads, Get and IsResolved, go through Expand, which substitutes pass by
 * pass under a shared lock, while writers take the lock exclusively. Without U3 mode the device
 * letters must be added with Set, before or after LoadDefaults, for the device paths to resolve.
 */
#include "core/environment/EnvironmentMap.h"

#include "core/environment/UserIdentity.h"

#include <shlobj.h>

#include <initializer_list>
#include <mutex>
#include <utility>
#include <vector>

namespace {
// A value that still holds a percent sign after a pass that changed nothing
// (a lone "%") ends the expansion. A name that names itself, directly or
// through others, never settles: it ends after a bounded number of passes or
// at a runaway length, and reads as not resolved.
constexpr int kMaxPasses = 8;
// Checked after a pass only while a percent sign is left, so a longer text that is fully expanded
// is still returned whole.
constexpr size_t kMaxLength = 32768;

const std::pair<const wchar_t*, const wchar_t*> kDataPaths[] = {
    {L"g_szFavoritesIniFile", L"%QVX_DEVICE_APP_SETTINGS_PATH%\\My Favorites\\My Favorites.ini"},
    {L"g_szFavoritesArchiveFile", L"%QVX_DEVICE_APP_SETTINGS_PATH%\\My Favorites\\favourite.archive"},
    {L"g_szSafeBrowsingOutputPath", L"%QVX_DEVICE_APP_SETTINGS_PATH%\\Safe browsing"},
    {L"g_isNoTraceBrowsingEnabled", L"false"},
    {L"g_szFolderIniFile", L"%QVX_DEVICE_APP_SETTINGS_PATH%\\My Folders\\My Folders.ini"},
    {L"g_szFolderSyncIniPath", L"%QVX_DEVICE_APP_SETTINGS_PATH%\\My Folders\\Profiles"},
    {L"g_szFolderSyncPath", L"%QVX_DEVICE_DATA_PATH%\\My Folders"},
    {L"g_szDocumentsIniFile", L"%QVX_DEVICE_APP_SETTINGS_PATH%\\My Documents\\My Documents.ini"},
    {L"g_szDocumentsPath", L"%QVX_DEVICE_DATA_PATH%\\My Documents"},
    {L"g_szOutlookExpressBackupsPath", L"%QVX_DEVICE_APP_SETTINGS_PATH%\\Outlook Express"},
    {L"g_szWinMailBackupsPath", L"%QVX_DEVICE_APP_SETTINGS_PATH%\\Windows Mail"},
    {L"g_szOlkIniFile", L"%QVX_DEVICE_APP_SETTINGS_PATH%\\Outlook\\Outlook.ini"},
    {L"g_szOlkPath", L"%QVX_DEVICE_DATA_PATH%\\Outlook"},
};
// A variable of the process environment; a missing one reads as empty text.
std::wstring ReadVariable(const wchar_t* name)
{
    std::vector<wchar_t> buffer(8192, L'\0');
    const DWORD length = GetEnvironmentVariableW(name, buffer.data(), static_cast<DWORD>(buffer.size()));
    // On success the count leaves out the terminator; for a value that is too long it is the
    // needed size. A value of 8192 characters gives 8193 and reads as empty, while 8191 characters
    // still fit.
    return length < buffer.size() ? std::wstring(buffer.data(), length) : std::wstring();
}
} // namespace

EnvironmentMap::HostInfo EnvironmentMap::ReadHostInfo()
{
    HostInfo host;
    std::vector<wchar_t> buffer(8192, L'\0');
    const DWORD length = GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (length && length < buffer.size())
        host.tempPath.assign(buffer.data(), length);
    std::vector<wchar_t> appData(8192, L'\0');
    if (SHGetSpecialFolderPathW(nullptr, appData.data(), CSIDL_APPDATA, FALSE))
        host.appDataPath.assign(appData.data());
    GetUniqueUserId(host.uniqueUserId);
    host.language = GetUserDefaultLangID();
    return host;
}

void EnvironmentMap::LoadDefaults(const HostInfo& host, bool u3Mode)
{
    std::unique_lock<std::shared_mutex> lock(m_lock);
    if (u3Mode) {
        m_values[L"QVX_DEVICE_EXE_LETTER"] = ReadVariable(L"U3_DEVICE_PATH");
        // Copies the text, not a reference: a later Set of the EXE letter leaves the DATA letter
        // as it was.
        m_values[L"QVX_DEVICE_DATA_LETTER"] = m_values[L"QVX_DEVICE_EXE_LETTER"];
        m_values[L"QVX_DEVICE_DATA_PATH"] = ReadVariable(L"U3_DEVICE_DOCUMENT_PATH") + L"\\Zentavo";
        m_values[L"QVX_DEVICE_APP_SETTINGS_PATH"] = ReadVariable(L"U3_APP_DATA_PATH");
        for (const wchar_t* ending : {L"HOST_EXEC_PATH", L"DEVICE_EXEC_PATH", L"DEVICE_SERIAL", L"ENV_LANGUAGE",
                                      L"IS_DEVICE_AVAILABLE"})
            m_values[std::wstring(L"QVX_") + ending] = ReadVariable((std::wstring(L"U3_") + ending).c_str());
        m_values[L"U3_DEVICE_PRODUCT"] = ReadVariable(L"U3_DEVICE_PRODUCT");
        m_values[L"U3_DAPI_CONNECT_STRING"] = ReadVariable(L"U3_DAPI_CONNECT_STRING");
        // Nothing here defines the inner name, so unless Set adds it the path reads as "<undefined
        // QVX_UNAVAILABLE>" and as not resolved.
        m_values[L"QVX_HOST_APPDATA_PATH"] = L"%QVX_UNAVAILABLE%";
    } else {
        m_values[L"QVX_HOST_EXEC_PATH"] = host.tempPath + L"Zentavo";
        m_values[L"QVX_DEVICE_DATA_PATH"] = L"%QVX_DEVICE_DATA_LETTER%\\Personal Data";
        m_values[L"QVX_DEVICE_APP_SETTINGS_PATH"] = L"%QVX_DEVICE_DATA_LETTER%\\ZentavoSettings";
        m_values[L"QVX_DEVICE_EXEC_PATH"] = L"%QVX_DEVICE_EXE_LETTER%";
        m_values[L"QVX_IS_DEVICE_AVAILABLE"] = L"false";
        // Stored as decimal text: US English, 0x0409, becomes "1033".
        m_values[L"QVX_ENV_LANGUAGE"] = std::to_wstring(host.language);
        m_values[L"QVX_HOST_APPDATA_PATH"] = host.appDataPath + L"\\Vrokmar\\Zentavo";
    }
    // Must follow both branches, as each sets the folder extended here. The text is joined now, so
    // a later Set of QVX_HOST_EXEC_PATH does not move it.
    m_values[L"QVX_HOST_TEMP_PATH"] = m_values[L"QVX_HOST_EXEC_PATH"] + L"\\Temp";
    m_values[L"QVX_UNIQUE_USER_ID"] = host.uniqueUserId;
    for (const auto& [name, value] : kDataPaths)
        m_values[name] = value;
}

// Each pass replaces the references of the text once, and the next pass works on its result. With
// the DATA letter set to E: outside U3 mode, g_szOlkPath starts as %QVX_DEVICE_DATA_PATH%\Outlook,
// becomes %QVX_DEVICE_DATA_LETTER%\Personal Data\Outlook in pass 0 and E:\Personal Data\Outlook in
// pass 1, where no percent sign is left. The lock is held throughout, so one result never mixes
// two states of the table.
std::wstring EnvironmentMap::Expand(const std::wstring& name, bool& resolved) const
{
    resolved = true;
    std::shared_lock<std::shared_mutex> lock(m_lock);
    const auto stored = m_values.find(name);
    if (stored == m_values.end()) {
        resolved = false;
        return {};
    }
    std::wstring source = stored->second;
    std::wstring result;
    for (int pass = 0;; ++pass) {
        if (pass == kMaxPasses) {
            resolved = false;
            break;
        }
        result.clear();
        bool substituted = false;
        size_t start = 0;
        size_t first = source.find(L'%');
        while (first != std::wstring::npos) {
            const size_t second = source.find(L'%', first + 1);
            // An unpaired percent sign stays as plain text; the append after the loop copies it.
            if (second == std::wstring::npos)
                break;
            result.append(source, start, first - start);
            const std::wstring nested = source.substr(first + 1, second - first - 1);
            const auto value = m_values.find(nested);
            if (value != m_values.end()) {
                result += value->second;
                substituted = true;
            } else {
                // The marker holds no percent sign, so no later pass tries this name again, and
                // resolved stays false to the end.
                resolved = false;
                result += L"<undefined " + nested + L">";
            }
            start = second + 1;
            first = source.find(L'%', start);
        }
        result.append(source, start, std::wstring::npos);
        if (result.find(L'%') == std::wstring::npos)
            break;
        // A text such as 100% comes out unchanged without a substitution and stays resolved. A
        // variable A that holds %A% also comes out unchanged, but by substitution, and does not.
        if (result == source || result.size() > kMaxLength) {
            if (substituted)
                resolved = false;
            break;
        }
        source = result;
    }
    return result;
}

std::wstring& EnvironmentMap::Get(std::wstring& out, const std::wstring& name)
{
    bool resolved = true;
    // Expand returns a new string, so out and name may be the same object.
    out = Expand(name, resolved);
    m_allResolved = resolved;
    return out;
}

bool EnvironmentMap::IsResolved(const std::wstring& name)
{
    bool resolved = true;
    Expand(name, resolved);
    m_allResolved = resolved;
    return resolved;
}

void EnvironmentMap::Set(const std::wstring& name, const std::wstring& value)
{
    std::unique_lock<std::shared_mutex> lock(m_lock);
    m_values[name] = value;
}

bool EnvironmentMap::GetStored(const std::wstring& name, std::wstring& value) const
{
    std::shared_lock<std::shared_mutex> lock(m_lock);
    const auto it = m_values.find(name);
    if (it == m_values.end())
        return false;
    value = it->second;
    return true;
}
