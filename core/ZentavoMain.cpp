#include <windows.h>

// Start-up stub: the application object takes over from here.
int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int)
{
    return 0;
}
