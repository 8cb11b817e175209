#include "nodes/hanim/GvDisplacer.h"

RT_DEFINE_TYPE(GvDisplacer, GvGeometryAttribute)
GV_DEFINE_FIELD_TABLE(GvDisplacer)

GvDisplacer::GvDisplacer()
{
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, -1, 3, 3, 3, 0);
    table.addField(L"coordIndex", coordIndex, kExposed);
    table.addField(L"displacements", displacements, kExposed);
    table.addField(L"name", name, kExposed);
    table.addField(L"weight", weight, kExposed);
    table.addField(L"metadata", metadata, kExposed, nullptr, GvFieldEntry::kX3dField);
    table.completeCoding();
}

GvDisplacer::~GvDisplacer() = default;
