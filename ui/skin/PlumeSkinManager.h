#pragma once
// The process-wide skin: the table of 47 skin bitmap ids, the six shared
// button skins built from it, and the scroll-bar skin bitmap. The
// application fills the table and calls BuildSkins before any window is
// created; windows copy the table when they are constructed. UI thread.
#include "ui/skin/PlumeButtonSkin.h"

#include <array>

class PlumeButton;

struct PlumeSkinIdTable {
    static constexpr int kEntries = 47;
    // Entry indexes.
    static constexpr int kCaptionIcon = 0;           // 0 active, 1 inactive
    static constexpr int kCaptionBarActive = 2;      // middle, left cap, right cap
    static constexpr int kCaptionBarInactive = 5;
    static constexpr int kMinimizeButton = 8;        // normal, hover, pressed
    static constexpr int kCloseButton = 11;
    static constexpr int kFrameSet0 = 14;            // nine parts per set
    static constexpr int kFrameSet1 = 23;
    static constexpr int kPushButtons = 32;          // four per width
    static constexpr int kRadioStrip = 44;
    static constexpr int kCheckStrip = 45;
    static constexpr int kScrollBar = 46;

    std::array<UINT, kEntries> ids{};
};

class PlumeSkinManager {
public:
    static constexpr int kSkins = 6;
    static constexpr COLORREF kStripKey = RGB(0, 255, 0);

    PlumeSkinManager() = default;
    PlumeSkinManager(const PlumeSkinManager&) = delete;
    PlumeSkinManager& operator=(const PlumeSkinManager&) = delete;

    void SetCaptionIcons(UINT active, UINT inactive);
    void SetCaptionBarBitmaps(UINT middleActive, UINT leftActive, UINT rightActive, UINT middleInactive,
                              UINT leftInactive, UINT rightInactive);
    void SetMinimizeButtonBitmaps(UINT normal, UINT hover, UINT pressed);
    void SetCloseButtonBitmaps(UINT normal, UINT hover, UINT pressed);
    // Frame order: top-left, top, top-right, left, centre, right,
    // bottom-left, bottom, bottom-right. A set other than 0 or 1 does nothing.
    void SetFrameBitmaps(int set, const std::array<UINT, 9>& parts);
    // width 0, 1, 2 (108, 146, 173 pixels); above 2 does nothing.
    void SetPushButtonBitmaps(UINT width, UINT normal, UINT hover, UINT pressed, UINT disabled);
    void SetRadioButtonStrip(UINT id);
    void SetCheckBoxStrip(UINT id);
    void SetScrollBarBitmap(UINT id);

    // Fills the six skins and loads the scroll-bar bitmap; always true.
    bool BuildSkins();
    // Gives the button skin 0..5 (not owned by the button); another skin
    // number does nothing.
    void ApplySkin(PlumeButton* button, int skin);
    // nullptr for a skin number outside 0..5.
    PlumeButtonSkin* GetSkin(int skin);

    const UINT* GetSkinIds() const { return m_table.ids.data(); }
    const PlumeSkinIdTable& GetSkinIdTable() const { return m_table; }
    // NULL before BuildSkins; the manager keeps ownership.
    HBITMAP GetScrollBarBitmap() const { return m_scrollBar.Get(); }

private:
    std::array<PlumeButtonSkin, kSkins> m_skins;
    fw::Bitmap m_scrollBar;
    PlumeSkinIdTable m_table;
};

PlumeSkinManager* GetPlumeSkinManager();
// Stores the ids of the program's own skin resources (SkinIds.h), as the
// application does at start-up; BuildSkins is left to the caller.
void SetDefaultSkinIds(PlumeSkinManager& manager);
