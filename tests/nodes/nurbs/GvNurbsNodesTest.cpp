/*
 * Exercises the NURBS nodes without drawing: the basis functions, surfaces, curves, trimming
 * contours, the position interpolator and the coordinate deformer. Each node is made through a
 * handle, is given a browser with a recording reporter, gets its fields set directly and is then
 * asked to build or evaluate. The checks compare the numbers that come out and the exact messages
 * for fields that are missing or wrong. The reporter is shared by the nodes of a test, so its
 * messages add up in the order of the calls.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "geometry/GNurbsShell.h"
#include "geometry/GShell.h"
#include "nodes/geometry3d/GvBox.h"
#include "nodes/nurbs/GvContour2D.h"
#include "nodes/nurbs/GvCoordinateDeformer.h"
#include "nodes/nurbs/GvNurbsBasis.h"
#include "nodes/nurbs/GvNurbsCurve.h"
#include "nodes/nurbs/GvNurbsCurve2D.h"
#include "nodes/nurbs/GvNurbsPositionInterpolator.h"
#include "nodes/nurbs/GvNurbsSurface.h"
#include "nodes/nurbs/GvTrimmedSurface.h"
#include "nodes/geometry/GvCoordinate.h"
#include "support/RecordingBrowserServices.h"
#include "support/RecordingReporter.h"
#include "vrml/GTraversal.h"

namespace {

using testsupport::Level;

TEST(GvNurbsBasis, SpanSearchStaysOnNonEmptySpansBelowTheLastPoint)
{
    const float clamped[] = {0, 0, 0, 0.5f, 1, 1, 1};
    const float doubled[] = {0, 0, 0, 0.5f, 0.5f, 1, 1, 1};
    const float equal[] = {2, 2, 2, 2, 2, 2, 2};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const float* knots;
        int32_t count;
        float t;
        int32_t span;
    };
    // For degree 2 the usable spans start at index 2. In clamped, 0.25 lies in span 2 and 0.5
    // starts span 3, which also takes the end value 1, larger values and a NaN; values below the
    // range go to span 2. In doubled, span 3 runs from 0.5 to 0.5 and is empty, so 0.5 goes to 4.
    // With equal knots no span has a width and the first usable one is returned.
    const Case cases[] = {{clamped, 4, 0.0f, 2},    {clamped, 4, 0.25f, 2}, {clamped, 4, 0.5f, 3},
                          {clamped, 4, 1.0f, 3},    {clamped, 4, 7.0f, 3},  {clamped, 4, -1.0f, 2},
                          {doubled, 5, 0.5f, 4},    {doubled, 5, 0.49f, 2}, {doubled, 5, 1.0f, 4},
                          {equal, 4, 2.0f, 2},      {clamped, 4, nan, 3}};
    for (const Case& c : cases)
        EXPECT_EQ(GvNurbsBasis::findKnotSpan(c.count, 2, c.t, c.knots), c.span) << c.count << " at " << c.t;

    // The basis functions of a span sum to 1, also at the end of the range.
    for (const float t : {0.0f, 0.3f, 0.5f, 0.99f, 1.0f}) {
        // Degree 2 gives three functions that can differ from zero in a span, so the array holds
        // exactly three.
        float n[3];
        GvNurbsBasis::basisFunctions(GvNurbsBasis::findKnotSpan(4, 2, t, clamped), 2, t, clamped, n);
        EXPECT_NEAR(n[0] + n[1] + n[2], 1.0f, 1e-6f) << t;
    }
}

// Nodes with a browser whose reporter keeps what they report.
class NurbsNodes : public ::testing::Test {
protected:
    NurbsNodes() { browser.reporter = &reporter; }

    // The caller's handle holds the node and must outlive the returned reference. The browser is
    // set before the test fills any field, so reports made later reach the recorder.
    template <class Node>
    Node& make(GvNodeHandle& held)
    {
        held.set(new Node);
        auto& node = static_cast<Node&>(*held);
        node.setBrowser(&browser);
        return node;
    }

    // The messages of a level without their line ends.
    std::vector<std::wstring> texts(Level level) const
    {
        std::vector<std::wstring> out = reporter.texts(level);
        for (std::wstring& text : out) {
            while (!text.empty() && text.back() == L'\n')
                text.pop_back();
        }
        return out;
    }

    // A 4 x 4 surface of order 3 over the unit square.
    GvNurbsSurface& surface(GvNodeHandle& held)
    {
        GvNurbsSurface& node = make<GvNurbsSurface>(held);
        std::vector<Point3<float>> points;
        for (int32_t j = 0; j < 4; ++j)
            for (int32_t i = 0; i < 4; ++i)
                points.push_back({i / 3.0f, j / 3.0f, 0.0f});
        node.uDimension.setValue(4);
        node.vDimension.setValue(4);
        node.controlPoint.setValues(16, points.data());
        return node;
    }

    testsupport::RecordingReporter reporter;
    RecordingBrowserServices browser;
    GTraversal traversal;
};

TEST_F(NurbsNodes, SurfaceValidationReportsAndKeepsInvalidSurfacesUndrawn)
{
    GvNodeHandle orderHeld;
    GvNurbsSurface& badOrder = surface(orderHeld);
    badOrder.uOrder.setValue(17);
    EXPECT_EQ(badOrder.getShell(traversal), nullptr);
    // The second request must not report again: the failed validation is remembered until a field
    // changes.
    EXPECT_EQ(badOrder.getShell(traversal), nullptr);
    EXPECT_EQ(texts(Level::Error), std::vector<std::wstring>{L"NurbsSurface: Unsupported uOrder"});

    GvNodeHandle knotHeld;
    GvNurbsSurface& badKnots = surface(knotHeld);
    // Seven knots are the right number for four points of order 3, so the check gets as far as the
    // order of the values and names the drop from 1 to 0.5 at index 3.
    const float knots[] = {0, 0, 1, 0.5f, 1, 1, 1};
    badKnots.uKnot.setValues(7, knots);
    EXPECT_EQ(badKnots.getShell(traversal), nullptr);
    // The first surface's message is still in the shared reporter and therefore heads the list.
    const std::vector<std::wstring> expected{L"NurbsSurface: Unsupported uOrder",
                                             L"NurbsSurface: not increasing elements in uKnot!",
                                             L"uKnot[3]<uKnot[2], 0.500000<1.000000"};
    EXPECT_EQ(texts(Level::Error), expected);

    // Fewer points than the order: invalid without reading past the points.
    GvNodeHandle smallHeld;
    GvNurbsSurface& small = make<GvNurbsSurface>(smallHeld);
    const Point3<float> four[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    // Two points in each direction are fewer than order 3 needs, although the four points given
    // match the two dimensions.
    small.uDimension.setValue(2);
    small.vDimension.setValue(2);
    small.controlPoint.setValues(4, four);
    EXPECT_EQ(small.getShell(traversal), nullptr);
}

TEST_F(NurbsNodes, ControlPointChangesKeepTheShellAndStructuralChangesValidateAgain)
{
    GvNodeHandle held;
    GvNurbsSurface& node = surface(held);
    // The call with a traversal validates and builds; the one without an argument, used further
    // down, returns what is there at the moment.
    GNurbsShell* shell = node.getShell(traversal);
    ASSERT_NE(shell, nullptr);
    ASSERT_EQ(shell->evaluate(), 1);
    EXPECT_EQ(shell->vertices.getCount(), 12 * 12);
    EXPECT_EQ(shell->uKnots, (std::vector<double>{0, 0, 0, 0.5, 1, 1, 1}));

    // Moving a point without changing the count keeps the same shell object, so pointers to it
    // stay valid.
    Point3<float> raised = node.controlPoint[5];
    raised.z = 3.0f;
    node.controlPoint.set1Value(5, &raised.x);
    EXPECT_EQ(node.getShell(), shell);
    EXPECT_EQ(node.getShell(traversal), shell);
    // The surface itself does not reach an inner control point, so a maximum of exactly 3 shows
    // that the box encloses the control points. It can be had without evaluating the surface
    // again.
    EXPECT_FLOAT_EQ(shell->boundingBox().maximum.z, 3.0f);
    // A new tessellation changes the step count in the existing shell, here to 19, without a new
    // build.
    node.uTessellation.setValue(-4);
    EXPECT_EQ(node.getShell(traversal), shell);
    EXPECT_EQ(shell->uSteps, 19);

    // Losing points is structural: the surface is validated again and is now invalid.
    node.controlPoint.setValues(3, node.controlPoint.storage().data());
    // The invalid shell is gone as soon as the field changes, before any traversal asks for it.
    EXPECT_EQ(node.getShell(), nullptr);
    EXPECT_EQ(node.getShell(traversal), nullptr);
    EXPECT_EQ(reporter.count(Level::Error, L"Bad number of controlPoints"), 1u);

    // A changed order is structural too, so the surface is validated once more and now reports its
    // order.
    node.uOrder.setValue(17);
    node.getShell(traversal);
    EXPECT_EQ(reporter.count(Level::Error, L"Unsupported uOrder"), 1u);
}

TEST_F(NurbsNodes, SurfaceNormalsPointOutOfTheFrontThatCcwNames)
{
    // u along x and v along y: the triangles turn counter-clockwise about +z, where the derivatives' normals
    // point. With ccw FALSE the front, and both kinds of normal, are on -z; changing ccw builds the shell again.
    GvNodeHandle held;
    GvNurbsSurface& node = surface(held);
    // Returning to true at the end shows that the turn to the other side leaves nothing behind in
    // the node.
    for (const bool ccw : {true, false, true}) {
        SCOPED_TRACE(testing::Message() << "ccw " << ccw);
        node.ccw.setValue(ccw);
        GNurbsShell* shell = node.getShell(traversal);
        ASSERT_NE(shell, nullptr);
        ASSERT_EQ(shell->evaluate(), 1);
        const float front = ccw ? 1.0f : -1.0f;
        // Vertex normals and face normals are computed in different ways, so both are checked to
        // point to the same side.
        EXPECT_NEAR(shell->normals[5].z, front, 1e-5f);
        EXPECT_NEAR(shell->getFaceNormals()[0].z, front, 1e-5f);
    }
}

TEST_F(NurbsNodes, CurvesRepairOrFillTheirFields)
{
    GvNodeHandle curveHeld;
    GvNurbsCurve& curve = make<GvNurbsCurve>(curveHeld);
    const Point3<float> points[] = {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 1, 0}};
    curve.controlPoint.setValues(4, points);
    // The build succeeds in spite of the missing knots: seven are expected for four points of
    // order 3, and the default vector is written into the field itself, where the next lines read
    // it.
    ASSERT_EQ(curve.buildShell(traversal), 0);
    const std::vector<std::wstring> expected{L"NurbsCurve: Bad length of knot vector", L"Got 0, Expected 7",
                                             L"take default knot vector instead!"};
    EXPECT_EQ(texts(Level::Error), expected);
    ASSERT_EQ(curve.knot.getCount(), 7);
    const float uniform[] = {0, 0, 0, 0.5f, 1, 1, 1};
    for (int32_t i = 0; i < 7; ++i)
        EXPECT_FLOAT_EQ(curve.knot[i], uniform[i]);
    ASSERT_NE(curve.getShell(), nullptr);
    EXPECT_EQ(curve.getShell()->vertices.getCount(), 9);
    // A clamped knot vector makes the curve end on its last control point.
    EXPECT_NEAR(curve.getShell()->vertices[8].x, points[3].x, 1e-6f);
    EXPECT_NEAR(curve.getShell()->vertices[8].y, points[3].y, 1e-6f);

    GvNodeHandle flatHeld;
    GvNurbsCurve2D& flat = make<GvNurbsCurve2D>(flatHeld);
    Point2Array flatPoints;
    for (const Point2d<float>& p : {Point2d<float>{0, 0}, Point2d<float>{1, 1}, Point2d<float>{2, 0}})
        flatPoints.append(p);
    const float knots[] = {0, 0, 0, 1, 1, 1};
    flat.controlPoint.setFromPoint2Array(flatPoints);
    flat.knot.setValues(6, knots);
    PointArray out;
    // Two steps give three points. The middle one is a quarter of the first, half of the second
    // and a quarter of the third control point: x 0.5 + 0.5 = 1, y 0.5.
    ASSERT_TRUE(flat.evaluate(2, out));
    EXPECT_EQ(out.getCount(), 3);
    // The weights were left empty and are filled with 1, one for each control point.
    EXPECT_EQ(flat.weight.getCount(), 3);
    for (int32_t i = 0; i < flat.weight.getCount(); ++i)
        EXPECT_EQ(flat.weight[i], 1.0f);
    EXPECT_TRUE(out[1].equals({1, 0.5f, 0}));
}

TEST_F(NurbsNodes, TrimmingContoursNameWhatTheyCannotUse)
{
    GvNodeHandle surfaceHeld;
    surface(surfaceHeld);
    GvNodeHandle trimmedHeld;
    GvTrimmedSurface& trimmed = make<GvTrimmedSurface>(trimmedHeld);
    trimmed.surface.setValue(surfaceHeld.get());
    GvNodeHandle contourHeld;
    GvContour2D& contour = make<GvContour2D>(contourHeld);
    GvNodeHandle box(new GvBox);
    contour.children.append(box.get());
    GvNodeHandle badCurveHeld;
    make<GvNurbsCurve2D>(badCurveHeld);
    // The places in this list are the numbers in the messages: 0 is a contour with a box inside, 1
    // a bare box, 2 a curve without points.
    trimmed.trimmingContour.append(contourHeld.get());
    trimmed.trimmingContour.append(box.get());
    trimmed.trimmingContour.append(badCurveHeld.get());
    // Unusable contours are reported and passed over; the surface still gets its shell.
    ASSERT_EQ(trimmed.buildShell(traversal), 0);
    EXPECT_NE(trimmed.getShell(), nullptr);
    const std::vector<std::wstring> warnings{L"Trimmed Surface, unknown trimming curve within contour2D#0",
                                             L"Trimmed Surface, unknown trimming curve #1",
                                             L"Trimmed Surface, bad trimming curve within contour2D#2"};
    EXPECT_EQ(texts(Level::Warning), warnings);
    // The empty curve reports its own error, in addition to the warning that names its place in
    // the contour list.
    EXPECT_EQ(texts(Level::Error), std::vector<std::wstring>{L"NurbsCurve2D: Bad length of control point vector"});

    // A surface that is not a NurbsSurface gives no shell.
    trimmed.surface.setValue(box.get());
    EXPECT_EQ(trimmed.buildShell(traversal), -1);
    // The shell of the earlier successful build has to be dropped as well, or the old surface
    // would stay visible.
    EXPECT_EQ(trimmed.getShell(), nullptr);
}

TEST_F(NurbsNodes, PositionInterpolatorFollowsTheCurve)
{
    GvNodeHandle held;
    GvNurbsPositionInterpolator& node = make<GvNurbsPositionInterpolator>(held);
    const Point3<float> keys[] = {{0, 0, 0}, {1, 2, 0}, {2, 0, 0}};
    node.keyValue.setValues(3, keys);
    // Halfway the weights are 0.25, 0.5 and 0.25, so x is 0.5 + 0.5 = 1 and y is 0.5 * 2 = 1. The
    // missing knots, six for three points of order 3, are reported and replaced on the way.
    node.evaluate(0.5f);
    EXPECT_EQ(reporter.count(Level::Error, L"Got 0, Expected 6"), 1u);
    EXPECT_TRUE(node.value.getValue().equals({1, 1, 0}));
    struct Case {
        float fraction;
        bool absolute;
        Point3<float> value;
    };
    // A fraction below the range is held at the start of the curve. The curve is symmetric about x
    // 1, so one half gives (1, 1, 0) with either setting of fractionAbsolute.
    const Case cases[] = {{1.0f, true, {2, 0, 0}}, {-3.0f, true, {0, 0, 0}}, {0.5f, false, {1, 1, 0}}};
    for (const Case& c : cases) {
        node.fractionAbsolute.setValue(c.absolute);
        node.evaluate(c.fraction);
        EXPECT_NEAR(node.value.getValue().x, c.value.x, 1e-5f) << c.fraction;
        EXPECT_NEAR(node.value.getValue().y, c.value.y, 1e-5f) << c.fraction;
    }
    // Fewer key values than the order: nothing is sent.
    node.keyValue.setValues(2, keys);
    // The value 9 is a marker that no evaluation of these keys could give, so finding it unchanged
    // proves that nothing was sent.
    node.value.setValue(Point3<float>{9, 9, 9});
    node.evaluate(0.5f);
    EXPECT_TRUE(node.value.getValue().equals({9, 9, 9}));
}

TEST_F(NurbsNodes, IdentityLatticeLeavesPointsInPlace)
{
    GvNodeHandle held;
    GvCoordinateDeformer& deformer = make<GvCoordinateDeformer>(held);
    deformer.uDimension.setValue(2);
    deformer.vDimension.setValue(2);
    deformer.wDimension.setValue(2);
    std::vector<Point3<float>> corners;
    // u runs fastest, then v, then w. Each lattice point sits at its own parameter values, which
    // makes the deformation the identity.
    for (int32_t w = 0; w < 2; ++w)
        for (int32_t v = 0; v < 2; ++v)
            for (int32_t u = 0; u < 2; ++u)
                corners.push_back({float(u), float(v), float(w)});
    deformer.controlPoint.setValues(8, corners.data());
    GvNodeHandle inputHeld(new GvCoordinate);
    GvNodeHandle outputHeld(new GvCoordinate);
    auto& input = static_cast<GvCoordinate&>(*inputHeld);
    auto& output = static_cast<GvCoordinate&>(*outputHeld);
    // The second point lies outside the unit lattice and must come through unchanged; the third
    // lies on its last corner, the end of the parameter range.
    const Point3<float> points[] = {{0.25f, 0.5f, 0.75f}, {2, 2, 2}, {1, 1, 1}};
    input.point.setValues(3, points);
    deformer.inputCoord.append(inputHeld.get());
    deformer.outputCoord.append(outputHeld.get());
    deformer.deform();
    ASSERT_EQ(output.point.getCount(), 3);
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(output.point[i].x, points[i].x, 1e-6f) << i;
        EXPECT_NEAR(output.point[i].z, points[i].z, 1e-6f) << i;
    }
    // Each of the three directions lacks its knots and reports it once: two points of order 2 need
    // four.
    EXPECT_EQ(reporter.count(Level::Error, L"Got 0, Expected 4"), 3u);

    // A flat lattice, or one short of its points, deforms nothing.
    output.point.setValues(0, points);
    deformer.uDimension.setValue(1);
    deformer.deform();
    EXPECT_EQ(output.point.getCount(), 0);
    // Three by two by two needs 12 control points and there are 8.
    deformer.uDimension.setValue(3);
    deformer.deform();
    EXPECT_EQ(output.point.getCount(), 0);
}

}  // namespace
