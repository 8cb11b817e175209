/*
 * Lists the colour, coordinate, normal, line, point, triangle and draw-op node classes in one
 * constant table, each with the kNode flag, and hands that table out through a single function.
 * Nothing is registered here; a caller takes the table and reads the entries.
 */
#include "nodes/rendering/RenderingClasses.h"

#include "nodes/geometry/GvColor.h"
#include "nodes/geometry/GvColorNode.h"
#include "nodes/geometry/GvColorRGBA.h"
#include "nodes/geometry/GvCoordinate.h"
#include "nodes/rendering/GvDrawOp.h"
#include "nodes/geometry/GvNormal.h"
// Line, point and triangle sets.
#include "nodes/rendering/GvIndexedLineSet.h"
#include "nodes/rendering/GvIndexedTriangleFanSet.h"
#include "nodes/rendering/GvIndexedTriangleSet.h"
#include "nodes/rendering/GvIndexedTriangleStripSet.h"
#include "nodes/rendering/GvLineSet.h"
#include "nodes/rendering/GvPointSet.h"
#include "nodes/rendering/GvTriangleFanSet.h"
#include "nodes/rendering/GvTriangleSet.h"
#include "nodes/rendering/GvTriangleSetNode.h"
#include "nodes/rendering/GvTriangleStripSet.h"
#include "vrml/GvNodeFactory.h"

namespace {

using GvClassFlags::kNode;

// RT_CLASS names the class itself, so a new entry also needs the header of its class among the
// includes above.
constexpr RTClassEntry kClasses[] = {
    RT_CLASS(GvColor, kNode),
    RT_CLASS(GvColorNode, kNode),
    RT_CLASS(GvColorRGBA, kNode),
    RT_CLASS(GvCoordinate, kNode),
    RT_CLASS(GvNormal, kNode),
    // Line, point and triangle sets.
    RT_CLASS(GvIndexedLineSet, kNode),
    RT_CLASS(GvIndexedTriangleFanSet, kNode),
    RT_CLASS(GvIndexedTriangleSet, kNode),
    RT_CLASS(GvIndexedTriangleStripSet, kNode),
    RT_CLASS(GvLineSet, kNode),
    RT_CLASS(GvPointSet, kNode),
    RT_CLASS(GvTriangleFanSet, kNode),
    RT_CLASS(GvTriangleSet, kNode),
    RT_CLASS(GvTriangleSetNode, kNode),
    RT_CLASS(GvTriangleStripSet, kNode),
    RT_CLASS(GvDrawOp, kNode),
};

}  // namespace

RTClassTable renderingNodeClasses()
{
    // The array has static storage, so its entries outlive the call.
    return kClasses;
}
