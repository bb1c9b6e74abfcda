// PLX507.DLL of our own: no X507 controller is ever present.
#define PLFLASH_BUILDING_LIBRARY
#include "launcher/ControllerLibraries.h"

int WINAPI X507EnumDevice(const wchar_t*, const wchar_t*, const wchar_t*)
{
    return 0;
}

void WINAPI X507CloseDevice()
{
}
