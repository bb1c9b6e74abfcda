/*
 * Keeps child windows at fixed distances from chosen edges of their parent. Add measures a child's
 * four margins in the parent's client area, and Resize computes each child's new rectangle from
 * those margins and the new client size. Add therefore has to run while the child is at its
 * designed place.
 */
#include "platform/framework/dialogs/Anchors.h"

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
    // In a client area 400 wide, a child from 300 to 390 gets left margin 300 and right margin 10.
    // At width 500, Right alone moves it to 400..490, and Left with Right stretches it to
    // 300..490.
    m_children.push_back({child, edges, RECT{r.left, r.top, client.right - r.right, client.bottom - r.bottom}});
    return true;
}

namespace {

// The child's span along one axis: anchored to the far edge it keeps its
// distance from it (and stretches when anchored to the near edge too).
void Place(bool nearEdge, bool farEdge, int nearMargin, int farMargin, int size, int extent, int& start, int& end)
{
    start = nearMargin;
    end = start + size;
    if (farEdge) {
        end = extent - farMargin;
        if (!nearEdge)
            start = end - size;
    }
}

} // namespace

void Anchors::Resize(int cx, int cy)
{
    for (const Child& c : m_children) {
        // Only the size is taken from this rectangle, so its screen coordinates need no mapping.
        RECT r{};
        ::GetWindowRect(c.hwnd, &r);
        int left = 0, right = 0, top = 0, bottom = 0;
        Place(c.edges & Left, c.edges & Right, c.margins.left, c.margins.right, r.right - r.left, cx, left, right);
        Place(c.edges & Top, c.edges & Bottom, c.margins.top, c.margins.bottom, r.bottom - r.top, cy, top, bottom);
        ::SetWindowPos(c.hwnd, nullptr, left, top, right - left, bottom - top, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    if (m_parent != nullptr && !m_children.empty())
        ::InvalidateRect(m_parent, nullptr, TRUE);
}

} // namespace fw
