#pragma once
// The portable environment: named path variables whose values may name other
// variables between percent signs. Written on the user-interface thread,
// read from any thread; the table is guarded by a reader-writer lock.
#include <windows.h>

#include <atomic>
#include <map>
#include <shared_mutex>
#include <string>

class EnvironmentMap {
public:
    // Host folders and user data that LoadDefaults takes from the system;
    // an empty text leaves that part of a value empty.
    struct HostInfo {
        std::wstring tempPath;      // as GetTempPathW gives it, with its trailing backslash
        std::wstring appDataPath;   // the user's application-data folder
        std::wstring uniqueUserId;
        LANGID language = 0;
    };
    static HostInfo ReadHostInfo();

    // Fills the defaults; adds and overwrites, never clears. The U3 variant
    // takes the device and host paths from the U3 Launchpad's variables.
    void LoadDefaults(bool u3Mode = false) { LoadDefaults(ReadHostInfo(), u3Mode); }
    void LoadDefaults(const HostInfo& host, bool u3Mode = false);

    // The expanded value; a missing name reads as empty text, a missing
    // nested name as "<undefined NAME>". Sets the all-resolved flag.
    std::wstring& Get(std::wstring& out, const std::wstring& name);
    // The answer of a read of this name alone, whatever other threads read.
    bool IsResolved(const std::wstring& name);
    // The answer of the most recent read on any thread.
    bool IsAllResolved() const { return m_allResolved; }
    // Stores the value unexpanded, adding the name when it is missing.
    void Set(const std::wstring& name, const std::wstring& value);
    // The stored, unexpanded value; false when the name is missing.
    bool GetStored(const std::wstring& name, std::wstring& value) const;

private:
    std::wstring Expand(const std::wstring& name, bool& resolved) const;

    mutable std::shared_mutex m_lock;
    std::map<std::wstring, std::wstring> m_values;
    std::atomic<bool> m_allResolved{true};
};
