#pragma once
// Window classes of our own, registered for the module the code is linked
// into (CodeModule) and unregistered when that module unloads, so that a DLL
// unloaded and loaded again by its host registers them afresh. Windows of
// these classes are made by Window::Create and bound to their objects.
#include <windows.h>

namespace fw {

struct WindowClassInfo {
    const wchar_t* name = nullptr;
    UINT style = CS_DBLCLKS;
    // A system colour brush (COLOR_x + 1) or a stock brush; never deleted.
    // nullptr: the window paints its whole background.
    HBRUSH background = nullptr;
    HCURSOR cursor = nullptr;   // nullptr: the arrow
    HICON icon = nullptr;
    HICON smallIcon = nullptr;
};

// Registers the class once for this module; a later call with the same name
// returns it unchanged. The class name, or nullptr (cause in GetLastError).
// Any thread.
const wchar_t* RegisterWindowClass(const WindowClassInfo& classInfo);

// Class `name` behaving as the system class `base` (a common control, which
// must be registered already: InitCommonControlsEx): messages reach the
// object first, the rest goes to the base class's procedure. The class name,
// or nullptr.
const wchar_t* RegisterSuperclass(const wchar_t* name, const wchar_t* base);

// Unregisters every class this module registered; their windows must be
// gone. Runs by itself when the module unloads; registering again afterwards
// works. UI thread, with no window of these classes left.
void UnregisterWindowClasses();

namespace detail {
// The procedure that handles what a window of `hwnd`'s class leaves alone:
// the base class's for a superclass, else DefWindowProc.
WNDPROC ClassProcedure(HWND hwnd) noexcept;
} // namespace detail

} // namespace fw
