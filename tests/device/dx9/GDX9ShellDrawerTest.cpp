// Shells drawn through the Direct3D 9 render state's drawShell over the recording device: the records
// each pass lays out, two-sided lit faces, and indexed shells read through their tuples.

#include "device/dx9/Dx9StateOnDevice.h"
#include "device/dx9/GDX9ShellDrawer.h"
#include "geometry/GShellCollision.h"
#include "geometry/GShellDrawView.h"
#include "geometry/ShellKinds.h"
#include "geometry/ShellTestSupport.h"
#include "traversal/GFvfVertexArray.h"
#include "traversal/GTextureHandle.h"
#include "traversal/GVertexBuffer.h"
#include "support/RecordingReporter.h"
#include "traversal/GCamera.h"
#include "traversal/GGvglRenderTraversal.h"

#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace {

// A traversal looking down -z at the origin over a state in the Gouraud mode, lighting allowed.
void prepare(Dx9StateOnDevice& s, GCamera& camera, GGvglRenderTraversal& traversal)
{
    traversal.initStacks();
    camera.setEyeTargetUp({0, 0, 5}, {0, 0, 0}, {0, 1, 0}, GCamera::kFitModeFit, 0.8);
    camera.updateMatrices();
    traversal.setViewFrustum(&camera, 0);
    s.state->setRenderMode(6);
    s.state->setLightingAllowed(true);
    s.clearLog();
}

class Dx9ShellDrawing : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(s.initialized);
        prepare(s, camera, traversal);
    }

    int32_t draw(GShell& shell)
    {
        GShellDrawView view(shell);
        return s.state->drawShell(traversal, view);
    }

    Dx9StateOnDevice s{D3D9Description{}, 64, 64};
    GCamera camera;
    GGvglRenderTraversal traversal{s.state.get()};
    // Two triangles of a unit square facing +z.
    shelltest::HeldShell square =
        shelltest::makeShell({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {3, 0, 1, 2, 3, 0, 2, 3});
};

TEST_F(Dx9ShellDrawing, PassesLayOutWhatTheyUse)
{
    struct Case {
        const char* name;
        bool lighting;
        Point4<float> color;
        std::string fvf;
    };
    // Lit: positions and normals; unlit: the current colour unless it is white.
    for (const Case& c : {Case{"lit", true, {1, 0, 0, 1}, "fvf=0x12"}, Case{"unlit red", false, {1, 0, 0, 1}, "fvf=0x42"},
                          Case{"unlit white", false, {1, 1, 1, 1}, "fvf=0x2"}}) {
        SCOPED_TRACE(c.name);
        s.state->setFvf(0);
        s.clearLog();
        s.state->setCulling(true, false);
        s.state->setLighting(c.lighting);
        s.state->style(GDrawPass::faces).flags &= ~GRenderModeSettings::kStyleLit;
        s.state->style(GDrawPass::faces).flags |= c.lighting ? GRenderModeSettings::kStyleLit : 0u;
        s.state->setColor(c.color.x, c.color.y, c.color.z, c.color.w);
        EXPECT_EQ(draw(*square), 0);
        const std::vector<std::string> draws = s.calls("DrawIndexedPrimitive");
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_NE(draws[0].find("primitiveCount=2"), std::string::npos) << draws[0];
        ASSERT_FALSE(s.calls("SetFVF").empty());
        EXPECT_EQ(s.calls("SetFVF").back(), c.fvf);
    }
}

// Lit faces without culling keep both sides in one buffer: the front triangles, then the back ones.
TEST_F(Dx9ShellDrawing, LitFacesWithoutCullingDrawBothSides)
{
    s.state->setCulling(false, false);
    s.clearLog();
    EXPECT_EQ(draw(*square), 0);
    const std::vector<std::string> draws = s.calls("DrawIndexedPrimitive");
    ASSERT_EQ(draws.size(), 1u);
    // Each vertex twice, the second copy facing the other way.
    EXPECT_NE(draws[0].find("vertexCount=8"), std::string::npos) << draws[0];
    EXPECT_NE(draws[0].find("primitiveCount=4"), std::string::npos) << draws[0];
    // Back faces are culled while the two sides draw; the cull mode comes back afterwards.
    std::vector<std::string> culls;
    for (const std::string& call : s.calls("SetRenderState")) {
        if (call.rfind("state=22,", 0) == 0)
            culls.push_back(call);
    }
    EXPECT_EQ(culls, (std::vector<std::string>{"state=22, value=0x2", "state=22, value=0x1"}));
    EXPECT_EQ(s.state->cullMode(), 1u);
    ASSERT_NE(square->deviceBuffer, nullptr);
    EXPECT_TRUE(square->deviceBuffer->isTwoSided());
}

// One record per vertex: the buffer stays while nothing changes, is refilled when only the colour baked into
// its records changes, and is made anew when the records need another layout.
TEST_F(Dx9ShellDrawing, BuffersAreRefilledForColoursAndRebuiltForLayouts)
{
    struct Step {
        const char* name;
        bool lighting;
        Point4<float> color;
        size_t creates, locks;
        std::string fvf;
    };
    s.state->setCulling(true, false);
    for (const Step& step : {Step{"lit", true, {1, 0, 0, 1}, 1, 1, "fvf=0x12"}, Step{"again", true, {0, 1, 0, 1}, 0, 0, ""},
                             Step{"unlit white", false, {1, 1, 1, 1}, 1, 1, "fvf=0x2"},
                             Step{"unlit red", false, {1, 0, 0, 1}, 1, 1, "fvf=0x42"},
                             Step{"unlit green", false, {0, 1, 0, 1}, 0, 1, ""},
                             Step{"lit again", true, {0, 1, 0, 1}, 1, 1, "fvf=0x12"}}) {
        SCOPED_TRACE(step.name);
        s.clearLog();
        s.state->setLighting(step.lighting);
        s.state->style(GDrawPass::faces).flags &= ~GRenderModeSettings::kStyleLit;
        s.state->style(GDrawPass::faces).flags |= step.lighting ? GRenderModeSettings::kStyleLit : 0u;
        s.state->setColor(step.color.x, step.color.y, step.color.z, step.color.w);
        EXPECT_EQ(draw(*square), 0);
        EXPECT_EQ(s.calls("CreateVertexBuffer").size(), step.creates);
        EXPECT_EQ(s.calls("Lock").size(), step.locks + step.creates);
        const std::vector<std::string> draws = s.calls("DrawIndexedPrimitive");
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_NE(draws[0].find("vertexCount=4"), std::string::npos) << draws[0];
        if (!step.fvf.empty()) {
            EXPECT_NE(s.calls("CreateVertexBuffer")[0].find(step.fvf), std::string::npos);
        }
    }
    EXPECT_EQ(s.state->vertexBufferCount(), 1);
}

// Faceted faces need records per corner, smooth ones one per vertex: switching between them makes the
// buffer anew each time instead of drawing the other kind's.
TEST_F(Dx9ShellDrawing, SmoothAndFacetedFacesKeepTheirOwnRecords)
{
    s.state->setCulling(true, false);
    for (const auto& [smooth, vertices] : {std::pair{true, "vertexCount=4,"}, std::pair{false, "vertexCount=6,"},
                                           std::pair{true, "vertexCount=4,"}}) {
        SCOPED_TRACE(vertices);
        s.state->style(GDrawPass::faces).flags &= ~GRenderModeSettings::kStyleSmooth;
        s.state->style(GDrawPass::faces).flags |= smooth ? GRenderModeSettings::kStyleSmooth : 0u;
        s.clearLog();
        EXPECT_EQ(draw(*square), 0);
        EXPECT_EQ(s.calls("CreateVertexBuffer").size(), 1u);
        const std::vector<std::string> draws = s.calls("DrawIndexedPrimitive");
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_NE(draws[0].find(vertices), std::string::npos) << draws[0];
    }
}

// The collision model read back from a real two-sided buffer takes its front half: 100 triangles of 200.
TEST_F(Dx9ShellDrawing, CollisionModelsReadTheFrontHalfOfATwoSidedBuffer)
{
    std::vector<Point3<float>> points;
    std::vector<int32_t> faces;
    for (int32_t i = 0; i < 100; ++i) {
        const auto x = static_cast<float>(i);
        const auto base = static_cast<int32_t>(points.size());
        points.insert(points.end(), {{x, 0, 0}, {x + 1, 0, 0}, {x + 1, 1, 0}});
        faces.insert(faces.end(), {3, base, base + 1, base + 2});
    }
    shelltest::HeldShell strip = shelltest::makeShell(points, faces);
    s.state->setCulling(false, false);
    EXPECT_EQ(draw(*strip), 0);
    ASSERT_NE(strip->deviceBuffer, nullptr);
    EXPECT_TRUE(strip->deviceBuffer->isTwoSided());
    EXPECT_EQ(strip->deviceBuffer->bufferIndexCount(), 600);
    ASSERT_EQ(strip->buildCollisionModelFromBuffer(), 1);
    EXPECT_EQ(strip->collisionModel->model.triangleCount(), 100u);
}

// A unit holding a cube map looks it up along the camera-space reflection while the shell draws, with the
// view's turn undone, and reads its own coordinates again afterwards.
TEST_F(Dx9ShellDrawing, CubeMapsFollowTheReflection)
{
    GTextureHandle cube;
    ASSERT_TRUE(s.state->createRenderTargetTexture(cube, 8, 8, 0));
    s.state->setTexturing(true);
    ASSERT_TRUE(s.state->bindTexture(cube));
    s.state->setCulling(true, false);
    s.clearLog();
    EXPECT_EQ(draw(*square), 0);
    std::vector<std::string> indexes;
    for (const std::string& call : s.calls("SetTextureStageState")) {
        if (call.rfind("stage=0, type=11,", 0) == 0)
            indexes.push_back(call);
    }
    EXPECT_EQ(indexes, (std::vector<std::string>{"stage=0, type=11, value=0x30000", "stage=0, type=11, value=0x0"}));
    // Normals go with the records for the reflection.
    EXPECT_EQ(s.calls("SetFVF").front().find("fvf=0x"), 0u);
    EXPECT_NE(std::stoul(s.calls("SetFVF").front().substr(6), nullptr, 16) & 0x10u, 0u);
    s.state->setTexturing(false);
}

// More than 65535 vertices take 32-bit indexes.
TEST_F(Dx9ShellDrawing, LargeShellsTakeWideIndexes)
{
    s.state->setCulling(true, false);
    for (const auto& [triangles, format] : {std::pair{21845, "format=101"}, std::pair{23334, "format=102"}}) {
        SCOPED_TRACE(format);
        std::vector<Point3<float>> points;
        std::vector<int32_t> faces;
        for (int32_t i = 0; i < triangles; ++i) {
            const auto x = static_cast<float>(i);
            points.insert(points.end(), {{x, 0, 0}, {x + 1, 0, 0}, {x, 1, 0}});
            faces.insert(faces.end(), {3, 3 * i, 3 * i + 1, 3 * i + 2});
        }
        shelltest::HeldShell large = shelltest::makeShell(points, faces);
        s.clearLog();
        EXPECT_EQ(draw(*large), 0);
        ASSERT_EQ(s.calls("CreateIndexBuffer").size(), 1u);
        EXPECT_NE(s.calls("CreateIndexBuffer")[0].find(format), std::string::npos) << s.calls("CreateIndexBuffer")[0];
    }
}

// The shells of every kind draw through the drawer from the shell's buffer: faces (plain, holed,
// face-coloured, grid, indexed) as indexed triangles, polylines as indexed segments, points as points.
TEST_F(Dx9ShellDrawing, ShellsOfEveryKindDraw)
{
    // The draw call and counts of each of shellsOfEachKind, in its order.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"DrawIndexedPrimitive", "vertexCount=3, startIndex=0, primitiveCount=1"},
        {"DrawIndexedPrimitive", "vertexCount=10, startIndex=0, primitiveCount=4"},
        {"DrawIndexedPrimitive", "vertexCount=6, startIndex=0, primitiveCount=2"},
        {"DrawIndexedPrimitive", "type=2, baseVertexIndex=0, minVertexIndex=0, vertexCount=3, startIndex=0, "
                                 "primitiveCount=2"},
        {"DrawPrimitive", "type=1, startVertex=0, primitiveCount=3"},
        {"DrawIndexedPrimitive", "vertexCount=12, startIndex=0, primitiveCount=4"},
        {"DrawIndexedPrimitive", "vertexCount=4, startIndex=0, primitiveCount=2"},
    };
    const std::vector<shelltest::ShellKind> kinds = shelltest::shellsOfEachKind();
    ASSERT_EQ(kinds.size(), expected.size());
    s.state->setCulling(true, false);
    for (size_t i = 0; i < kinds.size(); ++i) {
        SCOPED_TRACE(kinds[i].name);
        GvNodeHandle held = kinds[i].make();
        s.clearLog();
        EXPECT_EQ(draw(static_cast<GShell&>(*held)), 0);
        const std::vector<std::string> draws = s.calls(expected[i].first);
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_NE(draws[0].find(expected[i].second), std::string::npos) << draws[0];
    }
}

// Without faces, the edges draw from records made for them in the shell's buffer; the box from memory.
TEST_F(Dx9ShellDrawing, EdgesAndBoxesDrawAsLines)
{
    s.state->style(GDrawPass::faces).flags &= ~GRenderModeSettings::kStyleDrawn;
    s.state->style(GDrawPass::edges).flags |= GRenderModeSettings::kStyleDrawn;
    s.state->style(GDrawPass::boundingBoxes).flags |= GRenderModeSettings::kStyleDrawn;
    EXPECT_EQ(draw(*square), 0);
    const std::vector<std::string> edges = s.calls("DrawIndexedPrimitive");
    ASSERT_EQ(edges.size(), 1u);
    EXPECT_NE(edges[0].find("type=2,"), std::string::npos) << edges[0];
    EXPECT_NE(edges[0].find("primitiveCount=5"), std::string::npos) << edges[0];
    const std::vector<std::string> box = s.calls("DrawPrimitiveUP");
    ASSERT_EQ(box.size(), 1u);
    EXPECT_NE(box[0].find("type=2, primitiveCount=12"), std::string::npos) << box[0];
}

// The line and point passes over drawn faces use the faces' records: edges through an index list kept with
// the buffer, the silhouette through one made for the draw (32-bit past 65535 records), points as they are.
// A pass in one colour whose records differ draws in that colour as the texture factor, and stage 0 comes
// back afterwards.
TEST_F(Dx9ShellDrawing, LinePassesOverFacesReadTheFaceBuffer)
{
    struct Case {
        const char* name;
        GDrawPass pass;
        int32_t triangles;
        size_t indexBuffersFirst, indexBuffersAgain;
        std::string call, draw, format;
    };
    const uint32_t keep = GRenderModeSettings::kStyleKeepColors;
    for (const Case& c : {Case{"edges", GDrawPass::edges, 2, 2, 0, "DrawIndexedPrimitive", "type=2,", "format=101"},
                          Case{"silhouette", GDrawPass::silhouette, 2, 2, 1, "DrawIndexedPrimitive", "type=2,",
                               "format=101"},
                          Case{"wide silhouette", GDrawPass::silhouette, 23334, 2, 1, "DrawIndexedPrimitive",
                               "type=2,", "format=102"},
                          Case{"points", GDrawPass::vertices, 2, 1, 0, "DrawPrimitive", "type=1,", ""}}) {
        SCOPED_TRACE(c.name);
        std::vector<Point3<float>> points;
        std::vector<int32_t> faces;
        for (int32_t i = 0; i < c.triangles; ++i) {
            const auto x = static_cast<float>(i);
            points.insert(points.end(), {{x, 0, 0}, {x + 1, 0, 0}, {x, 1, 0}});
            faces.insert(faces.end(), {3, 3 * i, 3 * i + 1, 3 * i + 2});
        }
        shelltest::HeldShell shell = shelltest::makeShell(points, faces);
        s.state->setCulling(true, false);
        s.state->style(GDrawPass::faces).flags |= GRenderModeSettings::kStyleDrawn | GRenderModeSettings::kStyleLit;
        s.state->style(c.pass).flags |= GRenderModeSettings::kStyleDrawn;
        s.state->style(c.pass).flags &= ~(keep | GRenderModeSettings::kStyleLit);
        s.state->color(c.pass) = {1, 0, 0, 1};
        s.state->drawAllBoundaryEdges = true;
        for (int32_t frame = 0; frame < 2; ++frame) {
            SCOPED_TRACE(frame);
            s.state->setLighting(true);
            s.clearLog();
            EXPECT_EQ(draw(*shell), 0);
            EXPECT_EQ(s.calls("CreateVertexBuffer").size(), frame == 0 ? 1u : 0u);
            EXPECT_TRUE(s.calls("DrawPrimitiveUP").empty());
            const std::vector<std::string> made = s.calls("CreateIndexBuffer");
            ASSERT_EQ(made.size(), frame == 0 ? c.indexBuffersFirst : c.indexBuffersAgain);
            if (!c.format.empty() && !made.empty()) {
                EXPECT_NE(made.back().find(c.format), std::string::npos) << made.back();
            }
            const std::vector<std::string> draws = s.calls(c.call);
            ASSERT_FALSE(draws.empty());
            EXPECT_NE(draws.back().find(c.draw), std::string::npos) << draws.back();
            // Red as the factor, selected by stage 0, then the stage as it was.
            std::vector<std::string> stage0;
            for (const std::string& call : s.calls("SetTextureStageState")) {
                if (call.rfind("stage=0, type=1,", 0) == 0)
                    stage0.push_back(call);
            }
            EXPECT_EQ(stage0.size(), 2u);
            if (stage0.size() == 2) {
                EXPECT_EQ(stage0[0], "stage=0, type=1, value=0x3");
            }
            bool factor = false;
            for (const std::string& call : s.calls("SetRenderState"))
                factor = factor || call == "state=60, value=0xffff0000";
            EXPECT_TRUE(factor);
        }
        s.state->style(c.pass).flags &= ~GRenderModeSettings::kStyleDrawn;
    }
}

// Line and point shells keep their records across frames; their buffers give no triangles to read back.
TEST_F(Dx9ShellDrawing, LineAndPointShellsKeepTheirBuffers)
{
    const std::vector<shelltest::ShellKind> kinds = shelltest::shellsOfEachKind();
    for (const shelltest::ShellKind& kind : kinds) {
        if (std::string(kind.name) != "polyline" && std::string(kind.name) != "points")
            continue;
        SCOPED_TRACE(kind.name);
        GvNodeHandle held = kind.make();
        auto& shell = static_cast<GShell&>(*held);
        for (int32_t frame = 0; frame < 2; ++frame) {
            s.clearLog();
            EXPECT_EQ(draw(shell), 0);
            EXPECT_EQ(s.calls("CreateVertexBuffer").size(), frame == 0 ? 1u : 0u);
            EXPECT_TRUE(s.calls("DrawPrimitiveUP").empty());
        }
        ASSERT_NE(shell.deviceBuffer, nullptr);
        const void* data = nullptr;
        EXPECT_EQ(shell.deviceBuffer->lockIndexBuffer(GVertexBuffer::kLockReadOnly, &data), -1);
    }
}

}  // namespace

namespace {

// A refused vertex buffer is reported and the faces draw from memory; a draw that finds its surface lost
// makes the buffer again once.
TEST(Dx9ShellBuffers, RefusalsAreReportedAndLostSurfacesRebuiltOnce)
{
    struct Case {
        const char* call;
        HRESULT result;
        size_t creates, indexedDraws, memoryDraws, reports;
    };
    for (const Case& c : {Case{"CreateVertexBuffer", static_cast<HRESULT>(0x8876017C), 1, 0, 1, 1},
                          Case{"DrawIndexedPrimitive", static_cast<HRESULT>(0x887601C2), 2, 2, 0, 1}}) {
        SCOPED_TRACE(c.call);
        D3D9Description description;
        description.answers = {{c.call, "", c.result, 1}};
        Dx9StateOnDevice s(description, 64, 64);
        ASSERT_TRUE(s.initialized);
        testsupport::RecordingReporter reporter;
        s.device.setReporter(&reporter);
        GCamera camera;
        GGvglRenderTraversal traversal{s.state.get()};
        prepare(s, camera, traversal);
        s.state->setCulling(true, false);
        shelltest::HeldShell square =
            shelltest::makeShell({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {3, 0, 1, 2, 3, 0, 2, 3});
        s.clearLog();
        GShellDrawView view(*square);
        EXPECT_EQ(s.state->drawShell(traversal, view), 0);
        EXPECT_EQ(s.calls("CreateVertexBuffer").size(), c.creates);
        EXPECT_EQ(s.calls("DrawIndexedPrimitive").size(), c.indexedDraws);
        EXPECT_EQ(s.calls("DrawPrimitiveUP").size(), c.memoryDraws);
        const auto errors = reporter.texts(testsupport::Level::Error);
        ASSERT_EQ(errors.size(), c.reports);
        if (c.reports != 0 && c.creates == 1) {
            EXPECT_EQ(errors[0], L"Direct3D: CreateVertexBuffer failed: Unrecognized error value\n");
        } else if (c.reports != 0) {
            EXPECT_EQ(errors[0].rfind(L"Direct3D: Error DrawIndexedPrimitive: ", 0), 0u) << errors[0];
        }
    }
}

}  // namespace

namespace {

// The shell's vertices as records of its own format: what each shell and request adds to the format, the
// record size, the vertex and index counts, and the values where the format decides them.
TEST_F(Dx9ShellDrawing, FvfVertexArraysFollowTheShell)
{
    struct Case {
        const char* name;
        std::function<void(GShell&)> setUp;
        int32_t kind;
        bool negate, twoSided;
        std::optional<uint32_t> defaultColor;
        uint32_t generationMask;
        uint32_t fvf;
        int32_t stride, vertices, indices;
        // Word of record 0 (or of the first record of the copy, at word 4 x stride / 4) and its value.
        size_t word;
        uint32_t value;
    };
    const auto f = [](float v) { return std::bit_cast<uint32_t>(v); };
    Point3<float> normals[4] = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    Point3<float> colors[4] = {{1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}};
    Point3<float> coords[4] = {{0.5f, 0.25f, 0.75f}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    const std::vector<Case> cases = {
        {"positions only", [](GShell&) {}, kPrimitiveTriangleList, false, false, std::nullopt, 0, 0x2, 12, 4, 6, 0,
         f(0.0f)},
        {"default colour", [](GShell&) {}, kPrimitiveTriangleList, false, false, 0xFF00FF00u, 0, 0x42, 16, 4, 6, 3,
         0xFF00FF00u},
        {"vertex colours win", [&](GShell& s) { s.setColors(4, colors); }, kPrimitiveTriangleList, false, false,
         0xFF00FF00u, 0, 0x42, 16, 4, 6, 3, 0xFFFF0000u},
        {"normals negated", [&](GShell& s) { s.setNormals(4, normals, false); }, kPrimitiveTriangleList, true, false,
         std::nullopt, 0, 0x12, 24, 4, 6, 5, f(-1.0f)},
        {"two-sided copy turned", [&](GShell& s) { s.setNormals(4, normals, false); }, kPrimitiveTriangleList, false,
         true, std::nullopt, 0, 0x12, 24, 8, 12, 4 * 6 + 5, f(-1.0f)},
        {"generators need normals", [](GShell&) {}, kPrimitiveTriangleList, false, false, std::nullopt, 0x9, 0x12, 24,
         4, 6, 5, f(1.0f)},
        {"lines", [](GShell&) {}, kPrimitiveLineList, false, true, std::nullopt, 0, 0x2, 12, 4, 12, 0, f(0.0f)},
        {"points", [](GShell&) {}, kPrimitivePoints, false, false, std::nullopt, 0, 0x2, 12, 4, 0, 0, f(0.0f)},
        // Set 0 of four components (the fourth 1), set 1 empty reads set 0 with its own one component.
        {"four and one components",
         [&](GShell& s) {
             s.setTexCoordSetCount(2);
             s.setTexCoords(0, 4, coords, 3);
             s.setTexCoordDimension(0, 4);
             s.setTexCoordDimension(1, 1);
         },
         kPrimitiveTriangleList, false, false, std::nullopt, 0, 0x2 | 0x200 | (2u << 16) | (3u << 18), 32, 4, 6, 6,
         f(1.0f)},
        {"empty first set reads the positions",
         [](GShell& s) { s.setTexCoordSetCount(1); }, kPrimitiveTriangleList, false, false, std::nullopt, 0, 0x102, 20,
         4, 6, 3, f(0.0f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shelltest::HeldShell shell =
            shelltest::makeShell({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {3, 0, 1, 2, 3, 0, 2, 3});
        shell->setTexCoordSetCount(0);
        c.setUp(*shell);
        s.state->textureGenerationMask = c.generationMask;
        GShellDrawView view(*shell);
        GDX9ShellDrawer drawer(*s.state, view);
        GFvfVertexArray array;
        std::vector<uint32_t> records;
        std::vector<int32_t> indices;
        EXPECT_EQ(drawer.fillFvfVertexArray(array, records, indices, c.kind, c.negate, c.twoSided, c.defaultColor), 4);
        EXPECT_EQ(array.format, c.fvf);
        EXPECT_EQ(array.stride, c.stride);
        EXPECT_EQ(array.vertexCount, c.vertices);
        EXPECT_EQ(static_cast<int32_t>(indices.size()), c.indices);
        ASSERT_EQ(records.size() * 4, static_cast<size_t>(c.stride * c.vertices));
        EXPECT_EQ(array.data, records.data());
        EXPECT_EQ(records[c.word], c.value);
        if (c.twoSided && c.kind == kPrimitiveTriangleList) {
            // The back triangles over the copy, turned over.
            EXPECT_EQ((std::vector<int32_t>(indices.begin() + 6, indices.begin() + 9)),
                      (std::vector<int32_t>{indices[0] + 4, indices[2] + 4, indices[1] + 4}));
        }
    }
    s.state->textureGenerationMask = 0;
}

// Coordinates a generator placed in space (three components) reach the device whole; plain pairs stay pairs.
TEST_F(Dx9ShellDrawing, SpatialCoordinatesKeepTheirThirdComponent)
{
    for (const auto& [components, fvf] : {std::pair{2, std::string("fvf=0x102")}, std::pair{3, std::string("fvf=0x10102")}}) {
        SCOPED_TRACE(components);
        PointArray coordinates;
        for (const Point3<float>& p : {Point3<float>{0, 0, 1}, Point3<float>{1, 0, 2}, Point3<float>{1, 1, 3},
                                       Point3<float>{0, 1, 4}})
            coordinates.append(p);
        square->setTexCoordArray(0, coordinates, components);
        s.state->setFvf(0);
        s.state->setLighting(false);
        s.state->setColor(1, 1, 1, 1);
        s.state->unitTexturing[0] = true;
        s.state->style(GDrawPass::faces).flags |= GRenderModeSettings::kStyleTextured;
        s.state->style(GDrawPass::faces).flags &= ~GRenderModeSettings::kStyleLit;
        s.clearLog();
        EXPECT_EQ(draw(*square), 0);
        ASSERT_FALSE(s.calls("SetFVF").empty());
        EXPECT_EQ(s.calls("SetFVF").back(), fvf);
    }
}

}  // namespace
