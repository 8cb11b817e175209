#include "traversal/GSkinMatrixStack.h"

RT_DEFINE_TYPE(GSkinMatrixStack, GStackableAttribute)

GStackIndex GSkinMatrixStack::index_;

GStackableAttribute* GSkinMatrixStack::allocate(GStackableAttribute*& freeList)
{
    GSkinMatrixStack* element = takeFree<GSkinMatrixStack>(freeList);
    element->active = false;
    return element;
}
