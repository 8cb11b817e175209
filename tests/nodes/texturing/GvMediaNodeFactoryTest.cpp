// Media files made into scene nodes: the textured quad sized by the picture, the pixel texture, and the
// kinds that make nothing.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "nodes/geometry2d/GvBitmap.h"
#include "nodes/geometry3d/GvIndexedFaceSet.h"
#include "nodes/geometry/GvCoordinate.h"
#include "nodes/shape/GvAppearance.h"
#include "nodes/shape/GvShape.h"
#include "nodes/texturing/GvImageTexture.h"
#include "nodes/grouping/GvMediaNodeFactory.h"
#include "nodes/texturing/GvPixelTexture.h"
#include "nodes/geometry/GvTextureCoordinate.h"
#include "support/TempFolder.h"

namespace {

using namespace GvMediaKind;

class MediaNode : public ::testing::Test {
protected:
    MediaNode()
    {
        std::ofstream(folder.file("wide.ppm"), std::ios::binary)
            << std::string("P6\n400 200\n255\n") + std::string(400 * 200 * 3, '\x20');
        std::ofstream(folder.file("broken.png"), std::ios::binary) << "not a picture";
    }

    GvNodeHandle make(const char* name, uint32_t flags)
    {
        const std::wstring path = folder.wide(name);
        return createMediaNode(path.c_str(), nullptr, 0, flags, nodes, size);
    }

    testsupport::TempFolder folder{"telvora-media"};
    std::vector<GvNodeHandle> nodes;
    float size[2] = {1.0f, 1.0f};
};

TEST_F(MediaNode, AShapeIsAQuadSizedByThePicture)
{
    struct Case {
        uint32_t flags;
        float width, height;
    };
    for (const Case& c : {Case{kShape, 2.0f, 1.0f}, Case{kShape | kPixelSize, 400.0f, 200.0f}}) {
        nodes.clear();
        const GvNodeHandle node = make("wide.ppm", c.flags);
        auto* shape = rtCast<GvShape>(node.get());
        ASSERT_NE(shape, nullptr);
        EXPECT_EQ(size[0], c.width);
        EXPECT_EQ(size[1], c.height);
        auto* faces = rtCast<GvIndexedFaceSet>(shape->geometry.getValue());
        ASSERT_NE(faces, nullptr);
        auto* coordinate = rtCast<GvCoordinate>(faces->coord.getValue());
        ASSERT_NE(coordinate, nullptr);
        ASSERT_EQ(coordinate->point.getCount(), 4);
        EXPECT_EQ(coordinate->point[0].x, -c.width / 2);
        EXPECT_EQ(coordinate->point[0].y, -c.height / 2);
        EXPECT_EQ(coordinate->point[2].x, c.width / 2);
        EXPECT_EQ(coordinate->point[2].y, c.height / 2);
        EXPECT_EQ(coordinate->point[2].z, 0.0f);
        auto* texCoord = rtCast<GvTextureCoordinate>(faces->texCoord.getValue());
        ASSERT_NE(texCoord, nullptr);
        EXPECT_EQ(texCoord->point[2].x, 0.998046875f);
        EXPECT_EQ(texCoord->point[2].y, 0.998046875f);
        // The texture is listed, the Shape is not.
        ASSERT_EQ(nodes.size(), 1u);
        auto* texture = rtCast<GvImageTexture>(nodes[0].get());
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(rtCast<GvAppearance>(shape->appearance.getValue())->texture.getValue(), texture);
        EXPECT_EQ(std::wstring(texture->url[0].text()), folder.wide("wide.ppm"));
        EXPECT_FALSE(texture->repeatS.getValue());
    }
}

TEST_F(MediaNode, ABitmapKeepsTheSizeAndAListedTextureIsReused)
{
    size[0] = 3.0f;
    const GvNodeHandle first = make("wide.ppm", kShape | kBitmap);
    auto* shape = rtCast<GvShape>(first.get());
    ASSERT_NE(shape, nullptr);
    EXPECT_NE(rtCast<GvBitmap>(shape->geometry.getValue()), nullptr);
    EXPECT_EQ(size[0], 3.0f);
    EXPECT_EQ(size[1], 1.0f);
    ASSERT_EQ(nodes.size(), 1u);

    const GvNodeHandle second = make("wide.ppm", kShape | kReuseTexture);
    auto* appearance = rtCast<GvAppearance>(rtCast<GvShape>(second.get())->appearance.getValue());
    EXPECT_EQ(appearance->texture.getValue(), nodes[0].get());
    EXPECT_EQ(nodes.size(), 1u);
}

TEST_F(MediaNode, PixelTexturesAndKindsThatMakeNothing)
{
    const GvNodeHandle pixels = make("wide.ppm", kPixelTexture);
    auto* texture = rtCast<GvPixelTexture>(pixels.get());
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->image.getWidth(), 400);
    EXPECT_EQ(texture->image.getHeight(), 200);
    EXPECT_EQ(texture->image.getComponents(), 3);
    EXPECT_TRUE(nodes.empty());

    EXPECT_EQ(make("broken.png", kPixelTexture).get(), nullptr);
    EXPECT_EQ(make("wide.ppm", 7).get(), nullptr);
    EXPECT_EQ(make("wide.ppm", kDecodeOnly).get(), nullptr);
    EXPECT_TRUE(nodes.empty());
}

}  // namespace
