/*
 * Places and colours a host page's tab buttons, then its frame, then its pages, working from the
 * host's current client size. It keeps no state, so a call after a size change works everything
 * out anew.
 */
#include "ui/pages/TabPageLayout.h"

#include "ui/buttons/PlumeButton.h"
#include "ui/skin/PlumeColorTable.h"

namespace {

constexpr UINT kTabNormal = 240, kTabState1 = 238, kTabState2 = 239, kTabState8 = 397;

} // namespace

void LayoutTabPages(fw::Window& host, int buttonCount, PlumeButton* const* buttons, int pageCount,
                    fw::Window* const* pages)
{
    RECT client{};
    ::GetClientRect(host.Hwnd(), &client);
    const int w = client.right - client.left;
    const int h = client.bottom - client.top;
    const PlumeColorTable& colors = GetPlumeColorTable();
    // Centres the row: three buttons in a client 600 wide start at (600 - 465) / 2 = 67, then at
    // 222 and 377.
    int x = (w - buttonCount * kTabButtonWidth) / 2;
    for (int i = 0; i < buttonCount; ++i) {
        PlumeButton& button = *buttons[i];
        ::SetWindowPos(button.Hwnd(), HWND_TOP, x, kTabRowTop, kTabButtonWidth, kTabButtonHeight, SWP_NOACTIVATE);
        button.SetFaceBitmaps(kTabNormal, kTabState1, kTabState2, kTabState8);
        button.SetTextColor(colors.GetColor(41));
        button.SetPressedTextColor(colors.GetColor(40));
        button.SetDisabledTextColor(colors.GetColor(42));
        button.RedrawFace();
        button.ShowWindow(SW_SHOW);
        x += kTabButtonWidth;
    }
    // At the bottom of the z-order and clipping its siblings, the frame does not paint over
    // buttons or pages. Its top, 51, meets the last pixel row of the buttons, which end at 28 + 24
    // = 52.
    if (HWND frame = ::GetDlgItem(host.Hwnd(), kTabPageFrameId)) {
        ::SetWindowLongPtrW(frame, GWL_STYLE, ::GetWindowLongPtrW(frame, GWL_STYLE) | WS_CLIPSIBLINGS);
        ::SetWindowPos(frame, HWND_BOTTOM, 0, kTabFrameTop, w, h - kTabFrameTop, SWP_NOACTIVATE);
    }
    for (int i = 0; i < pageCount; ++i)
        if (pages[i] && pages[i]->Hwnd())
            ::SetWindowPos(pages[i]->Hwnd(), nullptr, 0, 0, w, kTabPageHeight, SWP_NOZORDER | SWP_NOACTIVATE);
}
