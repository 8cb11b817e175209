#include "traversal/GTextureMatrixStack.h"

RT_DEFINE_TYPE(GTextureMatrixStack, GStackableAttribute)

GStackIndex GTextureMatrixStack::index_;

GStackableAttribute* GTextureMatrixStack::allocate(GStackableAttribute*& freeList)
{
    return takeFree<GTextureMatrixStack>(freeList);
}
