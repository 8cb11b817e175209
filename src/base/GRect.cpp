#include "base/GRect.h"

#include <algorithm>

namespace {

// Edges in 64 bits: x + width may lie beyond the 32-bit range.
int64_t rightOf(const GRect& r)
{
    return static_cast<int64_t>(r.x) + r.width;
}

int64_t topOf(const GRect& r)
{
    return static_cast<int64_t>(r.y) + r.height;
}

int32_t clamped(int64_t value)
{
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

}  // namespace

bool rectExcludesPoint(const GRect& rect, int32_t px, int32_t py)
{
    return px < rect.x || px >= rightOf(rect) || py < rect.y || py >= topOf(rect);
}

bool rectContainsRect(const GRect& outer, const GRect& inner)
{
    return inner.x >= outer.x && inner.y >= outer.y && rightOf(inner) <= rightOf(outer) &&
           topOf(inner) <= topOf(outer);
}

bool rectsDisjoint(const GRect& a, const GRect& b)
{
    return rightOf(a) <= b.x || rightOf(b) <= a.x || topOf(a) <= b.y || topOf(b) <= a.y;
}

void clipRect(GRect& rect, const GRect& bounds)
{
    const int64_t left = std::max<int64_t>(rect.x, bounds.x);
    const int64_t bottom = std::max<int64_t>(rect.y, bounds.y);
    const int64_t right = std::min(rightOf(rect), rightOf(bounds));
    const int64_t top = std::min(topOf(rect), topOf(bounds));
    rect.x = clamped(left);
    rect.y = clamped(bottom);
    rect.width = clamped(right - left);
    rect.height = clamped(top - bottom);
}
