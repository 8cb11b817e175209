/*
 * Keeps a plane and its switch as fields and decides which changes ask for a redraw.
 */
#include "nodes/lighting/GvClipPlane.h"

RT_DEFINE_TYPE(GvClipPlane, GvChildNode)
GV_DEFINE_FIELD_TABLE(GvClipPlane)

GvClipPlane::GvClipPlane()
{
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    enabled.setValue(true);
    plane.setValue(Point4<float>{0.0f, 1.0f, 0.0f, 0.0f});
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    table.addField(L"enabled", enabled, kExposed);
    table.addField(L"plane", plane, kExposed);
    table.addField(L"global", global, kExposed, nullptr, GvFieldEntry::kX3dField);
    addMetadataField(table, metadata);
}

int32_t GvClipPlane::doRender(GTraversal&)
{
    return 1;
}

int32_t GvClipPlane::fieldChanged(GvField* field)
{
    // Switching enabled redraws in both directions, because the field is tested before its value.
    // Editing the plane while it is disabled skips the redraw but still runs setChanged.
    if (field == &enabled || enabled.getValue())
        setRedraw();
    return setChanged();
}
