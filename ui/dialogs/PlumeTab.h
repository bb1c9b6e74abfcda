#pragma once
// A frame panel: a child window painted with the skin's nine-part frame,
// laid around (or holding) a control of a skinned dialog. Allocated with
// new; deletes itself when its window is gone. UI thread.
#include "platform/framework/gdi/GdiObject.h"
#include "platform/framework/windows/Window.h"
#include "ui/skin/PlumeNinePartFrame.h"
#include "ui/skin/PlumeSkinManager.h"

class PlumeDialog;

class PlumeTab : public fw::Window {
public:
    static constexpr wchar_t kWindowName[] = L"PlumeTab";

    explicit PlumeTab(PlumeDialog* owner);

    // Creates the panel in the owner dialog; loads the frame bitmaps when
    // the window exists.
    bool CreateFrame(const RECT& rect, UINT id, BOOL enabled);
    const PlumeNinePartFrame& Frame() const { return m_frame; }

protected:
    void PostNcDestroy() override;

private:
    FW_DECLARE_MESSAGE_MAP()

    void OnPaint();
    HBRUSH OnCtlColor(HDC dc, HWND control, UINT type);

    PlumeDialog* m_owner;
    PlumeNinePartFrame m_frame;
    fw::Brush m_brush;
    COLORREF m_background;
    COLORREF m_text;
    PlumeSkinIdTable m_skinIds;
};
