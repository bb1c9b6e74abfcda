#pragma once
// The start-up's decisions that need no window: the command-line switches,
// the relaunch command line, the agreement record, the help file and what
// each exit code of the main window asks for.
#include <windows.h>

#include <string>
#include <vector>

// What the arguments of the command line ask for. An argument carries a
// switch when it begins with the switch's text; every argument counts, the
// first (normally the program path) included.
struct StartupSwitches {
    bool hasDriveLetter = false;   // "-l"
    wchar_t driveLetter = 0;       // the third character of the "-l" argument, 0 when there is none
    bool copyToDevice = false;     // "-c"
    bool syncAll = false;          // "-s"
    bool lockAtLogon = false;      // "-p"
};

StartupSwitches ParseStartupSwitches(const std::vector<std::wstring>& arguments);
// The arguments of this process's command line.
std::vector<std::wstring> GetCommandLineArguments();
// Outside U3, a start without "-l" and "-p" is a start from the device.
bool IsStartedFromDevice(const StartupSwitches& switches, bool u3Mode);
// "-l<letter>" then " -c" and " -s" as given; no program name.
std::wstring BuildRelaunchCommandLine(wchar_t deviceLetter, const StartupSwitches& switches);

// The agreement version of this build, "3.0.3.0".
std::wstring AgreementVersion();
// True when the version occurs anywhere in the record of accepted versions.
bool IsAgreementAccepted(const std::wstring& record, const std::wstring& version);
// The record with the version added (";" between versions).
std::wstring AddAcceptedAgreement(const std::wstring& record, const std::wstring& version);

// True when this build (3.0.3.0) is newer than the device copy's version
// text "a.b.c.d", compared as four numbers; a text that is not four numbers
// counts as older, so the copy is replaced.
bool IsDeviceCopyOlder(const std::wstring& deviceVersion);

// The help file for a language index: QVX_HOST_EXEC_PATH\Zentavo<suffix>,
// the English file when the language's own does not exist.
std::wstring HelpFileFor(int languageIndex, const std::wstring& hostExecPath);

// The RunOnce command of the host clean-up: the quoted path of
// QVX_HOST_EXEC_PATH\Haltwick.exe, so that a folder with spaces stays one
// program name.
std::wstring CleanupRunOnceCommand(const std::wstring& hostExecPath);
// The RunOnce command that removes the host working folder at the next
// logon, for what the clean-up at exit could not delete (the program
// itself while it runs); the path quoted.
std::wstring CleanupRemainsCommand(const std::wstring& hostExecPath);

// Exit codes of the main window that the start-up acts on.
enum MainExitCode : int { kExitLiveUpdate = 900, kExitOpenLink = 901, kExitRestart = 902 };

struct ExitAction {
    enum Kind { kNone, kStartProgram, kOpen } kind = kNone;
    std::wstring target;
};

// What an exit code asks for. deviceExeLetter is QVX_DEVICE_EXE_LETTER
// ("E:"). An empty exit link opens nothing.
ExitAction ExitActionFor(int exitCode, bool u3Mode, const std::wstring& deviceExeLetter,
                         const std::wstring& hostExecPath, const std::wstring& exitLink);
