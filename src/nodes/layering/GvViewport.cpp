/*
 * Registers the fields of a viewport group and routes its two child events to the grouping node's
 * handlers. It overrides no walk, so the children are handled as in any other group.
 */
#include "nodes/layering/GvViewport.h"

RT_DEFINE_TYPE(GvViewport, GvViewportNode)
GV_DEFINE_FIELD_TABLE(GvViewport)

GvViewport::GvViewport()
{
    const float boundary[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    // The boundary starts as 0, 1, 0, 1 and is marked as a set value, unlike start values that are
    // flagged as default.
    clipBoundary.setValues(4, boundary);
    clipBoundary.setDefault(false);
    using E = GvFieldEntry;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    table.addField(L"bboxSize", bboxSize, E::kExposedField);
    table.addField(L"bboxCenter", bboxCenter, E::kExposedField);
    table.addField(L"metadata", metadata, E::kExposedField, nullptr, E::kX3dField);
    table.addField(L"clipBoundary", clipBoundary, E::kExposedField);
    table.addField(L"children", children, E::kExposedField);
    table.addEventIn(L"addChildren", GvMFNode::rtTypeInfo, GvFieldTypeId::MFNode,
                     static_cast<GvEventHandler>(&GvGroupingNode::addChildrenHandler));
    table.addEventIn(L"removeChildren", GvMFNode::rtTypeInfo, GvFieldTypeId::MFNode,
                     static_cast<GvEventHandler>(&GvGroupingNode::removeChildrenHandler));
}
