#pragma once
// Message maps: one table of handlers per window class, walked from the most
// derived class to Window. A class declares its table with
// FW_DECLARE_MESSAGE_MAP() and defines it in its .cpp between
// FW_BEGIN_MESSAGE_MAP(Class, Base) and FW_END_MESSAGE_MAP().
#include <windows.h>

#include <type_traits>

namespace fw {

class Window;

// The message being handled; a handler may set `result`.
struct Message {
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    LRESULT result;
};

enum class MatchKind : unsigned char {
    End,
    Message,          // one message number
    Registered,       // a message numbered at run time (RegisterWindowMessage)
    Command,          // WM_COMMAND with a notification code and an id range
    MenuCommand,      // WM_COMMAND from a menu or an accelerator (code 0, or 1 with no control)
    Chain,            // every own message, offered to a member or a mixin
    Notify,           // WM_NOTIFY with a code and an id range
    CtlColor,         // any WM_CTLCOLOR*
    ReflectMessage,   // WM_DRAWITEM / WM_MEASUREITEM offered by the parent
    ReflectCommand,   // WM_COMMAND offered by the parent, by notification code
    ReflectNotify,    // WM_NOTIFY offered by the parent, by code
    ReflectCtlColor,  // WM_CTLCOLOR* offered by the parent
};

// Returns true when the message is consumed; false lets it go on (the
// parent's own handling for reflected messages).
using Thunk = bool (*)(Window& window, Message& message);

struct MessageEntry {
    MatchKind kind;
    UINT message;   // message number, or the notification code
    UINT idFirst;
    UINT idLast;
    const UINT* registered;   // MatchKind::Registered: the variable holding the number
    Thunk thunk;
};

struct MessageMap {
    const MessageMap* (*base)();   // nullptr for Window's own map
    const MessageEntry* entries;   // ends with a MatchKind::End entry
};

// True for WM_CTLCOLORMSGBOX .. WM_CTLCOLORSTATIC; the CTLCOLOR_* type is
// msg - WM_CTLCOLORMSGBOX.
constexpr bool IsCtlColorMessage(UINT msg)
{
    return msg >= WM_CTLCOLORMSGBOX && msg <= WM_CTLCOLORSTATIC;
}

namespace detail {

inline POINT PointOf(LPARAM lp)
{
    return POINT{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
}

// Calls a handler of a reflected message: `void` handlers consume it, `bool`
// handlers decide.
template <class R, class F>
bool ReflectResult(F&& call)
{
    if constexpr (std::is_void_v<R>) {
        call();
        return true;
    } else {
        return static_cast<bool>(call());
    }
}

// The signature of a member handler, without its class: R(Args...).
template <class T>
struct HandlerSignature;
template <class C, class R, class... A>
struct HandlerSignature<R (C::*)(A...)> {
    using type = R(A...);
};
template <class C, class R, class... A>
struct HandlerSignature<R (C::*)(A...) noexcept> {
    using type = R(A...);
};

// The one signature FW_ON accepts for each message (see README.md);
// messages without decoded arguments take `void h()`.
template <UINT Msg>
struct OnSignature {
    using type = void();
};
#define FW_DETAIL_SIGNATURE(msg, ...) \
    template <>                        \
    struct OnSignature<msg> {          \
        using type = __VA_ARGS__;      \
    };
FW_DETAIL_SIGNATURE(WM_CREATE, int(CREATESTRUCTW&))
FW_DETAIL_SIGNATURE(WM_SIZE, void(UINT, int, int))
FW_DETAIL_SIGNATURE(WM_TIMER, void(UINT_PTR))
FW_DETAIL_SIGNATURE(WM_ERASEBKGND, bool(HDC))
FW_DETAIL_SIGNATURE(WM_MOUSEMOVE, void(UINT, POINT))
FW_DETAIL_SIGNATURE(WM_LBUTTONDOWN, void(UINT, POINT))
FW_DETAIL_SIGNATURE(WM_LBUTTONUP, void(UINT, POINT))
FW_DETAIL_SIGNATURE(WM_LBUTTONDBLCLK, void(UINT, POINT))
FW_DETAIL_SIGNATURE(WM_RBUTTONDOWN, void(UINT, POINT))
FW_DETAIL_SIGNATURE(WM_RBUTTONUP, void(UINT, POINT))
FW_DETAIL_SIGNATURE(WM_RBUTTONDBLCLK, void(UINT, POINT))
FW_DETAIL_SIGNATURE(WM_MBUTTONDOWN, void(UINT, POINT))
FW_DETAIL_SIGNATURE(WM_MBUTTONUP, void(UINT, POINT))
FW_DETAIL_SIGNATURE(WM_MOUSEWHEEL, bool(UINT, short, POINT))
FW_DETAIL_SIGNATURE(WM_SETCURSOR, bool(HWND, UINT, UINT))
FW_DETAIL_SIGNATURE(WM_NCACTIVATE, bool(bool))
FW_DETAIL_SIGNATURE(WM_ACTIVATE, void(UINT, HWND, bool))
FW_DETAIL_SIGNATURE(WM_SYSCOMMAND, void(UINT, LPARAM))
FW_DETAIL_SIGNATURE(WM_KEYDOWN, void(UINT, UINT, UINT))
FW_DETAIL_SIGNATURE(WM_KEYUP, void(UINT, UINT, UINT))
FW_DETAIL_SIGNATURE(WM_CHAR, void(UINT, UINT, UINT))
FW_DETAIL_SIGNATURE(WM_SYSKEYDOWN, void(UINT, UINT, UINT))
FW_DETAIL_SIGNATURE(WM_HSCROLL, void(UINT, UINT, HWND))
FW_DETAIL_SIGNATURE(WM_VSCROLL, void(UINT, UINT, HWND))
FW_DETAIL_SIGNATURE(WM_SETFOCUS, void(HWND))
FW_DETAIL_SIGNATURE(WM_KILLFOCUS, void(HWND))
FW_DETAIL_SIGNATURE(WM_SHOWWINDOW, void(bool, UINT))
FW_DETAIL_SIGNATURE(WM_DRAWITEM, void(int, DRAWITEMSTRUCT&))
FW_DETAIL_SIGNATURE(WM_MEASUREITEM, void(int, MEASUREITEMSTRUCT&))
FW_DETAIL_SIGNATURE(WM_GETDLGCODE, UINT())
FW_DETAIL_SIGNATURE(WM_CONTEXTMENU, void(HWND, POINT))
#undef FW_DETAIL_SIGNATURE

// True when `H` is the handler FW_ON takes for `Msg`.
template <UINT Msg, class H>
inline constexpr bool IsOnHandler = std::is_same_v<typename HandlerSignature<H>::type, typename OnSignature<Msg>::type>;
template <class H>
inline constexpr bool IsRawHandler = std::is_same_v<typename HandlerSignature<H>::type, LRESULT(WPARAM, LPARAM)>;

// FW_ON: the decoded handler of one message.
template <class C, UINT Msg, auto H>
bool Cracked(Window& w, Message& m)
{
    static_assert(Msg != WM_INITDIALOG, "dialogs override OnInitDialog; WM_INITDIALOG has no map entry");
    static_assert(IsOnHandler<Msg, decltype(H)>,
                  "FW_ON takes the decoded handler of this message (README.md); raw handlers use FW_MESSAGE");
    C& o = static_cast<C&>(w);
    const WPARAM wp = m.wParam;
    const LPARAM lp = m.lParam;
    if constexpr (Msg == WM_CREATE) {
        m.result = (o.*H)(*reinterpret_cast<CREATESTRUCTW*>(lp));
    } else if constexpr (Msg == WM_SIZE) {
        (o.*H)(static_cast<UINT>(wp), static_cast<int>(LOWORD(lp)), static_cast<int>(HIWORD(lp)));
    } else if constexpr (Msg == WM_TIMER) {
        (o.*H)(static_cast<UINT_PTR>(wp));
    } else if constexpr (Msg == WM_ERASEBKGND) {
        m.result = (o.*H)(reinterpret_cast<HDC>(wp)) ? TRUE : FALSE;
    } else if constexpr (Msg == WM_MOUSEMOVE || Msg == WM_LBUTTONDOWN || Msg == WM_LBUTTONUP ||
                         Msg == WM_LBUTTONDBLCLK || Msg == WM_RBUTTONDOWN ||
                         Msg == WM_RBUTTONUP || Msg == WM_RBUTTONDBLCLK ||
                         Msg == WM_MBUTTONDOWN || Msg == WM_MBUTTONUP) {
        (o.*H)(static_cast<UINT>(wp), PointOf(lp));
    } else if constexpr (Msg == WM_MOUSEWHEEL) {
        POINT pt = PointOf(lp);
        m.result = (o.*H)(static_cast<UINT>(LOWORD(wp)), static_cast<short>(HIWORD(wp)), pt) ? TRUE : FALSE;
    } else if constexpr (Msg == WM_SETCURSOR) {
        m.result = (o.*H)(reinterpret_cast<HWND>(wp), static_cast<UINT>(LOWORD(lp)),
                          static_cast<UINT>(HIWORD(lp))) ? TRUE : FALSE;
    } else if constexpr (Msg == WM_NCACTIVATE) {
        m.result = (o.*H)(wp != 0) ? TRUE : FALSE;
    } else if constexpr (Msg == WM_ACTIVATE) {
        (o.*H)(static_cast<UINT>(LOWORD(wp)), reinterpret_cast<HWND>(lp), HIWORD(wp) != 0);
    } else if constexpr (Msg == WM_SYSCOMMAND) {
        (o.*H)(static_cast<UINT>(wp), lp);
    } else if constexpr (Msg == WM_KEYDOWN || Msg == WM_KEYUP || Msg == WM_CHAR ||
                         Msg == WM_SYSKEYDOWN) {
        (o.*H)(static_cast<UINT>(wp), static_cast<UINT>(LOWORD(lp)), static_cast<UINT>(HIWORD(lp)));
    } else if constexpr (Msg == WM_HSCROLL || Msg == WM_VSCROLL) {
        (o.*H)(static_cast<UINT>(LOWORD(wp)), static_cast<UINT>(HIWORD(wp)), reinterpret_cast<HWND>(lp));
    } else if constexpr (Msg == WM_SETFOCUS || Msg == WM_KILLFOCUS) {
        (o.*H)(reinterpret_cast<HWND>(wp));
    } else if constexpr (Msg == WM_SHOWWINDOW) {
        (o.*H)(wp != 0, static_cast<UINT>(lp));
    } else if constexpr (Msg == WM_DRAWITEM) {
        (o.*H)(static_cast<int>(wp), *reinterpret_cast<DRAWITEMSTRUCT*>(lp));
        m.result = TRUE;
    } else if constexpr (Msg == WM_MEASUREITEM) {
        (o.*H)(static_cast<int>(wp), *reinterpret_cast<MEASUREITEMSTRUCT*>(lp));
        m.result = TRUE;
    } else if constexpr (Msg == WM_GETDLGCODE) {
        m.result = static_cast<LRESULT>((o.*H)());
    } else if constexpr (Msg == WM_CONTEXTMENU) {
        (o.*H)(reinterpret_cast<HWND>(wp), PointOf(lp));
    } else {
        (o.*H)();
    }
    return true;
}

// FW_MESSAGE and FW_REGISTERED_MESSAGE: the raw handler.
template <class C, auto H>
bool Raw(Window& w, Message& m)
{
    static_assert(IsRawHandler<decltype(H)>, "FW_MESSAGE takes LRESULT h(WPARAM, LPARAM)");
    m.result = (static_cast<C&>(w).*H)(m.wParam, m.lParam);
    return true;
}

// FW_CHAIN_MEMBER / FW_CHAIN_MIXIN: an object with
// `bool ProcessWindowMessage(HWND, UINT, WPARAM, LPARAM, LRESULT&)` sees the
// message; true handles it.
template <class Target>
bool ChainTo(Target& target, Window& w, Message& m);

template <class C, auto Member>
bool ChainMember(Window& w, Message& m)
{
    return ChainTo(static_cast<C&>(w).*Member, w, m);
}

template <class C, class Mixin>
bool ChainMixin(Window& w, Message& m)
{
    return ChainTo(static_cast<Mixin&>(static_cast<C&>(w)), w, m);
}

template <class C, auto H>
bool Command(Window& w, Message&)
{
    (static_cast<C&>(w).*H)();
    return true;
}

template <class C, auto H>
bool CommandRange(Window& w, Message& m)
{
    (static_cast<C&>(w).*H)(static_cast<UINT>(LOWORD(m.wParam)));
    return true;
}

template <class C, auto H>
bool Notify(Window& w, Message& m)
{
    m.result = (static_cast<C&>(w).*H)(reinterpret_cast<NMHDR*>(m.lParam));
    return true;
}

template <class C, auto H>
bool CtlColor(Window& w, Message& m)
{
    m.result = reinterpret_cast<LRESULT>((static_cast<C&>(w).*H)(
        reinterpret_cast<HDC>(m.wParam), reinterpret_cast<HWND>(m.lParam), m.msg - WM_CTLCOLORMSGBOX));
    return true;
}

template <class C, auto H>
bool ReflectCommand(Window& w, Message&)
{
    C& o = static_cast<C&>(w);
    using R = decltype((o.*H)());
    return ReflectResult<R>([&] { return (o.*H)(); });
}

template <class C, auto H>
bool ReflectNotify(Window& w, Message& m)
{
    C& o = static_cast<C&>(w);
    auto* nm = reinterpret_cast<NMHDR*>(m.lParam);
    using R = decltype((o.*H)(nm, m.result));
    return ReflectResult<R>([&] { return (o.*H)(nm, m.result); });
}

template <class C, auto H>
bool ReflectDrawItem(Window& w, Message& m)
{
    C& o = static_cast<C&>(w);
    auto& dis = *reinterpret_cast<DRAWITEMSTRUCT*>(m.lParam);
    m.result = TRUE;
    using R = decltype((o.*H)(dis));
    return ReflectResult<R>([&] { return (o.*H)(dis); });
}

template <class C, auto H>
bool ReflectMeasureItem(Window& w, Message& m)
{
    C& o = static_cast<C&>(w);
    auto& mis = *reinterpret_cast<MEASUREITEMSTRUCT*>(m.lParam);
    m.result = TRUE;
    using R = decltype((o.*H)(mis));
    return ReflectResult<R>([&] { return (o.*H)(mis); });
}

// A null brush lets the parent handle the message.
template <class C, auto H>
bool ReflectCtlColor(Window& w, Message& m)
{
    HBRUSH brush = (static_cast<C&>(w).*H)(reinterpret_cast<HDC>(m.wParam), m.msg - WM_CTLCOLORMSGBOX);
    m.result = reinterpret_cast<LRESULT>(brush);
    return brush != nullptr;
}

} // namespace detail
} // namespace fw

// In the class body. Leaves the access at `protected:`.
#define FW_DECLARE_MESSAGE_MAP()                                   \
protected:                                                         \
    static const ::fw::MessageMap* GetThisMessageMap();            \
    const ::fw::MessageMap* GetMessageMap() const override;

#define FW_BEGIN_MESSAGE_MAP(Class, Base)                                        \
    const ::fw::MessageMap* Class::GetMessageMap() const { return GetThisMessageMap(); } \
    const ::fw::MessageMap* Class::GetThisMessageMap()                           \
    {                                                                            \
        using ThisClass = Class;                                                 \
        static constexpr const ::fw::MessageMap* (*baseMap)() = &Base::GetThisMessageMap; \
        static constexpr ::fw::MessageEntry entries[] = {

#define FW_END_MESSAGE_MAP()                                        \
            {::fw::MatchKind::End, 0, 0, 0, nullptr, nullptr}};              \
        static constexpr ::fw::MessageMap map = {baseMap, entries}; \
        return &map;                                                \
    }

// A message with its decoded arguments (README.md); messages without a
// decoder take `void h()`. The handler's exact signature is checked.
#define FW_ON(msg, handler) \
    {::fw::MatchKind::Message, msg, 0, 0, nullptr, &::fw::detail::Cracked<ThisClass, msg, &ThisClass::handler>},
// Raw: `LRESULT h(WPARAM, LPARAM)`.
#define FW_MESSAGE(msg, handler) \
    {::fw::MatchKind::Message, msg, 0, 0, nullptr, &::fw::detail::Raw<ThisClass, &ThisClass::handler>},
// A message whose number `var` (a UINT with static storage) gets from
// RegisterWindowMessage before the window exists: `LRESULT h(WPARAM, LPARAM)`.
#define FW_REGISTERED_MESSAGE(var, handler) \
    {::fw::MatchKind::Registered, 0, 0, 0, &(var), &::fw::detail::Raw<ThisClass, &ThisClass::handler>},
// WM_COMMAND from control `id` with BN_CLICKED, or from a menu item or an
// accelerator `id`: `void h()`.
#define FW_COMMAND(id, handler) \
    {::fw::MatchKind::MenuCommand, 0, id, id, nullptr, &::fw::detail::Command<ThisClass, &ThisClass::handler>},
// WM_COMMAND with a notification code: `void h()`.
#define FW_COMMAND_CODE(id, code, handler) \
    {::fw::MatchKind::Command, code, id, id, nullptr, &::fw::detail::Command<ThisClass, &ThisClass::handler>},
// As FW_COMMAND, from any id in [first, last]: `void h(UINT id)`.
#define FW_COMMAND_RANGE(first, last, handler) \
    {::fw::MatchKind::MenuCommand, 0, first, last, nullptr, &::fw::detail::CommandRange<ThisClass, &ThisClass::handler>},
// WM_NOTIFY: `LRESULT h(NMHDR*)`.
#define FW_NOTIFY(id, code, handler) \
    {::fw::MatchKind::Notify, static_cast<UINT>(code), id, id, nullptr, &::fw::detail::Notify<ThisClass, &ThisClass::handler>},
// Every WM_CTLCOLOR*: `HBRUSH h(HDC dc, HWND control, UINT type)`.
#define FW_CTLCOLOR(handler) \
    {::fw::MatchKind::CtlColor, 0, 0, 0, nullptr, &::fw::detail::CtlColor<ThisClass, &ThisClass::handler>},

// Offers every own message to `member`, an object of a class with
// `bool ProcessWindowMessage(HWND, UINT, WPARAM, LPARAM, LRESULT& result)`
// (true: handled), where the entry stands in the map.
#define FW_CHAIN_MEMBER(member) \
    {::fw::MatchKind::Chain, 0, 0, 0, nullptr, &::fw::detail::ChainMember<ThisClass, &ThisClass::member>},
// The same for a base class of this window that is not a Window (a mixin).
#define FW_CHAIN_MIXIN(Mixin) \
    {::fw::MatchKind::Chain, 0, 0, 0, nullptr, &::fw::detail::ChainMixin<ThisClass, Mixin>},

// Reflected to the control's own object. `void` handlers consume the message
// (the parent does not see it); `bool` handlers return true to consume it,
// false to let the parent handle it as well.
// `void|bool h()`
#define FW_REFLECT_COMMAND(code, handler) \
    {::fw::MatchKind::ReflectCommand, code, 0, 0, nullptr, &::fw::detail::ReflectCommand<ThisClass, &ThisClass::handler>},
// `void|bool h(NMHDR*, LRESULT& result)`
#define FW_REFLECT_NOTIFY(code, handler) \
    {::fw::MatchKind::ReflectNotify, static_cast<UINT>(code), 0, 0, nullptr, &::fw::detail::ReflectNotify<ThisClass, &ThisClass::handler>},
// `void|bool h(DRAWITEMSTRUCT&)`
#define FW_REFLECT_DRAWITEM(handler) \
    {::fw::MatchKind::ReflectMessage, WM_DRAWITEM, 0, 0, nullptr, &::fw::detail::ReflectDrawItem<ThisClass, &ThisClass::handler>},
// `void|bool h(MEASUREITEMSTRUCT&)`
#define FW_REFLECT_MEASUREITEM(handler) \
    {::fw::MatchKind::ReflectMessage, WM_MEASUREITEM, 0, 0, nullptr, &::fw::detail::ReflectMeasureItem<ThisClass, &ThisClass::handler>},
// `HBRUSH h(HDC dc, UINT type)`; nullptr lets the parent answer.
#define FW_REFLECT_CTLCOLOR(handler) \
    {::fw::MatchKind::ReflectCtlColor, 0, 0, 0, nullptr, &::fw::detail::ReflectCtlColor<ThisClass, &ThisClass::handler>},
