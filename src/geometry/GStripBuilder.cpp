#include "geometry/GStripBuilder.h"

int32_t buildTriangleStrips(int32_t, const int32_t*, Array<int32_t>& strips)
{
    strips.resize(0);
    return 0;
}
