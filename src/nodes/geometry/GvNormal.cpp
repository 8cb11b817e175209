/*
 * Sets up a node holding a list of 3D vectors and lends that list out as raw floats without
 * copying it.
 */
#include "nodes/geometry/GvNormal.h"

RT_DEFINE_TYPE(GvNormal, GvGeometryAttribute)
GV_DEFINE_FIELD_TABLE(GvNormal)

namespace {
constexpr int32_t kNormalTag = 62;
constexpr uint32_t kVectorFlags = 0x4;
}  // namespace

GvNormal::GvNormal()
{
    setFlag(kGrouping);
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kNormalTag, 1, 1, 1, 1);
    table.addFieldWithCodes(L"vector", vector, GvFieldEntry::kExposedField, kVectorFlags, 0, 0, 0, 0, 9, 9);
    table.addField(L"metadata", metadata, GvFieldEntry::kExposedField, nullptr, GvFieldEntry::kX3dField);
    // Comes after both fields have been added.
    table.completeCoding();
}

bool GvNormal::getVertexArray(int32_t& count, int32_t& components, int32_t& stride, const float*& data) const
{
    // All four outputs are written even when the answer is false. Four vectors give count 4,
    // components 3 and stride 12.
    const PointArray& vectors = vector.storage();
    count = vectors.getCount();
    components = 3;
    stride = static_cast<int32_t>(sizeof(Point3<float>));
    data = vectors.data() != nullptr ? &vectors.data()->x : nullptr;
    return count > 0 && data != nullptr;
}
