#include "nodes/shape/GvMaterialKey.h"

RT_DEFINE_TYPE(GvMaterialKey, GvAttribute)
GV_DEFINE_FIELD_TABLE(GvMaterialKey)

GvMaterialKey::GvMaterialKey()
{
    setFlag(kGrouping);
    isKeyed.setValue(true);
    isRGB.setValue(true);
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    const int32_t none = -1;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kNodeTag, 6, 6, 6, 4);
    table.addFieldWithCodes(L"isKeyed", isKeyed, kExposed, 0, 0, 0, 0, none, none, none);
    table.addFieldWithCodes(L"isRGB", isRGB, kExposed, 0, 1, 1, 1, none, none, none);
    table.addFieldWithCodes(L"keyColor", keyColor, kExposed, 0, 2, 2, 2, 0, 4, 4, -1, -1, 0.0f, 1.0f);
    table.addFieldWithCodes(L"lowThreshold", lowThreshold, kExposed, 0, 3, 3, 3, 1, 4, 7, -1, -1, 0.0f, 1.0f);
    table.addFieldWithCodes(L"highThreshold", highThreshold, kExposed, 0, 4, 4, 4, 2, 4, 7, -1, -1, 0.0f, 1.0f);
    table.addFieldWithCodes(L"transparency", transparency, kExposed, 0, 5, 5, 5, 3, 4, 7, -1, -1, 0.0f, 1.0f);
    table.addFieldWithCodes(L"metadata", metadata, kExposed, GvFieldEntry::kX3dField, none, none, none, none, none,
                            none);
    table.completeCoding();
}
