// Materials on the OpenGL render state, where colour-material lighting draws with the current colour.

#include <gtest/gtest.h>

#include "nodes/shape/GvMaterial.h"
#include "device/opengl/GlDrawTestSupport.h"
#include "traversal/GGvglRenderTraversal.h"

namespace {

using MaterialOnGl = gltest::DrawFixture;

// The device skips a diffuse colour it sent last; the lit material must still make its colour current
// after an unlit material changed it.
TEST_F(MaterialOnGl, LitMaterialAfterAnUnlitOneDrawsInItsOwnColour)
{
    lightFromFront();
    GGvglRenderTraversal traversal(&gl);
    GvNodeHandle red(new GvMaterial);
    GvNodeHandle glowing(new GvMaterial);
    static_cast<GvMaterial&>(*red).diffuseColor.setValue(1.0f, 0.0f, 0.0f);
    static_cast<GvMaterial&>(*glowing).emissiveColor.setValue(0.0f, 1.0f, 0.0f);

    static_cast<GvMaterial&>(*red).apply(traversal, 0, 0);
    static_cast<GvMaterial&>(*glowing).apply(traversal, GvMaterial::kUnlit, 0);
    static_cast<GvMaterial&>(*red).apply(traversal, 0, 0);

    GLfloat current[4] = {};
    gl.glGetFloatv(GL_CURRENT_COLOR, current);
    EXPECT_FLOAT_EQ(current[0], 1.0f);
    EXPECT_FLOAT_EQ(current[1], 0.0f);
    EXPECT_FLOAT_EQ(gl.currentColor.x, 1.0f);
}

}  // namespace
