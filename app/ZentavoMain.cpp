#include "app/CVelmoraApp.h"

#include <windows.h>

// The application object: its constructor checks the Windows version during
// static initialisation, before anything else of the program runs.
static CVelmoraApp g_application;

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int)
{
    g_application.InitInstance();
    // The start-up window ended the program's life; like a dialog-based
    // application without a main window, the process ends with code 0.
    return 0;
}
