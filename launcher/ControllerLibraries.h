#pragma once
// The four calls of the flash-controller maker's libraries PL2571.dll and
// PLX507.DLL that the drive launcher links at load time. An enumeration
// answers a positive number when such a controller is present; the close
// call ends what the enumeration opened. The stand-ins live in hostsim/plflash.
#include <windows.h>

#ifdef PLFLASH_BUILDING_LIBRARY
#define PLFLASH_API extern "C" __declspec(dllexport)
#else
#define PLFLASH_API extern "C" __declspec(dllimport)
#endif

PLFLASH_API int WINAPI PL2571EnumDevice(const wchar_t* vendorId, const wchar_t* productId);
PLFLASH_API void WINAPI PL2571CloseDevice();
PLFLASH_API int WINAPI X507EnumDevice(const wchar_t* vendorId, const wchar_t* productId, const wchar_t* revision);
PLFLASH_API void WINAPI X507CloseDevice();

// The four calls as the controller-button watchers would use them; the
// launcher keeps this table so that it is linked against both libraries.
struct ControllerLibraryCalls {
    int(WINAPI* pl2571Enum)(const wchar_t*, const wchar_t*);
    void(WINAPI* pl2571Close)();
    int(WINAPI* x507Enum)(const wchar_t*, const wchar_t*, const wchar_t*);
    void(WINAPI* x507Close)();
};

extern const ControllerLibraryCalls kControllerLibraryCalls;
