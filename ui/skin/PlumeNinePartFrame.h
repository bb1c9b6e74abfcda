#pragma once
// The nine bitmaps of a skin frame set and their drawing over a rectangle:
// corners at their own size, edges and centre stretched between them.
// Shared by the framed tab pages and the frame panels; UI thread.
#include "platform/framework/gdi/GdiObject.h"

#include <array>

class PlumeNinePartFrame {
public:
    static constexpr int kParts = 9;   // top-left, top, top-right, left, centre,
                                       // right, bottom-left, bottom, bottom-right

    // Loads the nine parts of the set that starts at entry `first` of the
    // skin id table, dropping any loaded before; records the ids that loaded.
    void Load(const UINT* skinIds, int first);
    // Draws over rect: nine parts when all loaded, the stretched centre when
    // only it loaded, nothing otherwise.
    void Draw(HDC dc, const RECT& rect) const;

    // Bit k set when part k loaded.
    unsigned LoadedMask() const;
    UINT LoadedId(int part) const { return m_ids[part]; }

private:
    std::array<UINT, kParts> m_ids{};
    std::array<fw::Bitmap, kParts> m_bitmaps;
};
