// The capability detection against a scripted driver: which flags follow the extension strings, which
// follow the loader, and what is read into which field.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "device/opengl/FakeGl.h"
#include "device/opengl/GglRenderState.h"

namespace {

// Well above the four texture units that the fake driver reports in the test using it.
constexpr int32_t kOutOfRangeUnit = 40;

// Runs detection against the scripted driver. A test fills the fake's strings, integers and entry
// point names, then calls detect(), which may be repeated on the same state after the script
// changes. offer() only adds names, so a test that needs fewer must clear fake.procs itself.
struct DetectionFixture : ::testing::Test {
    FakeGl fake;
    std::unique_ptr<GglRenderState> state = std::make_unique<GglRenderState>();

    void offer(const std::vector<std::string>& names) { fake.procs.insert(names.begin(), names.end()); }
    void detect()
    {
        fake.install(*state);
        state->loadEntryPoints();
    }
};

TEST_F(DetectionFixture, SwapControlCountsOnlyInTheOpenGLString)
{
    // Both entry points resolve, yet the flag stays false while the name is only in the WGL
    // string. Once it is in the OpenGL string, detection also sets the swap interval to 0; until
    // then it stays at -1.
    fake.wglExtensions = "WGL_EXT_swap_control";
    offer({"wglSwapIntervalEXT", "wglGetSwapIntervalEXT"});
    detect();
    EXPECT_FALSE(state->hasSwapControl);
    EXPECT_EQ(fake.swapInterval, -1);

    fake.extensions = "WGL_EXT_swap_control";
    detect();
    EXPECT_TRUE(state->hasSwapControl);
    EXPECT_EQ(fake.swapInterval, 0);
}

TEST_F(DetectionFixture, LodBiasComesWithVersion14WithoutItsExtension)
{
    // No extension string is set, so the version flags can only come from the entry points that
    // resolve. The 1.5 group is not offered, and hasGL15 stays false.
    offer(FakeGl::names(TELVORA_GL_NAMES(TELVORA_GL_GROUP_VERSION12)));
    offer(FakeGl::names(TELVORA_GL_NAMES(TELVORA_GL_GROUP_VERSION13)));
    offer(FakeGl::names(TELVORA_GL_NAMES(TELVORA_GL_GROUP_VERSION14)));
    detect();
    EXPECT_TRUE(state->hasGL14);
    EXPECT_FALSE(state->hasGL15);
    EXPECT_TRUE(state->hasLodBias);
    // The query wrote nothing.
    EXPECT_EQ(state->maxLodBias, 1.0f);

    // With a value scripted, the same query replaces the 1.0 that was kept before.
    fake.floats[GL_MAX_TEXTURE_LOD_BIAS_EXT] = 4.0f;
    detect();
    EXPECT_EQ(state->maxLodBias, 4.0f);
}

TEST_F(DetectionFixture, PnTriangleLevelDoesNotReplaceTheTextureUnitCount)
{
    fake.extensions = "GL_ARB_multitexture GL_ATI_pn_triangles";
    offer(FakeGl::names(TELVORA_GL_NAMES(TELVORA_GL_GROUP_ARBMULTITEXTURE)));
    offer({"glPNTrianglesiATI", "glPNTrianglesfATI"});
    // The two limits differ (4 and 7), so a value stored in the wrong field shows up.
    fake.integers[GL_MAX_TEXTURE_UNITS_ARB] = 4;
    fake.integers[GL_MAX_PN_TRIANGLES_TESSELATION_LEVEL_ATI] = 7;
    detect();
    EXPECT_TRUE(state->hasMultitexture);
    EXPECT_TRUE(state->hasPnTriangles);
    EXPECT_EQ(state->maxTextureUnits, 4);
    EXPECT_EQ(state->fixedFunctionUnits, 4);
    EXPECT_TRUE(state->multitexture);
    EXPECT_EQ(state->pnMaxLevel, 7);
}

TEST_F(DetectionFixture, StringFlagsFollowWholeExtensionNames)
{
    struct Case {
        const char* extensions;
        bool glsl;
        bool cg;
        bool colorBufferFloat;
        bool bgra;
    };
    // All rows run on one state, so the second also proves that flags set by the first are cleared
    // again. The third tries each name with extra characters before or after it, and the last
    // places a match at the very end of the string.
    const Case cases[] = {
        {"GL_ARB_shading_language_100 GL_EXT_Cg_shader GL_ARB_color_buffer_float GL_EXT_bgra", true, true, true,
         true},
        {"", false, false, false, false},
        // Parts of longer names do not count.
        {"GL_ARB_shading_language_1000 XGL_EXT_Cg_shader GL_ARB_color_buffer_float_x GL_EXT_bgra8", false, false,
         false, false},
        {"GL_EXT_abgr GL_EXT_bgra", false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extensions);
        fake.extensions = c.extensions;
        detect();
        EXPECT_EQ(state->hasGlsl100, c.glsl);
        EXPECT_EQ(state->hasCgShader, c.cg);
        EXPECT_EQ(state->hasColorBufferFloat, c.colorBufferFloat);
        EXPECT_EQ(state->hasBgra, c.bgra);
    }
}

TEST_F(DetectionFixture, PartlyLoadedMultitextureLeavesUnitSelectionSafe)
{
    fake.extensions = "GL_ARB_multitexture";
    fake.integers[GL_MAX_TEXTURE_UNITS_ARB] = 4;
    for (const char* missing : {"glMultiTexCoord2fvARB", "glActiveTextureARB"}) {
        SCOPED_TRACE(missing);
        // Without this the second pass would still hold the names of the first, including
        // glActiveTextureARB, and the set would be complete.
        fake.procs.clear();
        std::vector<std::string> names = FakeGl::names(TELVORA_GL_NAMES(TELVORA_GL_GROUP_ARBMULTITEXTURE));
        std::erase(names, missing);
        offer(names);
        detect();
        EXPECT_FALSE(state->hasMultitexture);
        // One missing name turns the feature off, but the pointers must stay callable, because the
        // calls below are made without looking at the flag.
        ASSERT_NE(state->glActiveTextureARB, nullptr);
        ASSERT_NE(state->glClientActiveTextureARB, nullptr);
        ASSERT_NE(state->glMultiTexCoord2fvARB, nullptr);
        ASSERT_NE(state->glMultiTexCoord3fvARB, nullptr);
        state->setTextureUnit(2);
        // The coordinate pointer is null, so whatever function is installed here must not read
        // through it.
        state->glMultiTexCoord2fvARB(GL_TEXTURE1, nullptr);
        state->activateTextureUnit(0);
        EXPECT_EQ(state->activeUnit, 0);
    }
}

TEST_F(DetectionFixture, UnitSelectionGoesThroughTheActiveUnitCache)
{
    fake.extensions = "GL_ARB_multitexture";
    offer(FakeGl::names(TELVORA_GL_NAMES(TELVORA_GL_GROUP_ARBMULTITEXTURE)));
    fake.integers[GL_MAX_TEXTURE_UNITS_ARB] = 4;
    detect();
    // Drops the calls made during detection, so that only the unit changes below are counted.
    fake.calls.clear();
    state->setTextureUnit(1);
    state->setTextureUnit(1);
    state->setTextureUnit(0);
    state->setTextureUnit(kOutOfRangeUnit);
    // Unit 1 is sent once and its repeat is skipped, unit 0 is sent, and unit 40 is refused: two
    // calls, with unit 0 still selected.
    EXPECT_EQ(std::count(fake.calls.begin(), fake.calls.end(), "glActiveTextureARB"), 2);
    EXPECT_EQ(state->textureUnit, 0);
}

TEST_F(DetectionFixture, WglFlagsNeedTheWglString)
{
    offer({"wglCreatePbufferARB", "wglGetPbufferDCARB", "wglReleasePbufferDCARB", "wglDestroyPbufferARB",
           "wglQueryPbufferARB", "wglMakeContextCurrentARB", "wglGetCurrentReadDCARB"});
    // Every entry point for these two features resolves, but names in the OpenGL string do not
    // count for them. This is the reverse of the swap control rule above.
    fake.extensions = "WGL_ARB_pbuffer WGL_ARB_make_current_read";
    detect();
    EXPECT_FALSE(state->hasPbuffer);
    EXPECT_FALSE(state->hasMakeCurrentRead);

    fake.wglExtensions = "WGL_ARB_pbuffer WGL_ARB_make_current_read WGL_ARB_pixel_format";
    detect();
    EXPECT_TRUE(state->hasPbuffer);
    EXPECT_TRUE(state->hasMakeCurrentRead);
    EXPECT_NE(state->wglMakeContextCurrentARB, nullptr);
    EXPECT_NE(state->wglGetCurrentReadDCARB, nullptr);
    // Listed, but its entry points do not resolve.
    EXPECT_FALSE(state->hasPixelFormat);
}

TEST_F(DetectionFixture, FramebufferExtensionWithOnlyItsFirstEntryPoint)
{
    fake.extensions = "GL_EXT_framebuffer_object";
    offer({"glIsRenderbufferEXT"});
    fake.integers[GL_MAX_RENDERBUFFER_SIZE] = 2048;
    detect();
    // The extension flag needs only this one entry point, while hasFramebufferObject stays false
    // and the bind pointer stays null. Code that binds framebuffers must therefore not rely on the
    // first flag alone. The size limit is read in either case.
    EXPECT_TRUE(state->hasFramebufferObjectExt);
    EXPECT_FALSE(state->hasFramebufferObject);
    EXPECT_EQ(state->glBindFramebufferEXT, nullptr);
    EXPECT_EQ(state->maxRenderbufferSize, 2048);
}

TEST_F(DetectionFixture, ListedButMissingDrawRangeElementsKeepsTheStandIn)
{
    fake.extensions = "GL_EXT_draw_range_elements";
    detect();
    EXPECT_FALSE(state->hasDrawRangeElements);
    ASSERT_NE(state->drawRangeElementsEntry, nullptr);
    // Nothing is checked after the call: returning from it with a null index pointer is the test.
    state->drawRangeElementsEntry(GL_TRIANGLES, 0, 2, 3, GL_UNSIGNED_INT, nullptr);
}

TEST_F(DetectionFixture, OnlyThePositionalLightIsSwitchedOffWhileWritten)
{
    fake.recordLights(*state);
    GLightHandle handle;
    const std::string light = std::to_string(GL_LIGHT0 + 3);
    ASSERT_TRUE(state->setDirectionalLight(handle, 3, 0.0f, 1.0f, {1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, -1.0f}));
    // rfind() with position 0 matches only at the start of the string, so this asks whether the
    // first recorded call is a glLightfv for this light.
    EXPECT_EQ(fake.calls.front().rfind("glLightfv " + light, 0), 0u);
    EXPECT_EQ(fake.calls.back(), "glEnable " + light);
    EXPECT_EQ(std::count(fake.calls.begin(), fake.calls.end(), "glDisable " + light), 0);

    fake.calls.clear();
    ASSERT_TRUE(state->setPointLight(handle, 3, 0.0f, 1.0f, {1.0f, 1.0f, 1.0f}, {}, {0.0f, 0.0f, -1.0f}, 0, {}, 0.5f,
                                     1.0f));
    // More than two calls means that something was written between the disable at the front and
    // the enable at the back.
    ASSERT_GT(fake.calls.size(), 2u);
    EXPECT_EQ(fake.calls.front(), "glDisable " + light);
    EXPECT_EQ(fake.calls.back(), "glEnable " + light);
}

TEST(GglRenderStateLoading, IncompleteEntryPointsRefuseInitializationWithoutCallingGl)
{
    auto state = std::make_unique<GglRenderState>();
    const GlResolver allButOne = [](const char* name) -> GlProc {
        // The plus turns the lambda into a function pointer, which gives the conditional a common
        // type with nullptr. Every name but glViewport resolves, so a single gap must be enough to
        // fail the load.
        return std::strcmp(name, "glViewport") == 0 ? nullptr : +[] {};
    };
    EXPECT_FALSE(state->loadOpenGL(allButOne));
    FakeGl fake;
    // The fake's functions are put in after the failed load, so any GL call made by
    // initCapabilities() would be recorded.
    fake.install(*state);
    EXPECT_FALSE(state->initCapabilities());
    EXPECT_TRUE(fake.calls.empty());
}

}  // namespace
