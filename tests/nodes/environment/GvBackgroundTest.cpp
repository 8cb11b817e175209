/*
 * Renders background nodes and applies fog nodes against a recording render state, then checks
 * what arrived there: the clear colour, the drawn shells and the fog values. A background builds
 * its shapes during renderBackground and a field change clears its built flag, so the tests
 * alternate field writes with renders and look at the shapes in between. A recording browser
 * counts the redraws that a bound background asks for.
 */
#include "nodes/environment/GvBackground.h"

#include <gtest/gtest.h>

#include <cmath>

#include "geometry/GPolygon.h"
#include "geometry/GShellI.h"
#include "nodes/environment/GvBackground2D.h"
#include "nodes/environment/GvFog2.h"
#include "nodes/geometry/GvGeometryNode.h"
#include "nodes/shape/GvAppearance.h"
#include "nodes/shape/GvShape.h"
#include "nodes/texturing/GvImageTexture.h"
#include "support/RecordingBrowserServices.h"
#include "traversal/GCamera.h"
#include "traversal/GGvglRenderTraversal.h"
#include "traversal/GTexture.h"
#include "traversal/RecordingRenderState.h"

namespace {

// A render traversal on a recording render state with a camera at (0, 0, 5) looking down -z.
class BackgroundRender : public ::testing::Test {
protected:
    void SetUp() override
    {
        traversal.initStacks();
        traversal.browser = &browser;
        camera.setEyeTargetUp({0.0f, 0.0f, 5.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, GCamera::kFitModeFit, 0.8);
        traversal.setViewContext(&camera);
        traversal.setViewFrustum(&camera, 0);
        renderState.setViewport(0, 0, 400, 400);
        // Grey differs from the black of a default background, so a test can tell a colour that
        // was set from one left alone.
        renderState.clearColor = {0.5f, 0.5f, 0.5f, 1.0f};
    }

    // The geometry's shell of the background's shape i.
    static GShell* shellOf(const GvBackgroundNode& background, int32_t i)
    {
        auto* shape = rtCast<GvShape>(background.shapes.get1Value(i));
        auto* geometry = shape != nullptr ? rtCast<GvGeometryNode>(shape->geometry.getValue()) : nullptr;
        return geometry != nullptr ? geometry->getShell() : nullptr;
    }

    RecordingBrowserServices browser;
    RecordingRenderState renderState;
    GGvglRenderTraversal traversal{&renderState};
    GCamera camera;
};

void expectColor(const Point4<float>& got, float r, float g, float b)
{
    EXPECT_FLOAT_EQ(got.x, r);
    EXPECT_FLOAT_EQ(got.y, g);
    EXPECT_FLOAT_EQ(got.z, b);
    EXPECT_FLOAT_EQ(got.w, 1.0f);
}

TEST_F(BackgroundRender, TheDefaultClearsBlackAndBuildsNothing)
{
    GvNodeHandle held(new GvBackground);
    auto& background = static_cast<GvBackground&>(*held);
    EXPECT_EQ(background.renderBackground(traversal, false), 0);
    expectColor(renderState.clearColor, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(background.shapes.getCount(), 0);
    EXPECT_TRUE(renderState.drawnShells.empty());
    // Asked with true, a background that has a colour to clear to answers 1; the empty sky further
    // down answers 0 to the same call.
    EXPECT_EQ(background.renderBackground(traversal, true), 1);
}

// Two sky colours over one angle: a sky sphere of 13 columns by 2 rows from the zenith to the horizon, the
// lower half left to the clear colour, which is the second colour.
TEST_F(BackgroundRender, TwoSkyColoursBuildOneSphereDownToTheAngle)
{
    GvNodeHandle held(new GvBackground);
    auto& background = static_cast<GvBackground&>(*held);
    // The count passed to setValue is in floats, not colours: 6 floats make two colours, blue at
    // index 0 and green at index 1.
    const float colours[6] = {0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f};
    background.skyColor.setValue(6, colours);
    // Just above a quarter turn: at radius 2 the lower row falls at y = 2 * cos(1.5708), about
    // -0.000007, which is why its check below allows 1e-4 rather than 1e-6.
    const float angle = 1.5708f;
    background.skyAngle.setValues(1, &angle);

    background.renderBackground(traversal, false);
    expectColor(renderState.clearColor, 0.0f, 1.0f, 0.0f);
    ASSERT_EQ(background.shapes.getCount(), 1);
    EXPECT_FALSE(background.covered);
    ASSERT_EQ(renderState.drawnShells.size(), 1u);
    const RecordingRenderState::DrawnShell& sphere = renderState.drawnShells[0];
    // 13 columns times 2 rows. The points run down a column first, so index 0 is the zenith and
    // index 1 the horizon of the same column.
    ASSERT_EQ(sphere.positions.size(), 26u);
    EXPECT_NEAR(sphere.positions[0].x, 0.0f, 1e-6f);
    EXPECT_NEAR(sphere.positions[0].y, 2.0f, 1e-6f);
    EXPECT_NEAR(sphere.positions[0].z, 0.0f, 1e-6f);
    // Row 1 lies on the horizon and takes the second colour.
    EXPECT_NEAR(sphere.positions[1].y, 0.0f, 1e-4f);
    ASSERT_EQ(sphere.tuples.size(), 26u);
    EXPECT_EQ(sphere.tuples[0].color, 0);
    EXPECT_EQ(sphere.tuples[1].color, 1);
    // Drawn with depth, lighting and fog off, all three restored afterwards.
    EXPECT_TRUE(renderState.depthWrite);
    EXPECT_EQ(renderState.depthFunc, GRenderState::kCompareLess);
}

TEST_F(BackgroundRender, OnlyAFrontUrlPutsTheFrontFaceFirst)
{
    GvNodeHandle held(new GvBackground);
    auto& background = static_cast<GvBackground&>(*held);
    const float colours[6] = {0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f};
    background.skyColor.setValue(6, colours);
    const float angle = 1.0f;
    background.skyAngle.setValues(1, &angle);
    const wchar_t* const front[] = {L"front.png"};
    background.frontUrl.setValues(1, front);

    background.renderBackground(traversal, false);
    // One face plus one sky sphere: the GPolygon at index 0 is the face, the GShellI at index 1
    // the sphere.
    ASSERT_EQ(background.shapes.getCount(), 2);
    EXPECT_NE(rtCast<GPolygon>(shellOf(background, 0)), nullptr);
    EXPECT_NE(rtCast<GShellI>(shellOf(background, 1)), nullptr);
    auto* shape = rtCast<GvShape>(background.shapes.get1Value(0));
    auto* appearance = rtCast<GvAppearance>(shape->appearance.getValue());
    ASSERT_NE(appearance, nullptr);
    auto* texture = rtCast<GvImageTexture>(appearance->texture.getValue());
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(std::wstring(texture->url[0].text()), L"front.png");
    // With repeat on, filtering at the image's border would blend in the opposite side and could
    // draw a visible seam.
    EXPECT_FALSE(texture->repeatS.getValue());

    // With a second face the front face takes its place after the spheres.
    const wchar_t* const back[] = {L"back.png"};
    // This write makes the next render rebuild the list: the sphere moves to index 0 and the two
    // faces follow it.
    background.backUrl.setValues(1, back);
    background.renderBackground(traversal, false);
    ASSERT_EQ(background.shapes.getCount(), 3);
    EXPECT_NE(rtCast<GShellI>(shellOf(background, 0)), nullptr);
}

TEST_F(BackgroundRender, AnEmptySkyKeepsTheClearColourAndClearOnlyGoesOn)
{
    GvNodeHandle held(new GvBackground);
    auto& background = static_cast<GvBackground&>(*held);
    // Zero floats leave no sky colour at all, so the grey from SetUp must survive the render even
    // though clearing is all that was asked for.
    background.skyColor.setValue(0, static_cast<const float*>(nullptr));
    EXPECT_EQ(background.renderBackground(traversal, true), 0);
    expectColor(renderState.clearColor, 0.5f, 0.5f, 0.5f);
    // getClearColor still gives a red of 0 here, so its answer can differ from what the render
    // state holds.
    EXPECT_EQ(background.getClearColor().x, 0.0f);
}

TEST_F(BackgroundRender, AFieldChangeRebuildsAndWhileBoundAsksForAFrame)
{
    GvNodeHandle held(new GvBackground);
    auto& background = static_cast<GvBackground&>(*held);
    background.setBrowser(&browser);
    background.renderBackground(traversal, false);
    EXPECT_TRUE(background.built);

    const float angle = 1.0f;
    background.groundAngle.setValues(1, &angle);
    EXPECT_FALSE(background.built);
    EXPECT_EQ(browser.redraws, 0);

    background.isBound.setValue(true);
    // Counted after binding, so that a redraw asked for by the binding itself does not satisfy the
    // later check.
    const int32_t before = browser.redraws;
    background.renderBackground(traversal, false);
    // The same angle as before: writing an equal value still clears built.
    background.groundAngle.setValues(1, &angle);
    EXPECT_FALSE(background.built);
    EXPECT_GT(browser.redraws, before);
    const int32_t afterChange = browser.redraws;
    background.isBound.setValue(false);
    EXPECT_EQ(browser.redraws, afterChange);
}

// A device texture that reports itself valid.
class SizedTexture final : public GTexture {
public:
    SizedTexture(int16_t width, int16_t height)
    {
        allocatedWidth = usedWidth = width;
        allocatedHeight = usedHeight = height;
        flags &= ~kInvalid;
    }
    void releaseDeviceTexture() override {}
    bool isValid() const override { return true; }
};

TEST_F(BackgroundRender, Background2DFitsItsImageIntoTheViewport)
{
    GvNodeHandle held(new GvBackground2D);
    auto& background = static_cast<GvBackground2D&>(*held);
    auto* appearance = new GvAppearance;
    auto* texture = new GvImageTexture;
    appearance->texture.setValue(texture);
    background.appearance.setValue(appearance);
    const wchar_t* const fit[] = {L"Fit"};
    background.parameter.setValues(1, fit);
    // A 200 by 100 image in the 400 by 400 viewport: the width limits the fit, so x scales to 1
    // and y to 100 / 200 = 0.5. The quad's corner then lies at half of each, 0.5 and 0.25.
    SizedTexture image(200, 100);
    texture->handle.assign(&image);

    background.renderBackground(traversal, false);
    // Released while image still exists: it is a local declared after held, so it is destroyed
    // before the handle that holds the background, and the fatal check below could leave the test
    // early.
    texture->handle.release();
    EXPECT_EQ(background.fitMode, GvBackground2D::kFitBoth);
    EXPECT_EQ(background.fittedAxis, 1);
    EXPECT_FLOAT_EQ(background.quadScaleX, 1.0f);
    EXPECT_FLOAT_EQ(background.quadScaleY, 0.5f);
    ASSERT_EQ(renderState.drawnShells.size(), 1u);
    EXPECT_FLOAT_EQ(renderState.drawnShells[0].positions[2].x, 0.5f);
    EXPECT_FLOAT_EQ(renderState.drawnShells[0].positions[2].y, 0.25f);
}

TEST_F(BackgroundRender, Background2DParameterKeysAreCaseSensitive)
{
    // The text before an equals sign is the key, so FitX=1 gives 1. The key must match whole and
    // in case: FitXY and fitx both give 0. Mode 3 is the value of kFitBoth.
    const struct {
        const wchar_t* parameter;
        int32_t mode;
    } cases[] = {{L"FitX=1", 1}, {L"FitY", 2}, {L"Fit", 3}, {L"fitx", 0}, {L"FitXY", 0}};
    for (const auto& c : cases) {
        GvNodeHandle held(new GvBackground2D);
        auto& background = static_cast<GvBackground2D&>(*held);
        background.parameter.setValues(1, &c.parameter);
        background.parseFitMode();
        EXPECT_EQ(background.fitMode, c.mode) << std::wstring(c.parameter).size();
    }
}

// A new url rebuilds the quad, bound or not: the new image shows.
TEST_F(BackgroundRender, Background2DTakesANewUrl)
{
    GvNodeHandle held(new GvBackground2D);
    auto& background = static_cast<GvBackground2D&>(*held);
    background.setBrowser(&browser);
    const wchar_t* const first[] = {L"first.png"};
    background.url.setValues(1, first);
    background.isBound.setValue(true);
    background.renderBackground(traversal, false);
    ASSERT_EQ(background.shapes.getCount(), 1);

    // Taken after the first render, so only the url write can raise the count.
    const int32_t before = browser.redraws;
    const wchar_t* const second[] = {L"second.png"};
    background.url.setValues(1, second);
    EXPECT_GT(browser.redraws, before);
    background.renderBackground(traversal, false);
    auto* shape = rtCast<GvShape>(background.shapes.get1Value(0));
    auto* appearance = rtCast<GvAppearance>(shape->appearance.getValue());
    auto* texture = rtCast<GvImageTexture>(appearance->texture.getValue());
    EXPECT_EQ(std::wstring(texture->url[0].text()), L"second.png");
}

TEST(FogOnRenderState, ANonPositiveRangeSwitchesFogOff)
{
    RecordingRenderState state;
    // Fog starts on, so that switching it off can be seen.
    state.setFog(true);
    GvNodeHandle held(new GvFog);
    auto& fog = static_cast<GvFog&>(*held);
    fog.applyToPlayer(&state, nullptr);
    EXPECT_FALSE(state.fog);

    fog.visibilityRange.setValue(10.0f);
    fog.applyToPlayer(&state, nullptr);
    EXPECT_TRUE(state.fog);
    EXPECT_EQ(state.sentFog.type, L"LINEAR");
    EXPECT_FLOAT_EQ(state.sentFog.end, 10.0f);
    // The density sent is the reciprocal of the range, 1 / 10.
    EXPECT_FLOAT_EQ(state.sentFog.density, 0.1f);
}

TEST(FogOnRenderState, Fog2StartAndRangeScaleWithTheViewpointButNotTheDensity)
{
    RecordingRenderState state;
    GvNodeHandle held(new GvFog2);
    auto& fog = static_cast<GvFog2&>(*held);
    fog.visibilityStart.setValue(10.0f);
    fog.visibilityRange.setValue(100.0f);
    fog.density.setValue(0.5f);
    fog.radial.setValue(true);
    Matrix scaled;
    // A uniform scale of 2 doubles start and range to 20 and 200. The density sent equals 1 / 100,
    // from the range before scaling; the scaled range would give 0.005.
    scaled.scale(Point3<float>{2.0f, 2.0f, 2.0f});
    fog.applyToPlayer(&state, &scaled);
    EXPECT_TRUE(state.fog);
    EXPECT_FLOAT_EQ(state.sentFog.start, 20.0f);
    EXPECT_FLOAT_EQ(state.sentFog.end, 200.0f);
    EXPECT_FLOAT_EQ(state.sentFog.density, 0.01f);
    EXPECT_TRUE(state.sentFog.radial);
}

}  // namespace
