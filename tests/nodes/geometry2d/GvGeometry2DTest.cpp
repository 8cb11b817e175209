#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "base/BBox.h"
#include "geometry/GShell.h"
#include "nodes/geometry2d/GvBitmap.h"
#include "nodes/geometry2d/GvCircle.h"
#include "nodes/geometry2d/GvCoordinate2D.h"
#include "nodes/geometry2d/GvCurve2D.h"
#include "nodes/geometry2d/GvIndexedFaceSet2D.h"
#include "nodes/geometry2d/GvIndexedLineSet2D.h"
#include "nodes/geometry2d/GvPointSet2D.h"
#include "nodes/geometry2d/GvRectangle.h"
#include "nodes/geometry/GvColor.h"
#include "nodes/shape/GvAppearance.h"
#include "nodes/shape/GvLineProperties.h"
#include "nodes/shape/GvMaterial2D.h"
#include "nodes/texturing/GvImageTexture.h"
#include "support/RecordingBrowserServices.h"
#include "support/RecordingReporter.h"
#include "traversal/GRenderModeSettings.h"
#include "traversal/GTexture.h"
#include "traversal/GglRenderTraversal.h"
#include "traversal/RecordingRenderState.h"

namespace {

using testsupport::RecordingReporter;

bool same2D(const Point3<float>& a, const Point3<float>& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

template <class T>
T& as(GvNodeHandle& handle)
{
    return static_cast<T&>(*handle);
}

GvNodeHandle coordinates2D(const std::vector<Point2d<float>>& points)
{
    GvNodeHandle held(new GvCoordinate2D);
    if (!points.empty())
        as<GvCoordinate2D>(held).point.setValue(static_cast<int32_t>(2 * points.size()), &points[0].x);
    return held;
}

void set2DIndex(GvMFInt32& field, const std::vector<int32_t>& values)
{
    field.setValues(static_cast<int32_t>(values.size()), values.data());
}

bool passDrawn(uint32_t style)
{
    return (style & GRenderModeSettings::kStyleDrawn) != 0;
}

TEST(GvCircle, SegmentsFollowTheTessellationLevel)
{
    struct Case {
        int32_t level;
        int32_t points;
    };
    for (const Case c : {Case{GTraversal::kDefaultPrimitiveTessellation, 64}, Case{0, 32}, Case{5, 10}}) {
        GvNodeHandle held(new GvCircle);
        GTraversal traversal;
        traversal.primitiveTessellation = c.level;
        as<GvCircle>(held).buildShell(traversal);
        const GShell& shell = *as<GvCircle>(held).getShell();
        ASSERT_EQ(shell.vertices.getCount(), c.points) << c.level;
        const Point3<float>& first = shell.vertices[0];
        const Point3<float>& last = shell.vertices[c.points - 1];
        EXPECT_NEAR(first.x, 0.0f, 1e-6f);
        EXPECT_NEAR(first.y, -1.0f, 1e-6f);
        EXPECT_NEAR(last.x, first.x, 1e-5f);
        EXPECT_NEAR(last.y, first.y, 1e-5f);
        EXPECT_EQ(shell.vertices[c.points / 2].z, 0.0f);
    }
}

TEST(GvCircle, ZeroRadiusMapsEveryPointToTheTextureOrigin)
{
    GvNodeHandle held(new GvCircle);
    as<GvCircle>(held).radius.setValue(0.0f);
    GTraversal traversal;
    as<GvCircle>(held).buildShell(traversal);
    const GShell& shell = *as<GvCircle>(held).getShell();
    for (int32_t i = 0; i < shell.texCoords[0].getCount(); ++i) {
        EXPECT_EQ(shell.texCoords[0][i].x, 0.0f);
        EXPECT_EQ(shell.texCoords[0][i].y, 0.0f);
    }
}

TEST(GvRectangle, QuadTextureEndsShortOfOneAndBoxIsFlat)
{
    GvNodeHandle held(new GvRectangle);
    auto& rectangle = as<GvRectangle>(held);
    rectangle.size.setValue(4.0f, 2.0f);
    GTraversal traversal;
    rectangle.buildShell(traversal);
    const GShell& shell = *rectangle.getShell();
    ASSERT_EQ(shell.texCoords[0].getCount(), 4);
    EXPECT_EQ(shell.texCoords[0][2].x, 0.998046875f);
    EXPECT_EQ(shell.texCoords[0][2].y, 0.998046875f);
    EXPECT_EQ(shell.vertices[2].x, 2.0f);
    EXPECT_EQ(shell.vertices[2].y, 1.0f);
    BBox box;
    ASSERT_TRUE(rectangle.getBBox(box));
    EXPECT_EQ(box.minimum.z, 0.0f);
    EXPECT_EQ(box.maximum.z, 0.0f);
    rectangle.size.setValue(-2.0f, 2.0f);
    EXPECT_FALSE(rectangle.getBBox(box));
}

TEST(GvCoordinate2D, BoxIsFlat)
{
    GvNodeHandle held = coordinates2D({{1, -2}, {-3, 4}, {2, 0}});
    BBox box;
    ASSERT_TRUE(as<GvCoordinate2D>(held).getBBox(box));
    EXPECT_TRUE(same2D(box.minimum, Point3<float>{-3, -2, 0}));
    EXPECT_TRUE(same2D(box.maximum, Point3<float>{2, 4, 0}));
    GvNodeHandle empty(new GvCoordinate2D);
    EXPECT_FALSE(as<GvCoordinate2D>(empty).getBBox(box));
}

TEST(GvCurve2D, FinenessChoosesControlPolygonOrSubdivision)
{
    const Point2Array controls = [] {
        Point2Array points;
        for (const Point2d<float> p : {Point2d<float>{0, 0}, {1, 1}, {2, 1}, {3, 0}})
            points.append(p);
        return points;
    }();
    Array<int32_t> types;
    types.append(2);
    struct Case {
        int32_t depth;
        int32_t points;
    };
    for (const Case c : {Case{0, 4}, Case{2, 7}}) {
        PointArray points;
        Array<int32_t> polylines;
        GvCurve2D::tracePolylines(controls, types, c.depth, points, polylines);
        ASSERT_EQ(points.getCount(), c.points) << c.depth;
        EXPECT_TRUE(same2D(points[c.points - 1], Point3<float>{3, 0, 0}));
        ASSERT_EQ(polylines.getCount(), c.points + 1);
        EXPECT_EQ(polylines[0], c.points);
    }
    // Without types one polyline runs through all points; a curve short of points ends the trace.
    PointArray points;
    Array<int32_t> polylines;
    GvCurve2D::tracePolylines(controls, Array<int32_t>(), 2, points, polylines);
    EXPECT_EQ(points.getCount(), 4);
    Array<int32_t> shortCurve;
    shortCurve.append(1);
    shortCurve.append(2);
    points.clear();
    polylines.clear();
    GvCurve2D::tracePolylines(controls, shortCurve, 0, points, polylines);
    EXPECT_EQ(points.getCount(), 2);
    // A move-to starts a second polyline.
    Array<int32_t> moves;
    for (int32_t code : {1, 0, 1})
        moves.append(code);
    points.clear();
    polylines.clear();
    GvCurve2D::tracePolylines(controls, moves, 0, points, polylines);
    EXPECT_EQ(std::vector<int32_t>(polylines.begin(), polylines.end()), (std::vector<int32_t>{2, 0, 1, 2, 2, 3}));
}

// Draws a 2D node under a recording state with the given Material2D as the current material.
class Render2D : public ::testing::Test {
protected:
    void SetUp() override
    {
        services.reporter = &reporter;
        traversal.browser = &services;
        traversal.initStacks();
    }
    int32_t renderWith(GvNode& node, GvMaterial2D* material)
    {
        traversal.currentMaterial = material;
        return node.doRender(traversal);
    }

    RecordingReporter reporter;
    RecordingBrowserServices services;
    RecordingRenderState state;
    GglRenderTraversal traversal{&state};
};

TEST_F(Render2D, MaterialChoosesFillAndOutlinePasses)
{
    struct Case {
        const char* name;
        bool filled;
        bool lineProps;
        std::vector<bool> facePasses;
    };
    const Case cases[] = {
        {"filled", true, false, {true}},
        {"outline only", false, false, {false}},
        {"filled and outlined", true, true, {true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state.drawnShells.clear();
        GvNodeHandle circle(new GvCircle);
        GvNodeHandle material(new GvMaterial2D);
        GvNodeHandle lines(new GvLineProperties);
        as<GvMaterial2D>(material).filled.setValue(c.filled);
        if (c.lineProps)
            as<GvMaterial2D>(material).lineProps.setValue(lines.get());
        const uint32_t facesBefore = state.style(GDrawPass::faces).flags;
        const uint32_t edgesBefore = state.style(GDrawPass::edges).flags;
        EXPECT_EQ(renderWith(*circle, &as<GvMaterial2D>(material)), 0);
        ASSERT_EQ(state.drawnShells.size(), c.facePasses.size());
        for (size_t i = 0; i < c.facePasses.size(); ++i) {
            EXPECT_EQ(passDrawn(state.drawnShells[i].facesStyle), c.facePasses[i]) << i;
            EXPECT_EQ(passDrawn(state.drawnShells[i].edgesStyle), !c.facePasses[i]) << i;
        }
        EXPECT_EQ(state.style(GDrawPass::faces).flags, facesBefore);
        EXPECT_EQ(state.style(GDrawPass::edges).flags, edgesBefore);
    }
}

TEST_F(Render2D, PointSetDrawsNothing)
{
    GvNodeHandle points(new GvPointSet2D);
    as<GvPointSet2D>(points).coord.setValue(coordinates2D({{0, 0}, {1, 1}}).get());
    EXPECT_EQ(renderWith(*points, nullptr), 0);
    EXPECT_TRUE(state.drawnShells.empty());
}

TEST_F(Render2D, CurveRebuildsForFillingAndKeepsTheFilledShell)
{
    GvNodeHandle curveHeld(new GvCurve2D);
    auto& curve = as<GvCurve2D>(curveHeld);
    curve.point.setValue(coordinates2D({{0, 0}, {1, 1}, {2, 1}, {3, 0}}).get());
    GvNodeHandle material(new GvMaterial2D);
    auto& look = as<GvMaterial2D>(material);
    look.filled.setValue(false);
    renderWith(curve, &look);
    ASSERT_NE(curve.getShell(), nullptr);
    EXPECT_FALSE(curve.builtFilled());
    const int32_t unfilledFaces = curve.getShell()->getFaceCount();
    look.filled.setValue(true);
    renderWith(curve, &look);
    // The old shell is freed first, so the new one may take its address: compare what they hold.
    GShell* filledShell = curve.getShell();
    ASSERT_NE(filledShell, nullptr);
    EXPECT_TRUE(curve.builtFilled());
    EXPECT_NE(filledShell->getFaceCount(), unfilledFaces);
    look.filled.setValue(false);
    renderWith(curve, &look);
    EXPECT_EQ(curve.getShell(), filledShell);
}

// Before the shape's material is applied, the fill is read from the shape's own appearance.
TEST_F(Render2D, CurveReadsTheFillFromTheShapesAppearance)
{
    GvNodeHandle curveHeld(new GvCurve2D);
    auto& curve = as<GvCurve2D>(curveHeld);
    curve.point.setValue(coordinates2D({{0, 0}, {1, 1}, {2, 1}, {3, 0}}).get());
    GvNodeHandle material(new GvMaterial2D);
    as<GvMaterial2D>(material).filled.setValue(true);
    GvNodeHandle look(new GvAppearance);
    as<GvAppearance>(look).material.setValue(material.get());
    traversal.currentAppearance = look.get();
    traversal.currentMaterial = GTraversal::reapplyMarker();
    curve.doRender(traversal);
    EXPECT_TRUE(curve.builtFilled());
}

class FaceSet2D : public Render2D {
protected:
    GvIndexedFaceSet2D& set() { return as<GvIndexedFaceSet2D>(setHeld); }
    GShell* build()
    {
        set().buildShell(traversal);
        return set().getShell();
    }
    GvNodeHandle setHeld{new GvIndexedFaceSet2D};
};

TEST_F(FaceSet2D, EmptyCoordIndexGivesOneFaceOverAllPoints)
{
    set().coord.setValue(coordinates2D({{0, 0}, {2, 0}, {2, 2}, {1, 3}, {0, 2}}).get());
    GShell* shell = build();
    ASSERT_NE(shell, nullptr);
    EXPECT_EQ(shell->vertices.getCount(), 5);
    // One pentagon, triangulated into three triangles, outlined by its five edges.
    EXPECT_EQ(shell->getFaceCount(), 3);
    EXPECT_EQ(shell->edges.getCount(), 10);
    BBox box = shell->boundingBox();
    EXPECT_EQ(box.maximum.z, 0.0f);
}

// Points of the same count, colours and texture coordinates go into the built shell; what does not fit it
// (another point count, too few colours) drops it for a rebuild.
TEST_F(FaceSet2D, ChangesGoIntoTheBuiltShellWhereTheyFit)
{
    GvNodeHandle points = coordinates2D({{0, 0}, {2, 0}, {2, 2}, {0, 2}});
    set().coord.setValue(points.get());
    GvNodeHandle colorHeld(new GvColor);
    auto& colors = as<GvColor>(colorHeld);
    const Point3<float> red[] = {{1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}};
    colors.color.setValue(12, &red[0].x);
    set().color.setValue(colorHeld.get());
    GShell* shell = build();
    ASSERT_NE(shell, nullptr);
    EXPECT_EQ(shell->texCoords[0][3].x, 0.0f);

    const Point2d<float> moved[] = {{0, 0}, {4, 0}, {4, 4}, {1, 4}};
    as<GvCoordinate2D>(points).point.setValue(8, &moved[0].x);
    ASSERT_EQ(set().getShell(), shell) << "same count: in place";
    EXPECT_EQ(shell->vertices[2].x, 4.0f);
    EXPECT_EQ(shell->boundingBox().maximum.y, 4.0f);
    EXPECT_FLOAT_EQ(shell->texCoords[0][3].x, 0.25f) << "the default mapping follows the new points";

    const Point3<float> blue[] = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    colors.color.setValue(12, &blue[0].x);
    ASSERT_EQ(set().getShell(), shell);
    EXPECT_TRUE(same2D(shell->colors[3], blue[3]));
    colors.color.setValue(3, &blue[0].x);
    EXPECT_EQ(set().getShell(), nullptr) << "too few colours for four vertices";

    shell = build();
    ASSERT_NE(shell, nullptr);
    as<GvCoordinate2D>(points).point.setValue(6, &moved[0].x);
    EXPECT_EQ(set().getShell(), nullptr) << "three points";
    ASSERT_NE(build(), nullptr);
    EXPECT_EQ(set().getShell()->vertices.getCount(), 3);
}

TEST_F(FaceSet2D, ShortFaceIsReportedAndDropped)
{
    set().coord.setValue(coordinates2D({{0, 0}, {1, 0}, {1, 1}, {0, 1}, {2, 2}}).get());
    set2DIndex(set().coordIndex, {0, 1, -1, 1, 2, 3, -1});
    GShell* shell = build();
    ASSERT_NE(shell, nullptr);
    EXPECT_EQ(shell->getFaceCount(), 1);
    ASSERT_EQ(reporter.warnings().size(), 1u) << reporter.all();
    EXPECT_EQ(reporter.warnings()[0],
              L"IndexedFaceSet: face has only 2 vertices at list position 2 number of coordinates 5\n");
}

TEST_F(FaceSet2D, MissingCoordinatesBuildNothing)
{
    EXPECT_EQ(build(), nullptr);
    set().coord.setValue(coordinates2D({}).get());
    EXPECT_EQ(build(), nullptr);
    EXPECT_TRUE(reporter.records().empty());
}

TEST_F(Render2D, LineSetSkipsMissingPointsAndColoursMissingEntriesWithTheFirstColour)
{
    GvNodeHandle setHeld(new GvIndexedLineSet2D);
    auto& lines = as<GvIndexedLineSet2D>(setHeld);
    lines.coord.setValue(coordinates2D({{0, 0}, {1, 0}, {1, 1}}).get());
    set2DIndex(lines.coordIndex, {0, 1, 7, 2, -1, 2, 0, -1, 1, 2});
    GvNodeHandle colorHeld(new GvColor);
    const Point3<float> palette[] = {{1, 0, 0}, {0, 1, 0}};
    as<GvColor>(colorHeld).color.setValue(6, &palette[0].x);
    lines.color.setValue(colorHeld.get());
    lines.colorPerVertex.setValue(false);
    // The second polyline's entry is past the colours, the third has none.
    set2DIndex(lines.colorIndex, {1, 5});
    lines.buildShell(traversal);
    GShell* shell = lines.getShell();
    ASSERT_NE(shell, nullptr);
    EXPECT_EQ(std::vector<int32_t>(shell->faces.begin(), shell->faces.end()),
              (std::vector<int32_t>{3, 0, 1, 2, 2, 2, 0, 2, 1, 2}));
    ASSERT_EQ(shell->faceColors.getCount(), 3);
    EXPECT_TRUE(same2D(shell->faceColors[0], palette[1]));
    EXPECT_TRUE(same2D(shell->faceColors[1], palette[0]));
    EXPECT_TRUE(same2D(shell->faceColors[2], palette[0]));
}

// A device texture that only reports the size of its image.
class BitmapImage final : public GTexture {
public:
    BitmapImage(int16_t width, int16_t height)
    {
        flags = kKept;
        usedWidth = width;
        usedHeight = height;
    }
    void releaseDeviceTexture() override {}
    bool isValid() const override { return true; }
};

class Bitmaps : public Render2D {
protected:
    void TearDown() override { texture().handle.release(); }
    GvBitmap& bitmap() { return as<GvBitmap>(bitmapHeld); }
    GvImageTexture& texture() { return as<GvImageTexture>(textureHeld); }
    void useTexture(GTexture* image)
    {
        texture().handle.assign(image);
        traversal.currentTexture = &texture();
    }

    BitmapImage image{64, 32};
    GvNodeHandle bitmapHeld{new GvBitmap};
    GvNodeHandle textureHeld{new GvImageTexture};
};

TEST_F(Bitmaps, WithoutAnImageNothingIsDrawnOrBoxed)
{
    EXPECT_EQ(bitmap().doRender(traversal), -1);
    EXPECT_TRUE(state.drawnShells.empty());
    EXPECT_EQ(bitmap().getShell(), nullptr);
    useTexture(nullptr);
    EXPECT_EQ(bitmap().doRender(traversal), -1);
    EXPECT_LT(bitmap().width(), 0.0f);
}

TEST_F(Bitmaps, SizeFollowsTheImageInPixelsOrAsAspect)
{
    useTexture(&image);
    EXPECT_EQ(bitmap().doRender(traversal), 0);
    EXPECT_EQ(bitmap().width(), 64.0f);
    EXPECT_EQ(bitmap().height(), 32.0f);
    ASSERT_EQ(state.drawnShells.size(), 1u);
    EXPECT_EQ(state.drawnShells[0].texCoords[0].back().y, 0.998046875f);
    GShell* pixels = bitmap().getShell();
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(pixels->boundingBox().maximum.x, 32.0f);
    bitmap().pixelMetric.setValue(false);
    bitmap().updateSize(traversal);
    EXPECT_EQ(bitmap().width(), 2.0f);
    EXPECT_EQ(bitmap().height(), 1.0f);
    EXPECT_EQ(bitmap().getShell(), nullptr);
}

TEST_F(Bitmaps, DefaultRepeatOfTheTextureBecomesClamped)
{
    struct Case {
        const char* name;
        bool setRepeatS;
        bool wantRepeat;
    };
    for (const Case& c : {Case{"defaults", false, false}, Case{"repeatS set", true, true}}) {
        SCOPED_TRACE(c.name);
        GvNodeHandle imageTexture(new GvImageTexture);
        auto& textureNode = as<GvImageTexture>(imageTexture);
        // As read from a file: the value is the default one, but it was set.
        if (c.setRepeatS)
            textureNode.repeatS.setDefault(false);
        GvNodeHandle look(new GvAppearance);
        as<GvAppearance>(look).texture.setValue(imageTexture.get());
        traversal.currentAppearance = look.get();
        traversal.appearanceApplied = 0;
        GvNodeHandle fresh(new GvBitmap);
        fresh->doRender(traversal);
        EXPECT_EQ(textureNode.repeatS.getValue() != 0, c.wantRepeat);
        EXPECT_EQ(textureNode.repeatT.getValue() != 0, c.wantRepeat);
    }
}

}  // namespace
