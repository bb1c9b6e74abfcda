#pragma once
// The kit's six fixed fonts, addressed by index:
// 0 Tahoma 13 normal, 1 Tahoma 13 bold, 2 Tahoma 12 bold, 3 Tahoma 15 bold,
// 4 Tahoma 13 underlined, 5 Microsoft Sans Serif 13 normal.
#include "platform/framework/gdi/GdiObject.h"

#include <array>

class PlumeFontTable {
public:
    static constexpr int kFonts = 6;

    PlumeFontTable();
    // The font of that index; nullptr outside 0..5.
    HFONT Get(int index) const noexcept;

private:
    std::array<fw::Font, kFonts> m_fonts;
};

// A logical font with a positive (cell) height, no italic or strike-out,
// DEFAULT_CHARSET, OUT_STRING_PRECIS, CLIP_STROKE_PRECIS, PROOF_QUALITY,
// FF_SWISS with the default pitch. The caller owns the result.
HFONT CreateKitFont(BOOL underline, int height, int weight, LPCWSTR face);

// The process-wide table, built on the first call; UI thread.
const PlumeFontTable& GetPlumeFontTable();
HFONT GetPlumeFont(int index);
