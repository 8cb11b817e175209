/*
 * Registers the fields and events that the X3D shader nodes share, and gives derived classes a way
 * to send isSelected and isValid. Whether an appearance may use the node is decided by asking the
 * render state about the language field.
 */
#include "nodes/shaders/GvX3DShaderNode.h"

#include <string_view>

#include "traversal/GRenderState.h"

RT_DEFINE_ABSTRACT_TYPE(GvX3DShaderNode, GvShaderNode)
GV_DEFINE_FIELD_TABLE(GvX3DShaderNode)

GvX3DShaderNode::GvX3DShaderNode()
{
    // Events only: never written, never routed into.
    for (GvSFBool* event : {&isSelected, &isValid}) {
        event->setFlag(GvField::kReserved);
        event->clearFlag(GvField::kStreamable);
    }
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addMetadataField(table, metadata);
    table.addField(L"language", language, GvFieldEntry::kExposedField);
    table.addEventIn(L"activate", GvSFBool::rtTypeInfo, GvFieldTypeId::SFBool,
                     static_cast<GvEventHandler>(&GvX3DShaderNode::activateHandler));
    table.addField(L"isSelected", isSelected, GvFieldEntry::kEventOut);
    table.addField(L"isValid", isValid, GvFieldEntry::kEventOut);
}

bool GvX3DShaderNode::acceptsRenderState(GRenderState& state) const
{
    return state.runsShaderLanguage(std::wstring_view(language.getValue().text()));
}

void GvX3DShaderNode::send(GvSFBool& event, bool value)
{
    // The stored value is reduced to true or false before comparing. An unchanged value is touched
    // instead of set, which still sends the event and marks the field as no longer default.
    if ((event.getValue() != 0) == value) {
        event.setDefault(false);
        event.touch();
    } else {
        event.setValue(value);
    }
}

int32_t GvX3DShaderNode::activateHandler(GvField*)
{
    return 1;
}
