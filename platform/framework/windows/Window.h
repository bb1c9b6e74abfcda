#pragma once
// Window: the C++ object bound to one HWND (by a table of the module, never
// by GWLP_USERDATA or anything stored in the window). Messages reach WindowProc, which offers reflected messages
// to the child's object, then the run-time handlers, then the message maps
// from the most derived class up, then the previous window procedure.
// Only the thread that created the window may use the object.
#include "platform/framework/windows/MessageMap.h"
#include "platform/framework/windows/WindowClass.h"

#include <functional>
#include <string>
#include <vector>

namespace fw {

class Window {
public:
    Window() noexcept = default;
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
    // The window must be gone first (DestroyWindow, DestroyAndDelete): the
    // derived parts are already destroyed here, so WM_DESTROY and the
    // children's destroy-time notifications could not reach them. A window
    // still alive is a fault (reported to the debugger in debug builds); it
    // is unbound and destroyed without this object. A subclassed window
    // gets its procedure back. A handler may delete its own object
    // (PostNcDestroy is the usual place; WM_DESTROY handlers may too): the
    // framework touches it no more.
    virtual ~Window();

    // Tells whether a window object was deleted while the watch was held:
    // for code that runs handlers which may delete the object (a modal loop,
    // a destroy). UI thread of the object.
    class Watch {
    public:
        explicit Watch(Window& window) noexcept;
        Watch(const Watch&) = delete;
        Watch& operator=(const Watch&) = delete;
        ~Watch();
        bool Deleted() const noexcept { return m_window == nullptr; }

    private:
        friend class Window;
        Window* m_window;
        Watch* m_next;
    };

    // The object bound to `hwnd` by this module's framework, or nullptr. No
    // call to the window server: cheap enough for every message.
    static Window* FromHandle(HWND hwnd) noexcept;
    // The class every framework window uses unless told otherwise
    // (CS_DBLCLKS, arrow cursor, no background brush).
    static const wchar_t* DefaultClassName();

    HWND Hwnd() const noexcept { return m_hwnd; }
    operator HWND() const noexcept { return m_hwnd; }

    // className nullptr: DefaultClassName(). Rethrows an exception thrown by a
    // handler during creation. If creation fails the caller still owns the
    // object (PostNcDestroy is not called).
    bool Create(const wchar_t* className, const wchar_t* text, DWORD style, const RECT& rect,
                HWND parent, UINT id, DWORD exStyle = 0);
    bool CreateEx(DWORD exStyle, const wchar_t* className, const wchar_t* text, DWORD style,
                  int x, int y, int cx, int cy, HWND parent, HMENU menuOrId);
    bool DestroyWindow();

    // Binds this object to an existing window and routes its messages here;
    // the old procedure handles what this object leaves alone.
    bool SubclassWindow(HWND hwnd);
    bool SubclassDlgItem(UINT id, HWND parent);
    // Gives the window its old procedure back; returns the window.
    HWND UnsubclassWindow();

    // The one way to end an object with a window: destroys the window (its
    // handlers and its children's notifications still reach the whole
    // object), then deletes the object unless it deleted itself meanwhile
    // (PostNcDestroy). nullptr does nothing.
    static void DestroyAndDelete(Window* window);

    // The application's commands: a WM_COMMAND (code 0 or 1) that no map of
    // the window handled, ID_HELP from any dialog's Help button above all,
    // goes to `handler` (true: handled). Set once at start-up.
    static constexpr UINT kIdHelp = 57670;
    static void SetApplicationCommands(std::function<bool(UINT id)> handler);

    // Run-time handlers, consulted before the message maps; for messages
    // numbered at run time (RegisterWindowMessage) and maps built at run time.
    void AddHandler(UINT msg, std::function<LRESULT(WPARAM, LPARAM)> handler);
    void AddCommand(UINT id, UINT code, std::function<void()> handler);

    // Called from the message loops for every message whose target is this
    // window or one of its children, before IsDialogMessage. May change the
    // message; true stops it (not translated, not dispatched).
    virtual bool PreTranslateMessage(MSG& msg);

    // Calls the previous window procedure with the message being handled;
    // does nothing (returns 0) in a reflected handler.
    LRESULT Default();
    LRESULT DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam);

    // --- plain Win32 calls
    LRESULT SendMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) const;
    bool PostMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) const;
    HWND GetDlgItem(UINT id) const { return ::GetDlgItem(m_hwnd, static_cast<int>(id)); }
    int GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hwnd); }
    HWND GetParent() const { return ::GetParent(m_hwnd); }
    HWND GetTopLevelParent() const;
    std::wstring GetWindowText() const;
    bool SetWindowText(const std::wstring& text);
    RECT GetClientRect() const;
    RECT GetWindowRect() const;
    // The window rectangle in the parent's client coordinates.
    RECT GetRectInParent() const;
    bool MoveWindow(const RECT& rect, bool repaint = true);
    bool SetWindowPos(HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
    bool ShowWindow(int cmd);
    bool IsWindowVisible() const { return ::IsWindowVisible(m_hwnd) != FALSE; }
    bool EnableWindow(bool enable = true);
    bool IsWindowEnabled() const { return ::IsWindowEnabled(m_hwnd) != FALSE; }
    bool Invalidate(bool erase = true);
    bool UpdateWindow();
    HWND SetFocus();
    DWORD GetStyle() const;
    DWORD GetExStyle() const;
    void ModifyStyle(DWORD remove, DWORD add);
    void ModifyStyleEx(DWORD remove, DWORD add);
    void SetFont(HFONT font, bool redraw = true);
    HFONT GetFont() const;
    UINT_PTR SetTimer(UINT_PTR id, UINT ms);
    bool KillTimer(UINT_PTR id);
    POINT ScreenToClient(POINT pt) const;
    POINT ClientToScreen(POINT pt) const;
    // Centres on `alternate`, else on the owner/parent, else on the work area.
    bool CenterWindow(HWND alternate = nullptr);

protected:
    // Called after binding, on subclassing and on creation (before
    // WM_NCCREATE).
    virtual void PreSubclassWindow() {}
    // May adjust the creation parameters; false cancels Create.
    virtual bool PreCreateWindow(CREATESTRUCTW&) { return true; }
    // Called last after WM_NCDESTROY, once the object is unbound and no
    // handler of it is running; self-deleting windows `delete this` here.
    virtual void PostNcDestroy() {}
    // Every message of the window; override to see messages before the maps.
    virtual LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam);
    // A message the parent offers to this control's object; true consumes it.
    virtual bool OnChildNotify(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result);
    // Looks the message up in the run-time handlers and the maps.
    bool DispatchToMaps(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result);
    // Runs `create`, a Win32 call that creates one window whose parent or
    // owner is `parent`, with this object bound to that window before its
    // first message. Rethrows a handler's exception after destroying it.
    HWND CreateBound(HWND parent, const std::function<HWND()>& create);

    static const MessageMap* GetThisMessageMap();
    virtual const MessageMap* GetMessageMap() const;

    HWND m_hwnd = nullptr;

private:
    friend class CreationHook;
    friend const wchar_t* RegisterWindowClass(const WindowClassInfo&);
    friend const wchar_t* RegisterSuperclass(const wchar_t*, const wchar_t*);
    static const wchar_t* RegisterClassOf(WNDCLASSEXW& wc, WNDPROC base);
    static LRESULT CALLBACK StaticProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT Route(UINT msg, WPARAM wParam, LPARAM lParam);
    bool Bind(HWND hwnd);
    void Unbind() noexcept;
    bool ReflectToChild(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result);

    struct RuntimeHandler {
        UINT msg;
        UINT id;
        UINT code;
        std::function<LRESULT(WPARAM, LPARAM)> handler;
    };

    WNDPROC m_prevProc = nullptr;
    Message* m_current = nullptr;
    int m_depth = 0;
    Watch* m_watches = nullptr;
    bool m_destroying = false;
    bool m_createdHere = false;
    bool m_inCreate = false;
    bool m_destroyPending = false;
    std::vector<RuntimeHandler> m_runtime;
};

} // namespace fw

namespace fw::detail {

template <class Target>
bool ChainTo(Target& target, Window& w, Message& m)
{
    return target.ProcessWindowMessage(w.Hwnd(), m.msg, m.wParam, m.lParam, m.result);
}

} // namespace fw::detail
