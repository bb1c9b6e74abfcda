#pragma once
// Arithmetic of the bitmap progress bar: where the filled part ends, where
// the overlay and the marker line sit, what the slider reads at a mouse
// point and what the scale labels say. A maximum of 0 is allowed everywhere.
#include <array>
#include <string>

namespace PlumeProgressMath {

// The position kept within 0 .. maximum.
float ClampPosition(float value, float maximum);

// Right edge of the filled part in a client area from left to right.
int FillEdge(float position, float maximum, int left, int right);

// Left edge of the overlay image in a bar of width w.
int OverlayLeft(int w, int overlayWidth, float position, float maximum);

// Whether the marker line shows, and its x when it does.
bool MarkerX(int w, float position, float maximum, int& x);

// Position that the slider reads with the mouse at client x.
float SliderPosition(int x, int w, int overlayWidth, float maximum);

// The four scale labels, left to right; empty when the maximum is 0.
std::array<std::wstring, 4> ScaleLabels(float maximum);

}  // namespace PlumeProgressMath
