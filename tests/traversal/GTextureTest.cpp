#include "traversal/GTexture.h"

#include <gtest/gtest.h>

#include <cmath>

#include "base/Matrix.h"

namespace {

class TestTexture final : public GTexture {
public:
    TestTexture(int16_t allocatedW, int16_t allocatedH, int16_t usedW, int16_t usedH, uint32_t extraFlags = 0)
    {
        allocatedWidth = allocatedW;
        allocatedHeight = allocatedH;
        usedWidth = usedW;
        usedHeight = usedH;
        flags |= extraFlags;
    }
    void releaseDeviceTexture() override { ++releases; }
    bool isValid() const override { return (flags & kInvalid) == 0; }

    int releases = 0;
};

TEST(GTexture, NewTextureIsInvalidAndUnsized)
{
    TestTexture texture(-1, -1, -1, -1);
    EXPECT_FALSE(texture.isValid());
    EXPECT_EQ(texture.flags, GTexture::kInvalid);
    EXPECT_EQ(texture.textureKind, 3);
    EXPECT_EQ(texture.pixelFormat, -1);
    texture.flags = 0;
    texture.markInvalid();
    EXPECT_FALSE(texture.isValid());
}

TEST(GTexture, PaddedTextureScalesCoordinatesOntoTheImage)
{
    TestTexture texture(128, 64, 100, 60, GTexture::kPadded);
    float u = 0.0f;
    float v = 0.0f;
    float w = 0.0f;
    texture.usedScale(u, v);
    EXPECT_FLOAT_EQ(u, 0.78125f);
    EXPECT_FLOAT_EQ(v, 0.9375f);

    EXPECT_TRUE(texture.maxCoordinate(u, v, w));
    EXPECT_FLOAT_EQ(u, 99.0f / 127.0f);
    EXPECT_FLOAT_EQ(v, 59.0f / 63.0f);
    EXPECT_EQ(w, 1.0f);

    Matrix matrix;
    texture.textureMatrix(matrix);
    EXPECT_EQ(matrix.kind, Matrix::kScale);
    EXPECT_FLOAT_EQ(matrix.m[0][0], 0.78125f);
    EXPECT_FLOAT_EQ(matrix.m[1][1], 0.9375f);
    EXPECT_EQ(matrix.m[3][1], 0.0f);
    EXPECT_FLOAT_EQ(texture.texelSize(), 1.0f / 128.0f);
}

TEST(GTexture, UnpaddedTextureUsesTheWholeTexture)
{
    TestTexture texture(64, 64, 64, 64);
    float u = 0.0f;
    float v = 0.0f;
    float w = 0.0f;
    EXPECT_FALSE(texture.maxCoordinate(u, v, w));
    EXPECT_EQ(u, 1.0f);
    EXPECT_EQ(v, 1.0f);
    EXPECT_EQ(w, 1.0f);
    Matrix matrix;
    matrix.setTranslation({1, 2, 3});
    texture.textureMatrix(matrix);
    EXPECT_EQ(matrix.kind, Matrix::kIdentity);
    EXPECT_EQ(matrix.m[3][0], 0.0f);
}

TEST(GTexture, FlippedTextureTurnsVOver)
{
    TestTexture flipped(64, 64, 64, 64, GTexture::kUpsideDown);
    Matrix matrix;
    flipped.textureMatrix(matrix);
    EXPECT_EQ(matrix.kind, 3);
    EXPECT_EQ(matrix.m[0][0], 1.0f);
    EXPECT_EQ(matrix.m[1][1], -1.0f);
    EXPECT_EQ(matrix.m[3][1], 1.0f);

    TestTexture paddedAndFlipped(128, 64, 100, 60, GTexture::kUpsideDown | GTexture::kPadded);
    paddedAndFlipped.textureMatrix(matrix);
    EXPECT_EQ(matrix.kind, 3);
    EXPECT_FLOAT_EQ(matrix.m[0][0], 0.78125f);
    EXPECT_FLOAT_EQ(matrix.m[1][1], -0.9375f);
    EXPECT_EQ(matrix.m[3][1], 1.0f);
}

TEST(GTexture, DegenerateSizesStayFinite)
{
    const struct {
        int16_t allocatedW, allocatedH, usedW, usedH;
    } cases[] = {{-1, -1, -1, -1}, {0, 0, 0, 0}, {1, 1, 1, 1}, {128, 64, -1, -1}};
    for (const auto& c : cases) {
        TestTexture texture(c.allocatedW, c.allocatedH, c.usedW, c.usedH, GTexture::kPadded);
        float u = 0.0f;
        float v = 0.0f;
        float w = 0.0f;
        texture.usedScale(u, v);
        EXPECT_TRUE(std::isfinite(u) && std::isfinite(v)) << c.allocatedW;
        texture.maxCoordinate(u, v, w);
        EXPECT_TRUE(std::isfinite(u) && std::isfinite(v)) << c.allocatedW;
        EXPECT_TRUE(std::isfinite(texture.texelSize())) << c.allocatedW;
    }
    // A one-texel image in a padded texture reads texel 0.
    TestTexture single(128, 64, 1, 1, GTexture::kPadded);
    float u = 1.0f;
    float v = 1.0f;
    float w = 0.0f;
    single.maxCoordinate(u, v, w);
    EXPECT_EQ(u, 0.0f);
    EXPECT_EQ(v, 0.0f);
}

TEST(GTexture, BaseAnswersOfTheOptionalOperations)
{
    TestTexture texture(64, 64, 64, 64);
    EXPECT_FALSE(texture.dropOnBindFailure());
    EXPECT_EQ(texture.addMemoryStatistics(nullptr), 0);
    EXPECT_EQ(texture.setLOD(2), 0);
    EXPECT_EQ(texture.getLOD(), 0);
    EXPECT_EQ(texture.getLevelCount(), 0);
}

}  // namespace
