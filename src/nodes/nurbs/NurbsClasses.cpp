/*
 * Collects the node classes of the NURBS component into one constant table and hands it out
 * through nurbsNodeClasses. A node class declared elsewhere in the component joins the table by an
 * include here and an entry in kClasses.
 */
#include "nodes/nurbs/NurbsClasses.h"

#include "nodes/nurbs/GvContour2D.h"
#include "nodes/nurbs/GvCoordinateDeformer.h"
#include "nodes/nurbs/GvNurbsCurve.h"
#include "nodes/nurbs/GvNurbsCurve2D.h"
#include "nodes/nurbs/GvNurbsGroup.h"
#include "nodes/nurbs/GvNurbsPatchSurface.h"
#include "nodes/nurbs/GvNurbsPositionInterpolator.h"
#include "nodes/nurbs/GvNurbsSurface.h"
#include "nodes/nurbs/GvPolyline2D.h"
#include "nodes/nurbs/GvTrimmedSurface.h"
#include "vrml/GvNodeFactory.h"

namespace {

using GvClassFlags::kNode;

constexpr RTClassEntry kClasses[] = {
    RT_CLASS(GvParametricGeometryNode, kNode),
    RT_CLASS(GvNurbsSurfaceGeometryNode, kNode),
    RT_CLASS(GvNurbsSurface, kNode),
    RT_CLASS(GvNurbsPatchSurface, kNode),
    RT_CLASS(GvNurbsGroup, kNode),
    RT_CLASS(GvNurbsCurve, kNode),
    RT_CLASS(GvNurbsCurve2D, kNode),
    RT_CLASS(GvPolyline2D, kNode),
    RT_CLASS(GvContour2D, kNode),
    RT_CLASS(GvTrimmedSurface, kNode),
    RT_CLASS(GvNurbsPositionInterpolator, kNode),
    RT_CLASS(GvCoordinateDeformer, kNode),
};

}  // namespace

RTClassTable nurbsNodeClasses()
{
    // kClasses is a namespace-scope constant with static storage, so it outlives every table made
    // from it.
    return kClasses;
}
