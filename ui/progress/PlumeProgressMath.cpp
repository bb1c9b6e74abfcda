/*
 * Converts between positions and pixels for the progress bar and formats its scale labels. The
 * functions keep no state. Pixel results are rounded to the nearest whole number by adding 0.5
 * before floor.
 */
#include "ui/progress/PlumeProgressMath.h"

#include <cmath>
#include <cwchar>

namespace PlumeProgressMath {

namespace {

// A bar without a maximum is drawn full, as if the work were done.
float Ratio(float position, float maximum)
{
    return maximum == 0.0f ? 1.0f : position / maximum;
}

std::wstring Label(float value, const wchar_t* unit)
{
    wchar_t text[64];
    std::swprintf(text, 64, L"%.2f%ls", static_cast<double>(value), unit);
    return text;
}

}  // namespace

float ClampPosition(float value, float maximum)
{
    if (value > maximum)
        value = maximum;
    if (value < 0.0f)
        value = 0.0f;
    return value;
}

int FillEdge(float position, float maximum, int left, int right)
{
    return static_cast<int>(std::floor(Ratio(position, maximum) * (right - left) + left + 0.5f));
}

int OverlayLeft(int w, int overlayWidth, float position, float maximum)
{
    return static_cast<int>(std::floor((w - overlayWidth) * Ratio(position, maximum) + 0.5f));
}

bool MarkerX(int w, float position, float maximum, int& x)
{
    // Both ends are excluded, which also implies a maximum above 0 for the division below.
    if (!(position > 0.0f && position < maximum))
        return false;
    x = static_cast<int>(std::floor(w * position / maximum + 0.5f));
    return true;
}

// The inverse of OverlayLeft, with the mouse at the overlay's centre: for w 200, an overlay of 20
// and a maximum of 100, x 100 gives 90 * 100 / 180 = 50.
float SliderPosition(int x, int w, int overlayWidth, float maximum)
{
    const int travel = w - overlayWidth;
    if (travel <= 0)
        return 0.0f;
    const float value = (x - overlayWidth / 2) * maximum / travel;
    return ClampPosition(value, maximum);
}

std::array<std::wstring, 4> ScaleLabels(float maximum)
{
    if (maximum == 0.0f)
        return {};
    // From 1024 on the labels change unit: 1536 gives 0.00GB, 0.50GB, 1.00GB and 1.50GB.
    const bool gigabytes = !(maximum < 1024.0f);
    const float value = gigabytes ? maximum / 1024.0f : maximum;
    const wchar_t* unit = gigabytes ? L"GB" : L"MB";
    return {Label(0.0f, unit), Label(value / 3, unit), Label(2 * value / 3, unit), Label(value, unit)};
}

}  // namespace PlumeProgressMath
