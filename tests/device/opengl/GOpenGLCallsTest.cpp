#include "device/opengl/GOpenGLCalls.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "device/opengl/FakeGl.h"

namespace {

// A table whose wglGetProcAddress is the fake's.
struct LoaderFixture : ::testing::Test {
    FakeGl fake;
    std::unique_ptr<GOpenGLCalls> table = std::make_unique<GOpenGLCalls>();

    void offer(const std::vector<std::string>& names) { fake.procs.insert(names.begin(), names.end()); }
    void install() { fake.install(*table); }
};

TEST_F(LoaderFixture, NamesOffTheListAnswerFalseWithoutResolving)
{
    install();
    for (const char* name : {static_cast<const char*>(nullptr), "ARB_multisample", "", "GL_ARB_multisample ",
                             "gl_arb_multisample", "GL_ARB_shading_language_100", "GL_ARB_color_buffer_float"}) {
        SCOPED_TRACE(name != nullptr ? name : "null");
        EXPECT_FALSE(table->loadExtension(name));
    }
    EXPECT_TRUE(fake.asked.empty());
}

TEST_F(LoaderFixture, ExtensionWithoutEntryPointsLeavesTheTableUntouched)
{
    install();
    std::vector<unsigned char> before(sizeof(GOpenGLCalls));
    std::memcpy(before.data(), static_cast<const void*>(table.get()), before.size());

    EXPECT_TRUE(table->loadExtension("GL_EXT_bgra"));
    EXPECT_TRUE(table->loadExtension("GL_ARB_multisample"));

    EXPECT_TRUE(fake.asked.empty());
    EXPECT_EQ(std::memcmp(before.data(), static_cast<const void*>(table.get()), before.size()), 0);
}

TEST_F(LoaderFixture, GroupStopsAtTheFirstMissingEntryPoint)
{
    std::vector<std::string> names = FakeGl::names(TELVORA_GL_NAMES(TELVORA_GL_GROUP_VERSION12));
    ASSERT_EQ(names.back(), "glClientActiveTexture");
    std::erase(names, "glActiveTexture");
    offer(names);
    install();
    const auto held = static_cast<decltype(table->glClientActiveTexture)>(+[](GLenum) {});
    table->glClientActiveTexture = held;

    EXPECT_FALSE(table->loadExtension("GL_VERSION_1_2"));
    EXPECT_NE(table->glBlendColor, nullptr);
    EXPECT_NE(table->glMultiTexCoord4sv, nullptr);
    EXPECT_EQ(table->glActiveTexture, nullptr);
    // Past the missing entry nothing is asked for and the slot keeps what it held.
    EXPECT_EQ(fake.asked.back(), "glActiveTexture");
    EXPECT_EQ(table->glClientActiveTexture, held);
}

TEST_F(LoaderFixture, LaterVersionsLoadTheEarlierVersionsFirst)
{
    const std::vector<std::string> v12 = FakeGl::names(TELVORA_GL_NAMES(TELVORA_GL_GROUP_VERSION12));
    const std::vector<std::string> v13 = FakeGl::names(TELVORA_GL_NAMES(TELVORA_GL_GROUP_VERSION13));
    offer(v13);
    install();
    EXPECT_FALSE(table->loadExtension("GL_VERSION_1_3"));
    EXPECT_EQ(table->glSampleCoverage, nullptr);

    offer(v12);
    EXPECT_TRUE(table->loadExtension("GL_VERSION_1_3"));
    EXPECT_NE(table->glActiveTexture, nullptr);
    EXPECT_NE(table->glSampleCoverage, nullptr);
    EXPECT_FALSE(table->loadExtension("GL_VERSION_1_4"));
}

TEST_F(LoaderFixture, FramebufferExtensionNeedsOnlyItsFirstEntryPoint)
{
    install();
    EXPECT_FALSE(table->loadExtension("GL_EXT_framebuffer_object"));

    offer({"glIsRenderbufferEXT"});
    EXPECT_TRUE(table->loadExtension("GL_EXT_framebuffer_object"));
    EXPECT_NE(table->glIsRenderbufferEXT, nullptr);
    EXPECT_EQ(table->glBindFramebufferEXT, nullptr);
    EXPECT_EQ(table->glGenerateMipmapEXT, nullptr);

    // The core-named group has no such allowance.
    std::vector<std::string> names = FakeGl::names(TELVORA_GL_NAMES(TELVORA_GL_GROUP_ARBFRAMEBUFFEROBJECT));
    names.pop_back();
    offer(names);
    EXPECT_FALSE(table->loadExtension("GL_ARB_framebuffer_object"));
    offer({"glFramebufferTextureLayer"});
    EXPECT_TRUE(table->loadExtension("GL_ARB_framebuffer_object"));
}

TEST_F(LoaderFixture, WglGroupsResolveThroughTheSameLoader)
{
    offer({"wglCreatePbufferARB", "wglGetPbufferDCARB", "wglReleasePbufferDCARB", "wglDestroyPbufferARB",
           "wglQueryPbufferARB", "wglChoosePixelFormatARB"});
    install();
    EXPECT_TRUE(table->loadExtension("WGL_ARB_pbuffer"));
    EXPECT_NE(table->wglQueryPbufferARB, nullptr);
    EXPECT_FALSE(table->loadExtension("WGL_ARB_pixel_format"));
    EXPECT_EQ(table->wglChoosePixelFormatARB, nullptr);
}

TEST(GOpenGLCallsCore, MissingNameLeavesItsSlotNullAndTheRestFilled)
{
    auto table = std::make_unique<GOpenGLCalls>();
    std::vector<std::string> asked;
    const GlResolver resolve = [&asked](const char* name) -> GlProc {
        asked.emplace_back(name);
        return std::strcmp(name, "glEnd") == 0 ? nullptr : +[] {};
    };

    EXPECT_FALSE(table->loadCoreEntries(resolve));
    EXPECT_EQ(table->glEnd, nullptr);
    EXPECT_NE(table->glBegin, nullptr);
    EXPECT_NE(table->glViewport, nullptr);
    EXPECT_NE(table->wglMakeCurrent, nullptr);
    EXPECT_EQ(asked.front(), "wglCopyContext");
    EXPECT_EQ(asked.back(), "glViewport");

    EXPECT_TRUE(table->loadGluEntries(resolve));
    EXPECT_NE(table->gluTessCallback, nullptr);
}

}  // namespace
