#pragma once
// The described device tree of hostsim/ as the device layer finds it: the
// tree file that HKCU\Software\Vrokmar\Zentavo\HostSim "DeviceTree" names,
// and the exports of hostsim_devicetree.dll, loaded from the system folder
// by its full path (nothing beside the program is loaded) and kept loaded
// for the process's life.
#include <windows.h>

#include <memory>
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

// The described tree's side of a seam (made by the export over the real
// side, which it takes over) while the registry names a tree and the
// library has the export; else the real side.
template <class Interface, class Fn>
std::unique_ptr<Interface> OpenDescribedTreeSide(const char* exportName, std::unique_ptr<Interface> (*makeReal)())
{
    std::unique_ptr<Interface> real = makeReal();
    const std::wstring tree = DescribedTreeFileName();
    const Fn make = tree.empty() ? nullptr : DescribedTreeFunction<Fn>(exportName);
    if (!make)
        return real;
    if (Interface* side = make(tree.c_str(), real.release()))
        return std::unique_ptr<Interface>(side);
    return makeReal();
}
