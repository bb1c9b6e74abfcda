#pragma once
// The application object: checks the Windows version when it is built,
// fills the skin tables, sets the application-wide flags and runs the
// hidden start-up window modally. The program builds one instance during
// static initialisation.
#include "app/CAppBlindWindow.h"
#include "app/DialogHelpers.h"

#include <memory>
#include <string>

class CVelmoraApp {
public:
    // The Windows version check: on a system older than Windows 2000 (or
    // when the version cannot be read) a message and exit code 1.
    CVelmoraApp();
    ~CVelmoraApp();

    // Skin tables, flags, the start-up window run modally; its result.
    int InitInstance();
    // ID_HELP: the help file of the current language (English when that
    // language has none) opened with the shell.
    void OnHelp();

    CAppBlindWindow* GetBlindWindow() const { return m_blindWindow.get(); }
    HWND GetMainDialog() const { return m_blindWindow ? m_blindWindow->GetMainDialog() : nullptr; }
    bool IsU3Mode() const { return m_u3Mode; }
    bool UseSharedDeviceNotifier() const { return m_sharedDeviceNotifier; }
    DialogLayout* GetDialogLayout() { return &m_layout; }

    // The program's one application object (built by the program during
    // static initialisation); null before that.
    static CVelmoraApp* Instance();

private:
    bool m_u3Mode = false;
    bool m_sharedDeviceNotifier = false;
    DialogLayout m_layout;
    std::unique_ptr<CAppBlindWindow> m_blindWindow;
    std::wstring m_helpFile;
};
