#include "nodes/shape/GvShape.h"

#include "traversal/GTraversal.h"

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

int32_t GvShape::doRender(GTraversal& traversal)
{
    return visitParts(traversal, true);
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
