/*
 * Gives the 2D curve nodes their two drawing steps: prepare applies the appearance and tells
 * whether drawing makes sense, and drawPolyline then passes the points to the render state's 2D
 * renderer.
 */
#include "nodes/nurbs/GvCurve2DDrawing.h"

#include "traversal/GRenderState.h"
#include "traversal/GRenderer2D.h"
#include "traversal/GglRenderTraversal.h"
#include "traversal/GvAppearanceApply.h"

namespace GvCurve2DDrawing {

int32_t prepare(GTraversal& traversal)
{
    auto* renderer = rtCast<GglRenderTraversal>(&traversal);
    if (renderer == nullptr || renderer->renderState == nullptr)
        return 0;
    const int32_t marks = renderer->applyAppearance(nullptr, true) | static_cast<int32_t>(renderer->materialFlags);
    // Tested before the renderer, so an invisible shape yields -1 even where 2D drawing is
    // unavailable.
    if ((marks & GvAppearanceApply::kInvisible) != 0)
        return -1;
    return renderer->renderState->renderer2D() != nullptr ? 1 : 0;
}

bool drawPolyline(GTraversal& traversal, const PointArray& points)
{
    auto* renderer = rtCast<GglRenderTraversal>(&traversal);
    if (renderer == nullptr || renderer->renderState == nullptr)
        return false;
    GRenderer2D* drawer = renderer->renderState->renderer2D();
    if (drawer == nullptr)
        return false;
    // A line needs two points; fewer draw nothing but still count as accepted.
    if (points.getCount() >= 2)
        drawer->drawPolyline(points.getCount(), points.data());
    return true;
}

}  // namespace GvCurve2DDrawing
