/*
 * Turns a settings row, or a section and key, into one private-profile read or write. Row calls go
 * through ResolveRow, which also picks the file class, and then join the plain Write, ReadString
 * and ReadInt calls, where FileFor supplies the path. Strings come back in one buffer per thread,
 * shared by all configuration objects, so a caller must copy a text it needs beyond its next read.
 * Choose the files before reading: without one, reads give the default and writes fail.
 */
#include "core/settings/AppConfiguration.h"

#include "core/environment/EnvironmentMap.h"
#include "core/files/FileUtils.h"
#include "core/settings/SettingsTable.h"

#include <atomic>
#include <cwchar>
#include <memory>

namespace {

std::atomic<long> g_liveReadBuffers{0};

// A thread's read buffer, made at its first read and freed with the thread.
class ThreadReadBuffer {
public:
    ThreadReadBuffer() = default;
    ThreadReadBuffer(const ThreadReadBuffer&) = delete;
    ThreadReadBuffer& operator=(const ThreadReadBuffer&) = delete;
    // Threads that never read own no buffer and were never counted, hence the test before the
    // decrement.
    ~ThreadReadBuffer()
    {
        if (m_text)
            --g_liveReadBuffers;
    }
    wchar_t* Get()
    {
        if (!m_text) {
            m_text = std::make_unique<wchar_t[]>(AppConfiguration::kReadBufferChars);
            ++g_liveReadBuffers;
        }
        return m_text.get();
    }

private:
    std::unique_ptr<wchar_t[]> m_text;
};

LPCWSTR CopyToBuffer(wchar_t* buffer, LPCWSTR text)
{
    // wcsncpy adds no terminator when the text has 8191 characters or more, so the last place is
    // set by hand.
    wcsncpy(buffer, text, AppConfiguration::kReadBufferChars - 1);
    buffer[AppConfiguration::kReadBufferChars - 1] = L'\0';
    return buffer;
}
} // namespace

bool AppConfiguration::IsConfigured(bool dependent)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (!dependent)
        return !m_independentFile.empty();
    // Tells only that a path was chosen; the file itself need not exist yet.
    return !m_dependentFile.empty() || m_useHostFile;
}

std::wstring AppConfiguration::FileFor(bool dependent) const
{
    // The path is returned as a copy, so the lock is released before any file access starts.
    std::lock_guard<std::mutex> lock(m_lock);
    if (!dependent)
        return m_independentFile;
    // Once UseHostFile has run, the host file wins even if a dependent file is set later.
    return m_useHostFile ? m_hostFile : m_dependentFile;
}

wchar_t* AppConfiguration::ThreadBuffer()
{
    thread_local ThreadReadBuffer buffer;
    return buffer.Get();
}

long AppConfiguration::LiveReadBuffers()
{
    return g_liveReadBuffers.load();
}

BOOL AppConfiguration::Write(LPCWSTR section, LPCWSTR key, LPCWSTR value, bool dependent)
{
    const std::wstring file = FileFor(dependent);
    if (file.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    return WriteIniString(section, key, value, file.c_str());
}

LPCWSTR AppConfiguration::ReadString(LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue, bool dependent)
{
    wchar_t* buffer = ThreadBuffer();
    // The default must not be text from an earlier read on this thread, because the buffer is
    // emptied before the default is used.
    buffer[0] = L'\0';
    const std::wstring file = FileFor(dependent);
    const wchar_t* fallback = defaultValue ? defaultValue : L"";
    if (file.empty())
        return CopyToBuffer(buffer, fallback);
    GetPrivateProfileStringW(section, key, fallback, buffer, kReadBufferChars, file.c_str());
    return buffer;
}

int AppConfiguration::ReadInt(LPCWSTR section, LPCWSTR key, int defaultValue, bool dependent)
{
    const std::wstring fallback = std::to_wstring(defaultValue);
    // The default travels as text: -1 becomes "-1" and is parsed back when the key is missing. A
    // key that exists with an empty value gives 0, not the default.
    return static_cast<int>(wcstol(ReadString(section, key, fallback.c_str(), dependent), nullptr, 10));
}

bool AppConfiguration::ResolveRow(int row, std::wstring& key, std::wstring& section, bool& dependent) const
{
    const SettingsRow* entry = FindSettingsRow(row);
    const wchar_t* sectionName = entry ? SettingsSectionName(entry->section) : nullptr;
    if (!entry || !sectionName)
        return false;
    key = entry->key;
    section = sectionName;
    // Row 4 ("lang") shows the choice: its kind gives the dependent file normally and the
    // independent file in U3 mode.
    dependent = IsDependentKind(entry->kind, m_u3Mode);
    return true;
}

BOOL AppConfiguration::WriteSetting(int row, LPCWSTR value)
{
    std::wstring key, section;
    bool dependent = false;
    if (!ResolveRow(row, key, section, dependent)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return Write(section.c_str(), key.c_str(), value, dependent);
}

LPCWSTR AppConfiguration::ReadSettingString(int row, LPCWSTR defaultValue)
{
    std::wstring key, section;
    bool dependent = false;
    if (!ResolveRow(row, key, section, dependent))
        return CopyToBuffer(ThreadBuffer(), defaultValue ? defaultValue : L"");
    return ReadString(section.c_str(), key.c_str(), defaultValue, dependent);
}

int AppConfiguration::ReadSettingInt(int row, int defaultValue)
{
    std::wstring key, section;
    bool dependent = false;
    if (!ResolveRow(row, key, section, dependent))
        return defaultValue;
    return ReadInt(section.c_str(), key.c_str(), defaultValue, dependent);
}

void AppConfiguration::SetFile(LPCWSTR path, std::wstring& file)
{
    if (!path)
        return;
    // The folders are made before the lock is taken, so slow disk work does not hold up readers on
    // other threads. A null path leaves the earlier choice in place.
    CreateDirectoryTree(path, true);
    std::lock_guard<std::mutex> lock(m_lock);
    file = path;
}

void AppConfiguration::SetDependentFile(LPCWSTR path)
{
    SetFile(path, m_dependentFile);
}

void AppConfiguration::SetIndependentFile(LPCWSTR path)
{
    SetFile(path, m_independentFile);
}

void AppConfiguration::UseHostFile(EnvironmentMap& environment)
{
    std::wstring folder;
    environment.Get(folder, L"QVX_HOST_APPDATA_PATH");
    const std::wstring file = folder + L"\\Zentavo.ini";
    CreateDirectoryTree(file.c_str(), true);
    std::lock_guard<std::mutex> lock(m_lock);
    m_useHostFile = true;
    m_hostFile = file;
}
