/*
 * Holds the fixed colours as a constant list and copies them into a table that is read by index.
 * Controls reach the one shared table through GetPlumeColorTable.
 */
#include "ui/skin/PlumeColorTable.h"

namespace {

// A colour's position is its index, so inserting or reordering entries changes the colour of every
// user of the later slots. The list is one shorter than the table.
constexpr COLORREF kColors[PlumeColorTable::kSlots - 1] = {
    RGB(51, 51, 51),    RGB(220, 222, 228), RGB(0, 0, 0),       RGB(25, 25, 25),
    RGB(255, 255, 255), RGB(32, 32, 32),    RGB(166, 202, 240), RGB(16, 0, 16),
    RGB(236, 222, 244), RGB(155, 139, 160), RGB(16, 255, 16),   RGB(139, 139, 144),
    RGB(220, 222, 228), RGB(139, 139, 144), RGB(0, 0, 0),       RGB(160, 160, 160),
    RGB(255, 255, 255), RGB(234, 237, 243), RGB(139, 139, 144), RGB(0, 0, 0),
    RGB(160, 160, 160), RGB(0, 0, 0),       RGB(220, 222, 228), RGB(255, 0, 0),
    RGB(0, 255, 0),     RGB(0, 0, 0),       RGB(134, 134, 137), RGB(220, 222, 228),
    RGB(139, 139, 144), RGB(64, 64, 192),   RGB(220, 222, 228), RGB(51, 51, 51),
    RGB(25, 25, 25),    RGB(93, 139, 233),  RGB(103, 123, 166), RGB(220, 222, 228),
    RGB(220, 222, 228), RGB(24, 34, 69),    RGB(220, 222, 228), RGB(164, 157, 30),
    RGB(0, 0, 0),       RGB(96, 96, 96),    RGB(176, 176, 176), RGB(220, 222, 228),
    RGB(0, 0, 0),       RGB(240, 240, 240), RGB(32, 32, 32),    RGB(166, 202, 240),
    RGB(166, 202, 240), RGB(255, 255, 255), RGB(0, 0, 0),       RGB(119, 119, 121),
    RGB(119, 119, 121), RGB(201, 201, 204), RGB(130, 130, 130), RGB(71, 100, 127),
    RGB(195, 197, 202), RGB(245, 245, 247), RGB(96, 96, 96),    RGB(220, 222, 228),
    RGB(139, 139, 144), RGB(220, 222, 228), RGB(251, 250, 249), RGB(215, 217, 225),
};

} // namespace

PlumeColorTable::PlumeColorTable()
{
    // Stops before the last slot, which keeps the 0 from its initialiser.
    for (int i = 0; i < kSlots - 1; ++i)
        m_colors[i] = kColors[i];
}

COLORREF PlumeColorTable::GetColor(int index) const noexcept
{
    // The fallback 0 is also plain black, the value of slot 2, so callers cannot detect a bad
    // index from the result.
    return index >= 0 && index < kSlots ? m_colors[index] : 0;
}

const PlumeColorTable& GetPlumeColorTable()
{
    // Initialisation of a local static is thread-safe, and the table is constant afterwards.
    static const PlumeColorTable table;
    return table;
}
