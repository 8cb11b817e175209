/*
 * Sets up a participant node: the constructor gives some fields starting values that differ from
 * plain zero, then enters the fields in the class's field table under their VRML names, all as
 * exposed fields. It holds no behaviour of its own; the values are filled in from outside.
 */
#include "nodes/networking/GvUserData.h"

RT_DEFINE_TYPE(GvUserData, GvNodeMetadata)
GV_DEFINE_FIELD_TABLE(GvUserData)

GvUserData::GvUserData()
{
    // -1 stands apart from index or group 0. The default mark is set after the value, so that the
    // field still counts as unchanged.
    for (GvSFInt32* minusOne : {&idx, &group}) {
        minusOne->setValue(-1);
        minusOne->setDefault(true);
    }
    // A negative time cannot be mistaken for a buffer stamped at time 0.
    for (GvSFTime* never : {&videoBufferTime, &meshBufferTime}) {
        never->setValue(-1.0);
        never->setDefault(true);
    }
    // Zero angle about the z axis, which means no rotation.
    orientation.setValue(0, 0, 1, 0);
    orientation.setDefault(true);
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addMetadataField(table, metadata);
    table.addField(L"idx", idx, kExposed);
    table.addField(L"sessionId", sessionId, kExposed);
    table.addField(L"nickname", nickname, kExposed);
    table.addField(L"avatarString", avatarString, kExposed);
    table.addField(L"loginState", loginState, kExposed);
    table.addField(L"position", position, kExposed);
    table.addField(L"orientation", orientation, kExposed);
    table.addField(L"isMoving", isMoving, kExposed);
    table.addField(L"chat", chat, kExposed);
    table.addField(L"userData", userData, kExposed);
    table.addField(L"group", group, kExposed);
    table.addField(L"priority", priority, kExposed);
    table.addField(L"distance", distance, kExposed);
    table.addField(L"clientFlags", clientFlags, kExposed);
    table.addField(L"videoBuffer", videoBuffer, kExposed);
    table.addField(L"videoBufferTime", videoBufferTime, kExposed);
    table.addField(L"depthBuffer", depthBuffer, kExposed);
    table.addField(L"audioBuffer", audioBuffer, kExposed);
    table.addField(L"meshBuffer", meshBuffer, kExposed);
    table.addField(L"meshBufferTime", meshBufferTime, kExposed);
}
