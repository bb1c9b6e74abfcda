// PL2571.dll of our own: no PL2571 controller is ever present.
#define PLFLASH_BUILDING_LIBRARY
#include "launcher/ControllerLibraries.h"

int WINAPI PL2571EnumDevice(const wchar_t*, const wchar_t*)
{
    return 0;
}

void WINAPI PL2571CloseDevice()
{
}
