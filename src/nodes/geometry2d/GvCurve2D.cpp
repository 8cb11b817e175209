#include "nodes/geometry2d/GvCurve2D.h"

#include "geometry/GPolyline.h"
#include "geometry/GShell.h"
#include "nodes/geometry2d/GvCoordinate2D.h"
#include "nodes/geometry/GvFaceHelpers.h"
#include "vrml/GTraversal.h"
#include "vrml/GvFieldTable.h"

RT_DEFINE_TYPE(GvCurve2D, GvGeometryNode)
GV_DEFINE_FIELD_TABLE(GvCurve2D)

namespace {

enum SegmentCode : int32_t { kMoveTo = 0, kLineTo = 1, kCurveTo = 2, kNextCurveTo = 3 };
constexpr int32_t kFineDepth = 2;

using P3 = Point3<float>;

P3 mid(const P3& a, const P3& b)
{
    return {(a.x + b.x) / 2.0f, (a.y + b.y) / 2.0f, 0.0f};
}

// The points of a cubic after its start: the three control points at depth 1 or less, else the two halves
// by de Casteljau at depth - 1. The depth is at most 2, so the recursion is shallow.
void subdivide(const P3& p0, const P3& p1, const P3& p2, const P3& p3, int32_t depth, PointArray& out)
{
    if (depth <= 1) {
        out.append(p1);
        out.append(p2);
        out.append(p3);
        return;
    }
    const P3 l1 = mid(p0, p1);
    const P3 h = mid(p1, p2);
    const P3 r2 = mid(p2, p3);
    const P3 l2 = mid(l1, h);
    const P3 r1 = mid(h, r2);
    const P3 m = mid(l2, r1);
    subdivide(p0, l1, l2, m, depth - 1, out);
    subdivide(m, r1, r2, p3, depth - 1, out);
}

}  // namespace

GvCurve2D::GvCurve2D()
{
    fineness.setValue(0.5f);
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    const int32_t none = -1;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kNodeTag, 3, 3, 3, 1);
    table.addFieldWithCodes(L"point", point, kExposed, 0, 0, 0, 0, none);
    table.addFieldWithCodes(L"fineness", fineness, kExposed, 0, 1, 1, 1, 0);
    table.addFieldWithCodes(L"type", type, kExposed, 0, 2, 2, 2, none);
    addMetadataEntry(table, metadata);
    table.completeCoding();
}

void GvCurve2D::tracePolylines(const Point2Array& controls, const Array<int32_t>& types, int32_t depth,
                               PointArray& points, Array<int32_t>& polylines)
{
    const int32_t n = controls.getCount();
    if (n == 0)
        return;
    const auto at = [&](int32_t i) { return P3{controls[i].x, controls[i].y, 0.0f}; };
    int32_t header = polylines.getCount();
    polylines.append(0);
    int32_t open = 0;
    const auto add = [&](const P3& p) {
        polylines.append(points.getCount());
        points.append(p);
        ++open;
    };
    const auto addAll = [&](int32_t first) {
        for (int32_t i = first; i < points.getCount(); ++i) {
            polylines.append(i);
            ++open;
        }
    };
    P3 current = at(0);
    P3 previous = current;
    int32_t t = 1;
    int32_t k = 0;
    while (t < n) {
        const int32_t code = k < types.getCount() ? types[k] : kLineTo;
        ++k;
        if (code == kMoveTo) {
            if (open > 0) {
                polylines.writableData()[header] = open;
                header = polylines.getCount();
                polylines.append(0);
                open = 0;
            }
            current = at(t);
            add(current);
            t += 1;
        } else if (code == kLineTo) {
            if (open == 0)
                add(current);
            current = at(t);
            add(current);
            t += 1;
        } else if (code == kCurveTo) {
            if (t + 2 >= n)
                break;
            if (open == 0)
                add(current);
            const int32_t first = points.getCount();
            subdivide(current, at(t), at(t + 1), at(t + 2), depth, points);
            addAll(first);
            previous = at(t + 1);
            current = at(t + 2);
            t += 3;
        } else if (code == kNextCurveTo) {
            if (t + 1 >= n)
                break;
            const P3 reflected{2.0f * current.x - previous.x, 2.0f * current.y - previous.y, 0.0f};
            const int32_t first = points.getCount();
            subdivide(current, reflected, at(t), at(t + 1), depth, points);
            addAll(first);
            previous = at(t);
            current = at(t + 1);
            t += 2;
        }
        // Other codes are skipped without taking a point.
    }
    polylines.writableData()[header] = open;
    if (open == 0)
        polylines.resize(header, false, false);
}

int32_t GvCurve2D::buildShell(GTraversal& traversal)
{
    setShell(nullptr);
    const bool filledMode = lookOf(traversal).filled;
    filled_ = filledMode ? 1 : 0;
    auto* coordinates = rtCast<GvCoordinate2D>(gvface::resolved(point.getValue()));
    if (coordinates == nullptr || coordinates->point.getCount() == 0)
        return 0;
    const int32_t depth = fineness.getValue() <= 0.0f ? 0 : kFineDepth;
    PointArray points;
    Array<int32_t> polylines;
    tracePolylines(coordinates->point.storage(), type.storage(), depth, points, polylines);
    GvNodeHandle built;
    GShell* shell = nullptr;
    if (filledMode) {
        built.set(GShell::constructWithFaces(points.getCount(), points.data(), polylines.getCount(),
                                             polylines.data()));
        shell = static_cast<GShell*>(built.get());
    } else {
        auto* lines = new GPolyline;
        built.set(lines);
        lines->setVertices(points.getCount(), points.data());
        lines->setFaceArray(polylines);
        shell = lines;
    }
    shell->setTexCoordArray(0, points, 2);
    shell->setTexCoordSetCount(1);
    shell->addAttributes(GShell::kAttributePlanar);
    shell->update();
    if (filledMode) {
        shell->buildEdges(true);
        PointArray mapped(points.getCount());
        shell->computeDefaultTexCoords(points.getCount(), mapped.writableData());
        shell->setTexCoordArray(0, mapped, 2);
        shell->setTexCoordSetCount(1);
        shell->triangulateInPlace(traversal.stopRequest());
    }
    setShell(shell);
    return 1;
}

int32_t GvCurve2D::doRender(GTraversal& traversal)
{
    // A filled draw needs a filled shell; an unfilled draw keeps whichever shell there is.
    const bool wantFilled = lookOf(traversal).filled;
    if (getShell() == nullptr || (wantFilled && filled_ == 0))
        buildShell(traversal);
    GShell* shell = getShell();
    if (shell == nullptr)
        return 0;
    return renderShell2D(traversal, *shell);
}

int32_t GvCurve2D::doBBox(GTraversal& traversal)
{
    return listSetBBox(traversal, point);
}

int32_t GvCurve2D::childChanged(GvNode* child)
{
    GvNode* held = point.getValue();
    if (held != nullptr && (held == child || gvface::resolved(held) == child))
        return fieldChanged(&point);
    return 0;
}
