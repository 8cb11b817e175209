/*
 * Drives a GGvglRenderTraversal against a recording render state and checks what it draws, in
 * which order and under which state. Most tests queue fake shapes as transparent elements, call
 * drawTransparentQueue and then compare the shared drawLog, to which the fake nodes write as they
 * are drawn or applied. Sorting, captured lights and clusters of overlapping shapes are covered
 * this way, the clusters being kept by a SortHost that lives across draws. Other tests call the
 * traversal directly for layers, matrices, picking, random numbers and shader parameters, the last
 * through a stub that records the values it is handed.
 */
#include "traversal/GGvglRenderTraversal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

#include "RecordingRenderState.h"
#include "TransparencyFixtures.h"
#include "traversal/GCamera.h"
#include "traversal/GLayerEntry.h"
#include "traversal/GShaderParameters.h"
#include "traversal/GTexture.h"
#include "traversal/GTransparentElement.h"
#include "traversal/GvglLightElement.h"

using namespace transparency_test;

namespace {

// Common setup for the render tests: a perspective or orthographic camera at z = 10 looking at the
// origin, so a shape with a lower z lies farther away and should draw earlier. The tests that
// leave host.quality alone expect no clusters.
class GGvglRenderTraversalTest : public ::testing::Test {
protected:
    GGvglRenderTraversalTest()
    {
        // The log is declared outside the fixture and outlives each test, so entries of an earlier
        // test would otherwise be compared here.
        drawLog.clear();
        camera.eye = {0.0f, 0.0f, 10.0f};
        camera.target = {0.0f, 0.0f, 0.0f};
        camera.up = {0.0f, 1.0f, 0.0f};
        camera.nearDistance = 0.1;
        camera.farDistance = 100.0;
        traversal.initStacks();
        traversal.setViewContext(&camera);
        traversal.setViewFrustum(&camera, 0);
        // The traversal gets only a pointer to the host. The clusters stay in the host, which lets
        // a test look at them after a draw and in the next one.
        traversal.sortHost = &host;
    }

    // A shape whose geometry lies at the given place (box of size 1 around it unless given).
    FakeGeometry* shape(int32_t id, const Point3<float>& at, float size = 1.0f)
    {
        auto* geometry = makeNode<FakeGeometry>(nodes);
        geometry->id = id;
        const Point3<float> half{size / 2, size / 2, size / 2};
        // A shape of size 1 at x = 0.5 spans x from 0 to 1 and so overlaps one at the origin,
        // which spans -0.5 to 0.5. The cluster tests rely on this.
        geometry->makeBox(at - half, at + half);
        return geometry;
    }
    std::unique_ptr<GTransparentElement> elementOf(FakeGeometry* geometry, GvNode* appearance = nullptr,
                                                   const Matrix& matrix = Matrix(), float alpha = 1.0f)
    {
        // The place of the shape is in its box, while the matrix stays at its default unless a
        // test passes one. The raw node pointer is valid as long as the fixture's nodes hold it.
        return std::make_unique<GTransparentElement>(appearance, geometry, geometry->box(), matrix, alpha);
    }
    void queue(FakeGeometry* geometry) { traversal.queueTransparent(elementOf(geometry)); }

    std::vector<GvNodeHandle> nodes;
    SortHost host;
    RecordingRenderState state;
    GCamera camera;
    // Declared last because it is built from the address of state. Members are destroyed in
    // reverse order, so the traversal goes before the state, camera, host and nodes it points to.
    GGvglRenderTraversal traversal{&state};
};

TEST_F(GGvglRenderTraversalTest, EmptyQueueAnswersMinusOneAndChangesNothing)
{
    // Drops the calls recorded during the fixture's setup, so that the empty check below concerns
    // the draw alone.
    state.calls.clear();
    EXPECT_EQ(traversal.drawTransparentQueue(0), -1);
    EXPECT_TRUE(state.calls.empty());
    EXPECT_FALSE(state.blending);
    EXPECT_TRUE(state.depthWrite);
    // A null element is refused with 0 and does not count as queued, so the queue stays empty.
    EXPECT_EQ(traversal.queueTransparent(nullptr), 0);
    EXPECT_EQ(traversal.transparentCount(), 0);
    EXPECT_EQ(traversal.drawLayers(0), -1);
}

TEST_F(GGvglRenderTraversalTest, QueueDrawsBlendedWithoutDepthWritesAndRestoresBoth)
{
    // One and zero differ from the factors the queue draws with. Without this, a draw that forgot
    // to put the old factors back could go unnoticed.
    state.setBlendFunc(GRenderState::kBlendOne, GRenderState::kBlendZero);
    FakeGeometry* geometry = shape(1, {0, 0, 0});
    traversal.queueTransparent(elementOf(geometry, nullptr, Matrix(), 0.5f));
    EXPECT_EQ(traversal.transparentCount(), 1);
    EXPECT_EQ(traversal.drawTransparentQueue(0), 1);

    // The seen fields hold the render state as it was when the geometry drew. The state object
    // itself is checked afterwards for the restored values.
    EXPECT_TRUE(geometry->seen.blending);
    EXPECT_FALSE(geometry->seen.depthWrite);
    EXPECT_EQ(geometry->seen.blendSource, GRenderState::kBlendSourceAlpha);
    EXPECT_EQ(geometry->seen.blendDestination, GRenderState::kBlendInverseSourceAlpha);
    EXPECT_FLOAT_EQ(geometry->seen.globalAlpha, 0.5f);

    EXPECT_FALSE(state.blending);
    EXPECT_TRUE(state.depthWrite);
    EXPECT_EQ(state.blendSource, GRenderState::kBlendOne);
    EXPECT_EQ(state.blendDestination, GRenderState::kBlendZero);
    EXPECT_FLOAT_EQ(state.globalAlpha(), 1.0f);
    EXPECT_EQ(traversal.transparentCount(), 0);
    // The draw must also leave the attribute stacks as it found them, with no open level and
    // nothing pushed.
    EXPECT_EQ(traversal.depth, 0);
    EXPECT_EQ(traversal.pushedTop(), nullptr);
}

TEST_F(GGvglRenderTraversalTest, DrawsBackToFrontAndKeepsTheQueueOrderOfEqualKeys)
{
    // The eye looks down -z from z = 10: lower z is farther.
    const struct {
        // Distances from the eye are 10 for ids 1, 3 and 6, 15 for ids 2 and 5, and 8 for id 4.
        // Equal distances are spread through the queue, so an unstable sort could swap them.
        int32_t id;
        float z;
    } shapes[] = {{1, 0}, {2, -5}, {3, 0}, {4, 2}, {5, -5}, {6, 0}};
    for (const auto& s : shapes)
        queue(shape(s.id, {0, 0, s.z}));
    traversal.drawTransparentQueue(0);
    const std::vector<std::string> expected{"shape 2", "shape 5", "shape 1", "shape 3", "shape 6", "shape 4"};
    EXPECT_EQ(drawLog, expected);

    // Enough shapes for the sort's general path: within one depth the queue order holds.
    drawLog.clear();
    // The remainder id % 3 sets the depth, giving 16 shapes each at z = 0, -1 and -2, interleaved
    // in the queue.
    for (int32_t id = 0; id < 48; ++id)
        queue(shape(id, {0, 0, static_cast<float>(-(id % 3))}));
    traversal.drawTransparentQueue(0);
    ASSERT_EQ(drawLog.size(), 48u);
    for (size_t i = 0; i < drawLog.size(); ++i) {
        // Skips the six characters of "shape " to get the id.
        const int32_t id = std::stoi(drawLog[i].substr(6));
        // The farthest group, remainder 2, fills places 0 to 15, then come remainders 1 and 0.
        // Place 17, for example, has 17 / 16 = 1 and 17 % 16 = 1, so it must hold remainder 1 and
        // quotient 1, which is id 4.
        EXPECT_EQ(id % 3, 2 - static_cast<int32_t>(i / 16)) << i;
        EXPECT_EQ(id / 3, static_cast<int32_t>(i % 16)) << i;
    }
}

// Two blended shapes at one depth beside the line of sight: in perspective the one farther off it lies
// farther from the eye and draws first, so it never covers the nearer one; an orthographic view sorts by depth.
TEST_F(GGvglRenderTraversalTest, PerspectiveSortsByDistanceFromTheEye)
{
    for (const bool orthographic : {false, true}) {
        SCOPED_TRACE(orthographic);
        // The traversal holds the camera's address since the constructor, so the change reaches it
        // without another setViewContext. It is made before queueing, so both the queueing and the
        // draw see it.
        camera.orthographic = orthographic;
        drawLog.clear();
        queue(shape(1, {2, 0, 0}));
        queue(shape(2, {4, 0, 0}));
        queue(shape(3, {0, 0, 0}));
        queue(shape(4, {0, 0, -1}));
        traversal.drawTransparentQueue(0);
        // From the eye at z = 10 the distances are about 10.2 for shape 1, 10.8 for shape 2, 10
        // for shape 3 and 11 for shape 4, which gives 4, 2, 1, 3. By depth alone shapes 1, 2 and 3
        // tie at 10 and keep their queue order behind shape 4.
        const std::vector<std::string> expected =
            orthographic ? std::vector<std::string>{"shape 4", "shape 1", "shape 2", "shape 3"}
                         : std::vector<std::string>{"shape 4", "shape 2", "shape 1", "shape 3"};
        EXPECT_EQ(drawLog, expected);
    }
}

// Comparisons with NaN are false both ways, so a plain less-than would treat such a key as equal
// to every other and break the strict weak ordering that a standard sort requires. The result
// could then be any order, or worse.
TEST_F(GGvglRenderTraversalTest, NotANumberKeysKeepTheSortWellFormed)
{
    // Many elements so that the sort takes its general path; every one is drawn once.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each shape lies one unit farther away than the one before, so the ordinary keys should draw
    // in descending id.
    for (int32_t i = 0; i < 64; ++i) {
        auto element = elementOf(shape(i, {0, 0, static_cast<float>(-i)}));
        traversal.queueTransparent(std::move(element));
    }
    // Multiples of 3 from 0 to 63 make 22 NaN keys. They are written after queueing, as the key is
    // taken from the element when it sorts. The draw therefore starts with 62, the highest id that
    // is no multiple of 3, and its last 22 entries run from 0 to 63.
    for (int32_t i = 0; i < 64; i += 3) {
        auto* element = const_cast<GTransparentElement*>(traversal.queuedElement(i));
        element->key = nan;
    }
    traversal.drawTransparentQueue(0);
    ASSERT_EQ(drawLog.size(), 64u);
    // A set drops duplicates, so 64 distinct names among 64 entries mean that no element was lost
    // or drawn twice.
    EXPECT_EQ(std::set<std::string>(drawLog.begin(), drawLog.end()).size(), 64u);
    EXPECT_EQ(drawLog.front(), "shape 62");
    // The NaN keys come last, in queue order.
    EXPECT_EQ(drawLog[drawLog.size() - 22], "shape 0");
    EXPECT_EQ(drawLog.back(), "shape 63");
}

TEST_F(GGvglRenderTraversalTest, QueuedShapeDrawsUnderTheLightsOnWhereItWasMet)
{
    auto* light = makeNode<FakeLight>(nodes);
    auto* appearance = makeNode<FakeAppearance>(nodes);
    Matrix lightMatrix;
    lightMatrix.setTranslation({3, 0, 0});
    // Opens a level for the matrix and the light, so that popAttributes below can leave both
    // again.
    ++traversal.depth;
    traversal.loadMatrix(lightMatrix);
    auto* element = traversal.allocateElement<GvglLightElement>();
    ASSERT_NE(element, nullptr);
    element->node = light;
    element->lightIndex = 0;
    // Pushing the element switches light 0 on in the render state at once, as the next check
    // shows.
    traversal.pushAttribute(GvLightElement::stackIndex(), element);
    EXPECT_EQ(state.highestLight, 0);

    Matrix shapeMatrix;
    shapeMatrix.setTranslation({0, 0, -2});
    // The shape is queued while the light is on and has an appearance, so the light is captured
    // with it. The draw happens after the light's level has been left.
    traversal.queueTransparent(elementOf(shape(1, {0, 0, 0}), appearance, shapeMatrix));
    queue(shape(2, {0, 0, 5}));  // no appearance: no lights captured
    traversal.popAttributes();
    // Leaving the level switches the light off in the render state, but the captured copy remains
    // for the queued shape.
    EXPECT_EQ(state.highestLight, -1);
    EXPECT_EQ(traversal.capturedLightCount(), 1);

    drawLog.clear();
    traversal.drawTransparentQueue(0);
    // The light has to be set again before the appearance and the geometry that use it. Shape 2 is
    // nearer and comes last, with neither light nor appearance in front of it.
    const std::vector<std::string> expected{"light 0", "appearance", "shape 1", "shape 2"};
    EXPECT_EQ(drawLog, expected);
    // The value -2 is the z offset of the shape's matrix. The light's own matrix moves only along
    // x.
    EXPECT_FLOAT_EQ(light->lastMatrix.m[3][2], -2.0f);
    // The light switched on for the queued shape must not stay on after the draw.
    EXPECT_EQ(state.highestLight, -1);
}

// Uses no fixture because the headlight and light count have to be set before initStacks, which
// the fixture's constructor has already run.
TEST(GGvglRenderTraversalLightTest, HeadlightIsCapturedOnceForAllShapes)
{
    std::vector<GvNodeHandle> nodes;
    RecordingRenderState state;
    GGvglRenderTraversal traversal(&state);
    traversal.headlight = makeNode<FakeLight>(nodes);
    traversal.lightCount = 1;
    traversal.initStacks();
    // With a headlight present, initStacks leaves a light element at the base of the stack, and
    // this headlight takes index 0.
    const auto* base = rtCast<GvglLightElement>(traversal.currentElement(GvLightElement::stackIndex()));
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->lightIndex, 0);
    auto* appearance = makeNode<FakeAppearance>(nodes);
    for (int32_t i = 0; i < 5; ++i) {
        auto* geometry = makeNode<FakeGeometry>(nodes);
        geometry->makeSquare(0.0f);
        traversal.queueTransparent(
            std::make_unique<GTransparentElement>(appearance, geometry, geometry->box(), Matrix(), 1.0f));
    }
    // All five shapes meet the same light element, so they share one captured entry instead of
    // adding five. The last shape refers to it by its index 0.
    EXPECT_EQ(traversal.capturedLightCount(), 1);
    EXPECT_EQ(traversal.queuedElement(4)->lights, std::vector<int32_t>{0});
}

// Without a current appearance there is nothing to apply and the answer is 0. With one, its own
// result comes back until appearanceApplied is set. The single log entry proves that the last call
// did not reach the node.
TEST_F(GGvglRenderTraversalTest, AppearanceIsAppliedUntilMarkedApplied)
{
    EXPECT_EQ(traversal.applyAppearance(nullptr, false), 0);
    traversal.currentAppearance = makeNode<FakeAppearance>(nodes);
    EXPECT_EQ(traversal.applyAppearance(nullptr, false), 5);
    traversal.appearanceApplied = 1;
    EXPECT_EQ(traversal.applyAppearance(nullptr, false), 0);
    EXPECT_EQ(drawLog, std::vector<std::string>{"apply"});
}

TEST_F(GGvglRenderTraversalTest, ClusterDrawAppliesTheShapesAppearance)
{
    // At quality 3 the two overlapping shapes go into one cluster and are drawn in pieces from its
    // tree, not as whole shapes.
    host.quality = 3;
    auto* appearance = makeNode<FakeAppearance>(nodes);
    traversal.queueTransparent(elementOf(shape(1, {0, 0, 0}), appearance));
    traversal.queueTransparent(elementOf(shape(2, {0.5f, 0, 0}), appearance));
    traversal.drawTransparentQueue(0);
    ASSERT_FALSE(drawLog.empty());
    EXPECT_EQ(drawLog.front(), "apply");
    // Entries come in pairs, an appearance and then the piece it is for. Since pieces of both
    // shapes can alternate, the appearance is applied again before each one. Comparing rfind at
    // position 0 with 0 tests for a prefix.
    for (size_t i = 0; i + 1 < drawLog.size(); i += 2) {
        EXPECT_EQ(drawLog[i], "apply");
        EXPECT_EQ(drawLog[i + 1].rfind("bsp ", 0), 0u);
    }
}

TEST_F(GGvglRenderTraversalTest, ClearedFlagDropsAPendingPickTarget)
{
    FakeGeometry* target = shape(1, {0, 0, 0});
    // Mode 0 is the control case: clearing the flag then leaves the target alone. Only with a pick
    // pending is the target dropped and marked stale.
    for (int32_t mode : {0, GGvglRenderTraversal::kPickPending}) {
        traversal.pickingMode = mode;
        traversal.pickTarget = target;
        // Reset in each round, so the check at the end sees only what setFlag did in this one.
        traversal.pickTargetStale = false;
        traversal.setFlag(true);
        EXPECT_EQ(traversal.pickTarget, target);
        traversal.setFlag(false);
        EXPECT_EQ(traversal.pickTarget == nullptr, mode != 0);
        EXPECT_EQ(traversal.pickTargetStale, mode != 0);
    }
}

TEST_F(GGvglRenderTraversalTest, ModelMatrixIsLoadedOncePerMatrixElement)
{
    Matrix moved;
    moved.setTranslation({1, 2, 3});
    // The new level must be open before loadMatrix, so that the matrix belongs to it and
    // popAttributes brings the outer one back.
    ++traversal.depth;
    traversal.loadMatrix(moved);
    traversal.loadModelMatrix(state);
    EXPECT_FLOAT_EQ(state.worldMatrix.m[3][1], 2.0f);
    // Wipes the world matrix behind the traversal's back. The second load must leave the 0 in
    // place, which shows that it skipped a matrix it had already loaded.
    state.loadIdentityWorld();
    traversal.loadModelMatrix(state);
    EXPECT_FLOAT_EQ(state.worldMatrix.m[3][1], 0.0f);
    // Leaving the level makes the outer matrix current, to be loaded again.
    state.setWorldMatrix(moved);
    // The world matrix still holds the moved values here. Only a real reload of the outer matrix
    // can turn the y offset from 2 back to 0.
    traversal.popAttributes();
    traversal.loadModelMatrix(state);
    EXPECT_FLOAT_EQ(state.worldMatrix.m[3][1], 0.0f);
    EXPECT_TRUE(traversal.matrixLoaded);
}

TEST_F(GGvglRenderTraversalTest, GeneratorStaysInRangeAndIsTheTraversalsOwn)
{
    // Both traversals start from the same point and are asked in turn. If they shared one
    // generator, the second would get the next number of the sequence and not the same one.
    GGvglRenderTraversal other(&state);
    std::set<int32_t> values;
    for (int32_t i = 0; i < 1000; ++i) {
        const int32_t value = traversal.nextRandom();
        EXPECT_GE(value, 0);
        EXPECT_LE(value, GGvglRenderTraversal::kRandomMax);
        EXPECT_EQ(other.nextRandom(), value);
        values.insert(value);
    }
    // Range checks alone would accept a generator stuck on one value, so at least 901 of the 1000
    // numbers have to differ.
    EXPECT_GT(values.size(), 900u);

    // A shell that changes every frame never keeps the hash of its placement.
    FakeGeometry* geometry = shape(1, {0, 0, 0});
    geometry->dynamic = true;
    queue(geometry);
    queue(geometry);
    // Same geometry, same box and same matrix, yet two hashes, so a dynamic shape cannot be taken
    // for one already known. With dynamic off, the equal placement gives equal hashes again.
    EXPECT_NE(traversal.queuedElement(0)->hash, traversal.queuedElement(1)->hash);
    geometry->dynamic = false;
    queue(geometry);
    queue(geometry);
    EXPECT_EQ(traversal.queuedElement(2)->hash, traversal.queuedElement(3)->hash);
}

// Stands in for a shader and keeps what setStateParameter passes to it. Matrices, textures and
// ints pile up in call order, while floats holds only the last vector or scalar, so its size tells
// which setter ran.
class RecordingParameters : public GShaderParameters {
public:
    bool setInt(int32_t, int32_t value) override { ints.push_back(value); return true; }
    bool setMatrix(int32_t, const Matrix& matrix) override
    {
        log.push_back("matrix");
        matrices.push_back(matrix);
        return true;
    }
    // Logged under another name and not stored, so a test can tell which of the two matrix setters
    // was used.
    bool setMatrix2(int32_t, const Matrix&) override { log.push_back("matrix2"); return true; }
    bool setVector3(int32_t, const Point3<float>& value) override { floats = {value.x, value.y, value.z}; return true; }
    bool setVector2(int32_t, const Point2d<float>& value) override { floats = {value.x, value.y}; return true; }
    bool setFloat(int32_t, float value) override { floats = {value}; return true; }
    bool setBool(int32_t, int32_t) override { return true; }
    bool setFloatArray(int32_t, const float*, int32_t) override { return true; }
    bool setVector2Array(int32_t, const float*, int32_t) override { return true; }
    bool setVector3Array(int32_t, const float*, int32_t) override { return true; }
    bool setVector4Array(int32_t, const float*, int32_t) override { return true; }
    bool setIntArray(int32_t, const int32_t*, int32_t) override { return true; }
    bool setTexture(GRenderState&, int32_t, GTextureHandle& texture) override
    {
        log.push_back("texture");
        textures.push_back(texture.texture());
        return true;
    }
    bool setSamplerWrap(GRenderState&, int32_t, bool, bool) override { return true; }
    bool effectOperation(int32_t) override { return false; }
    bool effectOperation2(int32_t) override { return false; }
    bool getParameterLocation(const wchar_t*, int32_t&) override { return false; }
    bool findParameter(const wchar_t*, int32_t&, GShaderParameterDescription&) override { return false; }

    std::vector<std::string> log;
    std::vector<float> floats;
    std::vector<int32_t> ints;
    std::vector<GTexture*> textures;
    std::vector<Matrix> matrices;
};

TEST_F(GGvglRenderTraversalTest, ShaderParametersBySemanticCode)
{
    RecordingParameters parameters;
    // The viewport is set on the render state and not on the traversal, so code 48 has to read its
    // width and height from there.
    state.setViewport(0, 0, 512, 384);
    traversal.setStateParameter(48, 3, parameters);
    EXPECT_EQ(parameters.floats, (std::vector<float>{512.0f, 384.0f}));
    traversal.setStateParameter(43, 0, parameters);
    // The camera looks from z = 10 to the origin, which as a unit vector is (0, 0, -1).
    EXPECT_EQ(parameters.floats, (std::vector<float>{0.0f, 0.0f, -1.0f}));
    traversal.setStateParameter(51, 0, parameters);
    ASSERT_EQ(parameters.floats.size(), 1u);
    // The value for code 51 is not fixed, so only its range from 0 to 1 is checked.
    EXPECT_GE(parameters.floats[0], 0.0f);
    EXPECT_LE(parameters.floats[0], 1.0f);
    traversal.stereoPass = 1;
    traversal.stereoPassCount = 2;
    traversal.setStateParameter(52, 0, parameters);
    traversal.setStateParameter(53, 0, parameters);
    EXPECT_EQ(parameters.ints, (std::vector<int32_t>{1, 2}));
    traversal.setStateParameter(4, 0, parameters);
    // An unknown code is ignored. The log still has just the one matrix that code 4 set.
    traversal.setStateParameter(999, 0, parameters);
    EXPECT_EQ(parameters.log, (std::vector<std::string>{"matrix"}));
}

// A texture without a device behind it, whose validity a test can switch through the public field.
class StandInTexture final : public GTexture {
public:
    void releaseDeviceTexture() override {}
    bool isValid() const override { return valid; }
    bool valid = true;
};

// Semantic 122 samples the device texture of the current texture node, and nothing when there is no
// texture node, only the marker, a node that is no texture, or a texture without a valid device texture.
TEST_F(GGvglRenderTraversalTest, TheCurrentTextureNodesTextureBySemanticCode)
{
    StandInTexture texture;
    // Declared after the texture, so these handles are destroyed first and the node does not
    // outlive the texture it refers to.
    std::vector<GvNodeHandle> held;
    auto* node = makeNode<FakeTextureNode>(held);
    node->handle.assign(&texture);
    RecordingParameters parameters;
    for (GvNode* current : {static_cast<GvNode*>(nullptr), GTraversal::reapplyMarker(),
                            static_cast<GvNode*>(shape(1, {0, 0, 0}))}) {
        traversal.currentTexture = current;
        traversal.setStateParameter(122, 0, parameters);
    }
    // Now the node is a proper texture node and only its texture is invalid. Together with the
    // loop above that makes four cases which must set nothing.
    texture.valid = false;
    traversal.currentTexture = node;
    traversal.setStateParameter(122, 0, parameters);
    EXPECT_TRUE(parameters.log.empty());

    texture.valid = true;
    traversal.setStateParameter(122, 2, parameters);
    EXPECT_EQ(parameters.textures, (std::vector<GTexture*>{&texture}));
}

// While shadow receivers draw, semantics 122 and 123 give their shadow map and light matrix; outside them
// the current texture and the point.
TEST_F(GGvglRenderTraversalTest, ShadowReceiversGetTheirMapAndLightMatrixBySemanticCode)
{
    StandInTexture shapeTexture;
    StandInTexture mapTexture;
    std::vector<GvNodeHandle> held;
    auto* current = makeNode<FakeTextureNode>(held);
    current->handle.assign(&shapeTexture);
    auto* map = makeNode<FakeTextureNode>(held);
    map->handle.assign(&mapTexture);
    traversal.currentTexture = current;
    traversal.shaderPoint = {1.0f, 2.0f, 3.0f};
    Matrix light;
    // Two distinctive entries identify the matrix when it arrives. Both values are exact in
    // binary, so they can be compared with plain equality.
    light.m[3][0] = 0.5f;
    light.m[1][1] = -0.5f;

    RecordingParameters parameters;
    // A non-null shadowMap is what marks receivers as being drawn. The current texture and the
    // point stay set throughout, so the switch must come from the map.
    traversal.shadowMap = map;
    traversal.shadowMatrix = light;
    traversal.setStateParameter(122, 0, parameters);
    traversal.setStateParameter(123, 4, parameters);
    EXPECT_EQ(parameters.textures, (std::vector<GTexture*>{&mapTexture}));
    ASSERT_EQ(parameters.matrices.size(), 1u);
    EXPECT_EQ(parameters.matrices[0].m[3][0], 0.5f);
    EXPECT_EQ(parameters.matrices[0].m[1][1], -0.5f);
    EXPECT_TRUE(parameters.floats.empty());

    // Only the map is cleared and shadowMatrix keeps its value, yet code 123 goes back to the
    // point. The matrix alone therefore does not count.
    traversal.shadowMap = nullptr;
    traversal.setStateParameter(122, 0, parameters);
    traversal.setStateParameter(123, 4, parameters);
    EXPECT_EQ(parameters.textures, (std::vector<GTexture*>{&mapTexture, &shapeTexture}));
    EXPECT_EQ(parameters.matrices.size(), 1u);
    EXPECT_EQ(parameters.floats, (std::vector<float>{1.0f, 2.0f, 3.0f}));
}

TEST_F(GGvglRenderTraversalTest, QualityZeroMakesNoClusters)
{
    queue(shape(1, {0, 0, 0}));
    // This box overlaps the first one on all three axes, so it is the quality and not the distance
    // that prevents a cluster. Its centre is also nearer to the eye, about 9.5 against 10, so it
    // draws second.
    queue(shape(2, {0.3f, 0, 0.5f}));
    traversal.drawTransparentQueue(0);
    EXPECT_TRUE(host.clusters.empty());
    EXPECT_EQ(drawLog, (std::vector<std::string>{"shape 1", "shape 2"}));
}

TEST_F(GGvglRenderTraversalTest, QualityThreeMergesOverlappingBoxesIntoOneCluster)
{
    host.quality = 3;
    queue(shape(1, {0, 0, 0}));
    queue(shape(2, {0.5f, 0, 0}));
    queue(shape(3, {0, 0, 5}));  // apart and nearer: drawn on its own, last
    EXPECT_EQ(traversal.drawTransparentQueue(0), 3);

    ASSERT_EQ(host.clusters.size(), 1u);
    const GBspSortCache& cluster = *host.clusters[0];
    // The draw moves the shapes from queued to current. An empty queued list leaves the cluster
    // ready to collect those of the next frame.
    EXPECT_EQ(cluster.current.size(), 2u);
    EXPECT_TRUE(cluster.queued.empty());
    ASSERT_NE(cluster.tree, nullptr);
    // Two boxes with 12 triangles each make 24.
    EXPECT_EQ(cluster.tree->triangleCount(), 24);
    // The boxes span -0.5 to 0.5 and 0 to 1 in x, together -0.5 to 1, whose middle is 0.25.
    EXPECT_FLOAT_EQ(cluster.centre.x, 0.25f);
    // The cluster's shapes went through the tree; the lone one drew whole.
    int32_t bspTriangles = 0;
    // The number after the last space of a "bsp" entry is its triangle count. The tree may hand
    // out its triangles in several runs, so the test adds them up and does not expect a certain
    // number of entries.
    for (const std::string& entry : drawLog) {
        EXPECT_NE(entry, "shape 1");
        EXPECT_NE(entry, "shape 2");
        if (entry.rfind("bsp ", 0) == 0)
            bspTriangles += std::stoi(entry.substr(entry.rfind(' ') + 1));
    }
    EXPECT_EQ(bspTriangles, 24);
    EXPECT_EQ(drawLog.back(), "shape 3");
    EXPECT_EQ(traversal.transparentCount(), 0);
    EXPECT_FALSE(state.blending);
    EXPECT_TRUE(state.depthWrite);
}

TEST_F(GGvglRenderTraversalTest, ClusterKeepsItsTreeWhileItsShapesStayAndGoesWithThem)
{
    host.quality = 4;
    FakeGeometry* a = shape(1, {0, 0, 0});
    FakeGeometry* b = shape(2, {0.5f, 0, 0});
    queue(a);
    queue(b);
    traversal.drawTransparentQueue(0);
    ASSERT_EQ(host.clusters.size(), 1u);
    // Kept only to compare addresses. After the second draw the same tree must still be there,
    // which means the unchanged shapes did not cause a rebuild.
    const GBspSortTree* tree = host.clusters[0]->tree.get();

    queue(a);
    queue(b);
    traversal.drawTransparentQueue(0);
    ASSERT_EQ(host.clusters.size(), 1u);
    EXPECT_EQ(host.clusters[0]->tree.get(), tree);
    EXPECT_EQ(host.clusters[0]->current.size(), 2u);

    // A frame without them: the empty cluster is deleted.
    queue(shape(3, {40, 0, 0}));
    // Neither shape of the cluster was queued this time, and shape 3 at x = 40 is too far away to
    // join it.
    traversal.drawTransparentQueue(0);
    EXPECT_TRUE(host.clusters.empty());
}

TEST_F(GGvglRenderTraversalTest, MergingStopsWhenItsComparisonBudgetIsSpent)
{
    host.quality = 3;
    traversal.mergeTestBudget = 3;
    // Four far-apart shapes use up the budget before the overlapping pair is reached.
    for (int32_t id = 1; id <= 4; ++id)
        queue(shape(id, {static_cast<float>(id) * 50.0f, 0, 0}));
    queue(shape(5, {0, 0, 0}));
    queue(shape(6, {0.5f, 0, 0}));
    traversal.drawTransparentQueue(0);
    EXPECT_TRUE(host.clusters.empty());
    // Running out of budget only gives up the merging. All six shapes are still drawn, each on its
    // own.
    EXPECT_EQ(drawLog.size(), 6u);

    // Six shapes form 15 pairs, so 100 comparisons are enough to reach the overlapping one that 3
    // did not.
    traversal.mergeTestBudget = 100;
    for (int32_t id = 1; id <= 4; ++id)
        queue(shape(id, {static_cast<float>(id) * 50.0f, 0, 0}));
    queue(shape(5, {0, 0, 0}));
    queue(shape(6, {0.5f, 0, 0}));
    traversal.drawTransparentQueue(0);
    EXPECT_EQ(host.clusters.size(), 1u);
}

TEST_F(GGvglRenderTraversalTest, QualityFiveSkipsGeometryWithoutPolygons)
{
    host.quality = 5;
    FakeGeometry* empty = shape(1, {0, 0, 0});
    empty->indices.clear();
    // These two corners span the same unit box as before, so the shape still overlaps its
    // neighbour. The missing polygons are then the only reason left for not making a cluster.
    empty->vertices = {{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}};
    queue(empty);
    queue(shape(2, {0.5f, 0, 0.5f}));
    traversal.drawTransparentQueue(0);
    EXPECT_TRUE(host.clusters.empty());
    EXPECT_EQ(drawLog, (std::vector<std::string>{"shape 1", "shape 2"}));
}

TEST_F(GGvglRenderTraversalTest, LayersDrawInKeyOrderAndLeaveTheQueue)
{
    auto* first = shape(1, {0, 0, 0});
    auto* second = shape(2, {0, 0, 0});
    // The larger key is queued first, so the expected order can come only from sorting by key,
    // smallest first.
    for (auto [node, key] : {std::pair{first, 2.0f}, std::pair{second, 1.0f}}) {
        auto entry = std::make_unique<GLayerEntry>();
        entry->key = key;
        entry->node = node;
        entry->viewportRect[2] = 64;
        traversal.queueLayer(std::move(entry));
    }
    // Each layer brings a viewport rectangle of its own. The width must be back at 512 after the
    // draw.
    state.setViewport(0, 0, 512, 384);
    EXPECT_EQ(traversal.drawLayers(0), 1);
    EXPECT_EQ(drawLog, (std::vector<std::string>{"shape 2", "shape 1"}));
    EXPECT_TRUE(traversal.layerEntries.empty());
    EXPECT_EQ(state.viewport.width, 512);
    EXPECT_EQ(traversal.pickingMode, 0);
}

}  // namespace
