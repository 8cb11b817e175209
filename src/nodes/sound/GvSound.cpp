#include "nodes/sound/GvSound.h"

#include <limits>

#include "media/sound/GDSSoundEmitter.h"

RT_DEFINE_TYPE(GvSound, GvSoundNode)
GV_DEFINE_FIELD_TABLE(GvSound)

GvSound::GvSound()
{
    direction.setValue(0.0f, 0.0f, 1.0f);
    maxBack.setValue(10.0f);
    maxFront.setValue(10.0f);
    minBack.setValue(1.0f);
    minFront.setValue(1.0f);
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kNodeTag, 10, 9, 9, 6);
    addSoundFields(table);
    table.completeCoding();
}

void GvSound::addSoundFields(GvFieldTableBuilder& table)
{
    constexpr int32_t none = -1;
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    constexpr float kFloatMax = std::numeric_limits<float>::max();
    constexpr float kFloatLowest = std::numeric_limits<float>::lowest();
    table.addFieldWithCodes(L"direction", direction, kExposed, 0, 0, 0, 0, none, 9);
    table.addFieldWithCodes(L"intensity", intensity, kExposed, 0, 1, 1, 1, 0, 4, 0, 7, -1, 0.0f, 1.0f);
    table.addFieldWithCodes(L"location", location, kExposed, 0, 2, 2, 2, 1, 1, 0, 1, -1, kFloatLowest, kFloatMax);
    table.addFieldWithCodes(L"maxBack", maxBack, kExposed, 0, 3, 3, 3, 2, 11, 0, 7, -1, 0.0f, kFloatMax);
    table.addFieldWithCodes(L"maxFront", maxFront, kExposed, 0, 4, 4, 4, 3, 11, 0, 7, -1, 0.0f, kFloatMax);
    table.addFieldWithCodes(L"minBack", minBack, kExposed, 0, 5, 5, 5, 4, 11, 0, 7, -1, 0.0f, kFloatMax);
    table.addFieldWithCodes(L"minFront", minFront, kExposed, 0, 6, 6, 6, 5, 11, 0, 7, -1, 0.0f, kFloatMax);
    table.addFieldWithCodes(L"priority", priority, kExposed, 0, 7, 7, 7, none, 4, 0, -1, -1, 0.0f, 1.0f);
    table.addFieldWithCodes(L"source", source, kExposed, 0, 8, 8, 8, none, 3);
    table.addFieldWithCodes(L"spatialize", spatialize, GvFieldEntry::kField, 0, 9, none, none, none);
    table.addEventIn(L"set_unload", GvSFBool::rtTypeInfo, GvFieldTypeId::SFBool,
                     static_cast<GvEventHandler>(&GvSoundNode::setUnload));
    addMetadataField(table, metadata);
}

int32_t GvSound::fieldChanged(GvField* field)
{
    needsUpdate = true;
    return GvSoundNode::fieldChanged(field);
}

void GvSound::getLocation(float place[3], float facing[3]) const
{
    const auto& at = location.getValue();
    const auto& towards = direction.getValue();
    place[0] = at.x;
    place[1] = at.y;
    place[2] = at.z;
    facing[0] = towards.x;
    facing[1] = towards.y;
    facing[2] = towards.z;
}

void GvSound::sendRange(GDSSoundEmitter& emitter, float scale)
{
    emitter.setRange(minBack.getValue() * scale, minFront.getValue() * scale, maxBack.getValue() * scale,
                     maxFront.getValue() * scale, intensity.getValue());
    needsUpdate = false;
}
