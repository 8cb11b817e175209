/*
 * Checks how a geometry instance node places, bounds, draws and picks the copies of one shape,
 * where the translation list sets the number of copies. The Instances fixture links a box into a
 * shape and the shape into the node, and renders into a state that records the shells drawn.
 * InstancedCopies adds a shader and a state able to instance, so that the same render hands all
 * visible copies over in one draw, or falls back to drawing each by itself. Messages travel from
 * the node through the traversal's browser to the recording reporter.
 */
#include "nodes/geometry3d/GvGeometryInstance.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/BBox.h"
#include "nodes/geometry3d/GvBox.h"
#include "nodes/grouping/GvTransform.h"
#include "nodes/shaders/GvPackagedShader.h"
#include "nodes/shape/GvShape.h"
#include "support/RecordingBrowserServices.h"
#include "support/RecordingReporter.h"
#include "traversal/GGvglRenderTraversal.h"
#include "traversal/GRaySelectTraversal.h"
#include "traversal/RecordingRenderState.h"
#include "vrml/GvFieldTable.h"
#include "vrml/GvRouteConnection.h"

namespace {

using testsupport::RecordingReporter;

// Compares without tolerance, so use it only for values that floats hold exactly, such as the
// small whole numbers here.
bool sameInstancePoint(const Point3<float>& a, const Point3<float>& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

// An empty vector leaves the field with no entries at all, which the test without translations
// depends on.
void setInstancePoints(GvMFVec3f& field, const std::vector<Point3<float>>& points)
{
    field.setValues(static_cast<int32_t>(points.size()), points.data());
}

void setInstanceRotations(GvMFRotation& field, const std::vector<Rotation>& rotations)
{
    field.setValues(static_cast<int32_t>(rotations.size()), rotations.data());
}

class Instances : public ::testing::Test {
protected:
    void SetUp() override
    {
        services.reporter = &reporter;
        render.browser = &services;
        render.initStacks();
        // No camera is set up here, so culling by the view must not decide how many copies are
        // drawn. The range check of the node stays in force.
        render.viewCulling = false;
        auto& box = static_cast<GvBox&>(*boxHeld);
        static_cast<GvShape&>(*shapeHeld).geometry.setValue(&box);
        node().shape.setValue(shapeHeld.get());
    }
    GvGeometryInstance& node() { return static_cast<GvGeometryInstance&>(*held); }
    // Shells drawn by one render of the node.
    size_t drawnCopies()
    {
        // The state collects shells over all renders, so it is emptied first to count just this
        // one.
        state.drawnShells.clear();
        held->traverse(render);
        return state.drawnShells.size();
    }

    // Members are destroyed in reverse order, so the node handles let go while the traversal, the
    // state and the reporter still exist.
    RecordingReporter reporter;
    RecordingBrowserServices services;
    RecordingRenderState state;
    GGvglRenderTraversal render{&state};
    GvNodeHandle held{new GvGeometryInstance};
    GvNodeHandle shapeHeld{new GvShape};
    GvNodeHandle boxHeld{new GvBox};
};

TEST_F(Instances, NoTranslationDrawsNothingAndKeepsNoBox)
{
    setInstancePoints(node().translation, {});
    EXPECT_EQ(drawnCopies(), 0u);
    BBox box;
    EXPECT_FALSE(node().getBBox(box));
    // A size of -1 -1 -1 is the VRML way of saying that no box is known.
    EXPECT_TRUE(sameInstancePoint(node().bboxSize.getValue(), Point3<float>{-1, -1, -1}));
}

// A hostile world whose Shape leads back to the instance node: no box, no endless walk.
TEST_F(Instances, AShapeLeadingBackHasNoBox)
{
    static_cast<GvShape&>(*shapeHeld).geometry.setValue(held.get());
    setInstancePoints(node().translation, {{0, 0, 0}, {2, 0, 0}, {4, 0, 0}});
    BBox box;
    EXPECT_FALSE(node().getBBox(box));
    EXPECT_EQ(drawnCopies(), 0u);
    // Takes the loop apart before the handles let go, so that the two nodes no longer lead to each
    // other.
    static_cast<GvShape&>(*shapeHeld).geometry.setValue(nullptr);
}

TEST_F(Instances, ShortListsServeEveryCopyAndMismatchesAreReported)
{
    struct Case {
        std::vector<Rotation> rotations;
        size_t errors;
    };
    const Rotation quarter{0, 0, 1, 1.5707964f};
    // For three copies one rotation serves all, none means unrotated, and a surplus fourth is
    // ignored without a message. Only two rotations are an error, being more than one but fewer
    // than the copies.
    const Case cases[] = {{{quarter}, 0}, {{quarter, quarter}, 1}, {{}, 0}, {{quarter, quarter, quarter, quarter}, 0}};
    for (const Case& c : cases) {
        GvNodeHandle fresh(new GvGeometryInstance);
        auto& instance = static_cast<GvGeometryInstance&>(*fresh);
        setInstancePoints(instance.translation, {{0, 0, 0}, {5, 0, 0}, {10, 0, 0}});
        setInstanceRotations(instance.rotation, c.rotations);
        RecordingReporter local;
        const MatrixArray& copies = instance.copyMatrices(&local);
        ASSERT_EQ(copies.getCount(), 3);
        ASSERT_EQ(local.errors().size(), c.errors) << c.rotations.size();
        if (c.errors > 0) {
            EXPECT_EQ(local.errors()[0], L"GeometryInstance: Mismatch of rotation size and translation size.\n");
        }
        // Each copy keeps its own translation under the shared rotation.
        Point3<float> x;
        copies[2].transformPoint(Point3<float>{1, 0, 0}, x);
        const bool turned = !c.rotations.empty();
        // The quarter turn about z takes (1, 0, 0) to (0, 1, 0), and the third copy's translation
        // moves that to (10, 1, 0). Unrotated, the point ends at (11, 0, 0).
        EXPECT_NEAR(x.x, turned ? 10.0f : 11.0f, 1e-5f) << c.rotations.size();
        EXPECT_NEAR(x.y, turned ? 1.0f : 0.0f, 1e-5f) << c.rotations.size();
    }
}

TEST_F(Instances, BoxOfAllCopiesIsSentThroughRoutesAndDroppedOnChange)
{
    setInstancePoints(node().translation, {{0, 0, 0}, {5, 0, 0}});
    setInstancePoints(node().scale, {{1, 1, 1}, {2, 1, 1}});
    GvNodeHandle sinkHeld(new GvTransform);
    auto& sink = static_cast<GvTransform&>(*sinkHeld);
    const GvFieldTable* from = node().getFieldTable();
    const GvFieldTable* to = sink.getFieldTable();
    // The sink's scale and translation merely serve as receivers: they show what the box events
    // carried.
    ASSERT_TRUE(addRoute(held.get(), from->findEventOut(L"bboxSize", true), sinkHeld.get(),
                         to->findEventIn(L"scale", true), false));
    ASSERT_TRUE(addRoute(held.get(), from->findEventOut(L"bboxCenter", true), sinkHeld.get(),
                         to->findEventIn(L"translation", true), false));
    BBox box;
    ASSERT_TRUE(node().getBBox(box));
    // The box is 2 units wide, so the first copy spans x from -1 to 1 and the second, stretched to
    // double width around x = 5, from 3 to 7. Together that is -1 to 7: size 8, centre 3.
    EXPECT_TRUE(sameInstancePoint(sink.scale.getValue(), Point3<float>{8, 2, 2}));
    EXPECT_TRUE(sameInstancePoint(sink.translation.getValue(), Point3<float>{3, 0, 0}));
    setInstancePoints(node().translation, {{0, 0, 0}, {6, 0, 0}});
    // Changing the translations sends the unknown size at once, without waiting for the next
    // getBBox, so route targets do not keep an outdated box.
    EXPECT_TRUE(sameInstancePoint(sink.scale.getValue(), Point3<float>{-1, -1, -1}));
    EXPECT_TRUE(node().bboxSize.isDefault());
}

TEST_F(Instances, CopiesOutOfRangeAreNotDrawn)
{
    // The viewer at the origin; copies 999, 1000 and 1001 units away along z.
    render.eye = {0, 0, 0};
    setInstancePoints(node().translation, {{0, 0, -999}, {0, 0, -1000}, {0, 0, -1001}, {0, 0, 0}});
    // The copies at 0 and 999 units are drawn; the one at exactly 1000 already counts as out of
    // the default range.
    EXPECT_EQ(drawnCopies(), 2u);
    node().range.setValue(0.0f, 2000.0f);
    EXPECT_EQ(drawnCopies(), 4u);
}

// A PackagedShader whose effect is compiled (or, with none, given up).
class CompiledEffect final : public GShader {
public:
    // The effect is a plain member of the fixture, not a heap object, so the last release must not
    // delete it.
    void onLastRelease() override {}
    bool isValid() const override { return true; }
};
class EffectShaderNode final : public GvPackagedShader {
public:
    GShader* effectShader() const override { return effect; }
    // One pointer selects both states: with an effect the shader is compiled, with null it reports
    // that it gave up.
    bool hasGivenUp() const override { return effect == nullptr; }
    GShader* effect = nullptr;
};

class InstancedCopies : public Instances {
protected:
    void SetUp() override
    {
        // The base class links shape, reporter and stacks first; the shader and the instancing
        // state are added on top.
        Instances::SetUp();
        effect.name = L"copies.fx";
        shaderNode().effect = &effect;
        node().shader.setValue(shaderHeld.get());
        state.instancing = true;
        render.eye = {0, 0, 0};
        // The last copy is out of range.
        setInstancePoints(node().translation, {{0, 0, -5}, {2, 0, -5}, {4, 0, -5}, {0, 0, -2000}});
    }
    EffectShaderNode& shaderNode() { return static_cast<EffectShaderNode&>(*shaderHeld); }

    CompiledEffect effect;
    GvNodeHandle shaderHeld{new EffectShaderNode};
};

TEST_F(InstancedCopies, VisibleCopiesGoToTheStateInOneDraw)
{
    EXPECT_EQ(drawnCopies(), 0u) << "no copy drawn by itself";
    // One element means one instanced draw, and its value 3 means that the copy 2000 units away
    // was left out before the copies were handed over.
    EXPECT_EQ(state.instancedCopies, std::vector<size_t>{3});
    EXPECT_TRUE(reporter.errors().empty());
}

TEST_F(InstancedCopies, OtherwiseEachCopyIsDrawnAndFailuresAreReportedOnce)
{
    struct Case {
        const char* name;
        bool instancing;
        bool effect;
        int32_t answer;
        size_t errors;
        size_t warnings;
    };
    const Case cases[] = {
        {"a state that cannot instance", false, true, GInstanceDraw::kDrawn, 0, 0},
        {"a shader that gave up", true, false, GInstanceDraw::kDrawn, 1, 0},
        {"a refused copy buffer", true, true, GInstanceDraw::kRefused, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new node for each case, so that a failure the node already reported in an earlier case
        // cannot silence this one.
        GvNodeHandle fresh{new GvGeometryInstance};
        auto& copies = static_cast<GvGeometryInstance&>(*fresh);
        copies.shape.setValue(shapeHeld.get());
        copies.shader.setValue(shaderHeld.get());
        setInstancePoints(copies.translation, {{0, 0, -5}, {2, 0, -5}, {4, 0, -5}});
        state.instancing = c.instancing;
        state.instanceAnswer = c.answer;
        shaderNode().effect = c.effect ? &effect : nullptr;
        reporter.clear();
        // Both frames must draw all three copies. The messages are counted after the second frame,
        // so one sent on every frame would show up as 2.
        for (int frame = 0; frame < 2; ++frame) {
            state.drawnShells.clear();
            fresh->traverse(render);
            EXPECT_EQ(state.drawnShells.size(), 3u) << "frame " << frame;
        }
        EXPECT_EQ(reporter.errors().size(), c.errors);
        EXPECT_EQ(reporter.warnings().size(), c.warnings);
    }
}

TEST_F(InstancedCopies, AMissingTechniqueIsReportedAndNothingDrawn)
{
    // Unlike a refused buffer, a missing technique does not fall back to single copies: nothing is
    // drawn, and the error names the effect set in SetUp.
    state.instanceAnswer = GInstanceDraw::kNoTechnique;
    EXPECT_EQ(drawnCopies(), 0u);
    ASSERT_EQ(reporter.errors().size(), 1u);
    EXPECT_EQ(reporter.errors()[0], L"GeometryInstance: Can not find RenderSceneInstance in shader copies.fx.\n");
}

TEST_F(Instances, PickReportsTheCopyHit)
{
    setInstancePoints(node().translation, {{-3, 0, 0}, {0, 0, 0}, {3, 0, 0}});
    GRaySelectTraversal picker;
    picker.initStacks();
    // The ray runs along z at x = 3 and meets only the third copy, which spans 2 to 4. The hit is
    // given in world space, so x is 3 and not the 0 it has inside the box.
    picker.setRay({3, 0, 10}, {3, 0, -10});
    held->traverse(picker);
    const GRayHit* hit = picker.nearestHit();
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->instanceIndex, 2);
    EXPECT_NEAR(hit->point.x, 3.0f, 1e-5f);
}

}  // namespace
