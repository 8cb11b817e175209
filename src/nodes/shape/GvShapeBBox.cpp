#include "nodes/shape/GvShapeBBox.h"

#include "base/BBox.h"
#include "traversal/GBBoxTraversal.h"
#include "traversal/GvAppearanceApply.h"
#include "traversal/GRenderState.h"
#include "traversal/GglRenderTraversal.h"

RT_DEFINE_TYPE(GvShapeBBox, GvShape)
GV_DEFINE_FIELD_TABLE(GvShapeBBox)

namespace {

// The six faces of a box over the corners indexed by bits (x 1, y 2, z 4), counter-clockwise from outside.
constexpr int32_t kFaces[6][4] = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
constexpr Point3<float> kNormals[6] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};

void drawBoxFaces(GRenderState& state, const BBox& box)
{
    Point3<float> corners[8];
    for (int32_t i = 0; i < 8; ++i) {
        corners[i] = {(i & 1) != 0 ? box.maximum.x : box.minimum.x, (i & 2) != 0 ? box.maximum.y : box.minimum.y,
                      (i & 4) != 0 ? box.maximum.z : box.minimum.z};
    }
    for (int32_t face = 0; face < 6; ++face)
        state.drawPolygon(0, 8, corners, nullptr, nullptr, 0, nullptr, kFaces[face], 4, &kNormals[face]);
}

}  // namespace

GvShapeBBox::GvShapeBBox()
{
    clearFlag(kGrouping);
    setFlag(kWantsAfterRead);
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    table.addField(L"bboxSize", bboxSize, GvFieldEntry::kExposedField);
    table.addField(L"bboxCenter", bboxCenter, GvFieldEntry::kExposedField);
    table.addField(L"metadata", metadata, GvFieldEntry::kExposedField);
    table.addField(L"appearance", appearance, GvFieldEntry::kExposedField);
    table.addField(L"geometry", geometry, GvFieldEntry::kExposedField);
}

int32_t GvShapeBBox::doRender(GTraversal& traversal)
{
    if (!traversal.countShapeInstance())
        return 0;
    GvNode* previousShape = traversal.currentShape;
    traversal.currentShape = this;
    renderAppearance(traversal);
    if (!hasDeclaredBox()) {
        traversal.currentShape = previousShape;
        return 0;
    }
    auto* render = rtCast<GglRenderTraversal>(&traversal);
    GRenderState* state = render != nullptr ? render->renderState : nullptr;
    if (state == nullptr)
        return 0;
    const int32_t marks = render->applyAppearance(nullptr, false) | static_cast<int32_t>(render->materialFlags);
    if ((marks & GvAppearanceApply::kInvisible) != 0)
        return 0;
    BBox box;
    GvBoundedObject::getBBox(box);
    render->loadModelMatrix(*state);
    state->setCulling(false, false);
    state->setLighting(state->isShapeLit());
    drawBoxFaces(*state, box);
    return 0;
}

int32_t GvShapeBBox::doBBox(GTraversal& traversal)
{
    if (!traversal.countShapeInstance())
        return 0;
    GvNode* previousShape = traversal.currentShape;
    traversal.currentShape = this;
    int32_t result = 0;
    if (hasDeclaredBox()) {
        if (auto* boxes = rtCast<GBBoxTraversal>(&traversal)) {
            BBox box;
            GvBoundedObject::getBBox(box);
            boxes->addBox(box, false);
        }
    } else if (GvNode* shapeGeometry = geometry.getValue()) {
        result = shapeGeometry->traverse(traversal);
    }
    traversal.currentShape = previousShape;
    return result;
}

void GvShapeBBox::afterRead()
{
    GvNode* held = geometry.getValue();
    GvNode* shapeGeometry = held != nullptr ? held->getEffectiveNode(false) : nullptr;
    BBox box;
    if (shapeGeometry != nullptr && shapeGeometry->getBBox(box) && !box.isEmpty()) {
        setBBox(box);
        setFlag(kHasBox);
        geometry.setValue(nullptr);
        geometry.setDefault(true);
        return;
    }
    if (shapeGeometry == nullptr) {
        if (hasDeclaredBox())
            setFlag(kHasBox);
        else
            clearFlag(kHasBox);
    }
}
