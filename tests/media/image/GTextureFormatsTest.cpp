#include "media/image/GTextureFormats.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(GTextureFormats, NamesListedCodesAndSpellsUnlistedFourCharacterCodes)
{
    struct Case {
        uint32_t code;
        const char* name;
    };
    const Case cases[] = {
        {21, "A8R8G8B8"},
        {52, "A4L4"},
        {117, "CxV8U8"},
        {83, "D24FS8"},
        {textureFourCC('D', 'X', 'T', '1'), "DXT1"},
        {textureFourCC('R', 'G', 'B', 'G'), "R8G8_B8G8"},
        {textureFourCC('G', 'R', 'G', 'B'), "G8R8_G8B8"},
        {textureFourCC('A', 'T', 'I', '2'), "ATI2"},
        {textureFourCC('A', 'B', '\0', '\0'), "  AB"},
    };
    for (const Case& c : cases) {
        GTextureFormatNameBuffer buffer;
        const char* name = textureFormatName(c.code, buffer);
        ASSERT_NE(name, nullptr) << c.name;
        EXPECT_STREQ(name, c.name);
    }
    GTextureFormatNameBuffer buffer;
    EXPECT_EQ(textureFormatName(199, buffer), nullptr);
    EXPECT_EQ(textureFormatName(0, buffer), nullptr);
    EXPECT_EQ(textureFormatName(70, buffer), nullptr);  // a depth format the table does not list
}

TEST(GTextureFormats, UnlistedNamesLiveInEachCallersBuffer)
{
    GTextureFormatNameBuffer first;
    GTextureFormatNameBuffer second;
    const char* ati1 = textureFormatName(textureFourCC('A', 'T', 'I', '1'), first);
    const char* ati2 = textureFormatName(textureFourCC('A', 'T', 'I', '2'), second);
    EXPECT_EQ(std::string(ati1), "ATI1");
    EXPECT_EQ(std::string(ati2), "ATI2");
}

TEST(GTextureFormats, SurfaceBytesCountBlocksForCompressedFormats)
{
    struct Case {
        uint32_t code, width, height;
        uint64_t bytes;
    };
    const Case cases[] = {
        {textureFourCC('D', 'X', 'T', '1'), 5, 5, 32},
        {textureFourCC('D', 'X', 'T', '3'), 5, 5, 64},
        {textureFourCC('D', 'X', 'T', '5'), 1, 1, 16},
        {21, 5, 5, 100},
        {20, 3, 3, 27},
        {50, 7, 1, 7},
        {116, 65536, 65536, uint64_t{1} << 36},  // past 32 bits
        {199, 16, 16, 0},
        {textureFourCC('A', 'T', 'I', '2'), 16, 16, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(textureSurfaceBytes(c.code, c.width, c.height), c.bytes)
            << c.code << " at " << c.width << "x" << c.height;
    }
    EXPECT_EQ(textureFormatBits(textureFourCC('D', 'X', 'T', '1')), 4u);
    EXPECT_EQ(textureFormatBits(116), 128u);
    EXPECT_EQ(textureFormatBits(199), 0u);
}

TEST(GTextureFormats, MipChainAddsQuarteringLevelsUntilTheyVanish)
{
    const GTextureSurfaceDesc argb256{21, 256, 256};
    EXPECT_EQ(textureMipChainBytes(argb256, 9), 349524u);
    EXPECT_EQ(textureMipChainBytes(argb256, 20), 349525u);
    EXPECT_EQ(textureMipChainBytes(argb256, 1), 262144u);
    EXPECT_EQ(textureMipChainBytes(argb256, 0), 0u);
    EXPECT_EQ(textureMipChainBytes(GTextureSurfaceDesc{199, 256, 256}, 9), 0u);
}

}  // namespace
