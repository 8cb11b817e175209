#include "traversal/GvLightElement.h"

RT_DEFINE_TYPE(GvLightElement, GvElement)

GStackIndex GvLightElement::index_;

GStackableAttribute* GvLightElement::allocate(GStackableAttribute*& freeList)
{
    GvLightElement* element = takeFree<GvLightElement>(freeList);
    element->node = nullptr;
    element->lightIndex = -1;
    return element;
}
