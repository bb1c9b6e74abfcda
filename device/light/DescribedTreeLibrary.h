#pragma once
// The described device tree of hostsim/ as the device layer finds it: the
// tree file that HKCU\Software\Vrokmar\Zentavo\HostSim "DeviceTree" names,
// and the exports of hostsim_devicetree.dll, loaded from the system folder
// by its full path (nothing beside the program is loaded) and kept loaded
// for the process's life.
#include <windows.h>

#include <string>

inline constexpr wchar_t kDescribedTreeLibrary[] = L"hostsim_devicetree.dll";

// Empty when the value is missing or empty.
std::wstring DescribedTreeFileName();
// Null when the library or the export is not there.
FARPROC DescribedTreeExport(const char* name);

template <class Fn>
Fn DescribedTreeFunction(const char* name)
{
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(DescribedTreeExport(name)));
}
