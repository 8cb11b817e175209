#include "nodes/shape/GvMaterialKey.h"

RT_DEFINE_TYPE(GvMaterialKey, GvAttribute)
GV_DEFINE_FIELD_TABLE(GvMaterialKey)

GvMaterialKey::GvMaterialKey()
{
    isKeyed.setValue(true);
    isRGB.setValue(true);
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addMetadataField(table, metadata);
    table.addField(L"isKeyed", isKeyed, GvFieldEntry::kExposedField);
    table.addField(L"isRGB", isRGB, GvFieldEntry::kExposedField);
    table.addField(L"keyColor", keyColor, GvFieldEntry::kExposedField);
    table.addField(L"lowThreshold", lowThreshold, GvFieldEntry::kExposedField);
    table.addField(L"highThreshold", highThreshold, GvFieldEntry::kExposedField);
    table.addField(L"transparency", transparency, GvFieldEntry::kExposedField);
}
