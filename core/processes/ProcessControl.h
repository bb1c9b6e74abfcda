#pragma once
// Starts other programs, keeps the ones started with track and ends them
// when destroyed, and finds or ends running programs by executable path.
// One owner, used from the user-interface thread.
#include <windows.h>

#include <string>
#include <vector>

class ProcessControl {
public:
    ProcessControl() = default;
    ~ProcessControl();
    ProcessControl(const ProcessControl&) = delete;
    ProcessControl& operator=(const ProcessControl&) = delete;

    // False when the program cannot start or reaches no idle message loop
    // within 120 s (console programs therefore answer false).
    bool LaunchProcess(const wchar_t* file, const wchar_t* parameters, bool track, bool hidden);
    bool IsProcessRunning(const wchar_t* exePath) { return FindOrKillByPath(exePath, false); }
    // True when no process of that executable is left; false also when the
    // process list cannot be read.
    bool KillProcess(const wchar_t* exePath) { return FindOrKillByPath(exePath, true); }
    // WM_CLOSE to the process's windows, up to 5 s, then TerminateProcess.
    static bool CloseProcessById(DWORD pid);
    void EndTrackedProcesses();

    size_t TrackedCount() const { return m_tracked.size(); }

private:
    struct Tracked {
        HANDLE process;
        DWORD pid;
    };

    bool FindOrKillByPath(const wchar_t* path, bool kill);

    std::vector<Tracked> m_tracked;
};
