#pragma once
// The main program's side of the drive launcher: its installation in the host
// application-data folder (with the controller libraries and the IOCTL
// service it uses), the update of an older installed copy, its settings file
// ZentavoLaunch.ini and the switching of its two options through the running
// launcher window. Short-lived; UI thread only (it shows message boxes).
#include <windows.h>

#include <string>

class LauncherSettings {
public:
    // Takes QVX_HOST_APPDATA_PATH and creates that folder.
    LauncherSettings();

    // VerboseStart: whether the launcher options dialog shows at start (on
    // unless the key reads 0 or another number than 1).
    bool IsVerboseStart() const;
    void SetVerboseStart(bool on) const;
    bool IsOneTouchSync() const;
    bool IsAutoRun() const;

    // Installs (copies the five files, sets the Run value, starts the
    // launcher) or removes the launcher; false after message 529.
    bool Install(bool install) const;
    // Replaces an installed launcher that is older than the host working
    // folder's copy.
    void UpdateIfOlder() const;
    // Sends to the launcher window, installing and starting the launcher
    // when none runs; true when it answers 1.
    bool SendToLauncher(UINT message, WPARAM wParam, LPARAM lParam) const;
    // Bring the option to the wanted state and confirm with a message box.
    // The launcher only flips an option, so nothing is sent when its file
    // already holds the wanted state, and the state is read back after the
    // answer: false (without a message) when it is not the wanted one.
    bool SetAutoRun(bool on) const;
    bool SetOneTouchSync(bool on) const;

    const std::wstring& Folder() const { return m_folder; }
    std::wstring IniPath() const;
    std::wstring InstalledLauncherPath() const;

private:
    bool SwitchOption(UINT message, const wchar_t* key, bool on, UINT onText, UINT offText) const;
    bool ReadFlag(const wchar_t* key, int fallback) const;

    std::wstring m_folder;
};
