#include "nodes/nurbs/GvNurbsSurfaceGeometryNode.h"

#include "geometry/GNurbsShell.h"
#include "nodes/geometry3d/GvFaceHelpers.h"
#include "nodes/rendering/GvCoordinate.h"
#include "vrml/GTraversal.h"

RT_DEFINE_ABSTRACT_TYPE(GvNurbsSurfaceGeometryNode, GvParametricGeometryNode)

GvNurbsSurfaceGeometryNode::GvNurbsSurfaceGeometryNode()
{
    uOrder.setValue(3);
    vOrder.setValue(3);
    ccw.setValue(true);
}

GvCoordinate* GvNurbsSurfaceGeometryNode::coordinate() const
{
    return rtCast<GvCoordinate>(gvface::resolved(controlPoint.getValue()));
}

int32_t GvNurbsSurfaceGeometryNode::buildShell(GTraversal& traversal)
{
    state_.pendingUpdates = 0;
    GvCoordinate* points = coordinate();
    if (!state_.validated) {
        GvNurbsSurfaceHooks::Fields<double> fields;
        fields.uDimension = uDimension.getValue();
        fields.vDimension = vDimension.getValue();
        fields.uOrder = uOrder.getValue();
        fields.vOrder = vOrder.getValue();
        fields.uKnotCount = uKnot.getCount();
        fields.uKnot = uKnot.storage().data();
        fields.vKnotCount = vKnot.getCount();
        fields.vKnot = vKnot.storage().data();
        fields.pointCount = points != nullptr ? points->point.getCount() : -1;
        fields.weightCount = weight.getCount();
        state_.invalid = !GvNurbsSurfaceHooks::validate(GvNurbsSurfaceHooks::reporterFor(*this, traversal), fields,
                                                       L"NurbsPatchSurface: Bad number of controlPoints");
        state_.validated = true;
    }
    if (state_.invalid)
        return -1;
    GvNodeHandle held(new GNurbsShell);
    auto* shell = static_cast<GNurbsShell*>(held.get());
    const int32_t u = uDimension.getValue();
    const int32_t v = vDimension.getValue();
    if (points != nullptr && points->point.getCount() >= GvNurbsSurfaceHooks::pointTotal(u, v)) {
        shell->setupDouble(
            u, v, uOrder.getValue(), vOrder.getValue(), &points->point.storage().data()->x, weight.getCount(),
            weight.storage().data(),
            GvNurbsSurfaceHooks::knotsForShell(uKnot.getCount(), uKnot.storage().data(), u, uOrder.getValue()),
            GvNurbsSurfaceHooks::knotsForShell(vKnot.getCount(), vKnot.storage().data(), v, vOrder.getValue()),
            uTessellation.getValue(), vTessellation.getValue());
        shell->boundingBox();
    }
    setShell(shell);
    return 0;
}

void GvNurbsSurfaceGeometryNode::applyPendingUpdates(GNurbsShell& shell)
{
    const uint8_t pending = state_.pendingUpdates;
    state_.pendingUpdates = 0;
    GvCoordinate* points = coordinate();
    if ((pending & GvNurbsSurfaceState::kPendingPoints) != 0 && points != nullptr && points->point.getCount() > 0)
        shell.setControlPoints(points->point.getCount(), &points->point.storage().data()->x);
    if ((pending & GvNurbsSurfaceState::kPendingWeights) != 0)
        shell.setWeightsDouble(weight.getCount(), weight.storage().data());
    if ((pending & GvNurbsSurfaceState::kPendingTessellation) != 0)
        shell.setTessellation(uTessellation.getValue(), vTessellation.getValue());
}

GNurbsShell* GvNurbsSurfaceGeometryNode::getShell(GTraversal& traversal)
{
    if (getShell() == nullptr)
        buildShell(traversal);
    auto* shell = rtCast<GNurbsShell>(getShell());
    if (shell != nullptr)
        applyPendingUpdates(*shell);
    return shell;
}

int32_t GvNurbsSurfaceGeometryNode::doRender(GTraversal& traversal)
{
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
    if (field == &metadata || field == &uClosed || field == &vClosed)
        return setChanged();
    GvCoordinate* points = coordinate();
    const int32_t total = GvNurbsSurfaceHooks::pointTotal(uDimension.getValue(), vDimension.getValue());
    const bool pointsFit = field == &controlPoint && points != nullptr && points->point.getCount() >= total;
    const int32_t weights = weight.getCount();
    const bool weightsFit = field == &weight && (weights == 0 || weights == 1 || weights == total);
    GvNurbsSurfaceHooks::noteFieldChange(*this, state_, pointsFit, weightsFit,
                                         field == &uTessellation || field == &vTessellation,
                                         field == &solid || field == &ccw);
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
