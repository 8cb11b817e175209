#include "platform/dds/DdsImage.h"

#include <gtest/gtest.h>

#include "support/DdsFixtures.h"

using namespace ddstest;

namespace {

DdsFixture argbFixture(uint32_t width, uint32_t height, uint32_t levels, uint32_t payloadBytes)
{
    DdsFixture fixture;
    fixture.width = width;
    fixture.height = height;
    fixture.levels = levels;
    fixture.pixelFormat = formatRecord(dds::kFormatA8R8G8B8);
    fixture.payload.resize(payloadBytes);
    for (size_t i = 0; i < fixture.payload.size(); ++i)
        fixture.payload[i] = static_cast<uint8_t>(i);
    return fixture;
}

bool load(dds::DdsImage& image, const Bytes& file, bool flip = false)
{
    return image.loadMemory(file.data(), file.size(), &classify, flip);
}

TEST(DdsImage, HeadersThatClaimMoreThanTheFileHoldsFail)
{
    // 4 x 4 with three levels: 64 + 16 + 4 pixels of four bytes.
    const uint32_t chain = (16 + 4 + 1) * 4;
    dds::DdsImage image;
    EXPECT_TRUE(load(image, makeDds(argbFixture(4, 4, 3, chain))));
    EXPECT_EQ(image.levelCount(), 3);
    EXPECT_EQ(image.surface(0, 2).width, 1u);

    const struct {
        const char* what;
        DdsFixture fixture;
    } cases[] = {
        {"one byte short", argbFixture(4, 4, 3, chain - 1)},
        {"more levels than the sides allow", argbFixture(4, 4, 4, chain + 4)},
        {"no width", argbFixture(0, 4, 1, 64)},
        {"a side beyond the limit", argbFixture(dds::kMaxSide + 1, 1, 1, (dds::kMaxSide + 1) * 4)},
        {"huge sides over a small file", argbFixture(16384, 16384, 15, 64)},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(load(image, makeDds(c.fixture))) << c.what;
        EXPECT_FALSE(image.isValid()) << c.what;
    }

    DdsFixture unknown = argbFixture(4, 4, 1, 64);
    unknown.pixelFormat.fourCC = dds::fourCC('A', 'T', 'I', '2');
    unknown.pixelFormat.flags = 0x4;
    EXPECT_FALSE(load(image, makeDds(unknown)));
    DdsFixture partialCube = argbFixture(4, 4, 1, 6 * 64);
    partialCube.caps2 = 0x200 | 0x400;
    EXPECT_FALSE(load(image, makeDds(partialCube)));
    const Bytes file = makeDds(argbFixture(4, 4, 1, 64));
    for (size_t cut : {size_t{0}, size_t{4}, size_t{127}})
        EXPECT_FALSE(image.loadMemory(file.data(), cut, &classify, true)) << cut;
}

TEST(DdsImage, UncompressedRowsAreReversedOnRequest)
{
    const Bytes file = makeDds(argbFixture(1, 3, 1, 12));
    dds::DdsImage image;
    ASSERT_TRUE(load(image, file, true));
    EXPECT_EQ(image.components(), 4);
    EXPECT_FALSE(image.isCompressed());
    const uint8_t* rows = image.pixels(image.surface(0, 0));
    EXPECT_EQ(rows[0], 8);  // the last row of the file comes first
    EXPECT_EQ(rows[4], 4);
    EXPECT_EQ(rows[8], 0);
    ASSERT_TRUE(load(image, file, false));
    EXPECT_EQ(image.pixels(image.surface(0, 0))[0], 0);
}

// Compressed blocks: row indices reversed inside each block and block rows swapped.
TEST(DdsImage, BlocksFlipWithinAndBetweenBlockRows)
{
    DdsFixture fixture;
    fixture.width = 4;
    fixture.height = 8;
    fixture.pixelFormat = formatRecord(kPixelDXT1);
    fixture.payload = {1, 0, 2, 0, 0x00, 0x55, 0xAA, 0xFF,   // top block
                    3, 0, 4, 0, 0x01, 0x02, 0x03, 0x04};  // bottom block
    dds::DdsImage image;
    ASSERT_TRUE(load(image, makeDds(fixture), true));
    const uint8_t* blocks = image.pixels(image.surface(0, 0));
    const Bytes expected = {3, 0, 4, 0, 0x04, 0x03, 0x02, 0x01, 1, 0, 2, 0, 0xFF, 0xAA, 0x55, 0x00};
    EXPECT_EQ(Bytes(blocks, blocks + 16), expected);

    // A surface two rows high swaps only the two rows it has.
    fixture.height = 2;
    fixture.payload.resize(8);
    ASSERT_TRUE(load(image, makeDds(fixture), true));
    const uint8_t* two = image.pixels(image.surface(0, 0));
    EXPECT_EQ(Bytes(two + 4, two + 8), (Bytes{0x55, 0x00, 0xAA, 0xFF}));

    // DXT5 alpha indices: four rows of 12 bits.
    DdsFixture five;
    five.pixelFormat = formatRecord(kPixelDXT5);
    five.payload = {9, 8, 0x01, 0x20, 0x00, 0x03, 0x40, 0x00, 5, 0, 6, 0, 1, 2, 3, 4};  // rows 0x001..0x004
    ASSERT_TRUE(load(image, makeDds(five), true));
    const uint8_t* block = image.pixels(image.surface(0, 0));
    EXPECT_EQ(Bytes(block, block + 16), (Bytes{9, 8, 0x04, 0x30, 0x00, 0x02, 0x10, 0x00, 5, 0, 6, 0, 4, 3, 2, 1}));
}

TEST(DdsImage, CubeFacesAndVolumeSlicesAreWalkedInFileOrder)
{
    DdsFixture cube = argbFixture(2, 2, 2, 6 * (4 + 1) * 4);
    cube.caps2 = 0x200 | 0xFC00;
    dds::DdsImage image;
    ASSERT_TRUE(load(image, makeDds(cube), true));
    EXPECT_TRUE(image.isCubeMap());
    EXPECT_EQ(image.faceCount(), 6);
    EXPECT_EQ(image.surface(5, 1).offset, size_t{5 * 20 + 16});
    EXPECT_EQ(image.pixels(image.surface(1, 0))[0], 20);  // faces keep their rows

    DdsFixture volume = argbFixture(2, 2, 2, (8 + 1) * 4);
    volume.depth = 2;
    volume.caps2 = 0x200000;
    ASSERT_TRUE(load(image, makeDds(volume)));
    EXPECT_TRUE(image.isVolume());
    EXPECT_EQ(image.surface(0, 0).size, size_t{32});
    EXPECT_EQ(image.surface(0, 1).depth, 1u);
    volume.payload.resize(35);
    EXPECT_FALSE(load(image, makeDds(volume)));
}

// Every cut of a valid file fails, and mangled headers never read outside the bytes given (the sanitizers
// watch each copy, which holds exactly the bytes passed).
TEST(DdsImage, CutAndMangledFilesFailCleanly)
{
    DdsFixture fixture;
    fixture.width = 8;
    fixture.height = 8;
    fixture.levels = 4;
    fixture.pixelFormat = formatRecord(kPixelDXT5);
    for (int32_t block = 0; block < 4 + 1 + 1 + 1; ++block)
        appendSolidDxt5(fixture.payload, static_cast<uint8_t>(block), 0x1234);
    const Bytes file = makeDds(fixture);
    dds::DdsImage image;
    ASSERT_TRUE(load(image, file, true));
    for (size_t cut = 0; cut < file.size(); ++cut) {
        const Bytes part(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_FALSE(image.loadMemory(part.data(), part.size(), &classify, true)) << cut;
    }
    uint32_t seed = 12345;
    for (int32_t round = 0; round < 2000; ++round) {
        Bytes mangled = file;
        for (int32_t k = 0; k < 4; ++k) {
            seed = seed * 1103515245u + 12345u;
            const size_t at = 4 + (seed >> 8) % 124;
            mangled[at] = static_cast<uint8_t>(seed >> 24);
        }
        const Bytes copy(mangled);
        if (image.loadMemory(copy.data(), copy.size(), &classify, (round & 1) != 0)) {
            const dds::Surface& last = image.surface(image.faceCount() - 1, image.levelCount() - 1);
            EXPECT_LE(last.offset + last.size, copy.size() - 128);
        }
    }
}

}  // namespace
