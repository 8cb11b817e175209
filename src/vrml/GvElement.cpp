#include "vrml/GvElement.h"

RT_DEFINE_TYPE(GvElement, GStackableAttribute)

GStackIndex GvElement::index_;

GStackableAttribute* GvElement::allocate(GStackableAttribute*& freeList)
{
    GvElement* element = takeFree<GvElement>(freeList);
    element->node = nullptr;
    return element;
}
