#include "traversal/GTextureOptions.h"

#include <algorithm>
#include <iterator>

void GTextureOptions::setDefaults()
{
    flags = 0xFFFFFFFFu;
    hardwareMaxWidth = 1024;
    hardwareMaxHeight = 1024;
    maxWidth = 1024;
    maxHeight = 1024;
    minWidth = 1;
    minHeight = 1;
    threshold = 128;
    powerOfTwo = true;
    powerOfTwoMipmapped = true;
    squareOnly = false;
    std::fill(std::begin(repeatS), std::end(repeatS), true);
    std::fill(std::begin(repeatT), std::end(repeatT), true);
    mipmapsForced = false;
    mipmapsOff = false;
    maxAnisotropy = 1.0f;
}
