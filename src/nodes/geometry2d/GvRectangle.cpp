#include "nodes/geometry2d/GvRectangle.h"

#include "base/BBox.h"
#include "geometry/GPolygon.h"
#include "vrml/GvFieldTable.h"

RT_DEFINE_TYPE(GvRectangle, GvGeometryNode)
GV_DEFINE_FIELD_TABLE(GvRectangle)

GvRectangle::GvRectangle()
{
    size.setValue(Point2d<float>{2.0f, 2.0f});
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kNodeTag, 1, 1, 1, 1);
    table.addFieldWithCodes(L"size", size, GvFieldEntry::kExposedField, 0, 0, 0, 0, 0);
    addMetadataEntry(table, metadata);
    table.completeCoding();
}

GShell* GvRectangle::makeQuad(float hx, float hy)
{
    const Point3<float> corners[4] = {{-hx, -hy, 0.0f}, {hx, -hy, 0.0f}, {hx, hy, 0.0f}, {-hx, hy, 0.0f}};
    auto* shell = new GPolygon(4, corners);
    PointArray texCoords;
    texCoords.append(Point3<float>{0.0f, 0.0f, 0.0f});
    texCoords.append(Point3<float>{kQuadTexEnd, 0.0f, 0.0f});
    texCoords.append(Point3<float>{kQuadTexEnd, kQuadTexEnd, 0.0f});
    texCoords.append(Point3<float>{0.0f, kQuadTexEnd, 0.0f});
    shell->setTexCoordArray(0, texCoords, 2);
    shell->setTexCoordSetCount(1);
    shell->addAttributes(GShell::kAttributePlanar);
    shell->update();
    return shell;
}

int32_t GvRectangle::buildShell(GTraversal&)
{
    const Point2d<float>& s = size.getValue();
    GvNodeHandle built(makeQuad(s.x / 2.0f, s.y / 2.0f));
    setShell(static_cast<GShell*>(built.get()));
    return 1;
}

bool GvRectangle::getBBox(BBox& box)
{
    const Point2d<float>& s = size.getValue();
    box.minimum = {-s.x / 2.0f, -s.y / 2.0f, 0.0f};
    box.maximum = {s.x / 2.0f, s.y / 2.0f, 0.0f};
    return s.x / 2.0f >= -s.x / 2.0f;
}
