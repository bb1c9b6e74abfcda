/*
 * Turns start-up and exit facts into plain values that the caller acts on. GetCommandLineArguments
 * feeds ParseStartupSwitches, whose result IsStartedFromDevice and BuildRelaunchCommandLine use;
 * the line built there is in the form the parser reads. AgreementVersion serves both the agreement
 * record and IsDeviceCopyOlder. No state is kept between calls, and only HelpFileFor looks at the
 * disk.
 */
#include "app/StartupRules.h"

#include <array>
#include <cwctype>
#include <stdexcept>

#include <shellapi.h>

#include <algorithm>
#include <cwctype>

namespace {

bool BeginsWith(const std::wstring& text, const wchar_t* prefix)
{
    // A text shorter than the prefix compares as unequal, so no length test is needed.
    return text.compare(0, std::wcslen(prefix), prefix) == 0;
}

} // namespace

StartupSwitches ParseStartupSwitches(const std::vector<std::wstring>& arguments)
{
    StartupSwitches switches;
    for (const std::wstring& argument : arguments) {
        // The comparison minds case, and one argument sets at most one switch. "-lE:" gives the
        // letter E, a bare "-l" sets hasDriveLetter with letter 0, and of several "-l" arguments
        // the last one wins.
        if (BeginsWith(argument, L"-l")) {
            switches.hasDriveLetter = true;
            switches.driveLetter = argument.size() > 2 ? argument[2] : 0;
        } else if (BeginsWith(argument, L"-c")) {
            switches.copyToDevice = true;
        } else if (BeginsWith(argument, L"-s")) {
            switches.syncAll = true;
        } else if (BeginsWith(argument, L"-p")) {
            switches.lockAtLogon = true;
        }
    }
    return switches;
}

std::vector<std::wstring> GetCommandLineArguments()
{
    std::vector<std::wstring> arguments;
    int count = 0;
    LPWSTR* list = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!list)
        return arguments;
    // The strings are copied out before the list goes: it is one block together with its strings,
    // so a single LocalFree releases both.
    for (int i = 0; i < count; ++i)
        arguments.emplace_back(list[i]);
    ::LocalFree(list);
    return arguments;
}

bool IsStartedFromDevice(const StartupSwitches& switches, bool u3Mode)
{
    return !u3Mode && !switches.hasDriveLetter && !switches.lockAtLogon;
}

// For the letter E with both options the line is "-lE -c -s". lockAtLogon is not passed on.
std::wstring BuildRelaunchCommandLine(wchar_t deviceLetter, const StartupSwitches& switches)
{
    std::wstring line = L"-l";
    line += deviceLetter;
    if (switches.copyToDevice)
        line += L" -c";
    if (switches.syncAll)
        line += L" -s";
    return line;
}

std::wstring AgreementVersion()
{
    std::wstring version = L"3,0,3,0";
    // The dots give the form that ParseVersion reads. IsDeviceCopyOlder does not check the parsing
    // of this text, so it must stay four numbers.
    std::replace(version.begin(), version.end(), L',', L'.');
    return version;
}

bool IsAgreementAccepted(const std::wstring& record, const std::wstring& version)
{
    // An empty version would be found in every record, hence the first test.
    return !version.empty() && record.find(version) != std::wstring::npos;
}

std::wstring AddAcceptedAgreement(const std::wstring& record, const std::wstring& version)
{
    return record.empty() ? version : record + L";" + version;
}

std::wstring HelpFileFor(int languageIndex, const std::wstring& hostExecPath)
{
    // Stays in force for every index without a case of its own.
    const wchar_t* suffix = L"ENG.htm";
    switch (languageIndex) {
    case 1: suffix = L"DEU.htm"; break;
    case 2: suffix = L"FRA.htm"; break;
    case 6: suffix = L"CHT.htm"; break;
    case 10: suffix = L"RUS.htm"; break;
    case 13: suffix = L"CHS.htm"; break;
    case 15: suffix = L"KRN.htm"; break;
    default: break;
    }
    const std::wstring english = hostExecPath + L"\\ZentavoENG.htm";
    const std::wstring file = hostExecPath + L"\\Zentavo" + suffix;
    // The English path is returned without a look at the disk, so the caller may get a file that
    // does not exist.
    if (file != english && ::GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES)
        return english;
    return file;
}

std::wstring CleanupRunOnceCommand(const std::wstring& hostExecPath)
{
    return L"\"" + hostExecPath + L"\\Haltwick.exe\"";
}

std::wstring CleanupRemainsCommand(const std::wstring& hostExecPath)
{
    // rd is a command built into cmd.exe and not a program, so it has to be run through it.
    return L"cmd.exe /c rd /s /q \"" + hostExecPath + L"\"";
}

ExitAction ExitActionFor(int exitCode, bool u3Mode, const std::wstring& deviceExeLetter,
                         const std::wstring& hostExecPath, const std::wstring& exitLink)
{
    // Starts as kNone with an empty target, which is what an unlisted exit code or an empty link
    // returns.
    ExitAction action;
    switch (exitCode) {
    case kExitLiveUpdate:
        action.kind = ExitAction::kStartProgram;
        // The device letter already carries its colon: "E:" gives "E:\Zentavo.exe".
        action.target = u3Mode ? hostExecPath + L"\\Liveupdate\\Zentavo.exe" : deviceExeLetter + L"\\Zentavo.exe";
        break;
    case kExitRestart:
        action.kind = ExitAction::kStartProgram;
        action.target = u3Mode ? hostExecPath + L"\\Zentavo.exe" : deviceExeLetter + L"\\Zentavo.exe";
        break;
    case kExitOpenLink:
        if (!exitLink.empty()) {
            action.kind = ExitAction::kOpen;
            action.target = exitLink;
        }
        break;
    default:
        break;
    }
    return action;
}

namespace {

bool ParseVersion(const std::wstring& text, std::array<unsigned long, 4>& parts)
{
    size_t at = 0;
    for (size_t i = 0; i < parts.size(); ++i) {
        // The digit test is needed because stoul itself would accept leading blanks and signs, as
        // in " 3" or "-1".
        if (at >= text.size() || !std::iswdigit(text[at]))
            return false;
        size_t used = 0;
        try {
            // Throws for a number too large for unsigned long, which then makes the whole text
            // invalid.
            parts[i] = std::stoul(text.substr(at), &used);
        } catch (const std::exception&) {
            return false;
        }
        at += used;
        // A dot is required after the first three numbers only, so "3.0.3" fails for want of a
        // fourth.
        if (i + 1 < parts.size()) {
            if (at >= text.size() || text[at] != L'.')
                return false;
            ++at;
        }
    }
    return at == text.size();
}

} // namespace

bool IsDeviceCopyOlder(const std::wstring& deviceVersion)
{
    std::array<unsigned long, 4> device{}, own{};
    ParseVersion(AgreementVersion(), own);
    if (!ParseVersion(deviceVersion, device))
        return true;
    return own > device;
}
