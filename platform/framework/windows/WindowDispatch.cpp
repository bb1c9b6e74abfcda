// Finding the handler of a message: reflection to a control's object, the
// run-time handlers, then the message maps from the most derived class up.
#include "platform/framework/windows/Window.h"

#include "platform/framework/windows/CreationHook.h"

namespace fw {

namespace {

// Marks a handler that takes its message whatever wParam holds. A real command id comes from
// LOWORD, at most 0xFFFF, so the two cannot meet.
constexpr UINT kAnyId = 0xFFFFFFFFu;

bool InRange(UINT id, const MessageEntry& e)
{
    return id >= e.idFirst && id <= e.idLast;
}

// The reflected flag splits the entry kinds in two: a message offered to a control's object
// matches only the Reflect kinds, and one handled by its own window only the others.
bool Matches(const MessageEntry& e, UINT msg, WPARAM wp, LPARAM lp, bool reflected)
{
    switch (e.kind) {
    case MatchKind::Message:
        return !reflected && msg == e.message;
    case MatchKind::Registered:
        // An id that is still 0 must not match WM_NULL, which is message 0.
        return !reflected && msg == *e.registered && msg != 0;
    case MatchKind::Command:
        return !reflected && msg == WM_COMMAND && HIWORD(wp) == e.message && InRange(LOWORD(wp), e);
    case MatchKind::MenuCommand: {
        if (reflected || msg != WM_COMMAND || !InRange(LOWORD(wp), e))
            return false;
        const UINT code = HIWORD(wp);
        // Code 0 is a menu item or a button click, code 1 without a control handle an accelerator.
        // With a handle, 1 is a control's own notification, such as LBN_SELCHANGE of a list box,
        // and must not run the menu command.
        return code == 0 || (code == 1 && lp == 0);
    }
    // A chain entry takes any message that is not reflected; its thunk decides whether it is
    // handled.
    case MatchKind::Chain:
        return !reflected;
    case MatchKind::Notify: {
        if (reflected || msg != WM_NOTIFY)
            return false;
        const auto* nm = reinterpret_cast<const NMHDR*>(lp);
        return nm->code == e.message && InRange(static_cast<UINT>(nm->idFrom), e);
    }
    case MatchKind::CtlColor:
        return !reflected && IsCtlColorMessage(msg);
    case MatchKind::ReflectMessage:
        return reflected && msg == e.message;
    case MatchKind::ReflectCommand:
        return reflected && msg == WM_COMMAND && HIWORD(wp) == e.message;
    case MatchKind::ReflectNotify:
        return reflected && msg == WM_NOTIFY && reinterpret_cast<const NMHDR*>(lp)->code == e.message;
    case MatchKind::ReflectCtlColor:
        return reflected && IsCtlColorMessage(msg);
    case MatchKind::End:
        break;
    }
    return false;
}

// Runs the entries of map and its bases that match, the most derived class
// first; true once one handles the message. A reflected message goes to
// its first matching entry only.
bool RunMaps(Window& window, const MessageMap* map, UINT msg, WPARAM wParam, LPARAM lParam, bool reflected,
             LRESULT& result)
{
    for (; map != nullptr; map = map->base ? map->base() : nullptr) {
        for (const MessageEntry* e = map->entries; e->kind != MatchKind::End; ++e) {
            if (!Matches(*e, msg, wParam, lParam, reflected))
                continue;
            // Built afresh for each entry, so what a declining handler wrote into it does not
            // reach the next one.
            Message m{msg, wParam, lParam, 0};
            if (e->thunk(window, m)) {
                result = m.result;
                return true;
            }
            if (reflected)
                return false;
        }
    }
    return false;
}

} // namespace

bool Window::ReflectToChild(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    HWND child = nullptr;
    Window* target = nullptr;
    switch (msg) {
    case WM_COMMAND:
        child = reinterpret_cast<HWND>(lParam);
        break;
    case WM_NOTIFY:
        child = reinterpret_cast<NMHDR*>(lParam)->hwndFrom;
        break;
    case WM_DRAWITEM: {
        const auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
        // For a menu, hwndItem holds a menu handle, not a window.
        if (dis->CtlType != ODT_MENU)
            child = dis->hwndItem;
        break;
    }
    case WM_MEASUREITEM: {
        const auto* mis = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
        if (mis->CtlType != ODT_MENU) {
            // WM_MEASUREITEM carries only a control id, and an owner-drawn control can send it
            // while it is being created, before its object is found by id; the creation hook is
            // asked then.
            target = FromHandle(::GetDlgItem(m_hwnd, static_cast<int>(mis->CtlID)));
            if (target == nullptr)
                target = CreationHook::FindCreating(m_hwnd, mis->CtlID);
        }
        break;
    }
    default:
        if (IsCtlColorMessage(msg))
            child = reinterpret_cast<HWND>(lParam);
        break;
    }
    if (child != nullptr && child != m_hwnd)
        target = FromHandle(child);
    if (target == nullptr || target == this)
        return false;
    return target->OnChildNotify(msg, wParam, lParam, result);
}

bool Window::OnChildNotify(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    // The parent's message is not this window's: Default() from a reflected
    // handler must not replay the message this window is in the middle of.
    Message* outer = m_current;
    m_current = nullptr;
    // A handler may delete this object; m_current is put back only if the object still exists,
    // after an exception as well.
    Watch watch(*this);
    bool handled = false;
    try {
        handled = RunMaps(*this, GetMessageMap(), msg, wParam, lParam, true, result);
    } catch (...) {
        if (!watch.Deleted())
            m_current = outer;
        throw;
    }
    if (!watch.Deleted())
        m_current = outer;
    return handled;
}

bool Window::DispatchToMaps(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    // Handlers are tried in the order they were added; the first match ends the search and counts
    // as handled whatever it returns.
    for (size_t i = 0; i < m_runtime.size(); ++i) {
        const RuntimeHandler& r = m_runtime[i];
        if (r.msg != msg)
            continue;
        // A command handler needs both id and code to match: one added for code 0 does not run for
        // an accelerator, which sends 1.
        if (r.id != kAnyId && (LOWORD(wParam) != r.id || HIWORD(wParam) != r.code))
            continue;
        // Growing m_runtime could move its functions, and deleting the object destroys them; the
        // copy outlives both.
        auto handler = r.handler;   // the handler may add handlers
        result = handler(wParam, lParam);
        return true;
    }
    return RunMaps(*this, GetMessageMap(), msg, wParam, lParam, false, result);
}

void Window::AddHandler(UINT msg, std::function<LRESULT(WPARAM, LPARAM)> handler)
{
    m_runtime.push_back({msg, kAnyId, 0, std::move(handler)});
}

void Window::AddCommand(UINT id, UINT code, std::function<void()> handler)
{
    m_runtime.push_back({WM_COMMAND, id, code, [h = std::move(handler)](WPARAM, LPARAM) -> LRESULT {
                             h();
                             return 0;
                         }});
}

} // namespace fw
