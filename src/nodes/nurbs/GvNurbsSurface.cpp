/*
 * Connects the surface's fields to a NURBS shell through GvNurbsSurfaceHooks, with the control
 * points held in the node itself as floats. fieldChanged passes on what kind of change came in,
 * together with state_; getShell(traversal) builds a missing shell and applies what is pending, so
 * rendering, picking, export and doBBox go through it first.
 */
#include "nodes/nurbs/GvNurbsSurface.h"

#include "geometry/GNurbsShell.h"
#include "vrml/GTraversal.h"
#include "vrml/GvBrowserServices.h"
#include "vrml/GvFieldTable.h"

RT_DEFINE_TYPE(GvNurbsSurface, GvGeometryNode)
GV_DEFINE_FIELD_TABLE(GvNurbsSurface)

GvNurbsSurface::GvNurbsSurface()
{
    uOrder.setValue(3);
    vOrder.setValue(3);
    ccw.setValue(true);
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    GvNurbsSurfaceHooks::addSurfaceFields(table, *this, kExposed);
}

GvNurbsSurfaceHooks::Surface<float> GvNurbsSurface::surface() const
{
    const int32_t count = controlPoint.getCount();
    // The points are passed as a pointer to the first x; an empty field has no first point to
    // address, so it passes null.
    return GvNurbsSurfaceHooks::surfaceOf<float>(*this, count, count > 0 ? &controlPoint.storage().data()->x : nullptr);
}

int32_t GvNurbsSurface::buildShell(GTraversal& traversal)
{
    return GvNurbsSurfaceHooks::buildShell(*this, state_, traversal, surface(),
                                           L"NurbsSurface: Bad number of controlPoints");
}

GNurbsShell* GvNurbsSurface::getShell(GTraversal& traversal)
{
    if (getShell() == nullptr)
        buildShell(traversal);
    return GvNurbsSurfaceHooks::updatedShell(*this, state_, surface());
}

int32_t GvNurbsSurface::doRender(GTraversal& traversal)
{
    // Tested before getShell, so a traversal that draws no surfaces does not cause a shell to be
    // built.
    if (GvNurbsSurfaceHooks::drawsNoSurfaces(traversal))
        return 0;
    return GvNurbsSurfaceHooks::render(*this, state_, traversal, getShell(traversal), isCcw());
}

int32_t GvNurbsSurface::doRaySelect(GTraversal& traversal)
{
    return GvNurbsSurfaceHooks::pick(*this, traversal, getShell(traversal), isCcw());
}

int32_t GvNurbsSurface::doGeometry(GTraversal& traversal)
{
    return GvNurbsSurfaceHooks::exportShell(*this, traversal, getShell(traversal), isCcw());
}

int32_t GvNurbsSurface::doBBox(GTraversal& traversal)
{
    // Called for its effect: getBBox takes no traversal and so cannot build or update the shell
    // itself.
    getShell(traversal);
    BBox box;
    getBBox(box);
    return GvNurbsSurfaceHooks::addBox(traversal, box);
}

bool GvNurbsSurface::getBBox(BBox& box)
{
    // Without a shell the box encloses the control points as stored, not divided by their weights.
    if (GShell* shell = getShell())
        box = shell->boundingBox();
    else
        box.setFromPoints(controlPoint.getCount(), controlPoint.storage().data());
    return !box.isEmpty();
}

int32_t GvNurbsSurface::fieldChanged(GvField* field)
{
    GvNurbsSurfaceHooks::noteSurfaceChange(*this, state_, surface(), field == &controlPoint, field == &weight,
                                           field == &uTessellation || field == &vTessellation,
                                           field == &solid);
    return setChanged();
}

bool GvNurbsSurface::isCcw()
{
    return ccw.getValue() != 0;
}
