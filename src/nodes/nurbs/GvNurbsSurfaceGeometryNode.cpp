/*
 * Gives the NURBS surface nodes derived from it their shell handling, with control points taken
 * from a separate coordinate node in double precision. getShell(traversal) is the common entry: it
 * builds a missing shell and applies pending updates before rendering, picking and export use the
 * result. fieldChanged sorts the changes that concern the shell and passes them on with state_,
 * while registering the fields is left to the derived class.
 */
#include "nodes/nurbs/GvNurbsSurfaceGeometryNode.h"

#include "geometry/GNurbsShell.h"
#include "nodes/geometry/GvFaceHelpers.h"
#include "nodes/geometry/GvCoordinate.h"
#include "vrml/GTraversal.h"

RT_DEFINE_ABSTRACT_TYPE(GvNurbsSurfaceGeometryNode, GvParametricGeometryNode)

GvNurbsSurfaceGeometryNode::GvNurbsSurfaceGeometryNode()
{
    // Base constructors run first, so a derived class finds these values in place when it
    // registers the fields.
    uOrder.setValue(3);
    vOrder.setValue(3);
    ccw.setValue(true);
}

GvCoordinate* GvNurbsSurfaceGeometryNode::coordinate() const
{
    // Null when controlPoint holds some other kind of node, which the callers test for.
    return rtCast<GvCoordinate>(gvface::resolved(controlPoint.getValue()));
}

GvNurbsSurfaceHooks::Surface<double> GvNurbsSurfaceGeometryNode::surface() const
{
    GvCoordinate* points = coordinate();
    // -1 stands for no coordinate node, as opposed to 0 for one without points.
    const int32_t count = points != nullptr ? points->point.getCount() : -1;
    return GvNurbsSurfaceHooks::surfaceOf<double>(*this, count,
                                                  count > 0 ? &points->point.storage().data()->x : nullptr);
}

int32_t GvNurbsSurfaceGeometryNode::buildShell(GTraversal& traversal)
{
    return GvNurbsSurfaceHooks::buildShell(*this, state_, traversal, surface(),
                                           L"NurbsPatchSurface: Bad number of controlPoints");
}

GNurbsShell* GvNurbsSurfaceGeometryNode::getShell(GTraversal& traversal)
{
    if (getShell() == nullptr)
        buildShell(traversal);
    return GvNurbsSurfaceHooks::updatedShell(*this, state_, surface());
}

int32_t GvNurbsSurfaceGeometryNode::doRender(GTraversal& traversal)
{
    if (GvNurbsSurfaceHooks::drawsNoSurfaces(traversal))
        return 0;
    return GvNurbsSurfaceHooks::render(*this, state_, traversal, getShell(traversal), isCcw());
}

int32_t GvNurbsSurfaceGeometryNode::doRaySelect(GTraversal& traversal)
{
    return GvNurbsSurfaceHooks::pick(*this, traversal, getShell(traversal), isCcw());
}

int32_t GvNurbsSurfaceGeometryNode::doGeometry(GTraversal& traversal)
{
    return GvNurbsSurfaceHooks::exportShell(*this, traversal, getShell(traversal), isCcw());
}

int32_t GvNurbsSurfaceGeometryNode::doBBox(GTraversal& traversal)
{
    // Brings the shell up to date before getBBox reads its box; if none could be built, getBBox
    // falls back to the coordinate node.
    getShell(traversal);
    BBox box;
    getBBox(box);
    return GvNurbsSurfaceHooks::addBox(traversal, box);
}

bool GvNurbsSurfaceGeometryNode::getBBox(BBox& box)
{
    box.setEmpty();
    if (GShell* shell = getShell())
        box = shell->boundingBox();
    else if (GvCoordinate* points = coordinate())
        points->getBBox(box);
    return !box.isEmpty();
}

int32_t GvNurbsSurfaceGeometryNode::fieldChanged(GvField* field)
{
    // A change to one of these three is announced but leaves the shell and state_ untouched.
    if (field == &metadata || field == &uClosed || field == &vClosed)
        return setChanged();
    GvNurbsSurfaceHooks::noteSurfaceChange(*this, state_, surface(), field == &controlPoint, field == &weight,
                                           field == &uTessellation || field == &vTessellation,
                                           field == &solid);
    return setChanged();
}

bool GvNurbsSurfaceGeometryNode::isSolid()
{
    return solid.getValue() != 0;
}

bool GvNurbsSurfaceGeometryNode::isCcw()
{
    return ccw.getValue() != 0;
}
