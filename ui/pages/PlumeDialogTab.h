#pragma once
// Base of the framed child pages: a skinned dialog whose whole client area
// is painted with the nine-part frame of the skin's frame set 0.
#include "ui/dialogs/PlumeDialog.h"
#include "ui/skin/PlumeNinePartFrame.h"

class PlumeDialogTab : public PlumeDialog {
public:
    PlumeDialogTab(UINT templateId, HWND parent);
    ~PlumeDialogTab() override;

    const PlumeNinePartFrame& Frame() const { return m_frame; }

protected:
    bool OnInitDialog() override;

private:
    FW_DECLARE_MESSAGE_MAP()

    void OnPaint();

    PlumeNinePartFrame m_frame;
    fw::Brush m_brush;
    COLORREF m_pageBackground;
    COLORREF m_pageText;
    PlumeSkinIdTable m_tabSkinIds;
};
