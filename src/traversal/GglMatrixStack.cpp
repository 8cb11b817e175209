#include "traversal/GglMatrixStack.h"

RT_DEFINE_TYPE(GglMatrixStack, GMatrixStack)

GStackableAttribute* GglMatrixStack::allocate(GStackableAttribute*& freeList)
{
    GglMatrixStack* element = takeFree<GglMatrixStack>(freeList);
    element->cacheBits &= ~kAllCacheBits;
    return element;
}
