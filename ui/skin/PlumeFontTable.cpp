/*
 * Creates the fixed set of fonts from a table of specifications and hands them out by index. The
 * table owns the fonts, so callers of Get must not delete them.
 */
#include "ui/skin/PlumeFontTable.h"

namespace {

struct FontSpec {
    const wchar_t* face;
    int height;
    int weight;
    BOOL underline;
};

// The order is the public font index: entry 1 is the bold Tahoma 13 that GetPlumeFont(1) returns.
constexpr FontSpec kSpecs[PlumeFontTable::kFonts] = {
    {L"Tahoma", 13, FW_NORMAL, FALSE},
    {L"Tahoma", 13, FW_BOLD, FALSE},
    {L"Tahoma", 12, FW_BOLD, FALSE},
    {L"Tahoma", 15, FW_BOLD, FALSE},
    {L"Tahoma", 13, FW_NORMAL, TRUE},
    {L"Microsoft Sans Serif", 13, FW_NORMAL, FALSE},
};

} // namespace

HFONT CreateKitFont(BOOL underline, int height, int weight, LPCWSTR face)
{
    return ::CreateFontW(height, 0, 0, 0, weight, FALSE, underline, FALSE, DEFAULT_CHARSET, OUT_STRING_PRECIS,
                         CLIP_STROKE_PRECIS, PROOF_QUALITY, FF_SWISS | DEFAULT_PITCH, face);
}

PlumeFontTable::PlumeFontTable()
{
    for (int i = 0; i < kFonts; ++i)
        m_fonts[i].Attach(CreateKitFont(kSpecs[i].underline, kSpecs[i].height, kSpecs[i].weight, kSpecs[i].face));
}

HFONT PlumeFontTable::Get(int index) const noexcept
{
    return index >= 0 && index < kFonts ? m_fonts[index].Get() : nullptr;
}

const PlumeFontTable& GetPlumeFontTable()
{
    // Built on first use, so no font is created before one is asked for.
    static const PlumeFontTable table;
    return table;
}

HFONT GetPlumeFont(int index)
{
    return GetPlumeFontTable().Get(index);
}
