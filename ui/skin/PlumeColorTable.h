#pragma once
// The kit's 65 fixed colours, addressed by index. Controls copy the colours
// they need when they are constructed.
#include <windows.h>

#include <array>

class PlumeColorTable {
public:
    static constexpr int kSlots = 65;

    PlumeColorTable();
    // The slot's colour; 0 for an index outside 0..64 (slot 64 is 0 too).
    COLORREF GetColor(int index) const noexcept;

private:
    std::array<COLORREF, kSlots> m_colors{};
};

// The process-wide table, filled on the first call; any thread.
const PlumeColorTable& GetPlumeColorTable();
