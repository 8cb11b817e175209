#include "nodes/texturing/GvCompositeTexture2D.h"

RT_DEFINE_TYPE(GvCompositeTexture2D, GvTexture)
GV_DEFINE_FIELD_TABLE(GvCompositeTexture2D)

GvCompositeTexture2D::GvCompositeTexture2D()
{
    setFlag(kStartsSubScene);
    pixelWidth.setValue(-1);
    pixelHeight.setValue(-1);
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    table.addEventIn(L"addChildren", GvMFNode::rtTypeInfo, GvFieldTypeId::MFNode,
                     static_cast<GvEventHandler>(&GvCompositeTexture2D::addChildrenHandler));
    table.addEventIn(L"removeChildren", GvMFNode::rtTypeInfo, GvFieldTypeId::MFNode,
                     static_cast<GvEventHandler>(&GvCompositeTexture2D::removeChildrenHandler));
    table.addField(L"children", children, GvFieldEntry::kExposedField);
    table.addField(L"pixelWidth", pixelWidth, GvFieldEntry::kExposedField);
    table.addField(L"pixelHeight", pixelHeight, GvFieldEntry::kExposedField);
    table.addField(L"background", background, GvFieldEntry::kExposedField);
    table.addField(L"viewport", viewport, GvFieldEntry::kExposedField);
    addMetadataField(table, metadata);
}

int32_t GvCompositeTexture2D::addChildrenHandler(GvField* value)
{
    const auto* nodes = rtCast<GvMFNode>(value);
    if (nodes == nullptr || nodes->getCount() == 0)
        return 0;
    children.addNodes(*nodes);
    children.setDefault(false);
    children.touch();
    return 1;
}

int32_t GvCompositeTexture2D::removeChildrenHandler(GvField* value)
{
    const auto* nodes = rtCast<GvMFNode>(value);
    if (nodes == nullptr)
        return 0;
    children.removeNodes(*nodes);
    children.touch();
    return 1;
}
