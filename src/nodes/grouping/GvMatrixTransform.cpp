#include "nodes/grouping/GvMatrixTransform.h"

#include "base/BBox.h"
#include "nodes/grouping/GvLocalMatrixWalk.h"

RT_DEFINE_TYPE(GvMatrixTransform, GvGroup)
GV_DEFINE_FIELD_TABLE(GvMatrixTransform)

GvMatrixTransform::GvMatrixTransform()
{
    clearFlag(kGrouping);
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    table.addField(L"bboxSize", bboxSize, GvFieldEntry::kExposedField);
    table.addField(L"bboxCenter", bboxCenter, GvFieldEntry::kExposedField);
    table.addField(L"metadata", metadata, GvFieldEntry::kExposedField, nullptr, GvFieldEntry::kX3dField);
    table.addField(L"matrix", matrix, GvFieldEntry::kExposedField);
    table.addField(L"children", children, GvFieldEntry::kExposedField);
    table.addEventIn(L"addChildren", GvMFNode::rtTypeInfo, GvFieldTypeId::MFNode,
                     static_cast<GvEventHandler>(&GvGroupingNode::addChildrenHandler));
    table.addEventIn(L"removeChildren", GvMFNode::rtTypeInfo, GvFieldTypeId::MFNode,
                     static_cast<GvEventHandler>(&GvGroupingNode::removeChildrenHandler));
}

// The matrix is pushed even when it is the identity: there is no Group shortcut here.
int32_t GvMatrixTransform::doRender(GTraversal& traversal)
{
    return renderWithMatrix(traversal, matrix.getValue());
}

int32_t GvMatrixTransform::doRaySelect(GTraversal& traversal)
{
    return pickWithMatrix(traversal, matrix.getValue());
}

int32_t GvMatrixTransform::doGeometry(GTraversal& traversal)
{
    return gvWalkWithLocalMatrix(*this, traversal, matrix.getValue());
}

int32_t GvMatrixTransform::doPath(GTraversal& traversal)
{
    return gvWalkPath(*this, traversal, matrix.getValue());
}

int32_t GvMatrixTransform::doGeneric(GTraversal& traversal)
{
    return gvWalkChildren(*this, traversal);
}

int32_t GvMatrixTransform::doBBox(GTraversal& traversal)
{
    const int32_t result = gvWalkBBox(*this, traversal, matrix.getValue(), true, hasFlag(kInvalid));
    clearFlag(kInvalid);
    return result;
}

bool GvMatrixTransform::getMatrix(Matrix& out)
{
    out = matrix.getValue();
    return true;
}

int32_t GvMatrixTransform::copyMatrix(Matrix& out)
{
    out = matrix.getValue();
    return 1;
}

bool GvMatrixTransform::getBBox(BBox& box)
{
    if (bboxSize.getValue().x < 0.0f)
        return GvGroup::getBBox(box);
    return gvDeclaredBoxThrough(*this, matrix.getValue(), box);
}
