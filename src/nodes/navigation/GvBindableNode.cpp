#include "nodes/navigation/GvBindableNode.h"

#include "vrml/GvBrowserServices.h"
#include "vrml/GvField.h"

RT_DEFINE_ABSTRACT_TYPE(GvBindableNode, GvChildNode)
GV_DEFINE_FIELD_TABLE(GvBindableNode)

GvBindableNode::GvBindableNode()
{
    clearFlag(kGrouping);
    markOutputOnly(isBound);
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addSetBind(table);
    table.addField(L"isBound", isBound, GvFieldEntry::kEventOut);
    addMetadataField(table, metadata);
}

void GvBindableNode::markOutputOnly(GvField& field)
{
    field.clearFlag(GvField::kStreamable);
    field.setFlag(GvField::kReserved);
}

void GvBindableNode::addSetBind(GvFieldTableBuilder& table, int32_t inCode)
{
    table.addEventIn(L"set_bind", GvSFBool::rtTypeInfo, GvFieldTypeId::SFBool,
                     static_cast<GvEventHandler>(&GvBindableNode::setBindHandler), 0, inCode);
}

int32_t GvBindableNode::setBindHandler(GvField* value)
{
    onSetBind(value);
    return 1;
}

void GvBindableNode::onSetBind(GvField*) {}

void GvBindableNode::requestBind(GvField* value)
{
    const auto* flag = rtCast<GvSFBool>(value);
    GvBrowserServices* browser = getBrowser();
    if (flag == nullptr || browser == nullptr)
        return;
    browser->setBind(this, flag->getValue() != 0);
}
