// The OpenGL render state on Mesa's off-screen renderer: initialisation, the device-level operations and
// lights, read back from GL.
#include "device/opengl/GglRenderState.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>
#include <numbers>

#include "device/opengl/GlTestContext.h"
#include "traversal/GVertexBuffer.h"

namespace {

// The sides differ, so a swapped width and height shows up in the viewport and pixel checks.
constexpr int32_t kStateWidth = 64;
constexpr int32_t kStateHeight = 48;

// The context is declared before the state. Members are destroyed in reverse order, so the state's
// destructor still runs while the GL context exists. Swapping the two would leave its clean-up
// without a context.
struct MesaFixture : ::testing::Test {
    GlTestContext context{kStateWidth, kStateHeight};
    std::unique_ptr<GglRenderState> state;

    void SetUp() override
    {
        // A failed ASSERT in SetUp keeps the test body from running, so no test touches a null or
        // half-built state.
        ASSERT_TRUE(context.isReady());
        state = std::make_unique<GglRenderState>();
        ASSERT_TRUE(state->openglComplete);
        // The test supplies the window size itself. setViewport compares against it, and the
        // half-size mode and present derive their sizes from it.
        state->backBufferWidth = kStateWidth;
        state->backBufferHeight = kStateHeight;
        ASSERT_TRUE(state->initCapabilities());
    }

    GLint integer(GLenum name)
    {
        // A query that GL rejects leaves the variable untouched, so -1 comes back and the
        // comparison in the test fails instead of reading rubbish.
        GLint value = -1;
        state->glGetIntegerv(name, &value);
        return value;
    }
    bool enabled(GLenum cap) { return state->glIsEnabled(cap) == GL_TRUE; }
};

TEST_F(MesaFixture, InitializeDetectsMesaAndSendsNoInvalidValue)
{
    // Read before any query of the test's own, so an error found here was raised while the fixture
    // initialised the state.
    EXPECT_EQ(state->glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_TRUE(state->loadExtension("GL_ARB_framebuffer_object"));
    EXPECT_TRUE(state->hasFramebufferObject);
    EXPECT_TRUE(state->hasGL12);
    EXPECT_TRUE(state->hasMultitexture);
    EXPECT_GT(state->maxRenderbufferSize, 0);

    EXPECT_EQ(state->maxLights, integer(GL_MAX_LIGHTS));
    EXPECT_EQ(state->maxClipPlanes, integer(GL_MAX_CLIP_PLANES));
    const GLint maxSize = integer(GL_MAX_TEXTURE_SIZE);
    const int32_t size = state->textureOptions.maxWidth;
    // The size must be the largest power of two that GL's limit allows. With a limit of 10000 only
    // 8192 passes: it fits, its double 16384 does not, and 8192 & 8191 is 0.
    EXPECT_TRUE(size <= maxSize && size * 2 > maxSize && (size & (size - 1)) == 0);
    EXPECT_EQ(state->textureCaps.maxWidth, size);
    EXPECT_EQ(state->textureOptions.powerOfTwo, !state->hasNonPowerOfTwo);
    EXPECT_LE(state->fixedFunctionUnits, GglRenderState::kMaxFixedFunctionUnits);
    EXPECT_LE(state->maxTextureUnits, GglRenderState::kUnits);
    EXPECT_EQ(integer(GL_PERSPECTIVE_CORRECTION_HINT), GL_NICEST);
    EXPECT_EQ(state->stencilPresent, state->stencilBits != 0);
    EXPECT_GT(state->depthBits, 0);
    // Mesa combines and has dot products, but no bump mapping.
    EXPECT_EQ(state->textureOperationList.findText(L"DISABLE MODULATE REPLACE SELECTARG1 MODULATE2X "), 0);
    // The list separates names by spaces, so the spaces in the search text make it match a whole
    // entry. findText gives the position, 0 at the start, and a negative number when the text is
    // absent.
    EXPECT_GT(state->textureOperationList.findText(L" DOTPRODUCT3 "), 0);
    EXPECT_LT(state->textureOperationList.findText(L"BUMPENVMAP"), 0);
}

TEST_F(MesaFixture, FullWindowViewportSwitchesTheScissorTestOff)
{
    // A viewport smaller than the window needs the scissor test as well, because glClear ignores
    // the viewport. The scissor box has to be the same rectangle.
    state->setViewport(8, 4, 20, 10);
    EXPECT_TRUE(enabled(GL_SCISSOR_TEST));
    GLint box[4] = {};
    state->glGetIntegerv(GL_SCISSOR_BOX, box);
    EXPECT_EQ(box[0], 8);
    EXPECT_EQ(box[1], 4);
    EXPECT_EQ(box[2], 20);
    EXPECT_EQ(box[3], 10);
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    state->getViewport(x, y, width, height);
    EXPECT_EQ(x, 8);
    EXPECT_EQ(height, 10);

    // Covering the back buffer exactly, from the origin to 64 by 48, is the one case here that
    // needs no scissor. GL and the state's own flag must agree on it.
    state->setViewport(0, 0, kStateWidth, kStateHeight);
    EXPECT_FALSE(enabled(GL_SCISSOR_TEST));
    EXPECT_FALSE(state->scissorTest);
}

TEST_F(MesaFixture, HalfSizeBufferModeDropsTheOddPixel)
{
    // Both sizes are odd, so halving has to cut off the remainder: 65 / 2 gives 32 and 33 / 2
    // gives 16.
    state->backBufferWidth = 65;
    state->backBufferHeight = 33;
    // The mode change sets the viewport at once; no further call is made before GL is asked.
    state->setDrawBufferMode(2);
    EXPECT_EQ(state->viewportWidth, 32);
    EXPECT_EQ(state->viewportHeight, 16);
    GLint viewport[4] = {};
    state->glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 32);
    EXPECT_EQ(viewport[3], 16);
}

TEST_F(MesaFixture, HalfSizeModePresentsTheImageEnlargedTwice)
{
    // The whole window is cleared to black first, then the half-size mode confines the red clear
    // to 32 by 24 pixels. The pixel at (62, 46) lies outside that area and must stay black.
    state->setClearColor({0.0f, 0.0f, 0.0f, 1.0f});
    state->setViewport(0, 0, kStateWidth, kStateHeight);
    state->clear(true, false, false, false);
    state->setDrawBufferMode(2);
    state->setClearColor({1.0f, 0.0f, 0.0f, 1.0f});
    state->clear(true, false, false, false);
    EXPECT_EQ(GlTestContext::pixel(kStateWidth - 2, kStateHeight - 2), 0xFF000000u);

    EXPECT_EQ(state->present(), 0);
    // Presenting stretches the 32 by 24 image over the full 64 by 48, so the same corner pixel is
    // now red. Pixels read as alpha in the top byte, then red, green and blue.
    EXPECT_EQ(GlTestContext::pixel(kStateWidth - 2, kStateHeight - 2), 0xFFFF0000u);
    EXPECT_EQ(state->glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // Depth test and lighting come back as the state holds them.
    EXPECT_EQ(enabled(GL_DEPTH_TEST), state->depthTest);
    EXPECT_EQ(enabled(GL_DITHER), state->dither);
    // The half-size mode is still set after presenting, so its scissor must be on again or the
    // next clear would reach the whole window.
    EXPECT_TRUE(enabled(GL_SCISSOR_TEST));
}

TEST_F(MesaFixture, UnknownWindowSizeSendsNoNegativeSize)
{
    // A size of -1 stands for a window whose size is not known. GL answers a negative viewport or
    // scissor size with GL_INVALID_VALUE and keeps that error until it is read, so the single
    // check at the end covers every call in between.
    state->backBufferWidth = -1;
    state->backBufferHeight = -1;
    state->resetViewport();
    state->setDrawBufferMode(2);
    state->present();
    state->copyToFront();
    state->setViewport(0, 0, -5, 10);
    EXPECT_EQ(state->glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(MesaFixture, PerspectiveHintTakesOnlyHintModes)
{
    state->setPerspectiveHint(GL_FASTEST);
    EXPECT_EQ(integer(GL_PERSPECTIVE_CORRECTION_HINT), GL_FASTEST);
    // Neither value is a hint mode, and glHint would raise GL_INVALID_ENUM for them. They have to
    // be dropped before they reach GL and before they reach the stored hint.
    state->setPerspectiveHint(12345);
    state->setPerspectiveHint(-1);
    EXPECT_EQ(state->glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(state->hints[0], static_cast<GLenum>(GL_FASTEST));
    // The frame state is sent again from the stored hints, so a bad value kept in hints[0] would
    // come to light here.
    state->applyFrameState();
    EXPECT_EQ(integer(GL_PERSPECTIVE_CORRECTION_HINT), GL_FASTEST);
}

TEST_F(MesaFixture, ApplyAllReenablesTexturingUnitsAndResetsTextureMatrices)
{
    // Scaling by two makes matrix[0] 2, which tells it apart from the 1 of an identity matrix in
    // the check below.
    const GLfloat scale[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
    // Each texture unit has its own texture matrix, so unit 1 must be active before the matrix is
    // loaded.
    state->setTextureUnit(1);
    state->glMatrixMode(GL_TEXTURE);
    state->glLoadMatrixf(scale);
    state->glMatrixMode(GL_MODELVIEW);
    // The matrix was loaded by direct GL calls that the state does not see. Its record has to be
    // corrected by hand, or the state would take the matrix for an identity and could skip the
    // reset.
    state->unitTextureMatrixIdentity[1] = false;
    // Texturing for unit 1 is switched on in the record alone, without a GL call. applyFrameState
    // has to carry it over to GL.
    state->textureUnitsInUse = 3;
    state->unitTexturing[1] = true;
    state->setTextureUnit(0);

    state->applyFrameState();
    EXPECT_EQ(state->glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(integer(GL_ACTIVE_TEXTURE), GL_TEXTURE0);
    state->glActiveTexture(GL_TEXTURE1);
    EXPECT_TRUE(enabled(GL_TEXTURE_2D));
    GLfloat matrix[16] = {};
    state->glGetFloatv(GL_TEXTURE_MATRIX, matrix);
    EXPECT_EQ(matrix[0], 1.0f);
    EXPECT_TRUE(state->unitTextureMatrixIdentity[1]);
    // A direct glActiveTexture does not update the state's idea of the active unit. Going back to
    // unit 0 keeps the two in step before the next call through the state.
    state->glActiveTexture(GL_TEXTURE0);

    // Going from three units in use to one must switch unit 1 off in the record and in GL, and
    // must leave unit 0 active.
    state->setTextureUnitsInUse(1);
    EXPECT_FALSE(state->unitTexturing[1]);
    EXPECT_EQ(state->textureUnitsInUse, 1);
    EXPECT_EQ(integer(GL_ACTIVE_TEXTURE), GL_TEXTURE0);
    state->glActiveTexture(GL_TEXTURE1);
    EXPECT_FALSE(enabled(GL_TEXTURE_2D));
    state->glActiveTexture(GL_TEXTURE0);
}

TEST_F(MesaFixture, SpotLightParametersStayWithinWhatGlAccepts)
{
    // The two angles are full openings in radians, while the expected cut-off is half the opening
    // in degrees. GL takes exponents from 0 to 128 and cut-offs from 0 to 90, or exactly 180 for
    // no cone.
    struct Case {
        float beamWidth;
        float cutOffAngle;
        GLfloat exponent;
        GLfloat cutoff;
    };
    const float pi = std::numbers::pi_v<float>;
    // An opening of pi / 2 gives 45 degrees and one of 1.0 gives about 28.6. Half of 4.0 would be
    // about 114.6 degrees, which GL refuses, so it becomes 180, as do zero and NaN. An exponent of
    // FLT_EPSILON leaves the light practically even across the cone.
    const Case cases[] = {
        // The beam as wide as the cone: lit evenly out to the cut-off.
        {pi / 2, pi / 2, FLT_EPSILON, 45.0f},
        {2.0f, 1.0f, FLT_EPSILON, static_cast<GLfloat>(1.0 * 0.5 * 180.0 / std::numbers::pi)},
        {2.0f, 0.0f, FLT_EPSILON, 180.0f},
        {pi, 4.0f, FLT_EPSILON, 180.0f},
        // A point light's full opening of pi lights all round, not a half-space around no direction.
        {pi, pi, FLT_EPSILON, 180.0f},
        {NAN, NAN, FLT_EPSILON, 180.0f},
        // A hair-thin cone falls off faster than GL can follow.
        {0.0f, 0.01f, 128.0f, static_cast<GLfloat>(0.01 * 0.5 * 180.0 / std::numbers::pi)},
    };
    // One handle and one light index serve all cases, so each call must overwrite both spot values
    // left by the case before it.
    GLightHandle handle;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.beamWidth);
        ASSERT_TRUE(state->setPointLight(handle, 1, 0.2f, 1.0f, {1.0f, 0.5f, 0.25f}, {1.0f, 2.0f, 3.0f},
                                         {0.0f, 0.0f, -1.0f}, 0, {0.0f, 0.0f, 0.0f}, c.beamWidth, c.cutOffAngle));
        GLfloat exponent = -1.0f;
        GLfloat cutoff = -1.0f;
        state->glGetLightfv(GL_LIGHT1, GL_SPOT_EXPONENT, &exponent);
        state->glGetLightfv(GL_LIGHT1, GL_SPOT_CUTOFF, &cutoff);
        EXPECT_FLOAT_EQ(exponent, c.exponent);
        EXPECT_NEAR(cutoff, c.cutoff, 1e-4f);
        EXPECT_EQ(state->glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

// A spot is full out to its beam and falls linearly to nothing at its cut-off (both full openings, as the
// cut-off GL gets): GL's cos^n curve stays near that line across the cone, narrow beam or wide.
TEST_F(MesaFixture, SpotLightFalloffFollowsTheLinearFalloffAcrossTheCone)
{
    struct Case {
        float beamWidth;
        float cutOffAngle;
    };
    // In the case {0.4, 0.8} the half angles are 0.2 and 0.4. Halfway between them, at 0.3, the
    // line is at 0.5, so cos(0.3)^n has to lie between 0.3 and 0.7, which holds for n from about 8
    // to 26.
    const Case cases[] = {{0.017f, 1.5707f}, {0.0f, 1.5707f}, {0.6f, 1.5707f}, {0.4f, 0.8f}, {0.05f, 0.3f}};
    GLightHandle handle;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.beamWidth << " " << c.cutOffAngle);
        ASSERT_TRUE(state->setPointLight(handle, 1, 0.0f, 1.0f, {1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f},
                                         {0.0f, 0.0f, -1.0f}, 0, {1.0f, 0.0f, 0.0f}, c.beamWidth, c.cutOffAngle));
        GLfloat exponent = -1.0f;
        state->glGetLightfv(GL_LIGHT1, GL_SPOT_EXPONENT, &exponent);
        const double edge = c.cutOffAngle * 0.5;
        const double beam = c.beamWidth * 0.5;
        // Only points inside the falloff are compared. At the cut-off the line reaches 0, which a
        // power of a positive cosine cannot do; there GL's cut-off ends the light.
        for (const double share : {0.25, 0.5, 0.75}) {
            const double angle = beam + (edge - beam) * share;
            const double linear = 1.0 - share;
            EXPECT_NEAR(std::pow(std::cos(angle), double(exponent)), linear, 0.2) << "at " << angle;
        }
    }
}

TEST_F(MesaFixture, PointLightColoursAttenuationAndPosition)
{
    GLightHandle handle;
    // The ambient factor 0.5 and the intensity 0.8 each scale the colour: diffuse becomes {0.8,
    // 0.4, 0} with alpha 1, and the red of ambient becomes 0.5.
    ASSERT_TRUE(state->setPointLight(handle, 0, 0.5f, 0.8f, {1.0f, 0.5f, 0.0f}, {1.0f, 2.0f, 3.0f},
                                     {0.0f, 0.0f, -1.0f}, 0, {0.0f, 0.0f, 0.0f}, 0.5f, 1.0f));
    EXPECT_TRUE(enabled(GL_LIGHT0));
    GLfloat values[4] = {};
    state->glGetLightfv(GL_LIGHT0, GL_DIFFUSE, values);
    EXPECT_FLOAT_EQ(values[0], 0.8f);
    EXPECT_FLOAT_EQ(values[1], 0.4f);
    EXPECT_FLOAT_EQ(values[3], 1.0f);
    state->glGetLightfv(GL_LIGHT0, GL_AMBIENT, values);
    EXPECT_FLOAT_EQ(values[0], 0.5f);
    // GL stores the position after applying the model-view matrix, so reading 3 back relies on a
    // matrix that leaves it alone. A w of 1 marks a light with a place rather than a direction.
    state->glGetLightfv(GL_LIGHT0, GL_POSITION, values);
    EXPECT_FLOAT_EQ(values[2], 3.0f);
    EXPECT_FLOAT_EQ(values[3], 1.0f);
    // GL divides by constant + linear * d + quadratic * d * d. Three zeros would divide by zero,
    // so the constant term becomes 1 and the light does not weaken with distance.
    state->glGetLightfv(GL_LIGHT0, GL_CONSTANT_ATTENUATION, values);
    EXPECT_FLOAT_EQ(values[0], 1.0f);

    // With one term above zero the attenuation passes through unchanged, and the constant term
    // stays 0.
    ASSERT_TRUE(state->setPointLight(handle, 0, 0.5f, 0.8f, {1.0f, 0.5f, 0.0f}, {1.0f, 2.0f, 3.0f},
                                     {0.0f, 0.0f, -1.0f}, 0, {0.0f, 0.0f, 0.5f}, 0.5f, 1.0f));
    state->glGetLightfv(GL_LIGHT0, GL_CONSTANT_ATTENUATION, values);
    EXPECT_FLOAT_EQ(values[0], 0.0f);
    state->glGetLightfv(GL_LIGHT0, GL_QUADRATIC_ATTENUATION, values);
    EXPECT_FLOAT_EQ(values[0], 0.5f);
}

TEST_F(MesaFixture, DirectionalLightShinesTowardItsDirection)
{
    GLightHandle handle;
    // The direction says where the light travels, while GL wants the vector toward the light. {0,
    // -1, 0} therefore arrives as {0, 1, 0}, with w = 0 for a light at infinity.
    ASSERT_TRUE(state->setDirectionalLight(handle, 2, 0.0f, 1.0f, {1.0f, 1.0f, 1.0f}, {0.0f, -1.0f, 0.0f}));
    EXPECT_TRUE(enabled(GL_LIGHT2));
    GLfloat values[4] = {};
    state->glGetLightfv(GL_LIGHT2, GL_POSITION, values);
    EXPECT_FLOAT_EQ(values[1], 1.0f);
    EXPECT_FLOAT_EQ(values[3], 0.0f);
    state->glGetLightfv(GL_LIGHT2, GL_SPOT_CUTOFF, values);
    EXPECT_FLOAT_EQ(values[0], 180.0f);
}

TEST_F(MesaFixture, LightIndicesBeyondTheLimitAreRefused)
{
    GLightHandle handle;
    // Valid indices run from 0 to maxLights - 1, so these are one below, one past the end and far
    // past it. The calls must return false without asking GL for a light it does not have.
    for (int32_t index : {-1, state->maxLights, state->maxLights + 100}) {
        SCOPED_TRACE(index);
        EXPECT_FALSE(state->setPointLight(handle, index, 0.0f, 1.0f, {1.0f, 1.0f, 1.0f}, {}, {0.0f, 0.0f, -1.0f}, 0,
                                          {}, 0.5f, 1.0f));
        EXPECT_FALSE(state->setDirectionalLight(handle, index, 0.0f, 1.0f, {1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, -1.0f}));
    }
    EXPECT_EQ(state->glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(MesaFixture, ReleasingDeviceObjectsDropsBuffersOnlyTheStateHolds)
{
    // A new buffer starts with a count of 0. One addRef makes the list the only holder of the
    // first buffer; the second gets one reference for the list and one for an outside holder.
    GVertexBuffer* own = GVertexBuffer::create();
    GVertexBuffer* shared = GVertexBuffer::create();
    own->addRef();
    shared->addRef();
    shared->addRef();
    state->renderBuffers = {own, shared};

    // The slot of a dropped buffer is set to null rather than removed, so the other buffers keep
    // their index. The first buffer must not be used after this call.
    state->purgeResources();
    EXPECT_EQ(state->renderBuffers[0], nullptr);
    EXPECT_EQ(state->renderBuffers[1], shared);
    EXPECT_EQ(shared->refCount, 2);
    // The other holder lets go; the state's destructor releases the last reference.
    shared->release();
    state.reset();
}

TEST(GglRenderStateTables, CodesOutsideATableGiveItsFirstValue)
{
    // Known codes first: 17 is still a valid blend factor, while 18 in the loop below is already
    // past that table.
    EXPECT_EQ(GglRenderState::comparisonToGl(5), static_cast<GLenum>(GL_GREATER));
    EXPECT_EQ(GglRenderState::blendFactorToGl(17), static_cast<GLenum>(GL_ONE_MINUS_CONSTANT_COLOR));
    EXPECT_EQ(GglRenderState::drawBufferToGl(5), static_cast<GLenum>(GL_RIGHT));
    EXPECT_EQ(GglRenderState::comparisonToGl(9), static_cast<GLenum>(GL_LEQUAL));
    EXPECT_EQ(GglRenderState::stencilOperationToGl(9), static_cast<GLenum>(GL_KEEP));
    // Negative codes matter as much as large ones, since a check of the upper bound alone would
    // read in front of the table.
    for (int32_t code : {-1, 18, 1000, INT32_MIN}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(GglRenderState::comparisonToGl(code), static_cast<GLenum>(GL_LEQUAL));
        EXPECT_EQ(GglRenderState::blendFactorToGl(code), static_cast<GLenum>(GL_SRC_COLOR));
        EXPECT_EQ(GglRenderState::blendOperationToGl(code), static_cast<GLenum>(GL_FUNC_ADD));
        EXPECT_EQ(GglRenderState::stencilOperationToGl(code), static_cast<GLenum>(GL_KEEP));
        EXPECT_EQ(GglRenderState::fillModeToGl(code), static_cast<GLenum>(GL_FILL));
        EXPECT_EQ(GglRenderState::shadeModeToGl(code), static_cast<GLenum>(GL_SMOOTH));
        EXPECT_EQ(GglRenderState::primitiveToGl(code), static_cast<GLenum>(GL_POINTS));
        EXPECT_EQ(GglRenderState::drawBufferToGl(code), static_cast<GLenum>(GL_BACK));
        EXPECT_EQ(GglRenderState::fogModeToGl(code), static_cast<GLenum>(GL_LINEAR));
    }
}

TEST(GglRenderStateTables, UnknownFogNamesKeepThePreviousMode)
{
    // The second argument is the mode to keep when the name is unknown. It differs from the
    // expected result here, so falling back would be noticed. Names are case-sensitive: "linear"
    // is known and "Linear" is not.
    EXPECT_EQ(GglRenderState::fogModeFromName(L"EXPONENTIAL2", GL_LINEAR), static_cast<GLenum>(GL_EXP2));
    EXPECT_EQ(GglRenderState::fogModeFromName(L"linear", GL_EXP), static_cast<GLenum>(GL_LINEAR));
    for (const wchar_t* name : {L"Linear", L"fog", L"", static_cast<const wchar_t*>(nullptr)})
        EXPECT_EQ(GglRenderState::fogModeFromName(name, GL_EXP2), static_cast<GLenum>(GL_EXP2));
}

TEST(GglMaterialArray, ResizeZeroFillsNewRecordsAndFreesAtZero)
{
    GglMaterialArray array;
    resizeMaterialArray(array, 2);
    array.records[1].setDefaults();
    // Growing from 2 to 4 keeps record 1 with its default diffuse of 0.8. The added records are
    // all zeros and do not get the values of setDefaults.
    resizeMaterialArray(array, 4);
    ASSERT_EQ(array.records.size(), 4u);
    EXPECT_FLOAT_EQ(array.records[1].diffuse.x, 0.8f);
    EXPECT_FLOAT_EQ(array.records[3].factor, 0.0f);
    EXPECT_FLOAT_EQ(array.records[3].ambient.w, 0.0f);
    // A capacity of 0 shows that the memory itself is gone; clearing a vector alone would keep it.
    resizeMaterialArray(array, 0);
    EXPECT_EQ(array.records.capacity(), 0u);
}

TEST(GglPixelFormat, NarrowFormatsAreDescribedAsTwentyFourBits)
{
    // No GL context exists in this test, so constructing the state and describing a format must
    // both work without one.
    auto state = std::make_unique<GglRenderState>();
    // Five bits of red, six of green and five of blue. The description is rewritten to eight bits
    // each even though the call returns -1.
    GPixelFormatDescription narrow{16, 0xF800, 0x7E0, 0x1F, 0};
    EXPECT_EQ(state->pixelFormatInfo(0, narrow), -1);
    EXPECT_EQ(narrow.bitCount, 24);
    EXPECT_EQ(narrow.redMask, 0xFF0000u);
    EXPECT_EQ(narrow.blueMask, 0xFFu);
    GPixelFormatDescription wide{32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000};
    state->pixelFormatInfo(0, wide);
    EXPECT_EQ(wide.alphaMask, 0xFF000000u);
}

}  // namespace
