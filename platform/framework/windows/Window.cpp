#include "platform/framework/windows/Window.h"

#include "platform/framework/windows/CreationHook.h"
#include "platform/framework/windows/MessageLoop.h"
#include "platform/framework/windows/Module.h"
#include "platform/framework/windows/WaitCursor.h"

#include <mutex>
#include <unordered_map>

namespace fw {

namespace {

constexpr wchar_t kDefaultClass[] = L"ZfwWindow";

// Which object each window of this module is bound to, and the procedure
// our StaticProc replaced on a subclassed window (nullptr for a window of
// one of our classes). Kept in the process, never in the window: a window
// property is a round trip to the window server under Wine, on every
// message. An entry without an object is a window we subclassed and could
// not give its procedure back (someone subclassed it after us); it goes at
// WM_NCDESTROY. Any thread may look up; binding happens on the window's own.
struct Binding {
    Window* object = nullptr;
    WNDPROC saved = nullptr;
};

class BindingTable {
public:
    Binding Find(HWND hwnd) noexcept
    {
        ::AcquireSRWLockShared(&m_lock);
        Binding found;
        if (auto it = m_map.find(hwnd); it != m_map.end())
            found = it->second;
        ::ReleaseSRWLockShared(&m_lock);
        return found;
    }

    bool Set(HWND hwnd, Binding binding) noexcept
    {
        bool stored = true;
        ::AcquireSRWLockExclusive(&m_lock);
        try {
            m_map[hwnd] = binding;
        } catch (...) {
            stored = false;
        }
        ::ReleaseSRWLockExclusive(&m_lock);
        if (!stored)
            ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return stored;
    }

    void Remove(HWND hwnd) noexcept
    {
        ::AcquireSRWLockExclusive(&m_lock);
        m_map.erase(hwnd);
        ::ReleaseSRWLockExclusive(&m_lock);
    }

private:
    SRWLOCK m_lock = SRWLOCK_INIT;
    std::unordered_map<HWND, Binding> m_map;
};

// Never destroyed: windows may still get messages while statics go.
BindingTable& Bindings()
{
    static BindingTable* table = new BindingTable;
    return *table;
}

std::mutex g_commandsLock;
std::function<bool(UINT)> g_applicationCommands;

} // namespace

const MessageMap* Window::GetThisMessageMap()
{
    static constexpr MessageEntry entries[] = {{MatchKind::End, 0, 0, 0, nullptr, nullptr}};
    static constexpr MessageMap map = {nullptr, entries};
    return &map;
}

const MessageMap* Window::GetMessageMap() const
{
    return GetThisMessageMap();
}

Window::~Window()
{
    for (Watch* watch = m_watches; watch != nullptr; watch = watch->m_next)
        watch->m_window = nullptr;
    m_watches = nullptr;
    if (m_hwnd == nullptr)
        return;
    HWND hwnd = m_hwnd;
    const bool destroy = m_createdHere && !m_destroying;
#ifndef NDEBUG
    if (destroy)
        ::OutputDebugStringA("fw::Window deleted while its window exists: destroy the window first\n");
#endif
    Unbind();
    if (destroy)
        ::DestroyWindow(hwnd);
}

// A watch lives on the stack and leaves the list in its destructor (or the
// object's destructor clears the list): the stored address never dangles.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdangling-pointer"
Window::Watch::Watch(Window& window) noexcept : m_window(&window), m_next(window.m_watches)
{
    window.m_watches = this;
}
#pragma GCC diagnostic pop

Window::Watch::~Watch()
{
    if (m_window == nullptr)
        return;
    for (Watch** link = &m_window->m_watches; *link != nullptr; link = &(*link)->m_next) {
        if (*link == this) {
            *link = m_next;
            return;
        }
    }
}

void Window::DestroyAndDelete(Window* window)
{
    if (window == nullptr)
        return;
    {
        Watch watch(*window);
        if (window->m_hwnd != nullptr && ::IsWindow(window->m_hwnd))
            window->DestroyWindow();
        if (watch.Deleted())
            return;
    }
    delete window;
}

Window* Window::FromHandle(HWND hwnd) noexcept
{
    if (hwnd == nullptr)
        return nullptr;
    return Bindings().Find(hwnd).object;
}

const wchar_t* Window::DefaultClassName()
{
    WindowClassInfo classInfo;
    classInfo.name = kDefaultClass;
    return RegisterWindowClass(classInfo);
}

bool Window::Bind(HWND hwnd)
{
    BindingTable& bindings = Bindings();
    const Binding found = bindings.Find(hwnd);
    if (found.object != nullptr) {
        ::SetLastError(ERROR_ALREADY_INITIALIZED);
        return false;
    }
    auto current = reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(hwnd, GWLP_WNDPROC));
    WNDPROC prev = current;
    WNDPROC saved = found.saved;
    bool subclass = false;
    if (saved != nullptr) {
        // Ours already, under someone else's subclass: it still forwards here.
        prev = saved;
    } else if (current == &Window::StaticProc) {
        // A window of one of our classes.
        prev = detail::ClassProcedure(hwnd);
    } else {
        saved = current;
        subclass = true;
    }
    if (!bindings.Set(hwnd, Binding{this, saved}))
        return false;
    if (subclass)
        ::SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Window::StaticProc));
    m_hwnd = hwnd;
    m_prevProc = prev;
    return true;
}

void Window::Unbind() noexcept
{
    HWND hwnd = m_hwnd;
    if (hwnd == nullptr)
        return;
    BindingTable& bindings = Bindings();
    const WNDPROC saved = bindings.Find(hwnd).saved;
    auto current = reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(hwnd, GWLP_WNDPROC));
    if (saved == nullptr) {
        bindings.Remove(hwnd);
    } else if (current == &Window::StaticProc) {
        ::SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(saved));
        bindings.Remove(hwnd);
    } else {
        // Someone who subclassed after us keeps our procedure in the chain;
        // it forwards to the saved one from now on.
        bindings.Set(hwnd, Binding{nullptr, saved});
    }
    m_hwnd = nullptr;
    m_prevProc = nullptr;
}

LRESULT CALLBACK Window::StaticProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    const Binding binding = Bindings().Find(hwnd);
    if (binding.object != nullptr)
        return binding.object->Route(msg, wParam, lParam);
    if (msg == WM_NCDESTROY && binding.saved != nullptr)
        Bindings().Remove(hwnd);
    return ::CallWindowProcW(binding.saved != nullptr ? binding.saved : detail::ClassProcedure(hwnd), hwnd, msg,
                             wParam, lParam);
}

LRESULT Window::Route(UINT msg, WPARAM wParam, LPARAM lParam)
{
    Message current{msg, wParam, lParam, 0};
    Message* outer = m_current;
    m_current = &current;
    const HWND hwnd = m_hwnd;
    Watch watch(*this);   // a handler may delete this object
    ++m_depth;
    if (msg == WM_DESTROY)
        m_destroying = true;
    LRESULT result = 0;
    try {
        if (msg == WM_SETCURSOR && WaitCursor::Active()) {
            ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
            result = TRUE;
        } else {
            result = WindowProc(msg, wParam, lParam);
        }
    } catch (...) {
        // A paint that failed is not asked for again and again (a message
        // box or a menu loop would spin on it).
        if (msg == WM_PAINT)
            ::ValidateRect(hwnd, nullptr);
        StorePendingException(std::current_exception(), hwnd);
        result = msg == WM_CREATE ? -1 : 0;   // 0 also fails WM_NCCREATE
    }
    if (watch.Deleted())
        return result;
    m_current = outer;
    --m_depth;
    if (msg == WM_NCDESTROY) {
        Unbind();
        m_createdHere = false;
        m_destroying = false;
        m_destroyPending = true;
    }
    if (m_depth == 0 && m_destroyPending) {
        m_destroyPending = false;
        if (!m_inCreate) {
            try {
                PostNcDestroy();   // may delete this
            } catch (...) {
                StorePendingException(std::current_exception());
            }
        }
    }
    return result;
}

LRESULT Window::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    if (ReflectToChild(msg, wParam, lParam, result))
        return result;
    if (DispatchToMaps(msg, wParam, lParam, result))
        return result;
    // Menus (code 0 without a control), clicks (BN_CLICKED is 0) and
    // accelerators (code 1 without a control); a control's notification
    // code 1 (a combo's CBN_SELCHANGE) is no command.
    const UINT code = HIWORD(wParam);
    if (msg == WM_COMMAND && (code == 0 || (code == 1 && lParam == 0))) {
        std::function<bool(UINT)> commands;
        {
            std::lock_guard lock(g_commandsLock);
            commands = g_applicationCommands;
        }
        if (commands && commands(LOWORD(wParam)))
            return 0;
    }
    return DefWindowProc(msg, wParam, lParam);
}

void Window::SetApplicationCommands(std::function<bool(UINT id)> handler)
{
    std::lock_guard lock(g_commandsLock);
    g_applicationCommands = std::move(handler);
}

bool Window::PreTranslateMessage(MSG&)
{
    return false;
}

LRESULT Window::Default()
{
    if (m_current == nullptr)
        return 0;
    return DefWindowProc(m_current->msg, m_current->wParam, m_current->lParam);
}

LRESULT Window::DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    return ::CallWindowProcW(m_prevProc != nullptr ? m_prevProc : ::DefWindowProcW, m_hwnd, msg, wParam, lParam);
}

bool Window::Create(const wchar_t* className, const wchar_t* text, DWORD style, const RECT& rect,
                    HWND parent, UINT id, DWORD exStyle)
{
    return CreateEx(exStyle, className, text, style, rect.left, rect.top, rect.right - rect.left,
                    rect.bottom - rect.top, parent, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)));
}

bool Window::CreateEx(DWORD exStyle, const wchar_t* className, const wchar_t* text, DWORD style,
                      int x, int y, int cx, int cy, HWND parent, HMENU menuOrId)
{
    if (m_hwnd != nullptr) {
        ::SetLastError(ERROR_ALREADY_INITIALIZED);
        return false;
    }
    CREATESTRUCTW cs{};
    cs.dwExStyle = exStyle;
    cs.lpszClass = className != nullptr ? className : DefaultClassName();
    cs.lpszName = text;
    cs.style = static_cast<LONG>(style);
    cs.x = x;
    cs.y = y;
    cs.cx = cx;
    cs.cy = cy;
    cs.hwndParent = parent;
    cs.hMenu = menuOrId;
    cs.hInstance = CodeModule();
    if (cs.lpszClass == nullptr)
        return false;
    if (!PreCreateWindow(cs)) {
        ::SetLastError(ERROR_CANCELLED);
        return false;
    }
    HWND hwnd = CreateBound(cs.hwndParent, [&] {
        return ::CreateWindowExW(cs.dwExStyle, cs.lpszClass, cs.lpszName, static_cast<DWORD>(cs.style),
                                 cs.x, cs.y, cs.cx, cs.cy, cs.hwndParent, cs.hMenu, cs.hInstance,
                                 cs.lpCreateParams);
    });
    return hwnd != nullptr;
}

HWND Window::CreateBound(HWND parent, const std::function<HWND()>& create)
{
    RethrowScope scope(*this);
    HWND hwnd = nullptr;
    DWORD error = 0;
    {
        CreationHook hook(*this, parent);
        if (!hook.Installed())
            return nullptr;
        m_inCreate = true;
        hwnd = create();
        error = ::GetLastError();
        m_inCreate = false;
    }
    if (hwnd != nullptr && m_hwnd == nullptr && Bind(hwnd)) {
        // The hook did not see it: bound late, after its creation messages.
        try {
            PreSubclassWindow();
        } catch (...) {
            StorePendingException(std::current_exception());
        }
    }
    if (hwnd != nullptr)
        m_createdHere = true;
    if (HasPendingException()) {
        if (m_hwnd != nullptr) {
            HWND created = m_hwnd;
            Unbind();
            m_createdHere = false;
            ::DestroyWindow(created);
        }
        RethrowPendingException();
    }
    ::SetLastError(error);
    return hwnd;
}

bool Window::DestroyWindow()
{
    return ::DestroyWindow(m_hwnd) != FALSE;
}

bool Window::SubclassWindow(HWND hwnd)
{
    if (m_hwnd != nullptr || FromHandle(hwnd) != nullptr) {
        ::SetLastError(ERROR_ALREADY_INITIALIZED);
        return false;
    }
    if (!::IsWindow(hwnd)) {
        ::SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    if (!Bind(hwnd))
        return false;
    PreSubclassWindow();
    return true;
}

bool Window::SubclassDlgItem(UINT id, HWND parent)
{
    HWND item = ::GetDlgItem(parent, static_cast<int>(id));
    return item != nullptr && SubclassWindow(item);
}

HWND Window::UnsubclassWindow()
{
    HWND hwnd = m_hwnd;
    Unbind();
    m_createdHere = false;
    return hwnd;
}

} // namespace fw
