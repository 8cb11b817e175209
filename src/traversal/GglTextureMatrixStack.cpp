#include "traversal/GglTextureMatrixStack.h"

RT_DEFINE_TYPE(GglTextureMatrixStack, GTextureMatrixStack)

GStackableAttribute* GglTextureMatrixStack::allocate(GStackableAttribute*& freeList)
{
    GglTextureMatrixStack* element = takeFree<GglTextureMatrixStack>(freeList);
    element->textureUnit = 0;
    return element;
}
