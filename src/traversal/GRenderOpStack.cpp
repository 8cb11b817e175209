#include "traversal/GRenderOpStack.h"

RT_DEFINE_TYPE(GRenderOpStack, GStackableAttribute)

GStackIndex GRenderOpStack::index_;

GStackableAttribute* GRenderOpStack::allocate(GStackableAttribute*& freeList)
{
    GRenderOpStack* element = takeFree<GRenderOpStack>(freeList);
    element->intValue = 0;
    element->isFloat = false;
    element->attributeId = kUnsetAttribute;
    return element;
}
