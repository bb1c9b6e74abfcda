#pragma once
// The settings store: numbered rows resolved to a section, key and file and
// read or written with the private-profile functions. Nothing of the files
// is kept in memory. File selection happens on the user-interface thread
// before any read; reads and writes may come from any thread, each thread
// reading into its own buffer, which is freed when the thread ends.
#include "core/settings/IConfiguration.h"

#include <mutex>
#include <string>

class EnvironmentMap;

class AppConfiguration : public IConfiguration {
public:
    static constexpr DWORD kReadBufferChars = 8192;

    explicit AppConfiguration(bool u3Mode = false) : m_u3Mode(u3Mode) {}

    bool IsConfigured(bool dependent) override;
    BOOL Write(LPCWSTR section, LPCWSTR key, LPCWSTR value, bool dependent) override;
    LPCWSTR ReadString(LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue, bool dependent) override;
    int ReadInt(LPCWSTR section, LPCWSTR key, int defaultValue, bool dependent) override;

    // FALSE for a row number the table does not use.
    BOOL WriteSetting(int row, LPCWSTR value);
    // The text lies in the calling thread's read buffer until its next read.
    LPCWSTR ReadSettingString(int row, LPCWSTR defaultValue);
    // How many threads hold a read buffer now (every configuration object's
    // reads on a thread share one).
    static long LiveReadBuffers();
    int ReadSettingInt(int row, int defaultValue);
    bool ResolveRow(int row, std::wstring& key, std::wstring& section, bool& dependent) const;

    // Each creates the folders on the path and then uses the file.
    void SetDependentFile(LPCWSTR path);
    void SetIndependentFile(LPCWSTR path);
    // Uses QVX_HOST_APPDATA_PATH\Zentavo.ini for the computer-dependent rows.
    void UseHostFile(EnvironmentMap& environment);

private:
    std::wstring FileFor(bool dependent) const;
    // Makes the folders of path and stores it in file (under the lock).
    void SetFile(LPCWSTR path, std::wstring& file);
    static wchar_t* ThreadBuffer();

    const bool m_u3Mode;
    bool m_useHostFile = false;
    std::wstring m_dependentFile;
    std::wstring m_independentFile;
    std::wstring m_hostFile;
    mutable std::mutex m_lock;   // guards the paths
};
