/*
 * Three child controls serve as cell editors of a tree-list. Create makes each one with an empty
 * rectangle and without WS_VISIBLE, so it has to be placed and shown afterwards. When the focus
 * goes, each lets its standard handling run first and then passes the window that gets the focus
 * to the owner's OnFocusLeft. The static also paints itself and holds back the arrow keys.
 */
#include "ui/treelist/TreeListInPlace.h"

#include "platform/framework/gdi/Dc.h"
#include "ui/treelist/CTreeListCtrl.h"

FW_BEGIN_MESSAGE_MAP(CTreeListStaticCtrl, fw::Static)
    FW_ON(WM_PAINT, OnPaint)
    FW_ON(WM_ERASEBKGND, OnEraseBkgnd)
    FW_MESSAGE(WM_KEYDOWN, OnKeyDown)
    FW_ON(WM_KILLFOCUS, OnKillFocus)
FW_END_MESSAGE_MAP()

BOOL CTreeListStaticCtrl::Create(CTreeListCtrl* owner)
{
    // Set before the window exists, so messages sent during creation already find the owner.
    m_owner = owner;
    // SS_NOTIFY makes the static take mouse hits itself; without it they would go to the window
    // behind.
    return fw::Window::Create(WC_STATICW, L"", WS_CHILD | WS_BORDER | SS_NOTIFY, RECT{}, owner->Hwnd(), 0) ? TRUE
                                                                                                           : FALSE;
}

void CTreeListStaticCtrl::OnPaint()
{
    fw::PaintDc dc(m_hwnd);
    RECT r = GetClientRect();
    // The whole area is filled here because the erase handler reports the background as done
    // without drawing.
    dc.FillSolidRect(r, ::GetSysColor(COLOR_BTNFACE));
    r.left += 3;
    r.top += 1;
    r.right -= 4;
    const DWORD style = GetStyle();
    UINT flags = DT_SINGLELINE | DT_VCENTER;
    // The static type is a number in the masked bits, not a set of flags, so it is compared as a
    // whole. Other types draw left-aligned.
    if ((style & SS_TYPEMASK) == SS_CENTER)
        flags |= DT_CENTER;
    else if ((style & SS_TYPEMASK) == SS_RIGHT)
        flags |= DT_RIGHT;
    std::wstring text = GetWindowText();
    const fw::SelectedObject fontInDc(dc.Get(), GetFont());
    ::SetBkMode(dc.Get(), TRANSPARENT);
    ::DrawTextW(dc.Get(), text.data(), static_cast<int>(text.size()), &r, flags);
}

LRESULT CTreeListStaticCtrl::OnKeyDown(WPARAM key, LPARAM)
{
    // Arrow keys end here; other keys get the default handling.
    if (key == VK_LEFT || key == VK_UP || key == VK_RIGHT || key == VK_DOWN)
        return 0;
    return Default();
}

void CTreeListStaticCtrl::OnKillFocus(HWND other)
{
    Default();
    if (m_owner != nullptr)
        m_owner->OnFocusLeft(other);
}

FW_BEGIN_MESSAGE_MAP(CTreeListEditCtrl, fw::Edit)
    FW_ON(WM_KILLFOCUS, OnKillFocus)
FW_END_MESSAGE_MAP()

BOOL CTreeListEditCtrl::Create(CTreeListCtrl* owner)
{
    m_owner = owner;
    // ES_AUTOHSCROLL lets the text grow beyond the width of the box.
    return fw::Window::Create(WC_EDITW, L"", WS_CHILD | WS_BORDER | ES_AUTOHSCROLL, RECT{}, owner->Hwnd(), 0) ? TRUE
                                                                                                              : FALSE;
}

void CTreeListEditCtrl::OnKillFocus(HWND other)
{
    Default();
    if (m_owner != nullptr)
        m_owner->OnFocusLeft(other);
}

FW_BEGIN_MESSAGE_MAP(CTreeListComboCtrl, fw::ComboBox)
    FW_ON(WM_KILLFOCUS, OnKillFocus)
FW_END_MESSAGE_MAP()

BOOL CTreeListComboCtrl::Create(CTreeListCtrl* owner)
{
    m_owner = owner;
    return fw::Window::Create(WC_COMBOBOXW, L"",
                              WS_CHILD | WS_VSCROLL | CBS_DROPDOWNLIST | CBS_AUTOHSCROLL | CBS_NOINTEGRALHEIGHT, RECT{},
                              owner->Hwnd(), 0)
               ? TRUE
               : FALSE;
}

void CTreeListComboCtrl::OnKillFocus(HWND other)
{
    // A drop-down list has no edit child, so the combo box itself holds the focus and gets this
    // message.
    Default();
    if (m_owner != nullptr)
        m_owner->OnFocusLeft(other);
}
