#include "nodes/hanim/GvSegment.h"

#include "nodes/geometry/GvCoordinate.h"
#include "nodes/hanim/GvDisplacer.h"

RT_DEFINE_TYPE(GvSegment, GvGroup)
GV_DEFINE_FIELD_TABLE(GvSegment)

GvSegment::GvSegment()
{
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, -1, 9, 9, 7, 0);
    table.addField(L"bboxCenter", bboxCenter, GvFieldEntry::kField);
    table.addField(L"bboxSize", bboxSize, GvFieldEntry::kField);
    table.addField(L"centerOfMass", centerOfMass, kExposed);
    table.addField(L"children", children, kExposed);
    table.addField(L"coord", coord, kExposed);
    table.addField(L"displacers", displacers, kExposed);
    table.addField(L"mass", mass, kExposed);
    table.addField(L"momentsOfInertia", momentsOfInertia, kExposed);
    table.addField(L"name", name, kExposed);
    addChildrenEvents(table);
    table.addField(L"metadata", metadata, kExposed, nullptr, GvFieldEntry::kX3dField);
    table.completeCoding();
}

GvSegment::~GvSegment() = default;

bool GvSegment::addChild(GvNode* child)
{
    if (rtCast<GvDisplacer>(child) != nullptr) {
        displacers.append(child);
        return true;
    }
    if (rtCast<GvCoordinate>(child) != nullptr) {
        coord.setValue(child);
        return true;
    }
    return GvGroup::addChild(child);
}
