#include "media/image/GJpegWriter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <vector>

#include "support/JpegDecode.h"
#include "support/TempFolder.h"

namespace {

// Encodes width x height rows made by rowOf into memory; the caller frees buffer.
template <class RowOf>
HRESULT encodeToMemory(int32_t width, int32_t height, int32_t quality, uint8_t*& buffer, uint32_t& size,
                       RowOf rowOf, int32_t rowsToWrite = -1)
{
    GJpegWriter writer;
    if (writer.open(nullptr, width, height, quality, &buffer) != S_OK)
        return E_FAIL;
    std::vector<uint8_t> row(size_t(width) * 3);
    const int32_t rows = rowsToWrite < 0 ? height : rowsToWrite;
    for (int32_t y = 0; y < rows; ++y) {
        rowOf(y, row.data());
        if (writer.writeRow(row.data()) != S_OK)
            break;
    }
    const HRESULT result = writer.close();
    size = writer.outputSize;
    return result;
}

void uniformRow(int32_t width, uint8_t* row)
{
    for (int32_t i = 0; i < width; ++i) {
        row[3 * i] = 30;
        row[3 * i + 1] = 20;
        row[3 * i + 2] = 10;
    }
}

bool hasMarker(const uint8_t* bytes, uint32_t size, uint8_t marker)
{
    for (uint32_t i = 0; i + 1 < size; ++i)
        if (bytes[i] == 0xFF && bytes[i + 1] == marker)
            return true;
    return false;
}

struct Freed {
    uint8_t* buffer = nullptr;
    ~Freed() { std::free(buffer); }
};

TEST(GJpegWriter, MemoryOutputIsAWholeBaselineStreamAtQuality70And100)
{
    for (int32_t quality : {70, 100}) {
        SCOPED_TRACE(quality);
        Freed out;
        uint32_t size = 0;
        ASSERT_EQ(encodeToMemory(40, 24, quality, out.buffer, size, [](int32_t, uint8_t* row) { uniformRow(40, row); }),
                  S_OK);
        ASSERT_NE(out.buffer, nullptr);
        ASSERT_GT(size, 4u);
        EXPECT_EQ(out.buffer[0], 0xFF);
        EXPECT_EQ(out.buffer[1], 0xD8);
        EXPECT_EQ(out.buffer[size - 2], 0xFF);
        EXPECT_EQ(out.buffer[size - 1], 0xD9);
        EXPECT_TRUE(hasMarker(out.buffer, size, 0xC0));
        EXPECT_FALSE(hasMarker(out.buffer, size, 0xC2));
        const jpegtest::Image image = jpegtest::decode(out.buffer, size);
        ASSERT_TRUE(image.ok);
        EXPECT_EQ(image.width, 40);
        EXPECT_EQ(image.height, 24);
        EXPECT_FALSE(image.progressive);
        for (int32_t c = 0; c < 3; ++c)
            EXPECT_NEAR(image.at(20, 12)[c], 30 - 10 * c, 3);
    }
}

// Noise does not compress, so the output outgrows the first block several times; the caller's pointer
// must follow every move, also when the stream then fails.
TEST(GJpegWriter, AGrowingMemoryBufferStaysTheCallersOnSuccessAndFailure)
{
    std::mt19937 random(7);
    auto noise = [&](int32_t, uint8_t* row) {
        for (int32_t i = 0; i < 512 * 3; ++i)
            row[i] = uint8_t(random());
    };
    Freed whole;
    uint32_t size = 0;
    ASSERT_EQ(encodeToMemory(512, 512, 100, whole.buffer, size, noise), S_OK);
    EXPECT_GT(size, 4u * 64u * 1024u);
    const jpegtest::Image image = jpegtest::decode(whole.buffer, size);
    ASSERT_TRUE(image.ok);
    EXPECT_EQ(image.height, 512);

    Freed cut;
    uint32_t cutSize = 123;
    EXPECT_EQ(encodeToMemory(512, 512, 100, cut.buffer, cutSize, noise, 400), E_FAIL);
    EXPECT_EQ(cutSize, 0u);
    // cut.buffer is freed by Freed: a pointer left on a moved-away block would be a double free.
}

TEST(GJpegWriter, RefusesAMemoryPointerThatStillHoldsABuffer)
{
    Freed held;
    held.buffer = static_cast<uint8_t*>(std::malloc(16));
    uint8_t* before = held.buffer;
    GJpegWriter writer;
    EXPECT_EQ(writer.open(nullptr, 8, 8, 70, &held.buffer), E_FAIL);
    EXPECT_EQ(held.buffer, before);
}

TEST(GJpegWriter, FailuresReleaseTheCompressorAndTheWriterOpensAgain)
{
    testsupport::TempFolder folder;
    GJpegWriter writer;
    const std::wstring missing = folder.wide("no-such-folder/out.jpg");
    EXPECT_EQ(writer.open(missing.c_str(), 8, 8, 70, nullptr), E_FAIL);
    EXPECT_FALSE(std::filesystem::exists(folder.file("no-such-folder")));

    const std::wstring path = folder.wide("empty.jpg");
    EXPECT_EQ(writer.open(path.c_str(), 0, 8, 70, nullptr), E_FAIL);

    // Fewer rows than the height.
    const std::wstring shortPath = folder.wide("short.jpg");
    ASSERT_EQ(writer.open(shortPath.c_str(), 8, 8, 70, nullptr), S_OK);
    std::vector<uint8_t> row(8 * 3, 128);
    EXPECT_EQ(writer.writeRow(row.data()), S_OK);
    EXPECT_EQ(writer.close(), E_FAIL);

    const std::wstring goodPath = folder.wide("good.jpg");
    ASSERT_EQ(writer.open(goodPath.c_str(), 8, 8, 70, nullptr), S_OK);
    for (int32_t y = 0; y < 8; ++y)
        ASSERT_EQ(writer.writeRow(row.data()), S_OK);
    ASSERT_EQ(writer.close(), S_OK);
    const jpegtest::Image image = jpegtest::decodeFile(folder.file("good.jpg"));
    ASSERT_TRUE(image.ok);
    EXPECT_EQ(image.width, 8);
}

TEST(GJpegWriter, ATemporaryFileStaysOpenForTheOwner)
{
    GJpegWriter writer;
    writer.toTemporaryFile = true;
    ASSERT_EQ(writer.open(nullptr, 8, 8, 70, nullptr), S_OK);
    std::vector<uint8_t> row(8 * 3, 200);
    for (int32_t y = 0; y < 8; ++y)
        ASSERT_EQ(writer.writeRow(row.data()), S_OK);
    ASSERT_EQ(writer.close(), S_OK);
    ASSERT_NE(writer.outputFile, nullptr);
    const long length = std::ftell(writer.outputFile);
    EXPECT_GT(length, 100);
    std::fclose(writer.outputFile);
}

}  // namespace
