/*
 * Lists the run-time classes of the interpolation nodes in one constant table and hands that table
 * out.
 */
#include "nodes/interpolation/InterpolationClasses.h"

#include "nodes/interpolation/GvColorInterpolator.h"
#include "nodes/interpolation/GvCoordinateInterpolator.h"
#include "nodes/interpolation/GvCoordinateInterpolator2D.h"
#include "nodes/interpolation/GvInterpolatorNode.h"
#include "nodes/interpolation/GvNormalInterpolator.h"
#include "nodes/interpolation/GvOrientationInterpolator.h"
#include "nodes/interpolation/GvPositionInterpolator.h"
#include "nodes/interpolation/GvPositionInterpolator2D.h"
#include "nodes/interpolation/GvScalarInterpolator.h"
#include "vrml/GvNodeFactory.h"

namespace {

using GvClassFlags::kNode;

// A new interpolator needs its header included above and a row here. The rows are in alphabetical
// order, and the shared base GvInterpolatorNode has one as well.
constexpr RTClassEntry kClasses[] = {
    RT_CLASS(GvColorInterpolator, kNode),
    RT_CLASS(GvCoordinateInterpolator, kNode),
    RT_CLASS(GvCoordinateInterpolator2D, kNode),
    RT_CLASS(GvInterpolatorNode, kNode),
    RT_CLASS(GvNormalInterpolator, kNode),
    RT_CLASS(GvOrientationInterpolator, kNode),
    RT_CLASS(GvPositionInterpolator, kNode),
    RT_CLASS(GvPositionInterpolator2D, kNode),
    RT_CLASS(GvScalarInterpolator, kNode),
};

}  // namespace

RTClassTable interpolationNodeClasses()
{
    // The array has static storage, so it stays valid after the return.
    return kClasses;
}
