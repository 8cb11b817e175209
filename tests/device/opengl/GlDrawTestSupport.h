#pragma once

// Drawing tests of the OpenGL render state: a 64 x 64 off-screen context with an initialised state, a
// camera looking down -z at the origin, and a recorder that counts selected GL calls on their way to GL.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "GlTestContext.h"
#include "device/opengl/GglRenderState.h"
#include "traversal/GCamera.h"

namespace gltest {

constexpr int32_t kSize = 64;

struct Rgb {
    int32_t r = 0;
    int32_t g = 0;
    int32_t b = 0;
};

inline Rgb rgbAt(int32_t x, int32_t y)
{
    const uint32_t p = GlTestContext::pixel(x, y);
    return {static_cast<int32_t>((p >> 16) & 0xFF), static_cast<int32_t>((p >> 8) & 0xFF),
            static_cast<int32_t>(p & 0xFF)};
}

// The whole frame, rows bottom-up, three bytes a pixel.
inline std::vector<uint8_t> frame(GglRenderState& gl)
{
    gl.glFinish();
    std::vector<uint8_t> pixels(static_cast<size_t>(kSize) * kSize * 3);
    gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    gl.glReadPixels(0, 0, kSize, kSize, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

// A perspective camera at (0, 0, 3) looking at the origin; the window is 2 x 2 at the origin.
inline GCamera frontCamera()
{
    GCamera camera;
    camera.eye = {0.0f, 0.0f, 3.0f};
    camera.target = {0.0f, 0.0f, 0.0f};
    camera.up = {0.0f, 1.0f, 0.0f};
    camera.windowWidth = 2.0;
    camera.windowHeight = 2.0;
    camera.nearDistance = 0.1;
    camera.farDistance = 10.0;
    camera.pixelAspect = 1.0;
    return camera;
}

class DrawFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(context.isReady());
        ASSERT_TRUE(gl.initCapabilities());
        gl.setViewportSize(kSize, kSize);
        gl.setClearColor({0.0f, 0.0f, 0.0f, 1.0f});
        gl.clear(true, true, false, false);
        gl.setCamera(frontCamera(), 0);
    }
    void TearDown() override { EXPECT_EQ(gl.glGetError(), static_cast<GLenum>(GL_NO_ERROR)); }

    // A white directional light along -z and a lit Gouraud render mode.
    void lightFromFront()
    {
        GLightHandle light;
        gl.setLightingAllowed(true);
        gl.setRenderMode(6);
        gl.setDirectionalLight(light, 0, 0.0f, 1.0f, {1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, -1.0f});
        gl.enableLight(0, light);
    }
    void materialOf(const Point3<float>& diffuse)
    {
        GMaterialHandle material;
        gl.setMaterial(material, {0.0f, 0.0f, 0.0f}, diffuse, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, 1.0f, 0.0f,
                       false);
    }

    GlTestContext context{kSize, kSize};
    GglRenderState gl;
};

// Counts calls of some entry points of one state, passing each on to GL. One recorder at a time.
class GlRecorder {
public:
    explicit GlRecorder(GglRenderState& gl) : gl_(gl)
    {
        active_ = this;
        begin_ = gl.glBegin;
        vertex3fv_ = gl.glVertex3fv;
        vertex2f_ = gl.glVertex2f;
        multiTexCoord3fv_ = gl.glMultiTexCoord3fvARB;
        drawRangeElements_ = gl.glDrawRangeElements;
        drawElements_ = gl.glDrawElements;
        drawArrays_ = gl.glDrawArrays;
        materialfv_ = gl.glMaterialfv;
        materialf_ = gl.glMaterialf;
        gl.glBegin = &begin;
        gl.glVertex3fv = &vertex3fv;
        gl.glVertex2f = &vertex2f;
        gl.glMultiTexCoord3fvARB = &multiTexCoord3fv;
        if (gl.glDrawRangeElements != nullptr)
            gl.glDrawRangeElements = &drawRangeElements;
        gl.glDrawElements = &drawElements;
        gl.glDrawArrays = &drawArrays;
        gl.glMaterialfv = &materialfv;
        gl.glMaterialf = &materialf;
    }
    GlRecorder(const GlRecorder&) = delete;
    GlRecorder& operator=(const GlRecorder&) = delete;
    ~GlRecorder()
    {
        gl_.glBegin = begin_;
        gl_.glVertex3fv = vertex3fv_;
        gl_.glVertex2f = vertex2f_;
        gl_.glMultiTexCoord3fvARB = multiTexCoord3fv_;
        gl_.glDrawRangeElements = drawRangeElements_;
        gl_.glDrawElements = drawElements_;
        gl_.glDrawArrays = drawArrays_;
        gl_.glMaterialfv = materialfv_;
        gl_.glMaterialf = materialf_;
        active_ = nullptr;
    }

    // Each glBegin with the number of vertices issued through glVertex3fv or glVertex2f after it.
    struct Block {
        GLenum mode;
        int32_t vertices;
    };
    std::vector<Block> blocks;
    // (unit, first coordinate) of every glMultiTexCoord3fvARB.
    std::vector<std::pair<GLenum, float>> multiTexCoords;
    std::vector<GLenum> indexTypes;
    // (first, count) of every glDrawArrays.
    std::vector<std::pair<GLint, GLsizei>> arrays;
    std::vector<GLenum> materialColors;
    int32_t materialFloats = 0;

private:
    static void GLAPIENTRY begin(GLenum mode)
    {
        active_->blocks.push_back({mode, 0});
        active_->begin_(mode);
    }
    static void countVertex()
    {
        if (!active_->blocks.empty())
            ++active_->blocks.back().vertices;
    }
    static void GLAPIENTRY vertex3fv(const GLfloat* v)
    {
        countVertex();
        active_->vertex3fv_(v);
    }
    static void GLAPIENTRY vertex2f(GLfloat x, GLfloat y)
    {
        countVertex();
        active_->vertex2f_(x, y);
    }
    static void GLAPIENTRY multiTexCoord3fv(GLenum unit, const GLfloat* v)
    {
        active_->multiTexCoords.emplace_back(unit, v[0]);
        active_->multiTexCoord3fv_(unit, v);
    }
    static void GLAPIENTRY drawRangeElements(GLenum mode, GLuint start, GLuint end, GLsizei count, GLenum type,
                                             const void* indices)
    {
        active_->indexTypes.push_back(type);
        active_->drawRangeElements_(mode, start, end, count, type, indices);
    }
    static void GLAPIENTRY drawElements(GLenum mode, GLsizei count, GLenum type, const void* indices)
    {
        active_->indexTypes.push_back(type);
        active_->drawElements_(mode, count, type, indices);
    }
    static void GLAPIENTRY drawArrays(GLenum mode, GLint first, GLsizei count)
    {
        active_->arrays.emplace_back(first, count);
        active_->drawArrays_(mode, first, count);
    }
    static void GLAPIENTRY materialfv(GLenum face, GLenum name, const GLfloat* values)
    {
        active_->materialColors.push_back(name);
        active_->materialfv_(face, name, values);
    }
    static void GLAPIENTRY materialf(GLenum face, GLenum name, GLfloat value)
    {
        ++active_->materialFloats;
        active_->materialf_(face, name, value);
    }

    static inline GlRecorder* active_ = nullptr;
    GglRenderState& gl_;
    decltype(GglRenderState::glBegin) begin_;
    decltype(GglRenderState::glVertex3fv) vertex3fv_;
    decltype(GglRenderState::glVertex2f) vertex2f_;
    decltype(GglRenderState::glMultiTexCoord3fvARB) multiTexCoord3fv_;
    decltype(GglRenderState::glDrawRangeElements) drawRangeElements_;
    decltype(GglRenderState::glDrawElements) drawElements_;
    decltype(GglRenderState::glDrawArrays) drawArrays_;
    decltype(GglRenderState::glMaterialfv) materialfv_;
    decltype(GglRenderState::glMaterialf) materialf_;
};

}  // namespace gltest
