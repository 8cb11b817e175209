#include "nodes/geometry2d/GvCoordinate2D.h"

#include <algorithm>

#include "base/BBox.h"
#include "traversal/GBBoxTraversal.h"
#include "vrml/GvFieldTable.h"

RT_DEFINE_TYPE(GvCoordinate2D, GvGeometryAttribute)
GV_DEFINE_FIELD_TABLE(GvCoordinate2D)

GvCoordinate2D::GvCoordinate2D()
{
    setFlag(kGrouping);
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kNodeTag, 1, 1, 1, 1);
    table.addFieldWithCodes(L"point", point, GvFieldEntry::kExposedField, 0, 0, 0, 0, 0);
    table.addField(L"metadata", metadata, GvFieldEntry::kExposedField, nullptr, GvFieldEntry::kX3dField);
    table.completeCoding();
}

bool GvCoordinate2D::getBBox(BBox& box)
{
    const int32_t n = point.getCount();
    if (n == 0)
        return false;
    const Point2d<float>* p = point.storage().data();
    Point3<float> low{p[0].x, p[0].y, 0.0f};
    Point3<float> high = low;
    for (int32_t i = 1; i < n; ++i) {
        low.x = std::min(low.x, p[i].x);
        low.y = std::min(low.y, p[i].y);
        high.x = std::max(high.x, p[i].x);
        high.y = std::max(high.y, p[i].y);
    }
    box.minimum = low;
    box.maximum = high;
    return true;
}

int32_t GvCoordinate2D::doBBox(GTraversal& traversal)
{
    BBox box;
    if (!getBBox(box))
        return 0;
    if (auto* boxes = rtCast<GBBoxTraversal>(&traversal))
        boxes->addBox(box, false);
    return 1;
}
