/*
 * Gives the key sensors their common fields, default answers and sending helpers. A derived sensor
 * overrides the handlers it needs; the others answer false, which leaves the event to the next
 * sensor.
 */
#include "nodes/keydevicesensor/GvKeyDeviceSensorNode.h"

RT_DEFINE_ABSTRACT_TYPE(GvKeyDeviceSensorNode, GvSensor)
GV_DEFINE_FIELD_TABLE(GvKeyDeviceSensorNode)

GvKeyDeviceSensorNode::GvKeyDeviceSensorNode()
{
    clearFlag(kGrouping);
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addMetadataField(table, metadata);
    table.addField(L"enabled", enabled, GvFieldEntry::kExposedField);
    table.addField(L"isActive", isActive, GvFieldEntry::kEventOut);
    if (table.registering())
        table.table().classFlags |= GvFieldTable::kClassFlag8;
}

int32_t GvKeyDeviceSensorNode::mapKeyCode(int32_t code)
{
    return code;
}

bool GvKeyDeviceSensorNode::keyReleased(int32_t)
{
    return false;
}

bool GvKeyDeviceSensorNode::keyPressed(int32_t)
{
    return false;
}

bool GvKeyDeviceSensorNode::characterTyped(int32_t)
{
    return false;
}

void GvKeyDeviceSensorNode::send(GvField& field)
{
    field.setDefault(false);
    field.touch();
}

void GvKeyDeviceSensorNode::sendBool(GvSFBool& field, bool value)
{
    // An unchanged value needs an explicit send, so TRUE on top of TRUE still goes out; a changed
    // one is sent by setting it.
    if ((field.getValue() != 0) == value)
        send(field);
    else
        field.setValue(value);
}
