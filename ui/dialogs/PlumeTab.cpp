/*
 * Creates a child panel, paints it with the skin's frame and colours the controls that ask it for
 * a background. The constructor takes both colours and the id table from the skin, CreateFrame
 * loads the frame once the window exists, and OnPaint stretches it over the current client area.
 */
#include "ui/dialogs/PlumeTab.h"

#include "platform/framework/gdi/Dc.h"
#include "ui/skin/PlumeColorTable.h"
#include "ui/dialogs/PlumeDialog.h"

FW_BEGIN_MESSAGE_MAP(PlumeTab, fw::Window)
    FW_ON(WM_PAINT, OnPaint)
    FW_CTLCOLOR(OnCtlColor)
FW_END_MESSAGE_MAP()

PlumeTab::PlumeTab(PlumeDialog* owner)
    : m_owner(owner),
      m_background(GetPlumeColorTable().GetColor(43)),
      m_text(GetPlumeColorTable().GetColor(40)),
      m_skinIds(GetPlumeSkinManager()->GetSkinIdTable())
{
    m_brush.CreateSolid(m_background);
}

bool PlumeTab::CreateFrame(const RECT& rect, UINT id, BOOL enabled)
{
    // Clipping its siblings keeps the panel from painting over the control it frames.
    DWORD style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS;
    if (!enabled)
        style |= WS_DISABLED;
    if (!Create(nullptr, kWindowName, style, rect, m_owner ? m_owner->Hwnd() : nullptr, id))
        return false;
    m_frame.Load(m_skinIds.ids.data(), PlumeSkinIdTable::kFrameSet0);
    return true;
}

void PlumeTab::PostNcDestroy()
{
    // The object is gone after this line, so it must be allocated with new, and no pointer to it
    // may be used once its window is destroyed.
    delete this;
}

void PlumeTab::OnPaint()
{
    fw::PaintDc dc(m_hwnd);
    m_frame.Draw(dc, GetClientRect());
}

HBRUSH PlumeTab::OnCtlColor(HDC dc, HWND, UINT type)
{
    switch (type) {
    case CTLCOLOR_BTN:
    case CTLCOLOR_DLG:
    case CTLCOLOR_SCROLLBAR:
    case CTLCOLOR_STATIC:
        ::SetBkColor(dc, m_background);
        ::SetTextColor(dc, m_text);
        // The panel keeps ownership of the brush; it must live as long as controls paint with it.
        return m_brush;
    default:
        return reinterpret_cast<HBRUSH>(Default());
    }
}
