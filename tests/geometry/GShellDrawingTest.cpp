#include "geometry/GShell.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "ShellKinds.h"
#include "ShellTestSupport.h"
#include "base/Matrix.h"
#include "geometry/GFaceLists.h"
#include "geometry/GMesh.h"
#include "geometry/GObject.h"
#include "geometry/GPoints.h"
#include "geometry/GPolyline.h"
#include "geometry/GShellI.h"
#include "geometry/GShellPart.h"
#include "geometry/GTexCoordGen.h"
#include "traversal/GGeometryTraversal.h"
#include "traversal/RecordingRenderState.h"

namespace {

using shelltest::Held;
using shelltest::HeldShell;
using shelltest::makeShell;
using shelltest::toVector;
using shelltest::unitSquare;

std::vector<int32_t> indexList(GShell& shell, int32_t kind, bool twoSided)
{
    const int32_t* list = shell.buildIndexList(kind, twoSided);
    return shelltest::toVector(list, shell.indices.getCount());
}

TEST(GShellIndexList, QuadFansAndTwoSidedAddsTheReversedSecondCopy)
{
    HeldShell shell = makeShell(unitSquare(), {4, 0, 1, 2, 3});
    EXPECT_EQ(indexList(*shell, kPrimitiveTriangleList, false), (std::vector<int32_t>{0, 1, 2, 0, 2, 3}));
    EXPECT_EQ(shell->indexCount, 6);
    EXPECT_EQ(shell->primitiveKind, kPrimitiveTriangleList);
    EXPECT_EQ(indexList(*shell, kPrimitiveTriangleList, true),
              (std::vector<int32_t>{0, 1, 2, 0, 2, 3, 4, 6, 5, 4, 7, 6}));
    EXPECT_EQ(shell->indexCount, 12);
}

TEST(GShellIndexList, HolesAndShortFacesGiveNoTriangles)
{
    std::vector<Point3<float>> points(9, Point3<float>{0, 0, 0});
    HeldShell shell = makeShell(points, {4, 0, 1, 2, 3, -3, 4, 5, 6, 2, 7, 8, 3, 6, 7, 8});
    EXPECT_EQ(indexList(*shell, kPrimitiveTriangleList, false), (std::vector<int32_t>{0, 1, 2, 0, 2, 3, 6, 7, 8}));
}

TEST(GShellIndexList, LinesPointsAndOtherKinds)
{
    HeldShell shell = makeShell(unitSquare(), {3, 0, 1, 2, 2, 2, 3});
    EXPECT_EQ(indexList(*shell, kPrimitiveLineList, false), (std::vector<int32_t>{0, 1, 1, 2, 2, 0, 2, 3, 3, 2}));
    EXPECT_EQ(shell->primitiveKind, kPrimitiveLineList);
    const int32_t pairs[] = {0, 3};
    shell->setEdges(1, pairs);
    EXPECT_EQ(indexList(*shell, kPrimitiveLineList, false), (std::vector<int32_t>{0, 3}));
    EXPECT_EQ(shell->indexCount, 2);

    EXPECT_EQ(shell->buildIndexList(kPrimitivePoints, false), nullptr);
    EXPECT_TRUE(shell->indices.isEmpty());
    EXPECT_EQ(shell->indexCount, 4);
    EXPECT_EQ(shell->primitiveKind, kPrimitivePoints);

    EXPECT_EQ(shell->buildIndexList(kPrimitiveTriangleStrip, false), nullptr);
    EXPECT_EQ(shell->primitiveKind, kPrimitivePoints);
}

class RecordingGenerator final : public GTexCoordGen {
public:
    int32_t generate(GGeometryTraversal&, GShell&, int32_t set) override
    {
        calls.push_back("generate " + std::to_string(set));
        return answer;
    }
    void restore(GGeometryTraversal&, int32_t set) override { calls.push_back("restore " + std::to_string(set)); }

    int32_t answer = 0;
    std::vector<std::string> calls;
};

HeldShell square()
{
    return makeShell(unitSquare(), {4, 0, 1, 2, 3});
}

TEST(GShellRender, UpdatesLoadsTheModelMatrixOnceAndHandsItsViewToTheRenderState)
{
    HeldShell shell = square();
    GGeometryTraversal traversal;
    traversal.initStacks();
    ++traversal.depth;
    Matrix shift;
    shift.initTranslation({0, 0, -5});
    traversal.pushMatrix(shift);
    RecordingRenderState renderState;
    renderState.drawShellAnswer = 7;

    EXPECT_EQ(shell->render(traversal, renderState), 7);
    ASSERT_EQ(renderState.drawnShells.size(), 1u);
    EXPECT_TRUE(renderState.drawnShells[0].bufferStale);
    EXPECT_EQ(shell->changes, 0);
    EXPECT_TRUE(traversal.matrixLoaded);
    Point3<float> p;
    renderState.worldMatrix.transformPoint({0, 0, 0}, p);
    EXPECT_FLOAT_EQ(p.z, -5.0f);

    // Within the same shape the matrix is not loaded again.
    renderState.loadIdentityWorld();
    shell->render(traversal, renderState);
    renderState.worldMatrix.transformPoint({0, 0, 0}, p);
    EXPECT_FLOAT_EQ(p.z, 0.0f);
    traversal.popAttributes();
}

TEST(GShellRender, GeneratorsRunBeforeDrawingAndRestoreAfterwards)
{
    HeldShell shell = square();
    RecordingGenerator generator;
    shell->setTexCoordGenerated(1);
    shell->texCoordGenerators[1] = &generator;
    GGeometryTraversal traversal;
    RecordingRenderState renderState;

    generator.answer = GTexCoordGen::kRestoreAfterDrawing | 0x8;
    shell->render(traversal, renderState);
    EXPECT_EQ(generator.calls, (std::vector<std::string>{"generate 1", "restore 1"}));
    ASSERT_EQ(renderState.drawnShells.size(), 1u);
    EXPECT_EQ(renderState.drawnShells[0].textureGenerationMask, 0x9u);
    EXPECT_EQ(renderState.textureGenerationMask, 0u);

    // A generator that neither restores nor asks again is not called until something changes.
    generator.calls.clear();
    generator.answer = 0;
    shell->render(traversal, renderState);
    shell->render(traversal, renderState);
    EXPECT_EQ(generator.calls, (std::vector<std::string>{"generate 1"}));

    generator.calls.clear();
    generator.answer = GTexCoordGen::kGenerateAgain;
    shell->pending |= GShell::kPendingTexGen;
    shell->render(traversal, renderState);
    shell->render(traversal, renderState);
    EXPECT_EQ(generator.calls, (std::vector<std::string>{"generate 1", "generate 1"}));
}

using Ints = std::vector<int32_t>;
using Kind = GShellDrawData::Kind;

// What the view of each of shellsOfEachKind must hold, in its order.
struct ViewCase {
    Kind kind;
    bool indexed;
    int32_t vertexCount;
    int32_t positions;
    Ints faces;
    Ints triangles;
    Ints lines;
    int32_t faceColors;
    // (vertex, normal, colour, texture) per tuple, flattened.
    Ints tuples;
    int32_t meshColumns;
    int32_t meshRows;
};

TEST(GShellRender, TheViewHoldsTheShellsArraysAndIndexLists)
{
    const std::vector<ViewCase> cases = {
        {Kind::faces, false, 3, 3, {3, 0, 1, 2}, {0, 1, 2}, {0, 1, 1, 2, 2, 0}, 0, {}, 0, 0},
        {Kind::faces, false, 10, 10, {6, 0, 1, 2, 3, 4, 5, -4, 6, 7, 8, 9}, {0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 5},
         {0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 0}, 0, {}, 0, 0},
        {Kind::faces, false, 4, 4, {3, 0, 1, 2, 3, 0, 2, 3}, {0, 1, 2, 0, 2, 3}, {0, 1, 1, 2, 2, 0, 0, 2, 2, 3, 3, 0},
         2, {}, 0, 0},
        {Kind::polyline, false, 3, 3, {3, 0, 1, 2}, {0, 1, 2}, {0, 1, 1, 2}, 0, {}, 0, 0},
        {Kind::points, false, 3, 3, {}, {}, {}, 0, {}, 0, 0},
        {Kind::meshGrid, false, 6, 6, {}, {}, {}, 0, {}, 3, 2},
        {Kind::faces, true, 4, 4, {4, 0, 1, 2, 3}, {0, 1, 2, 0, 2, 3}, {0, 1, 1, 2, 2, 3, 3, 0}, 0,
         {0, 0, 0, 0, 1, 0, 1, 1, 2, 0, 2, 2, 3, 0, 3, 3}, 0, 0},
    };
    const std::vector<shelltest::ShellKind> kinds = shelltest::shellsOfEachKind();
    ASSERT_EQ(kinds.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const ViewCase& c = cases[i];
        SCOPED_TRACE(kinds[i].name);
        GvNodeHandle held = kinds[i].make();
        auto* shell = static_cast<GShell*>(held.get());
        GGeometryTraversal traversal;
        RecordingRenderState renderState;
        renderState.recordIndexLists = true;
        shell->render(traversal, renderState);
        ASSERT_EQ(renderState.drawnShells.size(), 1u);
        const RecordingRenderState::DrawnShell& view = renderState.drawnShells[0];
        EXPECT_EQ(view.kind, c.kind);
        EXPECT_EQ(view.indexed, c.indexed);
        EXPECT_EQ(view.vertexCount, c.vertexCount);
        EXPECT_EQ(static_cast<int32_t>(view.positions.size()), c.positions);
        EXPECT_EQ(view.faces, c.faces);
        EXPECT_EQ(view.triangles, c.triangles);
        EXPECT_EQ(view.lines, c.lines);
        EXPECT_EQ(static_cast<int32_t>(view.faceColors.size()), c.faceColors);
        Ints tuples;
        for (const ShellVertexIndexRecord& t : view.tuples)
            tuples.insert(tuples.end(), {t.vertex, t.normal, t.color, t.texCoord});
        EXPECT_EQ(tuples, c.tuples);
        EXPECT_EQ(view.meshColumns, c.meshColumns);
        EXPECT_EQ(view.meshRows, c.meshRows);
    }
}

TEST(GShellRender, TheViewCarriesVertexColoursTextureSetsAndWhichSetsAGeneratorFills)
{
    Held<GShellI> shell = Held<GShellI>::adopt(
        GShellI::constructWithFaces(4, unitSquare().data(), 5, std::vector<int32_t>{4, 0, 1, 2, 3}.data(), false));
    const std::vector<Point3<float>> colors = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}};
    shell->copyColors(4, colors.data());
    PointArray uv;
    uv.assign(4, unitSquare().data());
    shell->setTexCoordArray(1, uv, 2);
    RecordingGenerator generator;
    shell->texCoordGenerators[1] = &generator;
    GGeometryTraversal traversal;
    RecordingRenderState renderState;
    shell->render(traversal, renderState);
    ASSERT_EQ(renderState.drawnShells.size(), 1u);
    const RecordingRenderState::DrawnShell& view = renderState.drawnShells[0];
    EXPECT_EQ(view.colors.size(), 4u);
    EXPECT_TRUE(view.colors[2].equals({0, 0, 1}));
    EXPECT_EQ(view.texCoordSetCount, 2);
    EXPECT_TRUE(view.texCoords[0].empty());
    EXPECT_EQ(view.texCoords[1].size(), 4u);
    EXPECT_FALSE(view.texCoordsByVertex[0]);
    EXPECT_TRUE(view.texCoordsByVertex[1]);
}

// Three quads in a row: bottom vertices 0-3, top vertices 4-7.
HeldShell quadRow()
{
    std::vector<Point3<float>> points;
    for (int32_t row = 0; row < 2; ++row) {
        for (int32_t column = 0; column < 4; ++column)
            points.push_back({static_cast<float>(column), static_cast<float>(row), 0});
    }
    return makeShell(points, {4, 0, 1, 5, 4, 4, 1, 2, 6, 5, 4, 2, 3, 7, 6});
}

struct PartView {
    int32_t firstFace;
    int32_t lastFace;
    std::vector<int32_t> vertexMap;
    std::vector<int32_t> faces;
    // A part that borrows the parent's vertices: its window.
    bool borrowed;
    int32_t base;
    int32_t count;
};

// The parts in face order (the chain holds the last part first).
std::vector<PartView> partsOf(const GShell& shell)
{
    std::vector<PartView> views;
    for (const GShellPart* part = shell.parts.get(); part != nullptr; part = part->next.get()) {
        const GShell* sub = part->shell();
        views.insert(views.begin(), {part->firstFace, part->lastFace, toVector(part->vertexMap),
                                     toVector(sub != nullptr ? sub->faces : part->faces), sub == nullptr,
                                     part->vertexBase, part->vertexCount});
    }
    return views;
}

TEST(GShellSplit, PartsHoldWholeFacesWithinTheVertexLimit)
{
    HeldShell shell = quadRow();
    EXPECT_EQ(shell->split(8), 1);
    const std::vector<PartView> parts = partsOf(*shell);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].firstFace, 0);
    EXPECT_EQ(parts[0].lastFace, 1);
    EXPECT_EQ(parts[0].vertexMap, (std::vector<int32_t>{0, 1, 5, 4, 2, 6}));
    EXPECT_EQ(parts[0].faces, (std::vector<int32_t>{4, 0, 1, 2, 3, 4, 1, 4, 5, 2}));
    EXPECT_EQ(parts[1].firstFace, 2);
    EXPECT_EQ(parts[1].lastFace, 2);
    EXPECT_EQ(parts[1].vertexMap, (std::vector<int32_t>{2, 3, 7, 6}));
    EXPECT_EQ(parts[1].faces, (std::vector<int32_t>{4, 0, 1, 2, 3}));
}

// A session that ends stops a split between two parts, and the shell keeps none of them.
TEST(GShellSplit, TheStopRequestLeavesNoParts)
{
    HeldShell shell = quadRow();
    std::atomic<bool> stop{true};
    EXPECT_EQ(shell->split(4, &stop), -1);
    EXPECT_EQ(shell->parts, nullptr);
    stop.store(false);
    EXPECT_EQ(shell->split(4, &stop), 1);
    EXPECT_NE(shell->parts, nullptr);
}

TEST(GShellSplit, AFaceLargerThanAPartGetsAPartOfItsOwn)
{
    HeldShell shell = quadRow();
    EXPECT_EQ(shell->split(3), 1);
    const std::vector<PartView> parts = partsOf(*shell);
    ASSERT_EQ(parts.size(), 3u);
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(parts[i].firstFace, i);
        EXPECT_EQ(parts[i].lastFace, i);
        EXPECT_EQ(parts[i].faces, (std::vector<int32_t>{4, 0, 1, 2, 3}));
    }
}

TEST(GShellSplit, HolesStayWithTheirFace)
{
    std::vector<Point3<float>> points(10, Point3<float>{0, 0, 0});
    HeldShell shell = makeShell(points, {3, 0, 1, 2, 4, 3, 4, 5, 6, -3, 7, 8, 9});
    EXPECT_EQ(shell->split(4), 1);
    const std::vector<PartView> parts = partsOf(*shell);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[1].faces, (std::vector<int32_t>{4, 0, 1, 2, 3, -3, 4, 5, 6}));
    EXPECT_EQ(parts[1].firstFace, 1);

    HeldShell empty = makeShell(points, {});
    EXPECT_EQ(empty->split(4), 0);
    EXPECT_EQ(empty->parts, nullptr);
}

TEST(GShellSplit, PartsCarryTheParentsVertexAndFaceData)
{
    HeldShell shell = quadRow();
    std::vector<Point3<float>> colors;
    for (int32_t i = 0; i < 8; ++i)
        colors.push_back({static_cast<float>(i), 0, 0});
    shell->copyColors(8, colors.data());
    PointArray uv;
    uv.assign(8, colors.data());
    shell->setTexCoordArray(0, uv, 3);
    const Point3<float> faceColors[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    shell->copyFaceColors(3, faceColors);
    shell->addAttributes(GShell::kAttributeDynamic | GShell::kAttributeFlat);
    shell->split(8);

    const GShell* last = shell->parts->shell();
    ASSERT_EQ(last->colors.getCount(), 4);
    EXPECT_EQ(last->colors[1].x, 3.0f);
    EXPECT_EQ(last->texCoords[0][2].x, 7.0f);
    EXPECT_EQ(last->getTexCoordDimension(0), 3);
    EXPECT_EQ(last->normals.getCount(), 4);
    ASSERT_EQ(last->faceColors.getCount(), 1);
    EXPECT_TRUE(last->faceColors[0].equals({0, 0, 1}));
    EXPECT_EQ(last->attributes & (GShell::kAttributeDynamic | GShell::kAttributeFlat),
              GShell::kAttributeDynamic | GShell::kAttributeFlat);
    EXPECT_EQ(last->vertices[2].y, 1.0f);
}

TEST(GShellSplit, RenderSplitsAgainOrRefillsThePartsAndDrawsThem)
{
    HeldShell shell = quadRow();
    shell->split(3);
    GGeometryTraversal traversal;
    RecordingRenderState renderState;
    renderState.maxVerticesPerBuffer = 8;
    // The initial state asks for a new buffer: the shell is split again at the render state's limit, and
    // each part is drawn.
    shell->render(traversal, renderState);
    EXPECT_EQ(partsOf(*shell).size(), 2u);
    EXPECT_EQ(renderState.drawnShells.size(), 2u);
    EXPECT_EQ(shell->pending & (GShell::kPendingCreateBuffer | GShell::kPendingRefillBuffer), 0u);

    // Same vertex count: the parts are refilled in place.
    std::vector<Point3<float>> moved(shell->vertices.begin(), shell->vertices.end());
    for (Point3<float>& p : moved)
        p.z = 2.0f;
    shell->setVertices(8, moved.data());
    const GShellPart* before = shell->parts.get();
    shell->render(traversal, renderState);
    EXPECT_EQ(shell->parts.get(), before);
    EXPECT_EQ(shell->parts->shell()->vertices[0].z, 2.0f);
}

// Five quads in a strip, two vertices a column: quad c uses vertices 2c to 2c + 3.
HeldShell quadStrip()
{
    std::vector<Point3<float>> points;
    std::vector<int32_t> faces;
    for (int32_t column = 0; column < 6; ++column) {
        points.push_back({static_cast<float>(column), 0, 0});
        points.push_back({static_cast<float>(column), 1, 0});
    }
    for (int32_t c = 0; c < 5; ++c)
        faces.insert(faces.end(), {4, 2 * c, 2 * c + 2, 2 * c + 3, 2 * c + 1});
    return makeShell(points, faces);
}

TEST(GShellSplit, WindowPartsTakeEveryFaceOnceRenumberedWithinTheirWindow)
{
    HeldShell shell = quadStrip();
    EXPECT_EQ(shell->splitInWindows(6), 1);
    const std::vector<PartView> parts = partsOf(*shell);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].faces, (std::vector<int32_t>{4, 0, 2, 3, 1, 4, 2, 4, 5, 3}));
    EXPECT_EQ(parts[2].faces, (std::vector<int32_t>{4, 0, 2, 3, 1}));
    const int32_t bases[] = {0, 4, 8};
    const int32_t counts[] = {6, 6, 4};
    int32_t nextFace = 0;
    for (size_t k = 0; k < parts.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_TRUE(parts[k].borrowed);
        EXPECT_TRUE(parts[k].vertexMap.empty());
        EXPECT_EQ(parts[k].firstFace, nextFace);
        nextFace = parts[k].lastFace + 1;
        EXPECT_EQ(parts[k].base, bases[k]);
        EXPECT_EQ(parts[k].count, counts[k]);
        forEachFace(parts[k].faces.data(), static_cast<int32_t>(parts[k].faces.size()),
                    [&](int32_t n, const int32_t* v, int32_t) {
                        for (int32_t i = 0; i < n; ++i)
                            EXPECT_TRUE(v[i] >= 0 && v[i] < parts[k].count) << v[i];
                    });
    }
    EXPECT_EQ(nextFace, 5);
}

// Faces a window cannot hold, or windows that would draw far more vertices than the shell has, are cut
// by copying.
TEST(GShellSplit, WindowsFallBackToCopiedParts)
{
    std::vector<Point3<float>> points(12, Point3<float>{0, 0, 0});
    const struct {
        const char* name;
        std::vector<int32_t> faces;
        int32_t limit;
    } cases[] = {
        {"a face wider than the window", {3, 0, 1, 2, 3, 0, 5, 11}, 6},
        {"faces far apart in turn", {3, 0, 5, 1, 3, 6, 11, 7, 3, 0, 5, 2, 3, 6, 11, 8, 3, 1, 5, 3}, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HeldShell shell = makeShell(points, c.faces);
        EXPECT_EQ(shell->splitInWindows(c.limit), 1);
        const std::vector<PartView> parts = partsOf(*shell);
        ASSERT_FALSE(parts.empty());
        for (const PartView& part : parts)
            EXPECT_FALSE(part.borrowed);
    }
}

// Each window part is drawn from the parent's own arrays through its window, with its faces' colours and
// an index list within the window; a change of the parent's vertices reaches the parts with no copy.
TEST(GShellSplit, WindowPartsDrawTheParentsArraysThroughTheirWindow)
{
    HeldShell shell = quadStrip();
    std::vector<Point3<float>> faceColors;
    for (int32_t f = 0; f < 5; ++f)
        faceColors.push_back({static_cast<float>(f), 0, 0});
    shell->copyFaceColors(5, faceColors.data());
    shell->splitInWindows(6);
    GGeometryTraversal traversal;
    RecordingRenderState renderState;
    renderState.maxVerticesPerBuffer = 6;
    renderState.recordIndexLists = true;
    shell->render(traversal, renderState);
    ASSERT_EQ(renderState.drawnShells.size(), 3u);
    // The chain draws the last part first.
    const RecordingRenderState::DrawnShell& middle = renderState.drawnShells[1];
    EXPECT_EQ(middle.vertexCount, 6);
    ASSERT_EQ(middle.positions.size(), 6u);
    EXPECT_TRUE(middle.positions[0].equals(shell->vertices[4]));
    ASSERT_EQ(middle.faceColors.size(), 2u);
    EXPECT_EQ(middle.faceColors[0].x, 2.0f);
    EXPECT_EQ(middle.triangles, (std::vector<int32_t>{0, 2, 3, 0, 3, 1, 2, 4, 5, 2, 5, 3}));
    EXPECT_TRUE(middle.bufferStale);

    const GShellPart* before = shell->parts.get();
    std::vector<Point3<float>> moved(shell->vertices.begin(), shell->vertices.end());
    for (Point3<float>& p : moved)
        p.z = 2.0f;
    shell->setVertices(12, moved.data());
    renderState.drawnShells.clear();
    shell->render(traversal, renderState);
    EXPECT_EQ(shell->parts.get(), before);
    ASSERT_EQ(renderState.drawnShells.size(), 3u);
    EXPECT_EQ(renderState.drawnShells[2].positions[0].z, 2.0f);
    EXPECT_TRUE(renderState.drawnShells[2].bufferStale);
}

}  // namespace
