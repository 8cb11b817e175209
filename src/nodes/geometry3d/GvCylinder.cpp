#include "nodes/geometry3d/GvCylinder.h"

#include <cmath>
#include <limits>

#include "geometry/GPrimitiveShells.h"
#include "nodes/geometry3d/GvPrimitiveHooks.h"
#include "vrml/GTraversal.h"
#include "vrml/GvFieldTable.h"

RT_DEFINE_TYPE(GvCylinder, GvGeometryNode)
GV_DEFINE_FIELD_TABLE(GvCylinder)

GvCylinder::GvCylinder()
{
    bottom.setValue(true);
    bottom.setDefault(true);
    height.setValue(2.0f);
    height.setDefault(true);
    radius.setValue(1.0f);
    radius.setDefault(true);
    side.setValue(true);
    side.setDefault(true);
    top.setValue(true);
    top.setDefault(true);
    constexpr float kNoLimit = std::numeric_limits<float>::lowest();
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kNodeTag, 5);
    GvPrimitiveHooks::addCodedField(table, L"bottom", bottom, 0, 0, kNoLimit);
    GvPrimitiveHooks::addCodedField(table, L"height", height, 1, 11, 0.0f);
    GvPrimitiveHooks::addCodedField(table, L"radius", radius, 2, 11, 0.0f);
    GvPrimitiveHooks::addCodedField(table, L"side", side, 3, 0, kNoLimit);
    GvPrimitiveHooks::addCodedField(table, L"top", top, 4, 0, kNoLimit);
    GvPrimitiveHooks::addBaseEntries(table, *this);
    table.completeCoding();
}

int32_t GvCylinder::buildShell(GTraversal& traversal)
{
    uint32_t parts = 0;
    if (side.getValue() != 0)
        parts |= GPrimitiveShells::kCylinderSide;
    if (top.getValue() != 0)
        parts |= GPrimitiveShells::kCylinderTop;
    if (bottom.getValue() != 0)
        parts |= GPrimitiveShells::kCylinderBottom;
    return GvPrimitiveHooks::installShell(
        *this, GPrimitiveShells::makeCylinderShell(traversal.primitiveTessellation, parts, radius.getValue(),
                                                   height.getValue()));
}

int32_t GvCylinder::doRender(GTraversal& traversal)
{
    return GvPrimitiveHooks::render(*this, traversal, 0);
}

int32_t GvCylinder::doGeometry(GTraversal& traversal)
{
    return GvPrimitiveHooks::traverseGeometry(*this, traversal);
}

int32_t GvCylinder::doRaySelect(GTraversal& traversal)
{
    return GvPrimitiveHooks::pick(*this, traversal);
}

int32_t GvCylinder::doBBox(GTraversal& traversal)
{
    BBox box;
    getBBox(box);
    return GvPrimitiveHooks::addBox(traversal, box);
}

bool GvCylinder::getBBox(BBox& box)
{
    const float r = std::fabs(radius.getValue());
    const float h = std::fabs(height.getValue()) / 2.0f;
    box.minimum = {-r, -h, -r};
    box.maximum = {r, h, r};
    return true;
}

bool GvCylinder::isOutside(const Point3<float>& point)
{
    const float h = height.getValue() / 2.0f;
    const float r = radius.getValue();
    return point.y < -h || point.y > h || point.x * point.x + point.z * point.z > r * r;
}

bool GvCylinder::isSolid()
{
    return solid.getValue() != 0;
}

bool GvCylinder::isPrimitiveShell()
{
    return true;
}
