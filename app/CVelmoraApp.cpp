/*
 * Starts and runs the application. The constructor turns away unsupported Windows versions and
 * publishes the object through a file-level pointer; InitInstance then prepares skins, rich edit
 * support, the lost-and-found writer and the help command, and stays inside the modal start-up
 * window until that closes. The window is registered as the UI host before it runs, because other
 * code reaches the application through that host.
 */
#include "app/CVelmoraApp.h"

#include "core/language/CMultilangSupport.h"
#include "app/StartupRules.h"
#include "device/facade/SharedNotifier.h"
#include "platform/framework/controls/RichEdit.h"
#include "platform/framework/windows/Window.h"
#include "security/device/SecurityBackup.h"
#include "security/lostfound/LostAndFound.h"
#include "ui/host/AppUiHost.h"
#include "ui/skin/PlumeSkinManager.h"

#include <shellapi.h>

namespace {

CVelmoraApp* g_app = nullptr;

} // namespace

CVelmoraApp::CVelmoraApp()
{
    OSVERSIONINFOW version{};
    // GetVersionExW fails unless the structure carries its own size, and a failed call ends the
    // program just as a major version of 4 does.
    version.dwOSVersionInfoSize = sizeof(version);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    const BOOL known = ::GetVersionExW(&version);
#pragma GCC diagnostic pop
    if (!known || version.dwMajorVersion < 5) {
        ::MessageBoxW(nullptr, L"Zentavo requires Windows XP or Windows 2000.", L"Zentavo", MB_ICONERROR);
        ::ExitProcess(1);
    }
    g_app = this;
}

CVelmoraApp::~CVelmoraApp()
{
    // The window goes first, while Instance() still answers for code that runs during its
    // teardown.
    m_blindWindow.reset();
    if (g_app == this)
        g_app = nullptr;
}

CVelmoraApp* CVelmoraApp::Instance()
{
    return g_app;
}

int CVelmoraApp::InitInstance()
{
    SetDefaultSkinIds(*GetPlumeSkinManager());
    GetPlumeSkinManager()->BuildSkins();

    ::LoadLibraryW(L"RICHED32.DLL");
    // The agreement panes are rich edit 2.0 windows.
    fw::RichEdit::LoadLibrary();

    SecurityBackup::SetLostAndFoundPageWriter(&WriteLostAndFoundPages);

    // The application's one command: ID_HELP from the main window's "?" (and
    // any dialog's Help button) opens the help page.
    fw::Window::SetApplicationCommands([this](UINT id) {
        if (id != fw::Window::kIdHelp)
            return false;
        OnHelp();
        return true;
    });

    m_u3Mode = false;
    m_sharedDeviceNotifier = true;
    SetUseSharedDeviceNotifier(true);

    m_blindWindow = std::make_unique<CAppBlindWindow>(nullptr);
    SetAppUiHost(m_blindWindow.get());
    const INT_PTR result = m_blindWindow->DoModal();
    return static_cast<int>(result);
}

void CVelmoraApp::OnHelp()
{
    // Help can be asked for before the window exists or after it is gone, and its path variable
    // comes from that window.
    if (!m_blindWindow)
        return;
    m_helpFile = HelpFileFor(CMultilangSupport::Instance().GetSecondMember(),
                             m_blindWindow->GetEnvVariable(L"QVX_HOST_EXEC_PATH"));
    ::ShellExecuteW(nullptr, L"open", m_helpFile.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}
