/*
 * Keeps child windows at fixed distances from chosen edges of their parent. Add records each
 * child's margins at the parent's size at that moment, so it must run after the layout is in place
 * and before the parent is resized; Resize then works out each position from those margins.
 */
#include "platform/framework/Anchors.h"

namespace fw {

bool Anchors::Add(HWND parent, UINT childId, unsigned edges)
{
    HWND child = ::GetDlgItem(parent, static_cast<int>(childId));
    if (child == nullptr)
        return false;
    RECT client{};
    RECT r{};
    ::GetClientRect(parent, &client);
    ::GetWindowRect(child, &r);
    ::MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&r), 2);
    m_parent = parent;
    // Right and bottom hold distances to the far client edges: right 280 in a client 300 wide
    // gives 20, so at cx 400 a right-anchored edge lands at 380.
    m_children.push_back({child, edges, RECT{r.left, r.top, client.right - r.right, client.bottom - r.bottom}});
    return true;
}

void Anchors::Resize(int cx, int cy)
{
    for (const Child& c : m_children) {
        RECT r{};
        ::GetWindowRect(c.hwnd, &r);
        const int width = r.right - r.left;
        const int height = r.bottom - r.top;
        int left = c.margins.left;
        int right = left + width;
        if (c.edges & Right) {
            right = cx - c.margins.right;
            if (!(c.edges & Left))
                left = right - width;
        }
        int top = c.margins.top;
        int bottom = top + height;
        if (c.edges & Bottom) {
            bottom = cy - c.margins.bottom;
            if (!(c.edges & Top))
                top = bottom - height;
        }
        ::SetWindowPos(c.hwnd, nullptr, left, top, right - left, bottom - top,
                       SWP_NOZORDER | SWP_NOACTIVATE);
    }
    if (m_parent != nullptr && !m_children.empty())
        ::InvalidateRect(m_parent, nullptr, TRUE);
}

} // namespace fw
