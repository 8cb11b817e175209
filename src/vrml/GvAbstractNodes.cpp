/*
 * Supplies the shared behaviour of the abstract node classes: each constructor clears the grouping
 * flag and enters the metadata field in its own class's table. Appearance nodes only record
 * themselves on the traversal when visited. The bounded object converts between a stored centre
 * and size and a minimum and maximum corner, with a negative size standing for no box.
 */
#include "vrml/GvAbstractNodes.h"

#include "base/BBox.h"
#include "vrml/GTraversal.h"
#include "vrml/GvMetadataObject.h"

RT_DEFINE_ABSTRACT_TYPE(GvNodeMetadata, GvNode)
RT_DEFINE_ABSTRACT_TYPE(GvChildNode, GvNodeMetadata)
RT_DEFINE_ABSTRACT_TYPE(GvInfoNode, GvChildNode)
RT_DEFINE_ABSTRACT_TYPE(GvAttribute, GvNodeMetadata)
RT_DEFINE_ABSTRACT_TYPE(GvAppearanceNode, GvNodeMetadata)

GV_DEFINE_FIELD_TABLE(GvNodeMetadata)
GV_DEFINE_FIELD_TABLE(GvChildNode)
GV_DEFINE_FIELD_TABLE(GvInfoNode)
GV_DEFINE_FIELD_TABLE(GvAttribute)
GV_DEFINE_FIELD_TABLE(GvAppearanceNode)

void GvNodeMetadata::addMetadataField(GvFieldTableBuilder& table, GvSFNode& metadata)
{
    table.addField(L"metadata", metadata, GvFieldEntry::kExposedField, nullptr, GvFieldEntry::kX3dField);
}

GvNodeMetadata::GvNodeMetadata()
{
    clearFlag(kGrouping);
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addMetadataField(table, metadata);
}

bool GvNodeMetadata::addChild(GvNode* child)
{
    // Any other node, or null, is refused and the field stays as it was. A second metadata object
    // replaces the first.
    if (rtCast<GvMetadataObject>(child) == nullptr)
        return false;
    metadata.setValue(child, true);
    return true;
}

GvChildNode::GvChildNode()
{
    // Base constructors run first, so a GvInfoNode passes through three of these, each entering
    // the same member in a different class's table.
    clearFlag(kGrouping);
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addMetadataField(table, metadata);
}

GvInfoNode::GvInfoNode()
{
    clearFlag(kGrouping);
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addMetadataField(table, metadata);
}

GvAttribute::GvAttribute()
{
    clearFlag(kGrouping);
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addMetadataField(table, metadata);
}

int32_t GvAttribute::applyTextureTransform(GTraversal&)
{
    return kNotATextureTransform;
}

GvAppearanceNode::GvAppearanceNode()
{
    clearFlag(kGrouping);
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addMetadataField(table, metadata);
}

void GvAppearanceNode::makeCurrentAppearance(GTraversal& traversal)
{
    // Shapes in a row that share one appearance leave appearanceApplied alone; only a change of
    // node clears it.
    if (traversal.currentAppearance == this)
        return;
    traversal.currentAppearance = this;
    traversal.appearanceApplied = 0;
}

int32_t GvAppearanceNode::doPath(GTraversal& traversal)
{
    makeCurrentAppearance(traversal);
    return 0;
}

int32_t GvAppearanceNode::doRender(GTraversal& traversal)
{
    makeCurrentAppearance(traversal);
    return 0;
}

int32_t GvAppearanceNode::doGeneric(GTraversal& traversal)
{
    makeCurrentAppearance(traversal);
    return 0;
}

int32_t GvAppearanceNode::apply(GTraversal&)
{
    return -1;
}

void GvAppearanceNode::appendKey(GString& key)
{
    GString address;
    // The key is the node's identity, not its content: two nodes with equal fields get different
    // keys, and a key means nothing once its node is gone.
    address.format(L"%p", static_cast<void*>(this));
    key.appendString(address);
}

GvBoundedObject::GvBoundedObject()
{
    bboxSize.setValue(-1.0f, -1.0f, -1.0f);
    // A fresh box is the default, not a setting.
    bboxSize.setDefault(true);
}

void GvBoundedObject::resetBBoxSize()
{
    bboxSize.setValue(-1.0f, -1.0f, -1.0f);
    bboxSize.setDefault(true);
}

bool GvBoundedObject::getBBox(BBox& box) const
{
    const Point3<float>& size = bboxSize.getValue();
    // Only x decides whether there is a box. A size of 0 is valid and gives a box without extent.
    if (size.x < 0.0f) {
        box.setEmpty();
        return false;
    }
    const Point3<float>& center = bboxCenter.getValue();
    // Centre 1 and size 4 on an axis give -1 to 3.
    box.minimum = Point3<float>{center.x - size.x * 0.5f, center.y - size.y * 0.5f, center.z - size.z * 0.5f};
    box.maximum = Point3<float>{center.x + size.x * 0.5f, center.y + size.y * 0.5f, center.z + size.z * 0.5f};
    return true;
}

void GvBoundedObject::setBBox(const BBox& box)
{
    // The centre keeps its old value, which getBBox does not read while the size is negative.
    if (box.isEmpty()) {
        bboxSize.setValue(-1.0f, -1.0f, -1.0f);
        bboxSize.setDefault(true);
        bboxSize.touch();
        return;
    }
    const Point3<float>& low = box.minimum;
    const Point3<float>& high = box.maximum;
    // The inverse of getBBox: corners -1 and 3 give centre 1 and size 4.
    bboxCenter.setValue((low.x + high.x) * 0.5f, (low.y + high.y) * 0.5f, (low.z + high.z) * 0.5f);
    bboxSize.setValue(high.x - low.x, high.y - low.y, high.z - low.z);
}
