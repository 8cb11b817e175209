// Cube-map and volume texture nodes on an off-screen OpenGL render state: the composed cube map loads six
// ImageTexture faces through private copies and builds one cube from them; the other cube maps and the
// volume textures keep their fields and draw untextured.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "nodes/core/GvMetadataString.h"
#include "nodes/texturing/GlTextureFixture.h"
#include "nodes/texturing/GvComposedCubeMapTexture.h"
#include "nodes/texturing/GvComposedTexture3D.h"
#include "nodes/texturing/GvGeneratedCubeMapTexture.h"
#include "nodes/texturing/GvImageCubeMapTexture.h"
#include "nodes/texturing/GvImageTexture.h"
#include "nodes/texturing/GvImageTexture3D.h"
#include "nodes/texturing/GvPixelTexture.h"
#include "nodes/texturing/GvPixelTexture3D.h"
#include "device/opengl/GglTexture.h"
#include "support/TempFolder.h"

namespace {

using Cube = GvComposedCubeMapTexture;

class CubeMapTexture : public GlTextureFixture {
protected:
    CubeMapTexture() { addAllowedLocalRoot(folder.wide("").c_str()); }

    // A square PPM of one grey level; the level names the face.
    GvImageTexture* image(uint8_t level, int32_t side = 4)
    {
        const std::string name = "face" + std::to_string(level) + "-" + std::to_string(side) + ".ppm";
        std::ofstream(folder.file(name), std::ios::binary)
            << "P6\n" + std::to_string(side) + " " + std::to_string(side) + "\n255\n" +
                   std::string(static_cast<size_t>(side) * side * 3, static_cast<char>(level));
        auto* node = new GvImageTexture;
        node->url.setValue(GString(folder.wide(name).c_str()));
        return node;
    }

    // Faces back 10, front 20, top 30, bottom 40, left 50, right 60.
    Cube& cube()
    {
        Cube& node = make<Cube>();
        node.back.setValue(image(10));
        node.front.setValue(image(20));
        node.top.setValue(image(30));
        node.bottom.setValue(image(40));
        node.left.setValue(image(50));
        node.right.setValue(image(60));
        return node;
    }

    // The first texel's red of a cube face.
    uint8_t faceLevel(Cube& node, int32_t face)
    {
        auto* texture = static_cast<GglTexture*>(node.handle.texture());
        state->glBindTexture(GL_TEXTURE_CUBE_MAP, texture->glName);
        uint8_t back[4 * 4 * 3] = {};
        state->glGetTexImage(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, GL_RGB, GL_UNSIGNED_BYTE, back);
        state->glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
        return back[0];
    }

    testsupport::TempFolder folder{"telvora-cubemap"};
};

TEST_F(CubeMapTexture, SixSquareFacesBuildOneCubeWithTheBottomOnPlusY)
{
    ASSERT_NE(state, nullptr);
    Cube& node = cube();
    EXPECT_EQ(node.apply(*traversal) & 0x20, 0x20);
    // The first application counts a use on every face that has not started loading.
    for (GvSFNode* face : {&node.back, &node.front, &node.top, &node.bottom, &node.left, &node.right})
        EXPECT_EQ(static_cast<GvImageTexture*>(face->getValue())->uses(), 1);
    if (node.loadState() != Cube::kBuilt)
        node.load(*traversal);
    ASSERT_EQ(node.loadState(), Cube::kBuilt);
    EXPECT_TRUE(node.isApplied());
    EXPECT_EQ(node.apply(*traversal) & 0x21, 0x01);
    for (int32_t face = 0; face < Cube::kFaceCount; ++face)
        EXPECT_EQ(node.faceCopy(static_cast<Cube::Face>(face)), nullptr);
    // +X right, -X left, +Y bottom, -Y top, +Z back, -Z front.
    const uint8_t expected[6] = {60, 50, 40, 30, 10, 20};
    for (int32_t face = 0; face < 6; ++face)
        EXPECT_EQ(faceLevel(node, face), expected[face]) << face;

    // A parameter change keeps the cube.
    node.parameter.setValue(GString(L"compress"));
    EXPECT_EQ(node.loadState(), Cube::kBuilt);
    EXPECT_TRUE(node.handle.isValid());
    EXPECT_TRUE(reporter.records().empty());
}

TEST_F(CubeMapTexture, MissingOrOtherFacesLeaveTheCubeLoadingAndUntextured)
{
    ASSERT_NE(state, nullptr);
    Cube& missing = cube();
    missing.top.setValue(nullptr);
    for (int32_t frame = 0; frame < 3; ++frame) {
        if (!missing.isApplied())
            missing.load(*traversal);
        EXPECT_EQ(missing.apply(*traversal) & 0x01, 0);
    }
    EXPECT_EQ(missing.loadState(), Cube::kFacesLoading);

    // A PixelTexture face is not counted.
    Cube& pixel = cube();
    auto* pixels = new GvPixelTexture;
    const uint8_t grey[3] = {1, 2, 3};
    pixels->image.setFromBytes(1, 1, 3, 0, grey);
    pixel.left.setValue(pixels);
    pixel.apply(*traversal);
    pixel.load(*traversal);
    EXPECT_EQ(pixel.loadState(), Cube::kFacesLoading);

    // Below texture load level 2 nothing loads.
    Cube& waiting = cube();
    traversal->loadLevel[kLoadImageTextures] = 1;
    EXPECT_EQ(waiting.load(*traversal), -1);
    EXPECT_EQ(waiting.loadState(), Cube::kNothingDone);
}

TEST_F(CubeMapTexture, FacesOfTwoSizesFailUntilTheOddFaceIsReplaced)
{
    ASSERT_NE(state, nullptr);
    Cube& node = cube();
    node.front.setValue(image(20, 8));
    node.apply(*traversal);
    if (node.loadState() != Cube::kFailed)
        node.load(*traversal);
    EXPECT_EQ(node.loadState(), Cube::kFailed);
    EXPECT_TRUE(node.isFailed());
    EXPECT_EQ(node.apply(*traversal) & 0x01, 0);

    node.front.setValue(image(20));
    EXPECT_EQ(node.loadState(), Cube::kNothingDone);
    EXPECT_FALSE(node.isApplied());
    node.apply(*traversal);
    if (node.loadState() != Cube::kBuilt)
        node.load(*traversal);
    EXPECT_EQ(node.loadState(), Cube::kBuilt);
    EXPECT_EQ(faceLevel(node, 5), 20);
}

TEST_F(CubeMapTexture, GeneratedCubeMapsAndVolumeTexturesDrawUntextured)
{
    ASSERT_NE(state, nullptr);
    auto& generated = make<GvGeneratedCubeMapTexture>();
    auto& volume = make<GvImageTexture3D>();
    auto& pixels = make<GvPixelTexture3D>();
    EXPECT_EQ(generated.size.getValue(), 128);
    EXPECT_TRUE(generated.update.getValue().isEmpty());
    for (GvTexture* node : std::initializer_list<GvTexture*>{&generated, &volume, &pixels}) {
        EXPECT_EQ(node->load(*traversal), 0);
        EXPECT_TRUE(node->isApplied());
        EXPECT_EQ(node->apply(*traversal), 0);
    }
    EXPECT_FALSE(volume.volumeRepeatS.getValue());
    EXPECT_FALSE(volume.volumeRepeatT.getValue());
    EXPECT_FALSE(volume.repeatR.getValue());
    EXPECT_NE(volume.getFieldByName(L"repeatR"), nullptr);
    EXPECT_EQ(volume.getFieldByName(L"repeatS"), &volume.volumeRepeatS);
}

// An ImageCubeMapTexture loads the six faces of one DDS file into a cube; a new url starts over.
TEST_F(CubeMapTexture, AnImageCubeMapLoadsTheFacesOfOneFile)
{
    ASSERT_NE(state, nullptr);
    // 4x4 faces of one grey level each, +X first, uncompressed BGRA.
    std::string dds = "DDS ";
    auto word = [&dds](uint32_t value) {
        for (int32_t shift = 0; shift < 32; shift += 8)
            dds += static_cast<char>((value >> shift) & 0xFF);
    };
    for (const uint32_t value : {124u, 0x100Fu, 4u, 4u, 16u, 0u, 0u})
        word(value);
    dds += std::string(44, '\0');
    for (const uint32_t value : {32u, 0x41u, 0u, 32u, 0xFF0000u, 0xFF00u, 0xFFu, 0xFF000000u, 0x1008u, 0xFE00u, 0u,
                                 0u, 0u})
        word(value);
    for (const char level : {'\x0A', '\x14', '\x1E', '\x28', '\x32', '\x3C'}) {
        for (int32_t texel = 0; texel < 16; ++texel)
            dds += std::string(3, level) + '\xFF';
    }
    std::ofstream(folder.file("cube.dds"), std::ios::binary) << dds;

    auto& node = make<GvImageCubeMapTexture>();
    node.url.setValue(GString(folder.wide("cube.dds").c_str()));
    for (int32_t attempt = 0; attempt < 3 && !node.handle.isValid(); ++attempt) {
        node.load(*traversal);
        node.apply(*traversal);
    }
    ASSERT_TRUE(node.handle.isValid());
    EXPECT_FALSE(node.isFailed());
    EXPECT_EQ(static_cast<GglTexture*>(node.handle.texture())->target, static_cast<GLenum>(GL_TEXTURE_CUBE_MAP));
    EXPECT_EQ(node.apply(*traversal) & 0x01, 0x01);
    const uint8_t expected[6] = {10, 20, 30, 40, 50, 60};
    for (int32_t face = 0; face < 6; ++face) {
        auto* texture = static_cast<GglTexture*>(node.handle.texture());
        state->glBindTexture(GL_TEXTURE_CUBE_MAP, texture->glName);
        uint8_t texels[4 * 4 * 3] = {};
        state->glGetTexImage(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, GL_RGB, GL_UNSIGNED_BYTE, texels);
        state->glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
        EXPECT_EQ(texels[0], expected[face]) << face;
    }

    // A lost device takes the loader's texture too: the next application loads the file again.
    node.deviceLost(state);
    EXPECT_FALSE(node.handle.isValid());
    for (int32_t attempt = 0; attempt < 3 && !node.handle.isValid(); ++attempt) {
        node.load(*traversal);
        node.apply(*traversal);
    }
    EXPECT_TRUE(node.handle.isValid());

    node.url.setValue(GString(folder.wide("missing.dds").c_str()));
    EXPECT_FALSE(node.handle.isValid());
    EXPECT_FALSE(node.isApplied());
}

TEST(GvComposedTexture3D, AddedNodesLandInTextureInOrderAndMetadataApart)
{
    GvNodeHandle held(new GvComposedTexture3D);
    auto& node = static_cast<GvComposedTexture3D&>(*held);
    GvNodeHandle first(new GvImageTexture);
    GvNodeHandle second(new GvImageTexture);
    GvNodeHandle note(new GvMetadataString);
    EXPECT_TRUE(node.addChild(first.get()));
    EXPECT_TRUE(node.addChild(note.get()));
    EXPECT_TRUE(node.addChild(second.get()));
    ASSERT_EQ(node.texture.getCount(), 2);
    EXPECT_EQ(node.texture.get1Value(0), first.get());
    EXPECT_EQ(node.texture.get1Value(1), second.get());
    EXPECT_EQ(node.metadata.getValue(), note.get());
    EXPECT_FALSE(node.addChild(nullptr));
}

}  // namespace
