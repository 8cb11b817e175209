/*
 * Sets up the node that holds 2D texture points and lends them out as raw floats without copying
 * them. The constructor registers the point list with its coding values, then the metadata, and
 * completes the coding last.
 */
#include "nodes/geometry/GvTextureCoordinate.h"

RT_DEFINE_TYPE(GvTextureCoordinate, GvTextureCoordinateNode)
GV_DEFINE_FIELD_TABLE(GvTextureCoordinate)

namespace {
constexpr int32_t kTextureCoordinateTag = 89;
constexpr uint32_t kCodedPointArrayFlags = 0x4;
}  // namespace

GvTextureCoordinate::GvTextureCoordinate()
{
    setFlag(kGrouping);
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kTextureCoordinateTag, 1, 1, 1, 1);
    table.addFieldWithCodes(L"point", point, GvFieldEntry::kExposedField, kCodedPointArrayFlags, 0, 0, 0, 0, 5, 2);
    table.addField(L"metadata", metadata, GvFieldEntry::kExposedField, nullptr, GvFieldEntry::kX3dField);
    table.completeCoding();
}

bool GvTextureCoordinate::getVertexArray(int32_t& count, int32_t& components, int32_t& stride,
                                         const float*& data) const
{
    const Point2Array& points = point.storage();
    count = points.getCount();
    components = 2;
    stride = static_cast<int32_t>(sizeof(Point2d<float>));
    // The null test comes first because an empty list may have no storage to take an address in.
    // Three points give count 3, components 2.
    data = points.data() != nullptr ? &points.data()->x : nullptr;
    return count > 0 && data != nullptr;
}
