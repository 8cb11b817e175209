#include "nodes/shape/GvShape.h"

#include "base/BBox.h"
#include "nodes/geometry/GvGeometryNode.h"
#include "nodes/shape/GvAppearance.h"
#include "nodes/shape/GvMaterial.h"
#include "nodes/texturing/GvTexture.h"
#include "nodes/texturing/GvTextureTransformNode.h"
#include "traversal/GRenderState.h"
#include "traversal/GRenderTraversal.h"
#include "vrml/GTraversal.h"

RT_DEFINE_TYPE(GvShape, GvChildNode)
GV_DEFINE_FIELD_TABLE(GvShape)

GvShape::GvShape()
{
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    table.addField(L"bboxSize", bboxSize, GvFieldEntry::kExposedField, nullptr, GvFieldEntry::kX3dField);
    table.addField(L"bboxCenter", bboxCenter, GvFieldEntry::kExposedField, nullptr, GvFieldEntry::kX3dField);
    addMetadataField(table, metadata);
    table.addField(L"appearance", appearance, GvFieldEntry::kExposedField);
    table.addField(L"geometry", geometry, GvFieldEntry::kExposedField);
}

int32_t GvShape::visitParts(GTraversal& traversal, bool withAppearance)
{
    if (!traversal.countShapeInstance())
        return 0;
    GvNode* previousShape = traversal.currentShape;
    traversal.currentShape = this;
    if (withAppearance) {
        if (GvNode* look = appearance.getValue()) {
            look->traverse(traversal);
        } else if (traversal.currentAppearance != nullptr) {
            // A shape without appearance must not draw with the previous shape's.
            traversal.currentAppearance = nullptr;
            traversal.appearanceApplied = 0;
        }
    }
    int32_t result = 0;
    if (GvNode* shapeGeometry = geometry.getValue())
        result = shapeGeometry->traverse(traversal);
    traversal.currentShape = previousShape;
    return result;
}

void GvShape::renderAppearance(GTraversal& traversal)
{
    auto* render = rtCast<GRenderTraversal>(&traversal);
    if (render != nullptr && !render->applyAppearances)
        return;
    if (GvNode* look = appearance.getValue()) {
        look->traverse(traversal);
    } else if (traversal.defaultAppearance != nullptr) {
        traversal.defaultAppearance->traverse(traversal);
    } else if (traversal.currentAppearance != nullptr) {
        // A shape without appearance must not draw with the previous shape's.
        traversal.currentAppearance = nullptr;
        traversal.appearanceApplied = 0;
    }
}

int32_t GvShape::doRender(GTraversal& traversal)
{
    if (!traversal.countShapeInstance())
        return 0;
    GvNode* previousShape = traversal.currentShape;
    traversal.currentShape = this;
    renderAppearance(traversal);
    // Lights whose radius falls short of the whole shape leave it unlit.
    auto* render = rtCast<GRenderTraversal>(&traversal);
    GRenderState* state = render != nullptr ? render->queryRenderState() : nullptr;
    uint64_t outOfReach = 0;
    BBox box;
    if (state != nullptr && state->isShapeLit() && getBBox(box)) {
        const Matrix* matrix = render->getMatrix();
        BBox placed;
        placed.setTransformed(box, matrix != nullptr ? *matrix : Matrix());
        outOfReach = state->switchOffLightsBeyond(placed);
    }
    int32_t result = 0;
    if (GvNode* shapeGeometry = geometry.getValue())
        result = shapeGeometry->traverse(traversal);
    if (outOfReach != 0)
        state->switchLightsOn(outOfReach);
    traversal.currentShape = previousShape;
    return result;
}

int32_t GvShape::doBBox(GTraversal& traversal)
{
    return visitParts(traversal, false);
}

int32_t GvShape::doRaySelect(GTraversal& traversal)
{
    GPathLink link;
    link.node = this;
    link.parent = traversal.pathTop;
    link.field = &geometry;
    traversal.pathTop = &link;
    const int32_t result = visitParts(traversal, false);
    traversal.pathTop = link.parent;
    return result;
}

int32_t GvShape::doPath(GTraversal& traversal)
{
    if (!traversal.countShapeInstance())
        return 0;
    GPathLink link;
    link.node = this;
    link.parent = traversal.pathTop;
    traversal.pathTop = &link;
    GvNode* previousShape = traversal.currentShape;
    traversal.currentShape = this;
    // Searches that skip attributes still look into the appearance: its material may be what they seek.
    if (GvNode* look = appearance.getValue()) {
        link.field = &appearance;
        ++traversal.attributeNesting;
        look->traverse(traversal);
        --traversal.attributeNesting;
    }
    int32_t result = 0;
    if (GvNode* shapeGeometry = geometry.getValue()) {
        link.field = &geometry;
        result = shapeGeometry->traverse(traversal);
    }
    traversal.currentShape = previousShape;
    traversal.pathTop = link.parent;
    return result;
}

int32_t GvShape::doGeometry(GTraversal& traversal)
{
    ++traversal.depth;
    const int32_t result = visitParts(traversal, true);
    traversal.popAttributes();
    return result;
}

int32_t GvShape::doGeneric(GTraversal& traversal)
{
    return visitParts(traversal, true);
}

int32_t GvShape::fieldChanged(GvField* field)
{
    if (field == &geometry)
        invalidate();
    else
        setRedraw();
    return setChanged();
}

int32_t GvShape::childChanged(GvNode*)
{
    setRedraw();
    return 0;
}

bool GvShape::hasDeclaredBox() const
{
    const Point3<float>& size = bboxSize.getValue();
    return size.x > 0.0f || size.y > 0.0f || size.z > 0.0f;
}

bool GvShape::getBBox(BBox& box)
{
    if (hasDeclaredBox())
        return GvBoundedObject::getBBox(box);
    if (GvNode* shapeGeometry = geometry.getValue())
        return shapeGeometry->getBBox(box);
    box.setEmpty();
    return false;
}

bool GvShape::addChild(GvNode* child)
{
    if (child == nullptr)
        return false;
    if (rtCast<GvAppearanceNode>(child) != nullptr) {
        appearance.setValue(child);
        return true;
    }
    if (rtCast<GvGeometryNode>(child) != nullptr) {
        geometry.setValue(child);
        return true;
    }
    if (rtCast<GvMaterial>(child) != nullptr || rtCast<GvTexture>(child) != nullptr ||
        rtCast<GvTextureTransformNode>(child) != nullptr) {
        if (appearance.getValue() == nullptr)
            appearance.setValue(new GvAppearance);
        if (auto* look = rtCast<GvAppearance>(appearance.getValue()))
            return look->addChild(child);
        return false;
    }
    return GvChildNode::addChild(child);
}

bool GvShape::markDefaultFields()
{
    if (appearance.getValue() == nullptr)
        appearance.setDefault(true);
    if (geometry.getValue() == nullptr)
        geometry.setDefault(true);
    return appearance.getValue() == nullptr && geometry.getValue() == nullptr;
}
