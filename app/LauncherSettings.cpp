/*
 * Installs, removes, updates and steers a separate launcher program in a host folder. The paths of
 * the installed files and of the settings file are built from m_folder, which the constructor sets
 * once. SetAutoRun and SetOneTouchSync go through SwitchOption to SendToLauncher, which may call
 * Install first; the settings file is then read again to learn the result. Nothing read from that
 * file is cached, and the only key written here is VerboseStart.
 */
#include "app/LauncherSettings.h"

#include "core/environment/AppEnvironment.h"
#include "core/files/FileTimes.h"
#include "core/files/FileUtils.h"
#include "core/language/CMultilangSupport.h"
#include "core/processes/ProcessControl.h"
#include "launcher/LaunchNames.h"
#include "ui/messagebox/MessageBoxService.h"
#include "ui/messagebox/MessageBoxTypes.h"

namespace {

constexpr UINT kPictureError = 331;
constexpr UINT kPictureInformation = 332;
constexpr UINT kTextActionFailed = 529;
constexpr wchar_t kVerboseStartKey[] = L"VerboseStart";
// The value an older product left under the Run key.
constexpr wchar_t kOlderRunValue[] = L"VelmLaunch";

// In the order they are copied; the launcher comes first.
constexpr wchar_t kLauncherFile[] = ZENTAVO_LAUNCH_PRODUCT L"Launch.exe";
// Install walks this list twice, to copy and then to check, so a file added here also becomes a
// condition for a successful installation.
constexpr const wchar_t* kInstalledFiles[] = {kLauncherFile, L"PL2571.dll", L"PLX507.DLL",
                                              launch::kIoctlInstaller, L"IoctlSvc.exe"};

bool Exists(const std::wstring& path)
{
    // A folder of that name does not count, and a path whose attributes cannot be read for
    // whatever reason is taken as missing.
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Each "%s" of the language text in turn, filled in place: the text is never
// a format string of the C library.
std::wstring FillText(std::wstring text, std::initializer_list<std::wstring> values)
{
    size_t from = 0;
    for (const std::wstring& value : values) {
        // The search goes on behind the inserted value, so a "%s" inside a path is not filled in
        // turn. With "%s: %s" and the values "install" and "C:\a" the result is "install: C:\a".
        // Surplus values are dropped and surplus marks stay in the text.
        const size_t at = text.find(L"%s", from);
        if (at == std::wstring::npos)
            break;
        text.replace(at, 2, value);
        from = at + value.size();
    }
    return text;
}

void ShowText(UINT stringId, UINT picture)
{
    const std::wstring text = CMultilangSupport::Instance().GetString(stringId);
    ShowAppMessageBox(nullptr, text.c_str(), MB_BTN_OK, picture, 0, nullptr, 0);
}

bool LastWriteTime(const std::wstring& path, FILETIME& time)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return false;
    time = data.ftLastWriteTime;
    return true;
}

} // namespace

// The colon test accepts "C:\Data" but not a bare "C:", which has only two characters. Where it
// fails no folder is created, yet m_folder keeps the text and the paths are still built from it.
LauncherSettings::LauncherSettings() : m_folder(GetAppEnvVariable(L"QVX_HOST_APPDATA_PATH"))
{
    // Only a real folder: an unavailable host path stays a name.
    if (m_folder.size() > 2 && m_folder[1] == L':')
        CreateDirectoryTree(m_folder.c_str(), false);
}

std::wstring LauncherSettings::IniPath() const
{
    return m_folder + L"\\" + launch::kIniFileName;
}

std::wstring LauncherSettings::InstalledLauncherPath() const
{
    return m_folder + L"\\" + kLauncherFile;
}

bool LauncherSettings::ReadFlag(const wchar_t* key, int fallback) const
{
    // A missing key gives the fallback, so the fallback decides the default state. Only the number
    // 1 is on: 2 reads as off, and so does text that is not a number, which Windows returns as 0.
    return ::GetPrivateProfileIntW(launch::kServiceSection, key, fallback, IniPath().c_str()) == 1;
}

bool LauncherSettings::IsVerboseStart() const
{
    return ReadFlag(kVerboseStartKey, 1);
}

void LauncherSettings::SetVerboseStart(bool on) const
{
    WriteIniString(launch::kServiceSection, kVerboseStartKey, on ? L"1" : L"0", IniPath().c_str());
}

bool LauncherSettings::IsOneTouchSync() const
{
    return ReadFlag(launch::kOneTouchSyncKey, 0);
}

bool LauncherSettings::IsAutoRun() const
{
    return ReadFlag(launch::kAutoRunKey, 0);
}

bool LauncherSettings::Install(bool install) const
{
    const std::wstring launcher = InstalledLauncherPath();
    // Stays false until the last deciding step of either branch has succeeded, so every earlier
    // failure ends in the one error message at the bottom.
    bool done = false;
    // Starts as true so that a removal, which copies nothing, passes the test before the registry
    // key is opened.
    bool copied = true;
    if (install) {
        const std::wstring source = GetAppEnvVariable(L"QVX_HOST_EXEC_PATH");
        for (const wchar_t* file : kInstalledFiles)
            CopyFileWithTimes((source + L"\\" + file).c_str(), (m_folder + L"\\" + file).c_str(), false, nullptr);
        // The presence of the files decides, not the results of the copy calls. A single missing
        // file keeps the Run key from being opened and the launcher from being started.
        for (const wchar_t* file : kInstalledFiles)
            copied = copied && Exists(m_folder + L"\\" + file);
    }
    HKEY key = nullptr;
    // The key is opened before any process is started or stopped, so a refused registry access
    // leaves the launcher as it is.
    if (copied && ::RegCreateKeyExW(HKEY_CURRENT_USER, launch::kRunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                                    nullptr) == ERROR_SUCCESS) {
        ProcessControl processes;
        // When installing, the size of the Run value is in bytes and includes the closing null: a
        // quoted path of 20 characters takes 21 * 2 = 42. When removing, the process is ended
        // before its file is deleted, because Windows does not delete the file of a running
        // program.
        if (install) {
            // Quoted: the application-data folder of older Windows has blanks.
            const std::wstring command = L"\"" + launcher + L"\"";
            ::RegSetValueExW(key, launch::kRunValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                             static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
            done = processes.LaunchProcess(launcher.c_str(), nullptr, false, true);
        } else if (processes.KillProcess(launcher.c_str()) && DeleteFileForce(launcher.c_str())) {
            ::RegDeleteValueW(key, kOlderRunValue);
            done = true;
        }
        ::RegCloseKey(key);
    }
    if (!done) {
        const std::wstring text = FillText(CMultilangSupport::Instance().GetString(kTextActionFailed),
                                           {install ? L"install" : L"uninstall", launcher});
        ShowAppMessageBox(nullptr, text.c_str(), MB_BTN_OK, kPictureError, 0, nullptr, 0);
    }
    return done;
}

void LauncherSettings::UpdateIfOlder() const
{
    const std::wstring installed = InstalledLauncherPath();
    const std::wstring working = GetAppEnvVariable(L"QVX_HOST_EXEC_PATH") + L"\\" + kLauncherFile;
    FILETIME installedTime{}, workingTime{};
    // Without an installed copy this returns, so an update never turns into a first installation.
    // An unreadable time on either side also leaves everything as it is.
    if (!Exists(installed) || !LastWriteTime(installed, installedTime) || !LastWriteTime(working, workingTime))
        return;
    // The installed copy carries the working copy's time cut to an even
    // second (CopyFileWithTimes); compared uncut, a working copy written at
    // an odd second would count as newer at every start.
    RoundFileTimeToEvenSeconds(workingTime);
    // The result 1 means that the working copy is strictly later. Equal times give 0 and an older
    // working copy gives -1, so neither replaces the installed launcher.
    if (::CompareFileTime(&workingTime, &installedTime) == 1) {
        // The removal comes first because it stops the running launcher, whose file could not be
        // overwritten while in use.
        Install(false);
        Install(true);
    }
}

bool LauncherSettings::SendToLauncher(UINT message, WPARAM wParam, LPARAM lParam) const
{
    HWND window = ::FindWindowW(launch::kWindowClass, launch::kWindowTitle);
    // Install runs only when no window was found. When it fails it has already shown its own
    // message, and the caller just gets false.
    if (!window && Install(true))
        window = ::FindWindowW(launch::kWindowClass, launch::kWindowTitle);
    if (!window)
        return false;
    // SendMessageW returns only after the launcher has handled the message, which is why
    // SwitchOption can read the settings file straight afterwards.
    return ::SendMessageW(window, message, wParam, lParam) == 1;
}

bool LauncherSettings::SwitchOption(UINT message, const wchar_t* key, bool on, UINT onText, UINT offText) const
{
    // The fallback 0 makes a missing key count as off. Switching off without a settings file
    // therefore sends nothing, passes both tests and still shows the confirmation. Switching on
    // from 0 sends wParam 1 and then needs the file to read 1.
    if (ReadFlag(key, 0) != on && !SendToLauncher(message, on ? 1 : 0, 0))
        return false;
    if (ReadFlag(key, 0) != on)
        return false;
    ShowText(on ? onText : offText, kPictureInformation);
    return true;
}

bool LauncherSettings::SetAutoRun(bool on) const
{
    return SwitchOption(launch::kToggleAutoRunMessage, launch::kAutoRunKey, on, 522, 523);
}

bool LauncherSettings::SetOneTouchSync(bool on) const
{
    return SwitchOption(launch::kToggleOneTouchSyncMessage, launch::kOneTouchSyncKey, on, 526, 527);
}
