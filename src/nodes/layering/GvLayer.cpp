/*
 * Registers the layer's fields and sorts added children by type into viewport, the base class or
 * the children list.
 */
#include "nodes/layering/GvLayer.h"

#include "nodes/layering/GvViewportNode.h"
#include "vrml/GvMetadataObject.h"

RT_DEFINE_TYPE(GvLayer, GvLayerNode)
GV_DEFINE_FIELD_TABLE(GvLayer)

GvLayer::GvLayer()
{
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addMetadataField(table, metadata);
    table.addField(L"isPickable", isPickable, GvFieldEntry::kExposedField);
    table.addField(L"viewport", viewport, GvFieldEntry::kExposedField);
    table.addField(L"children", children, GvFieldEntry::kExposedField);
}

bool GvLayer::addChild(GvNode* child)
{
    if (rtCast<GvViewportNode>(child) != nullptr) {
        // There is one viewport, so a later viewport node replaces the earlier one.
        viewport.setValue(child);
        return true;
    }
    if (rtCast<GvMetadataObject>(child) != nullptr)
        return GvLayerNode::addChild(child);
    // Null matches neither type above and is refused here, so this method never appends it to
    // children.
    if (child == nullptr)
        return false;
    children.append(child);
    children.touch();
    return true;
}
