#include "nodes/geometry2d/GvCircle.h"

#include <cmath>
#include <numbers>

#include "geometry/GPolygon.h"
#include "vrml/GTraversal.h"
#include "vrml/GvFieldTable.h"

RT_DEFINE_TYPE(GvCircle, GvGeometryNode)
GV_DEFINE_FIELD_TABLE(GvCircle)

namespace {
constexpr int32_t kSegmentsWithoutLevel = 32;
}  // namespace

GvCircle::GvCircle()
{
    radius.setValue(1.0f);
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kNodeTag, 1, 1, 1, 1);
    table.addFieldWithCodes(L"radius", radius, GvFieldEntry::kExposedField, 0, 0, 0, 0, 0);
    addMetadataEntry(table, metadata);
    table.completeCoding();
}

int32_t GvCircle::buildShell(GTraversal& traversal)
{
    // The level is bounded by the browser's option; the product stays small.
    int32_t n = 2 * traversal.primitiveTessellation;
    if (n <= 0)
        n = kSegmentsWithoutLevel;
    const float r = radius.getValue();
    // The last point repeats the first, so the steps span n - 1 intervals.
    const double step = 2.0 * std::numbers::pi / static_cast<double>(n - 1);
    const float k = r != 0.0f ? 1.0f / (2.0f * r) : 1.0f;
    PointArray points;
    PointArray texCoords;
    points.reserve(n);
    texCoords.reserve(n);
    for (int32_t i = 0; i < n; ++i) {
        const double a = i * step - std::numbers::pi / 2.0;
        const float x = r * static_cast<float>(std::cos(a));
        const float y = r * static_cast<float>(std::sin(a));
        points.append(Point3<float>{x, y, 0.0f});
        texCoords.append(Point3<float>{(x + r) * k, (y + r) * k, 0.0f});
    }
    GvNodeHandle built(new GPolygon(n, points.data()));
    auto* shell = static_cast<GShell*>(built.get());
    shell->setTexCoordArray(0, texCoords, 2);
    shell->setTexCoordSetCount(1);
    shell->addAttributes(GShell::kAttributePlanar);
    shell->update();
    setShell(shell);
    return 1;
}
