/*
 * Cuts a NURBS surface along contours by wrapping the surface node's shell in a trimmed shell. The
 * draw, pick, export and box hooks first call buildShell if there is no shell or built_ is false,
 * then pass the result to GvNurbsSurfaceHooks with the winding of the surface node. A change of
 * this node's own fields clears built_ and so forces a rebuild, while a change inside the surface
 * node only marks an existing shell as changed.
 */
#include "nodes/nurbs/GvTrimmedSurface.h"

#include <utility>
#include <vector>

#include "geometry/GNurbsShell.h"
#include "geometry/GTrimmedNurbsShell.h"
#include "io/GReporter.h"
#include "nodes/geometry/GvFaceHelpers.h"
#include "nodes/nurbs/GvContour2D.h"
#include "nodes/nurbs/GvNurbsCurve2D.h"
#include "nodes/nurbs/GvNurbsSurface.h"
#include "nodes/nurbs/GvPolyline2D.h"
#include "traversal/GRenderTraversal.h"
#include "vrml/GTraversal.h"
#include "vrml/GvBrowserServices.h"
#include "vrml/GvFieldTable.h"

RT_DEFINE_TYPE(GvTrimmedSurface, GvGeometryNode)
GV_DEFINE_FIELD_TABLE(GvTrimmedSurface)

namespace {

// Appends a curve's points as (u, v) while the budget of contour points lasts.
void appendContour(const PointArray& points, GTrimmedNurbsShell::Contour& contour, int32_t& budget)
{
    // The budget is shared by all contours of one build and counts down across calls: with 2 left,
    // a curve of 5 points adds its first 2 and later curves add none.
    for (int32_t i = 0; i < points.getCount() && budget > 0; ++i, --budget)
        contour.push_back({points[i].x, points[i].y});
}

}  // namespace

GvTrimmedSurface::GvTrimmedSurface()
{
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    table.addField(L"trimmingContour", trimmingContour, kExposed);
    table.addField(L"surface", surface, kExposed);
    // Both events carry a node list and are handled by methods that edit trimmingContour in place.
    table.addEventIn(L"addTrimmingContour", GvMFNode::rtTypeInfo, GvFieldTypeId::MFNode,
                     static_cast<GvEventHandler>(&GvTrimmedSurface::addTrimmingContour));
    table.addEventIn(L"removeTrimmingContour", GvMFNode::rtTypeInfo, GvFieldTypeId::MFNode,
                     static_cast<GvEventHandler>(&GvTrimmedSurface::removeTrimmingContour));
}

// Only a GvNurbsSurface counts; an empty field or another kind of node gives null, which callers
// have to expect.
GvNurbsSurface* GvTrimmedSurface::surfaceNode() const
{
    return rtCast<GvNurbsSurface>(gvface::resolved(surface.getValue()));
}

// Without a surface the winding is taken as counterclockwise.
bool GvTrimmedSurface::ccwOfSurface() const
{
    GvNurbsSurface* node = surfaceNode();
    return node == nullptr || node->ccw.getValue() != 0;
}

// The old shell goes first, so a build that ends early leaves none behind and the next hook tries
// again. Without a surface node the answer is -1; a surface the trimmed shell refuses gives a
// warning and 0.
int32_t GvTrimmedSurface::buildShell(GTraversal& traversal)
{
    setShell(nullptr);
    built_ = true;
    GvNurbsSurface* node = surfaceNode();
    if (node == nullptr)
        return -1;
    GReporter* reporter = GvNurbsSurfaceHooks::reporterFor(*this, traversal);
    GvNodeHandle held(new GTrimmedNurbsShell);
    auto* trimmed = static_cast<GTrimmedNurbsShell*>(held.get());
    // Asking the surface node for its shell builds or updates that one first, as the trimmed shell
    // works on it.
    if (!trimmed->setSource(node->getShell(traversal))) {
        reportWarning(reporter, L"Trimmed Surface, bad surface");
        return 0;
    }
    std::vector<GTrimmedNurbsShell::Contour> contours;
    int32_t budget = kMaxContourPoints;
    PointArray points;
    for (int32_t i = 0; i < trimmingContour.getCount(); ++i) {
        GvNode* entry = gvface::resolved(trimmingContour.get1Value(i));
        if (entry == nullptr)
            continue;
        // The children of a Contour2D run into this one contour in their order, so several curves
        // can close a loop together; a curve given directly forms a contour by itself.
        GTrimmedNurbsShell::Contour contour;
        if (auto* loop = rtCast<GvContour2D>(entry)) {
            for (int32_t c = 0; c < loop->children.getCount(); ++c) {
                GvNode* child = gvface::resolved(loop->children.get1Value(c));
                // Polyline2D appends to the array, so without this the points of the previous
                // child would enter the contour again.
                points.resize(0);
                if (auto* curve = rtCast<GvNurbsCurve2D>(child)) {
                    if (!curve->checkForTrimming(reporter)) {
                        reportWarning(reporter, L"Trimmed Surface, bad trimming curve within contour2D#%d", i);
                        break;
                    }
                    curve->evaluate(curve->tessellation.getValue(), points);
                } else if (auto* polyline = rtCast<GvPolyline2D>(child)) {
                    polyline->evaluate(0, points);
                } else {
                    reportWarning(reporter, L"Trimmed Surface, unknown trimming curve within contour2D#%d", i);
                    break;
                }
                appendContour(points, contour, budget);
            }
        } else if (auto* curve = rtCast<GvNurbsCurve2D>(entry)) {
            if (!curve->checkForTrimming(reporter)) {
                reportWarning(reporter, L"Trimmed Surface, bad trimming curve within contour2D#%d", i);
                break;
            }
            points.resize(0);
            curve->evaluate(curve->tessellation.getValue(), points);
            appendContour(points, contour, budget);
        } else {
            reportWarning(reporter, L"Trimmed Surface, unknown trimming curve #%d", i);
            continue;
        }
        // Fewer than three points enclose no area, so such a contour is dropped.
        if (contour.size() >= 3)
            contours.push_back(std::move(contour));
    }
    trimmed->setContours(std::move(contours));
    // The trimmed triangles, made as it is drawn, come from the surface's grid and the contours.
    const GNurbsShell* source = node->getShell(traversal);
    // The charge joins the trimmed shell's own storage, the planned size of the source grid and
    // one Point3 for each contour point used. kMaxContourPoints - budget is that number: if 120
    // points were taken, 120 are charged.
    setShell(trimmed, trimmed->storageBytes() + (source != nullptr ? source->plannedBytes() : 0) +
                          int64_t{kMaxContourPoints - budget} * int64_t{sizeof(Point3<float>)});
    return 0;
}

int32_t GvTrimmedSurface::doRender(GTraversal& traversal)
{
    if (GvNurbsSurfaceHooks::drawsNoSurfaces(traversal))
        return 0;
    if (getShell() == nullptr || !built_)
        buildShell(traversal);
    auto* trimmed = rtCast<GTrimmedNurbsShell>(getShell());
    if (trimmed == nullptr)
        return doGeneric(traversal);
    GvNurbsSurface* node = surfaceNode();
    if (node == nullptr)
        return 0;
    // The returned shell is not needed here; the call makes the surface node apply its pending
    // updates before the trimmed shell draws from it.
    node->getShell(traversal);
    // The last trim scale is remembered, so rescale is raised only when the renderer's value
    // differs from it and not on every frame.
    if (auto* renderer = rtCast<GRenderTraversal>(&traversal); renderer != nullptr &&
                                                               renderer->nurbsTrimScale != groupScale_) {
        groupScale_ = renderer->nurbsTrimScale;
        trimmed->rescale = true;
    }
    return GvNurbsSurfaceHooks::render(*this, state_, traversal, trimmed, ccwOfSurface());
}

// Without a surface there is nothing to hit, so this answers before trying a build.
int32_t GvTrimmedSurface::doRaySelect(GTraversal& traversal)
{
    if (surfaceNode() == nullptr)
        return 0;
    if (getShell() == nullptr || !built_)
        buildShell(traversal);
    return GvNurbsSurfaceHooks::pick(*this, traversal, getShell(), ccwOfSurface());
}

int32_t GvTrimmedSurface::doGeometry(GTraversal& traversal)
{
    if (getShell() == nullptr || !built_)
        buildShell(traversal);
    // A traversal that does not build shells gets 0 from exportShell, though the shell has been
    // built by then.
    return GvNurbsSurfaceHooks::exportShell(*this, traversal, getShell(), ccwOfSurface());
}

int32_t GvTrimmedSurface::doBBox(GTraversal& traversal)
{
    if (getShell() == nullptr || !built_)
        buildShell(traversal);
    BBox box;
    getBBox(box);
    // addBox skips an empty box, so the result of getBBox needs no test.
    return GvNurbsSurfaceHooks::addBox(traversal, box);
}

// Clearing built_ makes the next hook rebuild even though a shell is still present, since the
// hooks test both.
int32_t GvTrimmedSurface::fieldChanged(GvField* field)
{
    if (GvBrowserServices* browser = getBrowser())
        browser->setRedraw();
    if (field == &trimmingContour) {
        if (GShell* shell = getShell())
            shell->markChanged();
    }
    built_ = false;
    return GvGeometryNode::fieldChanged(field);
}

// Only the node in the surface field is answered with 1. An existing shell is kept and marked, as
// it refers to the surface's shell; without one, built_ is cleared so that the next hook builds.
int32_t GvTrimmedSurface::childChanged(GvNode* child)
{
    GvNurbsSurface* node = surfaceNode();
    if (node == nullptr || child != node)
        return 0;
    if (GShell* shell = getShell())
        shell->markChanged();
    else
        built_ = false;
    return 1;
}

// A value that is not a node list, or an empty one, changes nothing and gives 0.
int32_t GvTrimmedSurface::addTrimmingContour(GvField* value)
{
    const auto* nodes = rtCast<GvMFNode>(value);
    if (nodes == nullptr || nodes->getCount() == 0)
        return 0;
    trimmingContour.addNodes(*nodes);
    // The field now holds content set by an event, so it no longer counts as having its default
    // value.
    trimmingContour.setDefault(false);
    trimmingContour.touch();
    return 1;
}

// Follows the same rule as addTrimmingContour: only a non-empty node list has an effect and gives
// 1.
int32_t GvTrimmedSurface::removeTrimmingContour(GvField* value)
{
    const auto* nodes = rtCast<GvMFNode>(value);
    if (nodes == nullptr || nodes->getCount() == 0)
        return 0;
    trimmingContour.removeNodes(*nodes);
    trimmingContour.touch();
    return 1;
}
