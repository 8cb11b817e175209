#include "traversal/GBBoxTraversal.h"

#include <memory>

#include "traversal/GBBoxStack.h"
#include "vrml/GvNode.h"

RT_DEFINE_TYPE(GBBoxTraversal, GGeometryTraversal)

GBBoxTraversal::GBBoxTraversal()
{
    visitGeometry = true;
}

int32_t GBBoxTraversal::visit(GNode& node)
{
    return node.doBBox(*this);
}

void GBBoxTraversal::initStacks()
{
    createStacks();
    registerAttribute(std::make_unique<GBBoxStack>());
}

GBBoxStack* GBBoxTraversal::currentBBoxElement() const
{
    return rtCast<GBBoxStack>(currentElement(GBBoxStack::stackIndex()));
}

void GBBoxTraversal::addBox(const BBox& box, bool changing)
{
    if (box.isEmpty())
        return;
    if (GBBoxStack* element = currentBBoxElement()) {
        ++element->boxCount;
        element->box.extendByBox(box);
        if (changing)
            element->changing = 1;
    }
    if (const Matrix* matrix = getMatrix())
        worldBox.extendByTransformedBox(*matrix, box);
    else
        worldBox.extendByBox(box);
}

void GBBoxTraversal::addCenterSizeBox(const Point3<float>& center, const Point3<float>& size)
{
    if (size.x < 0.0f)
        return;
    const Point3<float> half{size.x * 0.5f, size.y * 0.5f, size.z * 0.5f};
    BBox box;
    box.minimum = Point3<float>{center.x - half.x, center.y - half.y, center.z - half.z};
    box.maximum = Point3<float>{center.x + half.x, center.y + half.y, center.z + half.z};
    addBox(box, false);
}

GBBoxStack* GBBoxTraversal::pushBBoxElement()
{
    GBBoxStack* element = allocateElement<GBBoxStack>();
    if (element == nullptr)
        return nullptr;
    pushAttribute(GBBoxStack::stackIndex(), element);
    return element;
}

void GBBoxTraversal::mergeBBoxIntoParent(bool changing)
{
    GBBoxStack* element = currentBBoxElement();
    auto* parent = element != nullptr ? rtCast<GBBoxStack>(element->previous) : nullptr;
    if (parent == nullptr)
        return;
    parent->box.extendByBox(element->box);
    ++parent->boxCount;
    if (changing || element->changing != 0)
        parent->changing = 1;
}

BBox GBBoxTraversal::mergeBBoxIntoParentTransformed(const Matrix& matrix, bool changing)
{
    BBox merged;
    GBBoxStack* element = currentBBoxElement();
    auto* parent = element != nullptr ? rtCast<GBBoxStack>(element->previous) : nullptr;
    if (parent == nullptr)
        return merged;
    if (changing || element->changing != 0)
        parent->changing = 1;
    if (element->box.isEmpty())
        return merged;
    merged.setTransformed(element->box, matrix);
    parent->box.extendByBox(merged);
    ++parent->boxCount;
    return merged;
}
