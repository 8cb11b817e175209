#pragma once

// An integer pixel rectangle of the window; y counts from the bottom, as the render state reports its
// viewport. Layers and viewports place, clip and test their areas with the functions below.

#include <cstdint>

struct GRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// The point lies outside: the left and bottom edges belong to the rectangle, the right and top ones not.
bool rectExcludesPoint(const GRect& rect, int32_t px, int32_t py);
// inner lies wholly inside outer; edges may touch.
bool rectContainsRect(const GRect& outer, const GRect& inner);
// The open rectangles do not overlap: rectangles that only touch are disjoint.
bool rectsDisjoint(const GRect& a, const GRect& b);
// Moves each edge of rect inward to bounds where it lies beyond; without overlap the width or height ends
// at zero or below.
void clipRect(GRect& rect, const GRect& bounds);
