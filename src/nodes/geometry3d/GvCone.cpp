#include "nodes/geometry3d/GvCone.h"

#include <cmath>
#include <limits>

#include "geometry/GPrimitiveShells.h"
#include "nodes/geometry3d/GvPrimitiveHooks.h"
#include "vrml/GTraversal.h"
#include "vrml/GvFieldTable.h"

RT_DEFINE_TYPE(GvCone, GvGeometryNode)
GV_DEFINE_FIELD_TABLE(GvCone)

GvCone::GvCone()
{
    bottomRadius.setValue(1.0f);
    bottomRadius.setDefault(true);
    height.setValue(2.0f);
    height.setDefault(true);
    side.setValue(true);
    side.setDefault(true);
    bottom.setValue(true);
    bottom.setDefault(true);
    constexpr float kNoLimit = std::numeric_limits<float>::lowest();
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kNodeTag, 4);
    GvPrimitiveHooks::addCodedField(table, L"bottomRadius", bottomRadius, 0, 11, 0.0f);
    GvPrimitiveHooks::addCodedField(table, L"height", height, 1, 11, 0.0f);
    GvPrimitiveHooks::addCodedField(table, L"side", side, 2, 0, kNoLimit);
    GvPrimitiveHooks::addCodedField(table, L"bottom", bottom, 3, 0, kNoLimit);
    GvPrimitiveHooks::addBaseEntries(table, *this);
    table.completeCoding();
}

int32_t GvCone::buildShell(GTraversal& traversal)
{
    uint32_t parts = 0;
    if (side.getValue() != 0)
        parts |= GPrimitiveShells::kConeSide;
    if (bottom.getValue() != 0)
        parts |= GPrimitiveShells::kConeBottom;
    return GvPrimitiveHooks::installShell(
        *this, GPrimitiveShells::makeConeShell(traversal.primitiveTessellation, parts, bottomRadius.getValue(),
                                               height.getValue()));
}

int32_t GvCone::doRender(GTraversal& traversal)
{
    return GvPrimitiveHooks::render(*this, traversal, 0);
}

int32_t GvCone::doGeometry(GTraversal& traversal)
{
    return GvPrimitiveHooks::traverseGeometry(*this, traversal);
}

int32_t GvCone::doRaySelect(GTraversal& traversal)
{
    return GvPrimitiveHooks::pick(*this, traversal);
}

int32_t GvCone::doBBox(GTraversal& traversal)
{
    BBox box;
    getBBox(box);
    return GvPrimitiveHooks::addBox(traversal, box);
}

bool GvCone::getBBox(BBox& box)
{
    const float r = std::fabs(bottomRadius.getValue());
    const float h = std::fabs(height.getValue()) / 2.0f;
    box.minimum = {-r, -h, -r};
    box.maximum = {r, h, r};
    return true;
}

bool GvCone::isSolid()
{
    return solid.getValue() != 0;
}

bool GvCone::isPrimitiveShell()
{
    return true;
}
