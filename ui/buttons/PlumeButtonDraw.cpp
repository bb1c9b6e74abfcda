// PlumeButton: face preparation and drawing.
#include "platform/framework/gdi/Dc.h"
#include "ui/skin/PlumeBitmapUtils.h"
#include "ui/buttons/PlumeButton.h"
#include "ui/skin/PlumeFontTable.h"
#include "platform/framework/windows/Module.h"

// Each reflected draw request refreshes the focus, disabled and selected flags before anything is
// chosen from them, because DrawCaption picks its colour from these members. Faces are built
// lazily on the first draw that needs them. The layers then go down in order: face, icon, caption.
void PlumeButton::OnDrawItem(DRAWITEMSTRUCT& item)
{
    m_focused = (item.itemState & ODS_FOCUS) != 0;
    m_disabled = (item.itemState & ODS_DISABLED) != 0;
    // A latching button that is checked counts as selected even when the system does not report
    // ODS_SELECTED, so it keeps its pressed caption colour after the mouse is released.
    m_selected = (item.itemState & ODS_SELECTED) != 0 || (m_toggle && m_checked);
    if (!m_ready && !m_preparing)
        PrepareFace(item.hDC);

    fw::Dc dc(item.hDC);
    const int state = GetDrawState();
    const RECT client = GetClientRect();
    // Mode 0 has no bitmaps: the outline takes the caption colour, and states 0 and 4 share one
    // fill while the other states share the second.
    if (m_mode == 0) {
        fw::Pen pen;
        fw::Brush brush;
        pen.Create(PS_SOLID, 1, m_textColor);
        brush.CreateSolid(state == 0 || state == 4 ? m_fillNormal : m_fillOther);
        const auto penInDc = dc.SelectObject(pen);
        const auto brushInDc = dc.SelectObject(brush);
        dc.RoundRect(client, 0, 10);
    } else if (m_ready) {
        if (m_mode == PlumeButtonSkin::kModeStrip) {
            // A prepared skin takes precedence over the button's own images, here and in the
            // per-state branch below.
            if (m_skin != nullptr && m_skin->IsPrepared()) {
                m_skin->DrawStripState(dc, state);
            } else if (m_images[0].IsValid()) {
                const int h = m_rect.bottom - m_rect.top;
                fw::MemoryDc source(dc);
                const auto imagesInSource = source.SelectObject(m_images[0]);
                // The strip holds square cells side by side, as wide as the button is high. With a
                // height of 24, state 2 is copied from x = 48.
                dc.BitBlt(0, 0, h, h, source, state * h, 0);
            }
        } else {
            if (m_skin != nullptr && m_skin->IsPrepared()) {
                m_skin->DrawState(dc, state);
            } else if (HBITMAP face = FaceImage(state)) {
                fw::MemoryDc source(dc);
                const auto faceInSource = source.SelectObject(face);
                dc.BitBlt(0, 0, client.right, client.bottom, source, 0, 0);
            }
            // The icon image already contains the face pixels beneath it, so a plain copy is
            // enough and no blending happens while painting.
            if (m_iconImages[state].IsValid()) {
                fw::MemoryDc source(dc);
                const auto iconImagesInSource = source.SelectObject(m_iconImages[state]);
                dc.BitBlt(m_iconPos.x, m_iconPos.y, m_iconWidth, m_iconHeight, source, 0, 0);
            }
        }
    }
    if (!m_caption.empty())
        DrawCaption(item.hDC, item.rcItem);
}

// Both flags are cleared so that PrepareFace runs again even after an earlier attempt failed.
// Without a window there is no DC to build for, and the first draw prepares the faces instead.
void PlumeButton::RedrawFace()
{
    if (m_hwnd == nullptr)
        return;
    fw::ClientDc dc(m_hwnd);
    m_ready = false;
    m_preparing = false;
    PrepareFace(dc);
}

// Success clears m_preparing and sets m_ready. On failure m_preparing stays true, which keeps
// OnDrawItem from retrying at each paint; RedrawFace clears it for another attempt.
bool PlumeButton::PrepareFace(HDC dc)
{
    if (m_mode == 0) {
        m_ready = true;
        return true;
    }
    m_preparing = true;
    // The skin's answer is read once and kept, so later preparations use the same state count
    // while m_checkSetTaken remains set.
    if (m_skin != nullptr && !m_checkSetTaken) {
        m_checkSet = m_skin->IsCheckSet();
        m_checkSetTaken = true;
    }
    const UINT count = m_checkSet ? 7 : 9;
    // The size must be taken before any image is built: the own images, the icon position and the
    // strip-mode caption are all computed from m_rect.
    m_rect = GetClientRect();
    const bool skinReady = m_skin != nullptr && m_skin->Prepare(dc, count, m_backColor);
    if (!skinReady && !BuildOwnImages(dc, count))
        return false;
    BuildIconImages(dc);
    m_preparing = false;
    m_ready = true;
    return true;
}

// Fallback when there is no skin or it could not prepare. Strip mode puts a single image into
// m_images[0], while the other modes fill the array by state through m_ids and m_map.
bool PlumeButton::BuildOwnImages(HDC dc, UINT count)
{
    if (m_mode == PlumeButtonSkin::kModeStrip) {
        const UINT strip = m_skin != nullptr ? m_skin->GetStateBitmap(0) : m_ids[0];
        const COLORREF key = m_skin != nullptr ? m_skin->GetTransparentColor() : RGB(0, 255, 0);
        return plume_face::BuildStrip(dc, strip, key, count, m_rect, m_backColor, m_images[0]);
    }
    return plume_face::BuildStates(dc, m_ids.data(), m_map.data(), count, m_rect, m_images.data());
}

HBITMAP PlumeButton::FaceImage(int state) const
{
    if (state < 0 || state > 8)
        return nullptr;
    if (m_skin != nullptr && m_skin->IsPrepared())
        return m_skin->GetImage(m_skin->GetStateImage(state));
    // The map lets several states share one bitmap: if m_map[3] is 2, state 3 returns m_images[2].
    return m_images[m_map[state]].Get();
}

void PlumeButton::BuildIconImages(HDC dc)
{
    // Old images go first, so removing the icon or failing to load it leaves no stale icon on the
    // faces.
    for (auto& image : m_iconImages)
        image.Reset();
    if (m_iconId == 0)
        return;
    fw::Bitmap icon;
    icon.Attach(static_cast<HBITMAP>(::LoadImageW(fw::ResourceModule(), MAKEINTRESOURCEW(m_iconId),
                                                  IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION | LR_VGACOLOR)));
    if (!icon.IsValid())
        return;
    const SIZE size = icon.GetSize();
    m_iconWidth = size.cx;
    m_iconHeight = size.cy;
    const int w = m_rect.right - m_rect.left;
    const int h = m_rect.bottom - m_rect.top;
    // The icon is centred along one axis and offset along the other. A 16 x 16 icon with offset 4
    // on a 100 x 24 button sits at (42, 4) when above and at (4, 4) when beside the caption.
    if (m_iconLayout & kIconAbove)
        m_iconPos = POINT{(w - size.cx) / 2, m_iconOffset};
    else
        m_iconPos = POINT{m_iconOffset, (h - size.cy) / 2};

    fw::MemoryDc iconDc(dc);
    const auto iconInIconDc = iconDc.SelectObject(icon);
    for (int i = 0; i < 9; ++i) {
        HBITMAP face = FaceImage(i);
        if (face == nullptr)
            continue;
        fw::Bitmap composed;
        if (!composed.CreateCompatible(dc, size.cx, size.cy))
            continue;
        {
            fw::MemoryDc faceDc(dc);
            fw::MemoryDc target(dc);
            const auto faceInFaceDc = faceDc.SelectObject(face);
            const auto composedInTarget = target.SelectObject(composed);
            // The patch of face under the icon is copied first, so the blend has the right
            // background for this state. Dimmed states use a constant alpha of 96 out of 255 on
            // top of the per-pixel alpha.
            target.BitBlt(0, 0, size.cx, size.cy, faceDc, m_iconPos.x, m_iconPos.y);
            const BLENDFUNCTION blend{AC_SRC_OVER, 0, static_cast<BYTE>(m_dim[i] ? 96 : 255), AC_SRC_ALPHA};
            ::AlphaBlend(target, 0, 0, size.cx, size.cy, iconDc, 0, 0, size.cx, size.cy, blend);
        }
        if (m_dim[i])
            ToGrayscaleBitmap(composed);
        m_iconImages[i] = std::move(composed);
    }
}

void PlumeButton::DrawCaption(HDC hdc, RECT rect)
{
    fw::Dc dc(hdc);
    // The width stays 0 until an icon has been loaded, so before that the caption keeps the whole
    // rectangle.
    const bool hasIcon = m_iconId != 0 && m_iconWidth > 0;
    const bool above = hasIcon && (m_iconLayout & kIconAbove) != 0;
    if (hasIcon) {
        if (above)
            rect.top += m_iconGap + m_iconOffset + m_iconHeight;
        else
            rect.left += m_iconGap + m_iconOffset + m_iconWidth;
    }
    // Disabled wins over selected, and selected over the normal colour.
    dc.SetTextColor(m_disabled ? m_disabledTextColor : m_selected ? m_pressedTextColor : m_textColor);
    dc.SetBkMode(TRANSPARENT);
    const auto fontInDc = dc.SelectObject(GetPlumeFont(kCaptionFont));
    UINT centre = !hasIcon || above ? DT_CENTER : 0;
    if (m_mode == PlumeButtonSkin::kModeStrip) {
        // Past the square image; the gap before the text is filled too.
        rect.left += m_rect.bottom - m_rect.top;
        dc.FillSolidRect(rect, m_backColor);
        rect.left += m_iconGap;
        centre = 0;
    }
    // DT_CALCRECT overwrites the rectangle it is given, so the measurement works on a copy.
    RECT measured = rect;
    dc.DrawText(m_caption, measured, DT_CALCRECT | DT_NOCLIP | DT_WORDBREAK | centre);
    if (!above) {
        // DT_VCENTER works only for single lines, so wrapped text is centred by hand: 24 pixels of
        // room and 16 of text move top and bottom in by 4 each. Text that is too tall gives a
        // negative spare and spills out evenly at both ends.
        const int spare = (rect.bottom - rect.top) - (measured.bottom - measured.top);
        rect.top += spare / 2;
        rect.bottom -= spare / 2;
    }
    dc.DrawText(m_caption, rect, DT_NOCLIP | DT_WORDBREAK | centre);
}
