/*
 * Ties a C++ object to a window: properties on the window hold the object's address and, if it was
 * replaced, the earlier procedure. StaticProc passes a message to Route when an object is bound
 * and otherwise to the earlier procedure. Route tracks nested messages, stores handler exceptions
 * and copes with a handler that deletes the object; below it WindowProc tries reflection, the
 * message maps and then the default. Windows come in through CreateBound or SubclassWindow and
 * leave through Unbind, and the destructor destroys only those that were created here.
 */
#include "platform/framework/Window.h"

#include "platform/framework/CreationHook.h"
#include "platform/framework/MessageLoop.h"

namespace fw {

namespace {

constexpr wchar_t kObjectProp[] = L"Zentavo.fw.Object";
constexpr wchar_t kPrevProcProp[] = L"Zentavo.fw.PrevProc";
constexpr wchar_t kDefaultClass[] = L"ZfwWindow";

HINSTANCE CodeModule()
{
    // Looked up by an address inside this code, so in a DLL the result is the DLL and not the
    // executable.
    HMODULE module = nullptr;
    ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCWSTR>(&CodeModule), &module);
    return module;
}

} // namespace

const MessageMap* Window::GetThisMessageMap()
{
    // The root of the map chain: no base map, and an End entry with nothing before it.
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
    // Tells the Route call in progress that its members are gone.
    if (m_deleted != nullptr)
        *m_deleted = true;
    if (m_hwnd == nullptr)
        return;
    HWND hwnd = m_hwnd;
    // Unbinding comes first, so the messages of DestroyWindow no longer reach an object being
    // destructed. m_destroying covers a delete during WM_DESTROY, when the window is already on
    // its way out.
    const bool destroy = m_createdHere && !m_destroying;
    Unbind();
    if (destroy)
        ::DestroyWindow(hwnd);
}

Window* Window::FromHandle(HWND hwnd) noexcept
{
    if (hwnd == nullptr)
        return nullptr;
    DWORD pid = 0;
    // The property is a bare address, meaningless for a window of another process.
    if (::GetWindowThreadProcessId(hwnd, &pid) == 0 || pid != ::GetCurrentProcessId())
        return nullptr;
    return static_cast<Window*>(::GetPropW(hwnd, kObjectProp));
}

const wchar_t* Window::DefaultClassName()
{
    static const ATOM atom = [] {
        // Runs once, on first use. Windows of this class start with StaticProc, so Bind has no
        // procedure to replace.
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = &Window::StaticProc;
        wc.hInstance = CodeModule();
        wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        wc.lpszClassName = kDefaultClass;
        return ::RegisterClassExW(&wc);
    }();
    (void)atom;
    return kDefaultClass;
}

bool Window::Bind(HWND hwnd)
{
    if (!::SetPropW(hwnd, kObjectProp, this))
        return false;
    auto current = reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(hwnd, GWLP_WNDPROC));
    auto saved = reinterpret_cast<WNDPROC>(::GetPropW(hwnd, kPrevProcProp));
    WNDPROC prev = current;
    // A default-class window has StaticProc and nothing saved, so prev is DefWindowProcW; a BUTTON
    // has its own procedure, which is saved and replaced. Installing StaticProc again above a
    // later subclass would make the two forward to each other without end.
    if (current == &Window::StaticProc || saved != nullptr) {
        // Ours already, at the top or under someone else's subclass.
        prev = saved != nullptr ? saved : ::DefWindowProcW;
    } else {
        ::SetPropW(hwnd, kPrevProcProp, reinterpret_cast<HANDLE>(current));
        ::SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Window::StaticProc));
    }
    m_hwnd = hwnd;
    m_prevProc = prev;
    return true;
}

void Window::Unbind() noexcept
{
    HWND hwnd = m_hwnd;
    if (hwnd == nullptr)
        return;
    ::RemovePropW(hwnd, kObjectProp);
    auto current = reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(hwnd, GWLP_WNDPROC));
    auto saved = reinterpret_cast<WNDPROC>(::GetPropW(hwnd, kPrevProcProp));
    // Someone who subclassed after us keeps our procedure in the chain; it
    // forwards to the saved one from now on.
    if (current == &Window::StaticProc && saved != nullptr) {
        ::SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(saved));
        ::RemovePropW(hwnd, kPrevProcProp);
    }
    m_hwnd = nullptr;
    m_prevProc = nullptr;
}

LRESULT CALLBACK Window::StaticProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (Window* window = FromHandle(hwnd))
        return window->Route(msg, wParam, lParam);
    // Read before the property goes, because WM_NCDESTROY itself still has to be forwarded.
    auto prev = reinterpret_cast<WNDPROC>(::GetPropW(hwnd, kPrevProcProp));
    if (msg == WM_NCDESTROY)
        ::RemovePropW(hwnd, kPrevProcProp);
    return ::CallWindowProcW(prev != nullptr ? prev : ::DefWindowProcW, hwnd, msg, wParam, lParam);
}

LRESULT Window::Route(UINT msg, WPARAM wParam, LPARAM lParam)
{
    Message current{msg, wParam, lParam, 0};
    // Handlers can cause further messages to this window; the outer one is restored afterwards so
    // that Default() sees the right parameters.
    Message* outer = m_current;
    m_current = &current;
    bool deleted = false;   // set by the destructor if a handler deletes this object
    bool* outerDeleted = m_deleted;
    m_deleted = &deleted;
    ++m_depth;
    if (msg == WM_DESTROY)
        m_destroying = true;
    LRESULT result = 0;
    try {
        result = WindowProc(msg, wParam, lParam);
    } catch (...) {
        StorePendingException(std::current_exception());
        result = msg == WM_CREATE ? -1 : 0;   // 0 also fails WM_NCCREATE
    }
    // The destructor sets only the innermost flag, so each nested level passes it outward. No
    // member may be touched from here on.
    if (deleted) {
        if (outerDeleted != nullptr)
            *outerDeleted = true;
        return result;
    }
    m_deleted = outerDeleted;
    m_current = outer;
    --m_depth;
    if (msg == WM_NCDESTROY) {
        Unbind();
        m_createdHere = false;
        m_destroying = false;
        m_destroyPending = true;
    }
    // Waits for the outermost message. If a WM_COMMAND handler at depth 1 destroys the window,
    // WM_NCDESTROY runs at depth 2 and leaves depth 1; PostNcDestroy follows when WM_COMMAND
    // returns and the depth is 0.
    if (m_depth == 0 && m_destroyPending) {
        m_destroyPending = false;
        // During creation CreateBound is still using the object, so PostNcDestroy, which may
        // delete it, is skipped.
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
    return DefWindowProc(msg, wParam, lParam);
}

bool Window::PreTranslateMessage(MSG&)
{
    return false;
}

LRESULT Window::Default()
{
    // Outside a handler there is no message to repeat.
    if (m_current == nullptr)
        return 0;
    return DefWindowProc(m_current->msg, m_current->wParam, m_current->lParam);
}

LRESULT Window::DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    // For a subclassed control this is the control's own procedure, which keeps its built-in
    // behaviour.
    return ::CallWindowProcW(m_prevProc != nullptr ? m_prevProc : ::DefWindowProcW, m_hwnd, msg, wParam, lParam);
}

bool Window::Create(const wchar_t* className, const wchar_t* text, DWORD style, const RECT& rect,
                    HWND parent, UINT id, DWORD exStyle)
{
    // Turns edges into a size: {10, 20, 110, 50} gives position 10, 20, width 100 and height 30.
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
    // PreCreateWindow may change cs or refuse; the creation below reads every argument from cs.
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
    HWND hwnd = nullptr;
    DWORD error = 0;
    {
        CreationHook hook(*this, parent);
        if (!hook.Installed())
            return nullptr;
        m_inCreate = true;
        hwnd = create();
        // Saved before the hook's destructor runs and put back at the end, so callers see the
        // error of the creation.
        error = ::GetLastError();
        m_inCreate = false;
    }
    if (hwnd != nullptr && m_hwnd == nullptr)
        Bind(hwnd);   // the hook did not see it: bind late
    if (hwnd != nullptr)
        m_createdHere = true;
    // A handler threw during creation. The window is unbound before it is destroyed, so no handler
    // runs again, and the exception then goes to the caller.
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
    // Called after Bind, so the override can already use the window. m_createdHere stays false:
    // the destructor will unbind this window, not destroy it.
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
    // The caller now holds the handle and the duty to destroy the window.
    m_createdHere = false;
    return hwnd;
}

} // namespace fw
