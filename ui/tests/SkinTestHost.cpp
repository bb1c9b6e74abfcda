/*
 * Runs the window on which UI tests place their controls, with the helpers they share. Painting
 * fills the client area with colour slot 61, and a child's BN_CLICKED raises the count kept under
 * its control id. EnsureSkin builds the shared skins on its first call only, and PumpFor lets
 * timers and queued messages reach the controls.
 */
#include "ui/tests/SkinTestHost.h"

#include "platform/framework/gdi/Dc.h"
#include "platform/framework/windows/MessageLoop.h"
#include "ui/skin/PlumeColorTable.h"
#include "ui/skin/PlumeSkinManager.h"

FW_BEGIN_MESSAGE_MAP(SkinTestHost, fw::Window)
    FW_ON(WM_PAINT, OnPaint)
    FW_ON(WM_ERASEBKGND, OnEraseBkgnd)
    FW_MESSAGE(WM_COMMAND, OnCommand)
FW_END_MESSAGE_MAP()

bool SkinTestHost::CreateHost(const RECT& rect, const wchar_t* title)
{
    if (!Create(nullptr, title, WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS, rect, nullptr, 0, WS_EX_TOPMOST))
        return false;
    ::SetForegroundWindow(m_hwnd);
    UpdateWindow();
    return true;
}

int SkinTestHost::Clicks(UINT id) const
{
    auto it = m_clicks.find(id);
    return it == m_clicks.end() ? 0 : it->second;
}

void SkinTestHost::OnPaint()
{
    fw::PaintDc dc(m_hwnd);
    dc.FillSolidRect(GetClientRect(), GetPlumeColorTable().GetColor(61));
}

LRESULT SkinTestHost::OnCommand(WPARAM wParam, LPARAM)
{
    if (HIWORD(wParam) == BN_CLICKED)
        ++m_clicks[LOWORD(wParam)];
    return 0;
}

void EnsureSkin()
{
    static bool built = false;
    if (built)
        return;
    SetDefaultSkinIds(*GetPlumeSkinManager());
    GetPlumeSkinManager()->BuildSkins();
    built = true;
}

void PumpFor(DWORD ms)
{
    // Unsigned subtraction keeps the wait right when the tick count wraps. With ms 0 the queue is
    // still pumped, without sleeping.
    const DWORD start = ::GetTickCount();
    do {
        fw::PumpPendingMessages();
        if (ms > 0)
            ::Sleep(5);
    } while (::GetTickCount() - start < ms);
    fw::PumpPendingMessages();
}

COLORREF PixelOf(HWND window, int x, int y)
{
    fw::ClientDc dc(window);
    return dc.GetPixel(x, y);
}
