// ZentavoLaunch.exe: the drive launcher's process entry.
#include "launcher/LaunchTray.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, wchar_t*, int)
{
    static LaunchTray tray;
    return tray.Run(instance);
}
