#include "nodes/hanim/GvSite.h"

RT_DEFINE_TYPE(GvSite, GvTransform)
GV_DEFINE_FIELD_TABLE(GvSite)

GvSite::GvSite()
{
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, -1, 7, 9, 7, 0);
    table.addField(L"center", center, kExposed);
    table.addField(L"children", children, kExposed);
    table.addField(L"name", name, kExposed);
    table.addField(L"rotation", rotation, kExposed);
    table.addField(L"scale", scale, kExposed);
    table.addField(L"scaleOrientation", scaleOrientation, kExposed);
    table.addField(L"translation", translation, kExposed);
    addChildrenEvents(table);
    table.addField(L"metadata", metadata, kExposed, nullptr, GvFieldEntry::kX3dField);
    table.completeCoding();
}

GvSite::~GvSite() = default;

int32_t GvSite::doRender(GTraversal& traversal)
{
    return children.getCount() > 0 ? GvTransform::doRender(traversal) : 0;
}

int32_t GvSite::doRaySelect(GTraversal& traversal)
{
    return children.getCount() > 0 ? GvTransform::doRaySelect(traversal) : 0;
}
