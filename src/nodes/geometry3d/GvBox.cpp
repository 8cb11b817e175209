#include "nodes/geometry3d/GvBox.h"

#include "geometry/GPrimitiveShells.h"
#include "nodes/geometry3d/GvPrimitiveHooks.h"
#include "vrml/GvFieldTable.h"

RT_DEFINE_TYPE(GvBox, GvGeometryNode)
GV_DEFINE_FIELD_TABLE(GvBox)

GvBox::GvBox()
{
    size.setValue(Point3<float>{2.0f, 2.0f, 2.0f});
    size.setDefault(true);
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kNodeTag, 1);
    GvPrimitiveHooks::addCodedField(table, L"size", size, 0, 11, 0.0f);
    GvPrimitiveHooks::addBaseEntries(table, *this);
    table.completeCoding();
}

int32_t GvBox::buildShell(GTraversal&)
{
    const Point3<float>& s = size.getValue();
    return GvPrimitiveHooks::installShell(
        *this, GPrimitiveShells::makeBoxShell(-s.x / 2.0f, -s.y / 2.0f, -s.z / 2.0f, s.x, s.y, s.z));
}

int32_t GvBox::doRender(GTraversal& traversal)
{
    // Unlike the round primitives, a box that may not be drawn answers as culled.
    return GvPrimitiveHooks::render(*this, traversal, -4);
}

int32_t GvBox::doGeometry(GTraversal& traversal)
{
    return GvPrimitiveHooks::traverseGeometry(*this, traversal);
}

int32_t GvBox::doRaySelect(GTraversal& traversal)
{
    return GvPrimitiveHooks::pick(*this, traversal);
}

int32_t GvBox::doBBox(GTraversal& traversal)
{
    BBox box;
    getBBox(box);
    return GvPrimitiveHooks::addBox(traversal, box);
}

bool GvBox::getBBox(BBox& box)
{
    const Point3<float>& s = size.getValue();
    // A negative size gives an inverted, empty box.
    box.minimum = {-s.x / 2.0f, -s.y / 2.0f, -s.z / 2.0f};
    box.maximum = {s.x / 2.0f, s.y / 2.0f, s.z / 2.0f};
    return true;
}

bool GvBox::isOutside(const Point3<float>& point)
{
    const Point3<float>& s = size.getValue();
    return point.x < -s.x / 2.0f || point.x > s.x / 2.0f || point.y < -s.y / 2.0f || point.y > s.y / 2.0f ||
           point.z < -s.z / 2.0f || point.z > s.z / 2.0f;
}

bool GvBox::isSolid()
{
    return solid.getValue() != 0;
}

bool GvBox::isPrimitiveShell()
{
    return true;
}
