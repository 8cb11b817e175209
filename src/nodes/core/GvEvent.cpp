#include "nodes/core/GvEvent.h"

RT_DEFINE_TYPE(GvEvent, GvNodeMetadata)
GV_DEFINE_FIELD_TABLE(GvEvent)

GvEvent::GvEvent()
{
    clearFlag(kGrouping);
    GvField* const outputs[] = {&type,     &altKey,  &ctrlKey,   &shiftKey,    &button,   &keyCode, &character,
                                &client,   &screen,  &position,  &wheelDelta,  &translation,       &rotation,
                                &target,   &data,    &dataType,  &touches,     &guesture, &flickDir, &hmdPos,
                                &hmdOri,   &hmdHave, &time};
    for (GvField* output : outputs) {
        output->setFlag(GvField::kReserved);
        output->clearFlag(GvField::kStreamable);
    }
    constexpr int32_t kOut = GvFieldEntry::kEventOut;
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    table.addField(L"type", type, kOut);
    table.addField(L"cancelBubble", cancelBubble, kExposed);
    table.addField(L"altKey", altKey, kOut);
    table.addField(L"ctrlKey", ctrlKey, kOut);
    table.addField(L"shiftKey", shiftKey, kOut);
    table.addField(L"button", button, kOut);
    table.addField(L"keyCode", keyCode, kOut);
    table.addField(L"character", character, kOut);
    table.addField(L"client", client, kOut);
    table.addField(L"screen", screen, kOut);
    table.addField(L"position", position, kOut);
    table.addField(L"wheelDelta", wheelDelta, kOut);
    table.addField(L"translation", translation, kOut);
    table.addField(L"rotation", rotation, kOut);
    table.addField(L"target", target, kOut);
    table.addField(L"data", data, kOut);
    table.addField(L"dataType", dataType, kOut);
    table.addField(L"touches", touches, kOut);
    table.addField(L"guesture", guesture, kOut);
    table.addField(L"flickDir", flickDir, kOut);
    table.addField(L"hmdPos", hmdPos, kOut);
    table.addField(L"hmdOri", hmdOri, kOut);
    table.addField(L"hmdHave", hmdHave, kOut);
    table.addField(L"returnValue", returnValue, kExposed);
    table.addField(L"time", time, kOut);
    addMetadataField(table, metadata);
}

void GvEvent::setModifiers(int32_t modifierFlags)
{
    altKey.setValue((modifierFlags & kAltFlag) != 0);
    ctrlKey.setValue((modifierFlags & kControlFlag) != 0);
    shiftKey.setValue((modifierFlags & kShiftFlag) != 0);
}

void GvEvent::copyFrom(const GvEvent& other, uint32_t copyMask)
{
    altKey.setValue(other.altKey.getValue() != 0);
    ctrlKey.setValue(other.ctrlKey.getValue() != 0);
    shiftKey.setValue(other.shiftKey.getValue() != 0);
    const struct {
        uint32_t bit;
        GvField& to;
        const GvField& from;
    } copies[] = {
        {kCopyType, type, other.type},
        {kCopyButton, button, other.button},
        {kCopyKeyCode, keyCode, other.keyCode},
        {kCopyCharacter, character, other.character},
        {kCopyClient, client, other.client},
        {kCopyScreen, screen, other.screen},
        {kCopyPosition, position, other.position},
        {kCopyWheelDelta, wheelDelta, other.wheelDelta},
        {kCopyTranslation, translation, other.translation},
        {kCopyRotation, rotation, other.rotation},
        {kCopyData, data, other.data},
        {kCopyDataType, dataType, other.dataType},
        {kCopyTouches, touches, other.touches},
        {kCopyGuesture, guesture, other.guesture},
        {kCopyFlickDir, flickDir, other.flickDir},
        {kCopyHmdPose, hmdPos, other.hmdPos},
        {kCopyHmdPose, hmdOri, other.hmdOri},
        {kCopyHmdHave, hmdHave, other.hmdHave},
    };
    for (const auto& copy : copies) {
        if ((copyMask & copy.bit) != 0)
            copy.to.copyFrom(copy.from);
    }
}

int32_t GvEvent::doSceneInfo(GTraversal& traversal)
{
    return doPath(traversal);
}

int32_t GvEvent::doGeneric(GTraversal&)
{
    return 0;
}

int32_t GvEvent::fieldChanged(GvField*)
{
    return 0;
}
