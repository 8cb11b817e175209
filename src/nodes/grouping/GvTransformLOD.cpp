#include "nodes/grouping/GvTransformLOD.h"

#include <cmath>

#include "base/BBox.h"
#include "traversal/GBBoxStack.h"
#include "traversal/GBBoxTraversal.h"

RT_DEFINE_TYPE(GvTransformLOD, GvTransform)
GV_DEFINE_FIELD_TABLE(GvTransformLOD)

GvTransformLOD::GvTransformLOD()
{
    clearFlag(kGrouping);
    collide.setValue(true);
    collide.setDefault(true);
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    table.addField(L"metadata", metadata, kExposed, nullptr, GvFieldEntry::kX3dField);
    table.addField(L"bboxSize", bboxSize, kExposed);
    table.addField(L"bboxCenter", bboxCenter, kExposed);
    table.addField(L"collide", collide, kExposed);
    table.addField(L"range", range, kExposed);
    table.addField(L"translation", translation, kExposed);
    table.addField(L"rotation", rotation, kExposed);
    table.addField(L"scale", scale, kExposed);
    table.addField(L"scaleOrientation", scaleOrientation, kExposed);
    table.addField(L"center", center, kExposed);
    table.addField(L"children", children, kExposed);
    table.addEventIn(L"addChildren", GvMFNode::rtTypeInfo, GvFieldTypeId::MFNode,
                     static_cast<GvEventHandler>(&GvGroupingNode::addChildrenHandler));
    table.addEventIn(L"removeChildren", GvMFNode::rtTypeInfo, GvFieldTypeId::MFNode,
                     static_cast<GvEventHandler>(&GvGroupingNode::removeChildrenHandler));
}

bool GvTransformLOD::isInRange(float d) const
{
    const int32_t count = range.getCount();
    if (count == 0)
        return true;
    if (count == 1)
        return !(d > range[0]);
    return !(d < range[0] || d >= range[1]);
}

float GvTransformLOD::viewerDistance(GGeometryTraversal& traversal)
{
    Point3<float> eye = traversal.viewerPosition();
    if (const Matrix* inverse = traversal.getInverseMatrix())
        inverse->transformPoint(eye, eye);
    if (bboxSize.getValue().x < 0.0f) {
        // A box walk of the node itself, in which it learns its declared box.
        GBBoxTraversal boxes;
        boxes.initStacks();
        ++boxes.depth;
        doBBox(boxes);
        boxes.popAttributes();
    }
    Point3<float> reference{};
    getMatrix().transformPoint(bboxCenter.getValue(), reference);
    const Point3<float> offset{eye.x - reference.x, eye.y - reference.y, eye.z - reference.z};
    float d = offset.length();
    if (traversal.lodScaleDiffers && traversal.lodScale != 0.0f) {
        // Distances shrink and grow with the scale of the coordinates the node lives in.
        float meanScale = 1.0f;
        if (const Matrix* inverse = traversal.getInverseMatrix()) {
            Point3<float> diagonal{};
            inverse->transformVector(Point3<float>{1.0f, 1.0f, 1.0f}, diagonal);
            meanScale = diagonal.length() / std::sqrt(3.0f);
        }
        d = d * meanScale / traversal.lodScale;
    }
    return d;
}

int32_t GvTransformLOD::doRender(GTraversal& traversal)
{
    if (auto* geometry = rtCast<GGeometryTraversal>(&traversal)) {
        if (range.getCount() > 0 && !isInRange(viewerDistance(*geometry)))
            return -4;
    }
    return GvTransform::doRender(traversal);
}

int32_t GvTransformLOD::doRaySelect(GTraversal& traversal)
{
    if (collide.getValue() == 0)
        return -4;
    // The band only means something where there is a viewer.
    auto* geometry = rtCast<GGeometryTraversal>(&traversal);
    if (geometry != nullptr && range.getCount() > 0 &&
        (geometry->viewCamera != nullptr || geometry->frustumCamera != nullptr) &&
        !isInRange(viewerDistance(*geometry)))
        return -4;
    return GvTransform::doRaySelect(traversal);
}

int32_t GvTransformLOD::doBBox(GTraversal& traversal)
{
    auto* boxes = rtCast<GBBoxTraversal>(&traversal);
    if (boxes == nullptr)
        return GvTransform::doBBox(traversal);
    if (traversal.depth >= traversal.maxDepth)
        return -1;
    ++traversal.depth;
    GBBoxStack* element = boxes->pushBBoxElement();
    const Matrix& local = getMatrix();
    boxes->pushMatrix(local);
    int32_t result = 0;
    const bool learns = bboxSize.getValue().x < 0.0f;
    if (learns || !boxes->useDeclaredBoxes) {
        for (int32_t i = 0; i < children.getCount(); ++i) {
            if (GvNode* child = children.get1Value(i))
                result = child->traverse(traversal);
        }
        if (learns && children.getCount() > 0 && element != nullptr) {
            // An empty box leaves bboxSize at its default -1 -1 -1; the change rescans the group flags.
            setBBox(element->box);
        }
    } else {
        boxes->addCenterSizeBox(bboxCenter.getValue(), bboxSize.getValue());
    }
    boxes->mergeBBoxIntoParentTransformed(local, hasFlag(kInvalid));
    traversal.popAttributes();
    clearFlag(kInvalid);
    return result;
}
