/*
 * Hosts the toolbar and routes messages between it and the system. Creating this window triggers
 * OnCreate, which creates the toolbar as its child. From then on WindowProc offers each message to
 * the toolbar's maps, next sends a control's notification back to that control with a shifted
 * number, and handles the rest itself.
 */
#include "sigilboxie/ReflectionWnd.h"

#include "platform/framework/windows/WindowClass.h"
#include "sigilboxie/SigilboxIERes.h"

#include <commctrl.h>

namespace sigilboxie {

namespace {

const wchar_t* ReflectionClass()
{
    static const wchar_t* name = [] {
        INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_BAR_CLASSES};
        ::InitCommonControlsEx(&controls);
        return fw::RegisterSuperclass(L"CReflectionWnd", TOOLBARCLASSNAMEW);
    }();
    return name;
}

// The control a notification of the parent came from, or nullptr when the
// message is none (a menu command, an accelerator).
HWND Sender(HWND parent, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // Each message keeps its control in a different place: in lParam itself or in the structure
    // lParam points to. A menu command has a zero lParam and so yields null.
    switch (msg) {
    case WM_COMMAND:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
    case WM_HSCROLL:
    case WM_VSCROLL:
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM:
        return reinterpret_cast<HWND>(lParam);
    case WM_NOTIFY:
        return reinterpret_cast<const NMHDR*>(lParam)->hwndFrom;
    case WM_DRAWITEM: {
        const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        // For a menu, hwndItem holds a menu handle, which must not be used as a window.
        return item->CtlType == ODT_MENU ? nullptr : item->hwndItem;
    }
    case WM_DELETEITEM:
        return reinterpret_cast<const DELETEITEMSTRUCT*>(lParam)->hwndItem;
    case WM_COMPAREITEM:
        return reinterpret_cast<const COMPAREITEMSTRUCT*>(lParam)->hwndItem;
    case WM_MEASUREITEM: {
        const auto* item = reinterpret_cast<const MEASUREITEMSTRUCT*>(lParam);
        // This structure carries no window handle, so the control is looked up by its id.
        return item->CtlType == ODT_MENU ? nullptr : ::GetDlgItem(parent, static_cast<int>(item->CtlID));
    }
    default:
        (void)wParam;
        return nullptr;
    }
}

} // namespace

FW_BEGIN_MESSAGE_MAP(CReflectionWnd, fw::Window)
    FW_ON(WM_CREATE, OnCreate)
FW_END_MESSAGE_MAP()

CReflectionWnd::~CReflectionWnd()
{
    // The child toolbar normally goes with this window while m_toolbar is still alive; its own
    // destructor then finds no window left.
    if (m_hwnd && ::IsWindow(m_hwnd))
        DestroyWindow();
}

bool CReflectionWnd::Create(HWND parent, const RECT& rect)
{
    if (!fw::Window::Create(ReflectionClass(), L"", WS_CHILD, rect, parent, 0))
        return false;
    // WM_CREATE is handled inside the call above, so the toolbar has been tried by now. On false
    // this window may still exist until the destructor.
    return m_toolbar.Hwnd() && ::IsWindow(m_toolbar.Hwnd());
}

int CReflectionWnd::OnCreate(CREATESTRUCTW&)
{
    // The toolbar class underneath handles its own creation first. A failed child does not change
    // the result; Create reports it.
    const LRESULT result = Default();
    if (m_toolbar.CreateToolBar(m_hwnd, IDR_SIGILBOXIE_TOOLBAR, false, CBandToolBarCtrl::kStyle))
        m_toolbar.SendMessage(TB_SETEXTENDEDSTYLE, 0, CBandToolBarCtrl::kExtendedStyle);
    return static_cast<int>(result);
}

LRESULT CReflectionWnd::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    // The handle is null until OnCreate has made the toolbar, so earlier messages skip this step.
    if (m_toolbar.Hwnd() && m_toolbar.ProcessWindowMessage(m_hwnd, msg, wParam, lParam, result))
        return result;
    // A click on the button arrives as WM_COMMAND (0x0111) and goes back to the toolbar as 0x2111,
    // the number its map listens for.
    if (HWND sender = Sender(m_hwnd, msg, wParam, lParam); sender && ::IsWindow(sender))
        return ::SendMessageW(sender, msg + kReflectBase, wParam, lParam);
    return fw::Window::WindowProc(msg, wParam, lParam);
}

} // namespace sigilboxie
