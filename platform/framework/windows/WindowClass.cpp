/*
 * Registers window classes under this module, each with Window::StaticProc as its procedure, and
 * remembers for each the procedure that takes the messages an object leaves alone.
 * RegisterWindowClass and RegisterSuperclass fill a WNDCLASSEXW and meet in RegisterClassOf, which
 * returns a known name or registers a new class. ClassProcedure later finds the remembered
 * procedure by the window's class atom. One mutex guards the list they share.
 */
#include "platform/framework/windows/WindowClass.h"

#include "platform/framework/windows/Module.h"
#include "platform/framework/windows/Window.h"

#include <mutex>
#include <string>
#include <list>

namespace fw {

namespace {

struct Registered {
    std::wstring name;
    ATOM atom;
    WNDPROC base;
    HINSTANCE module;
};

// The classes this module registered; unregistered when the module unloads
// (static destruction runs at DLL_PROCESS_DETACH), since Windows keeps a
// DLL's classes, with their procedure pointing into the unloaded code.
class Registry {
public:
    ~Registry()
    {
        UnregisterAll();
    }

    void UnregisterAll() noexcept
    {
        for (const Registered& r : classes)
            ::UnregisterClassW(r.name.c_str(), r.module);
        classes.clear();
    }

    std::mutex lock;
    // A list keeps its elements in place, so the name pointers handed to callers stay valid until
    // UnregisterAll clears it.
    std::list<Registered> classes;
};

Registry& TheRegistry()
{
    static Registry registry;
    return registry;
}

const Registered* Find(const std::list<Registered>& classes, const wchar_t* name)
{
    for (const Registered& r : classes) {
        // Windows compares class names without regard to case, so the lookup does too.
        if (::lstrcmpiW(r.name.c_str(), name) == 0)
            return &r;
    }
    return nullptr;
}

} // namespace

const wchar_t* Window::RegisterClassOf(WNDCLASSEXW& wc, WNDPROC base)
{
    Registry& registry = TheRegistry();
    std::lock_guard guard(registry.lock);
    // A name already registered keeps its first style and base; the new values are ignored.
    if (const Registered* found = Find(registry.classes, wc.lpszClassName))
        return found->name.c_str();
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = &Window::StaticProc;
    wc.hInstance = CodeModule();
    const ATOM atom = ::RegisterClassExW(&wc);
    if (atom == 0)
        return nullptr;
    registry.classes.push_back({wc.lpszClassName, atom, base, wc.hInstance});
    return registry.classes.back().name.c_str();
}

const wchar_t* RegisterWindowClass(const WindowClassInfo& classInfo)
{
    if (classInfo.name == nullptr) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    WNDCLASSEXW wc{};
    wc.style = classInfo.style;
    wc.hbrBackground = classInfo.background;
    wc.hCursor = classInfo.cursor != nullptr ? classInfo.cursor : ::LoadCursorW(nullptr, IDC_ARROW);
    wc.hIcon = classInfo.icon;
    wc.hIconSm = classInfo.smallIcon;
    wc.lpszClassName = classInfo.name;
    return Window::RegisterClassOf(wc, ::DefWindowProcW);
}

const wchar_t* RegisterSuperclass(const wchar_t* name, const wchar_t* base)
{
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    if (name == nullptr || !::GetClassInfoExW(nullptr, base, &wc))
        return nullptr;
    // Saved now, because RegisterClassOf replaces lpfnWndProc with StaticProc. The base's extra
    // class and window bytes stay in wc, since its procedure may store data there.
    const WNDPROC baseProc = wc.lpfnWndProc;
    // Keeps the new class local to this module even if the base is global.
    wc.style &= ~static_cast<UINT>(CS_GLOBALCLASS);
    wc.lpszMenuName = nullptr;
    wc.lpszClassName = name;
    return Window::RegisterClassOf(wc, baseProc);
}

void UnregisterWindowClasses()
{
    Registry& registry = TheRegistry();
    std::lock_guard guard(registry.lock);
    registry.UnregisterAll();
}

namespace detail {

WNDPROC ClassProcedure(HWND hwnd) noexcept
{
    const auto atom = static_cast<ATOM>(::GetClassLongPtrW(hwnd, GCW_ATOM));
    Registry& registry = TheRegistry();
    std::lock_guard guard(registry.lock);
    for (const Registered& r : registry.classes) {
        if (r.atom == atom)
            return r.base;
    }
    return ::DefWindowProcW;
}

} // namespace detail

} // namespace fw
