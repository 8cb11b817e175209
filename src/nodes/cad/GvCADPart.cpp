#include "nodes/cad/GvCADPart.h"

RT_DEFINE_TYPE(GvCADPart, GvTransform)
GV_DEFINE_FIELD_TABLE(GvCADPart)

GvCADPart::GvCADPart()
{
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addBoxFields(table);
    table.addField(L"name", name, kExposed);
    table.addField(L"translation", translation, kExposed);
    table.addField(L"rotation", rotation, kExposed);
    table.addField(L"scale", scale, kExposed);
    table.addField(L"scaleOrientation", scaleOrientation, kExposed);
    table.addField(L"center", center, kExposed);
    table.addField(L"children", children, kExposed);
    addChildrenEvents(table);
}
