#pragma once
// A set of button face images that one or many PlumeButtons share. The
// images are built once, at the size of the first button that draws with the
// skin, and kept; UI thread only.
#include "platform/framework/gdi/GdiObject.h"

#include <array>

class PlumeButtonSkin {
public:
    enum Mode { kModeNone = 0, kModeStrip = 1, kModeStates = 2 };
    static constexpr int kStates = 9;

    PlumeButtonSkin() noexcept;

    // Per-state mode; ignored for a state above 8.
    void SetStateBitmap(UINT state, UINT bitmapId);
    // State map entry; ignored when either is above 8.
    void SetStateImage(UINT state, UINT image);
    // Strip mode: one bitmap of square images side by side.
    void SetStrip(UINT bitmapId, COLORREF transparent);
    void SetCheckSet(bool checkSet) { m_checkSet = checkSet; }
    bool IsCheckSet() const { return m_checkSet; }

    int GetMode() const { return m_mode; }
    UINT GetStateBitmap(UINT state) const { return state < kStates ? m_ids[state] : 0; }
    int GetStateImage(int state) const { return state >= 0 && state < kStates ? m_map[state] : 0; }
    HBITMAP GetImage(int image) const { return image >= 0 && image < kStates ? m_images[image].Get() : nullptr; }
    COLORREF GetTransparentColor() const { return m_transparent; }
    bool IsPrepared() const { return m_prepared; }
    const RECT& GetImageRect() const { return m_rect; }

    // Builds the images once from the client rectangle of the window that
    // owns dc; count is 7 for a check set, else 9. A failure is retried at
    // the next call.
    bool Prepare(HDC dc, UINT count, COLORREF background);
    // Draw one face; nothing until prepared.
    void DrawState(HDC dc, int state) const;
    void DrawStripState(HDC dc, int state) const;

private:
    bool PrepareStrip(HDC dc, UINT count, COLORREF background);
    bool PrepareStates(HDC dc, UINT count);

    bool m_prepared = false;
    bool m_checkSet = false;
    RECT m_rect{};
    std::array<UINT, kStates> m_ids{};
    std::array<fw::Bitmap, kStates> m_images;
    COLORREF m_transparent = 0;
    int m_mode = kModeNone;
    std::array<int, kStates> m_map{};
};

// Shared by PlumeButtonSkin and PlumeButton: image building steps.
namespace plume_face {
// Strip: count images side by side, each as wide as rect is high (square)
// over the background, with the transparent colour left out.
bool BuildStrip(HDC dc, UINT stripId, COLORREF transparent, UINT count, const RECT& rect, COLORREF background,
                fw::Bitmap& image);
// One state bitmap stretched to the size of rect.
bool BuildStretched(HDC dc, UINT bitmapId, const RECT& rect, fw::Bitmap& image);
// The first count states, each its own bitmap stretched to rect; a state
// whose map entry names another state's image shares that image.
bool BuildStates(HDC dc, const UINT* ids, const int* map, UINT count, const RECT& rect, fw::Bitmap* images);
} // namespace plume_face
