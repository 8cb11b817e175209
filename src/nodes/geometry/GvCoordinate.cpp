/*
 * Enters the point list in the field table and answers vertex and box queries straight from it.
 * The box methods share the field's own box and fail when it has none; only doBBox() passes it on,
 * to a traversal that collects boxes.
 */
#include "nodes/geometry/GvCoordinate.h"

#include "base/BBox.h"
#include "traversal/GBBoxTraversal.h"

RT_DEFINE_TYPE(GvCoordinate, GvGeometryAttribute)
GV_DEFINE_FIELD_TABLE(GvCoordinate)

namespace {
constexpr int32_t kCoordinateTag = 23;
constexpr uint32_t kPointFlags = 0x4;
}  // namespace

GvCoordinate::GvCoordinate()
{
    setFlag(kGrouping);
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kCoordinateTag, 1, 1, 1, 1);
    table.addFieldWithCodes(L"point", point, GvFieldEntry::kExposedField, kPointFlags, 0, 0, 0, 0, 1, 1);
    table.addField(L"metadata", metadata, GvFieldEntry::kExposedField, nullptr, GvFieldEntry::kX3dField);
    table.completeCoding();
}

bool GvCoordinate::getVertexArray(int32_t& count, int32_t& components, int32_t& stride, const float*& data) const
{
    const PointArray& points = point.storage();
    count = points.getCount();
    components = 3;
    stride = static_cast<int32_t>(sizeof(Point3<float>));
    // An empty list may have no storage, so the address of the first x is taken only when there is
    // some.
    data = points.data() != nullptr ? &points.data()->x : nullptr;
    return count > 0 && data != nullptr;
}

int32_t GvCoordinate::doBBox(GTraversal& traversal)
{
    BBox box;
    if (!point.getBBox(box))
        return 0;
    if (auto* boxes = rtCast<GBBoxTraversal>(&traversal))
        boxes->addBox(box, false);
    // Success means that the points have a box, even when the traversal is of another kind.
    return 1;
}

bool GvCoordinate::getBBox(BBox& box)
{
    return point.getBBox(box);
}

bool GvCoordinate::getObjectBBox(BBox& box)
{
    return point.getBBox(box);
}

bool GvCoordinate::getRegionBBox(BBox& box)
{
    return point.getBBox(box);
}
