#include "traversal/GBBoxStack.h"

RT_DEFINE_TYPE(GBBoxStack, GStackableAttribute)

GStackIndex GBBoxStack::index_;

GStackableAttribute* GBBoxStack::allocate(GStackableAttribute*& freeList)
{
    GBBoxStack* element = takeFree<GBBoxStack>(freeList);
    element->box.setEmpty();
    element->boxCount = 0;
    element->changing = 0;
    return element;
}
