/*
 * Takes the page colours and the skin ids at construction, loads the frame parts from those ids
 * when the dialog initialises, and paints the client area with them on each WM_PAINT.
 */
#include "ui/pages/PlumeDialogTab.h"

#include "platform/framework/gdi/Dc.h"
#include "ui/skin/PlumeColorTable.h"

FW_BEGIN_MESSAGE_MAP(PlumeDialogTab, PlumeDialog)
    FW_ON(WM_PAINT, OnPaint)
FW_END_MESSAGE_MAP()

PlumeDialogTab::PlumeDialogTab(UINT templateId, HWND parent)
    : PlumeDialog(templateId, parent),
      m_pageBackground(GetPlumeColorTable().GetColor(43)),
      m_pageText(GetPlumeColorTable().GetColor(40)),
      m_tabSkinIds(GetPlumeSkinManager()->GetSkinIdTable())
{
    SetBackgroundColor(m_pageBackground);
    m_brush.CreateSolid(m_pageBackground);
}

PlumeDialogTab::~PlumeDialogTab() = default;

bool PlumeDialogTab::OnInitDialog()
{
    PlumeDialog::OnInitDialog();
    m_frame.Load(m_tabSkinIds.ids.data(), PlumeSkinIdTable::kFrameSet0);
    return true;
}

void PlumeDialogTab::OnPaint()
{
    // PaintDc also validates the update region; without that WM_PAINT would keep coming.
    fw::PaintDc dc(m_hwnd);
    m_frame.Draw(dc, GetClientRect());
}
