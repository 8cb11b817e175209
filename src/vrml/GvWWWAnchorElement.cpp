/*
 * Hands out elements of the sensor kind with node, group and extra reset, so nothing carries over
 * from earlier use.
 */
#include "vrml/GvWWWAnchorElement.h"

RT_DEFINE_TYPE(GvWWWAnchorElement, GvElement)

GStackIndex GvWWWAnchorElement::index_;

GStackableAttribute* GvWWWAnchorElement::allocate(GStackableAttribute*& freeList)
{
    GvWWWAnchorElement* element = takeFree<GvWWWAnchorElement>(freeList);
    element->node = nullptr;
    element->group = nullptr;
    element->extra = 0;
    return element;
}
