#include "traversal/GTextureParams.h"

void GTextureParams::setDefaults()
{
    addressU = kAddressWrap;
    addressV = kAddressWrap;
    addressW = kAddressWrap;
    minFilter = kFilterPoint;
    magFilter = kFilterLinear;
    mipFilter = kFilterNone;
    flags = 0;
    maxAnisotropy = 1.0f;
}
