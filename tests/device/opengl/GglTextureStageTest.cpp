// Texture stages of the OpenGL render state on Mesa: the combiner values reach GL (read back per unit),
// unhandled codes change nothing, and no code sends a value GL refuses.
#include "device/opengl/GglRenderState.h"

#include <gtest/gtest.h>

#include <memory>

#include "device/opengl/GlTestContext.h"
#include "traversal/GTextureParams.h"

namespace {

constexpr int32_t kColorOp = 1;
constexpr int32_t kColorArg1 = 2;
constexpr int32_t kColorArg2 = 3;
constexpr int32_t kAlphaOp = 4;
constexpr int32_t kColorArg0 = 26;

struct StageFixture : ::testing::Test {
    GlTestContext context{16, 16};
    std::unique_ptr<GglRenderState> state;

    void SetUp() override
    {
        ASSERT_TRUE(context.isReady());
        state = std::make_unique<GglRenderState>();
        ASSERT_TRUE(state->openglComplete);
        ASSERT_TRUE(state->initCapabilities());
        ASSERT_TRUE(state->hasTexEnvCombine);
    }

    GLint env(GLenum name)
    {
        GLint value = -1;
        state->glGetTexEnviv(GL_TEXTURE_ENV, name, &value);
        return value;
    }
    GLfloat envf(GLenum name)
    {
        GLfloat value = -1.0f;
        state->glGetTexEnvfv(GL_TEXTURE_ENV, name, &value);
        return value;
    }
    GLenum error() { return state->glGetError(); }
};

TEST_F(StageFixture, OperationsSetTheCombinerOfTheUnit)
{
    struct Case {
        uint32_t operation;
        GLint combine;
        GLfloat scale;
        GLint source2;
    };
    const Case cases[] = {
        {2, GL_REPLACE, 1.0f, -1},       {4, GL_MODULATE, 1.0f, -1},   {5, GL_MODULATE, 2.0f, -1},
        {6, GL_MODULATE, 4.0f, -1},      {9, GL_ADD_SIGNED, 2.0f, -1}, {10, GL_SUBTRACT, 1.0f, -1},
        {12, GL_INTERPOLATE, 1.0f, GL_PRIMARY_COLOR}, {14, GL_INTERPOLATE, 1.0f, GL_CONSTANT},
        {16, GL_INTERPOLATE, 1.0f, GL_PREVIOUS},
    };
    for (const Case& c : cases) {
        state->setTextureStageState(1, kColorOp, c.operation);
        EXPECT_EQ(env(GL_TEXTURE_ENV_MODE), GL_COMBINE) << c.operation;
        EXPECT_EQ(env(GL_COMBINE_RGB), c.combine) << c.operation;
        EXPECT_FLOAT_EQ(envf(GL_RGB_SCALE), c.scale) << c.operation;
        if (c.source2 >= 0) {
            EXPECT_EQ(env(GL_SOURCE2_RGB), c.source2) << c.operation;
            EXPECT_EQ(env(GL_OPERAND2_RGB), GL_SRC_ALPHA) << c.operation;
        }
    }
    EXPECT_EQ(state->activeUnit, 1);
    state->setTextureStageState(1, kAlphaOp, 5);
    EXPECT_EQ(env(GL_COMBINE_ALPHA), GL_MODULATE);
    EXPECT_FLOAT_EQ(envf(GL_ALPHA_SCALE), 2.0f);
    state->activateTextureUnit(0);
    EXPECT_EQ(env(GL_TEXTURE_ENV_MODE), GL_MODULATE);
    EXPECT_EQ(error(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(StageFixture, UnhandledAndMissingOperations)
{
    EXPECT_TRUE(state->applyTextureStageState(kColorOp, 4));
    state->hasTexEnvDot3 = false;
    EXPECT_TRUE(state->applyTextureStageState(kColorOp, 24));
    EXPECT_EQ(env(GL_COMBINE_RGB), GL_MODULATE);
    for (const uint32_t unhandled : {0u, 17u, 18u, 21u, 27u, 0xFFFFFFFFu})
        EXPECT_FALSE(state->applyTextureStageState(kColorOp, unhandled)) << unhandled;
    EXPECT_FALSE(state->applyTextureStageState(99, 4));
    EXPECT_EQ(env(GL_COMBINE_RGB), GL_MODULATE);
    state->hasTexEnvCombine = false;
    EXPECT_FALSE(state->applyTextureStageState(kColorOp, 4));
    EXPECT_TRUE(state->applyTextureStageState(kColorOp, 1));
    EXPECT_EQ(error(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(StageFixture, ArgumentsSelectSourceAndOperand)
{
    // Texture factor, alpha replicated and complemented.
    EXPECT_TRUE(state->applyTextureStageState(kColorArg1, 0x33));
    EXPECT_EQ(env(GL_SOURCE0_RGB), GL_CONSTANT);
    EXPECT_EQ(env(GL_OPERAND0_RGB), GL_ONE_MINUS_SRC_ALPHA);
    EXPECT_TRUE(state->applyTextureStageState(kColorArg2, 0x12));
    EXPECT_EQ(env(GL_SOURCE1_RGB), GL_TEXTURE);
    EXPECT_EQ(env(GL_OPERAND1_RGB), GL_ONE_MINUS_SRC_COLOR);
    // The specular source has no combiner enumerant GL accepts; it must not raise an error.
    EXPECT_TRUE(state->applyTextureStageState(kColorArg0, 4));
    EXPECT_EQ(error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(GglRenderState::textureArgToGlSource(0), static_cast<GLenum>(GL_PRIMARY_COLOR));
    EXPECT_EQ(GglRenderState::textureArgToGlSource(0x15), static_cast<GLenum>(GL_PREVIOUS));
    // Operation 24 with dot products uses the enumerant GL 1.3 accepts.
    EXPECT_TRUE(state->applyTextureStageState(kColorOp, 24));
    EXPECT_EQ(error(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(StageFixture, TextureFactorIsSentEveryTime)
{
    state->setTextureFactor({0.25f, 0.5f, 0.75f}, 1.0f);
    GLfloat color[4] = {};
    state->glGetTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, color);
    EXPECT_FLOAT_EQ(color[0], 0.25f);
    EXPECT_FLOAT_EQ(color[2], 0.75f);
    state->glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, std::array<GLfloat, 4>{}.data());
    state->setTextureFactor({0.25f, 0.5f, 0.75f}, 1.0f);
    state->glGetTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, color);
    EXPECT_FLOAT_EQ(color[1], 0.5f);
}

TEST_F(StageFixture, SamplerCodesOutsideTheTablesSendValidValues)
{
    GLuint name = 0;
    state->glGenTextures(1, &name);
    state->glBindTexture(GL_TEXTURE_2D, name);
    GTextureParams params;
    params.addressU = 99;
    params.addressV = -3;
    params.minFilter = 2;
    params.magFilter = 7;
    params.mipFilter = 2;
    state->applySamplerParams(params, true, GL_TEXTURE_2D);
    GLint value = 0;
    state->glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &value);
    EXPECT_EQ(value, GL_REPEAT);
    state->glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &value);
    EXPECT_EQ(value, GL_LINEAR_MIPMAP_LINEAR);
    state->glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &value);
    EXPECT_EQ(value, GL_LINEAR);
    for (const int32_t address : {0, 1, 2, 3, 4, 5, 6, 7}) {
        params.addressU = address;
        state->applySamplerParams(params, false, GL_TEXTURE_2D);
        EXPECT_EQ(state->glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << address;
    }

    state->setTextureFilter(false, true, 8.0f);
    bool linear = true;
    bool mipmap = false;
    float anisotropy = 0.0f;
    state->getTextureFilter(linear, mipmap, anisotropy);
    // Nearest mip-mapped sampling without the nearest-mip-map flag drops the mip-maps.
    EXPECT_TRUE(linear);
    EXPECT_FALSE(mipmap);
    EXPECT_LE(anisotropy, state->maxAnisotropy);
    EXPECT_EQ(state->glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    state->glDeleteTextures(1, &name);
}

TEST_F(StageFixture, TextureMatrixReachesGlAndResets)
{
    Matrix matrix;
    matrix.setIdentity();
    matrix.m[0][0] = 2.0f;
    matrix.kind = Matrix::kScale | Matrix::kNonUniformScale;
    state->loadTextureMatrix(matrix);
    GLfloat loaded[16] = {};
    state->glGetFloatv(GL_TEXTURE_MATRIX, loaded);
    EXPECT_FLOAT_EQ(loaded[0], 2.0f);
    EXPECT_FALSE(state->unitTextureMatrixIdentity[0]);
    state->resetTextureMatrix();
    state->glGetFloatv(GL_TEXTURE_MATRIX, loaded);
    EXPECT_FLOAT_EQ(loaded[0], 1.0f);
    EXPECT_TRUE(state->unitTextureMatrixIdentity[0]);
    GLint mode = 0;
    state->glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_MODELVIEW);
}

}  // namespace
