#include "traversal/GArrayFill.h"

#include <algorithm>

void fillIntArray(Array<int32_t>& array, int32_t n, int32_t value)
{
    array.resize(n > 0 ? n : 0);
    std::fill_n(array.writableData(), array.getCount(), value);
}
