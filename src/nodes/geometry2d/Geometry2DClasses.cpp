/*
 * Lists the 2D geometry node classes in one constant table and hands it out through a single
 * function.
 */
#include "nodes/geometry2d/Geometry2DClasses.h"

#include "nodes/geometry2d/GvBitmap.h"
#include "nodes/geometry2d/GvCircle.h"
#include "nodes/geometry2d/GvCoordinate2D.h"
#include "nodes/geometry2d/GvCurve2D.h"
#include "nodes/geometry2d/GvIndexedFaceSet2D.h"
#include "nodes/geometry2d/GvIndexedLineSet2D.h"
#include "nodes/geometry2d/GvPointSet2D.h"
#include "nodes/geometry2d/GvRectangle.h"
#include "vrml/GvNodeFactory.h"

namespace {

using GvClassFlags::kNode;

// Each entry carries the node flag; GvPointSet2D alone is given an explicit status, kFieldsOnly.
// The table has static storage, so it outlives each call that returns it.
constexpr RTClassEntry kClasses[] = {
    RT_CLASS(GvBitmap, kNode),
    RT_CLASS(GvCircle, kNode),
    RT_CLASS(GvCoordinate2D, kNode),
    RT_CLASS(GvCurve2D, kNode),
    RT_CLASS(GvIndexedFaceSet2D, kNode),
    RT_CLASS(GvIndexedLineSet2D, kNode),
    RT_CLASS_AS(GvPointSet2D, kNode, RTClassStatus::kFieldsOnly),
    RT_CLASS(GvRectangle, kNode),
};

}  // namespace

RTClassTable geometry2DNodeClasses()
{
    return kClasses;
}
