/*
 * Extends the fog with a start distance and a radial switch, which reach the render state through
 * the overridden fogStart and fogRadial.
 */
#include "nodes/environment/GvFog2.h"

RT_DEFINE_TYPE(GvFog2, GvFog)
GV_DEFINE_FIELD_TABLE(GvFog2)

GvFog2::GvFog2()
{
    density.setValue(1.0f);
    density.setDefault(true);
    using E = GvFieldEntry;
    // This type has its own field table, so the inherited fields are registered again here.
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    table.addField(L"color", color, E::kExposedField);
    table.addField(L"fogType", fogType, E::kExposedField);
    table.addField(L"visibilityRange", visibilityRange, E::kExposedField);
    table.addField(L"visibilityStart", visibilityStart, E::kExposedField);
    table.addField(L"density", density, E::kExposedField);
    table.addField(L"radial", radial, E::kExposedField);
    addSetBind(table);
    table.addField(L"isBound", isBound, E::kEventOut);
}
