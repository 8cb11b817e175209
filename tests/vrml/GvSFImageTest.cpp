#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "support/RecordingReporter.h"
#include "support/TempFolder.h"
#include "vrml/GvMemoryBudget.h"
#include "vrml/AStream.h"
#include "vrml/GvSFImage.h"
#include "vrml/GvTextParser.h"

namespace {

bool readImage(GvSFImage& image, const wchar_t* text)
{
    GvTextParser parser;
    parser.setInputString(text);
    return image.readValue(parser);
}

std::vector<uint8_t> pixelsOf(const GvSFImage& image)
{
    const int64_t size = int64_t{image.getWidth()} * image.getHeight() * image.getComponents();
    if (image.getPixels() == nullptr)
        return {};
    return std::vector<uint8_t>(image.getPixels(), image.getPixels() + size);
}

std::wstring textOf(const GvSFImage& image)
{
    GString text;
    EXPECT_TRUE(image.toText(text));
    return text.text();
}

TEST(GvSFImageTest, ClassicReading)
{
    struct Row {
        const wchar_t* text;
        bool ok;
        int32_t width, height, components;
        std::vector<uint8_t> pixels;
    };
    const Row rows[] = {
        {L"0 0 0", true, 0, 0, 0, {}},
        {L"1 1 3 0xFF0000", true, 1, 1, 3, {0xFF, 0, 0}},
        {L"2 1 2 0x1234 # comment\n 4660", true, 2, 1, 2, {0x12, 0x34, 0x12, 0x34}},
        // Bits above the component bytes are ignored.
        {L"1 1 1 0xABCD", true, 1, 1, 1, {0xCD}},
        {L"3 0 4", true, 3, 0, 4, {}},
        // A missing pixel fails and leaves no image: the pixels grow only as values arrive.
        {L"2 1 1 0x10", false, 0, 0, 0, {}},
        {L"16384 16384 4 0", false, 0, 0, 0, {}},
        {L"1 1", false, 0, 0, 0, {}},
        {L"-1 2 3", false, 0, 0, 0, {}},
        // More than four components, and sizes past the pixel cap, are refused before allocating.
        {L"1 1 5 0", false, 0, 0, 0, {}},
        {L"0 0 5", false, 0, 0, 0, {}},
        {L"65536 65536 1 0", false, 0, 0, 0, {}},
        {L"2147483647 2147483647 4 0", false, 0, 0, 0, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.text);
        GvSFImage image;
        EXPECT_EQ(readImage(image, row.text), row.ok);
        EXPECT_EQ(image.getWidth(), row.width);
        EXPECT_EQ(image.getHeight(), row.height);
        EXPECT_EQ(image.getComponents(), row.components);
        EXPECT_EQ(pixelsOf(image), row.pixels);
    }
}

TEST(GvSFImageTest, PixelsAreChargedToTheWorldAsTheyGrow)
{
    const auto read = [](const std::wstring& text, testsupport::RecordingReporter& reporter) {
        GvTextParser parser;
        parser.reporter = &reporter;
        parser.setMemoryBudget(std::make_shared<GvMemoryBudget>(200000));
        parser.setInputString(text.c_str());
        GvSFImage image;
        return image.readValue(parser);
    };
    // A header claiming 1 GiB with one value takes only the first block: no memory refusal.
    testsupport::RecordingReporter shortList;
    EXPECT_FALSE(read(L"16384 16384 4 0 0", shortList));
    EXPECT_FALSE(shortList.saw(L"memory limit")) << shortList.all();

    // Values past the budget end the read with the world's memory message.
    std::wstring many = L"300 300 4";
    for (int i = 0; i < 300 * 300; ++i)
        many += L" 1";
    testsupport::RecordingReporter full;
    EXPECT_FALSE(read(many, full));
    EXPECT_TRUE(full.saw(L"World exceeds the memory limit")) << full.all();
}

TEST(GvSFImageTest, TextForm)
{
    GvSFImage image;
    const uint32_t packed[] = {1, 2, 3, 4};
    ASSERT_TRUE(image.setImage(2, 2, 1, packed));
    EXPECT_EQ(textOf(image), L"2 2 1,  0x1 0x2,  0x3 0x4");

    GvSFImage back;
    EXPECT_TRUE(back.fromText(textOf(image).c_str()));
    EXPECT_TRUE(back.equals(image));
    EXPECT_FALSE(back.isDefault());

    EXPECT_FALSE(back.fromText(L"1 1 9 0"));
    EXPECT_EQ(textOf(back), L"0 0 0");
}

TEST(GvSFImageTest, WritesPixelsAsHexWords)
{
    const testsupport::TempFolder folder("sfimage");
    const std::filesystem::path path = folder.file("write.txt");
    GvSFImage image;
    const uint32_t packed[] = {0, 255, 0xABCDEF, 0x10};
    ASSERT_TRUE(image.setImage(2, 2, 3, packed));
    {
        AStream stream(path.wstring().c_str(), "w");
        stream.syntax = AStream::kClassic;
        EXPECT_TRUE(image.writeValue(stream));
    }
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    EXPECT_EQ(text, " 2 2 3 0 0xff\n0xabcdef 0x10\n");

    // Read mode moves only the dimensions; the pixels are made to match them.
    std::ofstream(path) << "3 1 2\n";
    {
        AStream stream(path.wstring().c_str(), "r");
        EXPECT_TRUE(image.writeValue(stream));
    }
    EXPECT_EQ(pixelsOf(image), std::vector<uint8_t>(6, 0));
}

TEST(GvSFImageTest, SettersRefuseOversizedImages)
{
    GvSFImage image;
    ASSERT_TRUE(image.setImage(1, 1, 1, nullptr));
    const uint8_t bytes[8] = {};
    const float floats[8] = {};
    EXPECT_FALSE(image.setImage(65536, 65536, 4, nullptr));
    EXPECT_FALSE(image.setImage(1, 1, 5, nullptr));
    EXPECT_FALSE(image.setFromFloats(0x7FFFFFFF, 0x7FFFFFFF, 4, floats));
    EXPECT_FALSE(image.setFromBytes(1, 1, 5, 0, bytes));
    EXPECT_FALSE(image.setFromBytes(0, 1, 1, 0, bytes));
    EXPECT_FALSE(image.setPixelsFromBuffer(INT32_MIN, 2, 1, bytes));
    EXPECT_FALSE(image.setBuffer(1, 1, 6, std::make_unique<uint8_t[]>(6)));
    EXPECT_EQ(image.setValue(40000, 40000, 4, 8, bytes), E_FAIL);
    EXPECT_EQ(image.getWidth(), 1);
    EXPECT_EQ(image.getComponents(), 1);
}

TEST(GvSFImageTest, FloatsWrapAndNeverOverflow)
{
    GvSFImage image;
    const float values[] = {0.0f, 1.0f, 0.5f, 1.5f, -0.2f, NAN, 1e30f, -1e30f};
    ASSERT_TRUE(image.setFromFloats(8, 1, 1, values));
    // 1.5 x 255 = 382 wraps to 126; -0.2 x 255 = -51 wraps to 205.
    EXPECT_EQ(pixelsOf(image), (std::vector<uint8_t>{0, 255, 127, 126, 205, 0, 255, 0}));
}

TEST(GvSFImageTest, PixelsFromBufferMirrors)
{
    GvSFImage image;
    const uint8_t rows[] = {1, 2, 3, 4};
    ASSERT_TRUE(image.setPixelsFromBuffer(-2, 2, 1, rows));
    EXPECT_EQ(image.getWidth(), 2);
    EXPECT_EQ(pixelsOf(image), (std::vector<uint8_t>{2, 1, 4, 3}));
    // From its own pixels, turned upside down.
    ASSERT_TRUE(image.setPixelsFromBuffer(2, -2, 1, image.getPixels()));
    EXPECT_EQ(pixelsOf(image), (std::vector<uint8_t>{4, 3, 2, 1}));
}

TEST(GvSFImageTest, AlphaAndColourKey)
{
    GvSFImage grey;
    const uint32_t greys[] = {0x10, 0x20};
    ASSERT_TRUE(grey.setImage(2, 1, 1, greys));
    EXPECT_TRUE(grey.setAlpha(1.5f));
    EXPECT_EQ(grey.getComponents(), 2);
    EXPECT_EQ(pixelsOf(grey), (std::vector<uint8_t>{0x10, 255, 0x20, 255}));
    EXPECT_TRUE(grey.setAlpha(-0.2f));
    EXPECT_EQ(pixelsOf(grey), (std::vector<uint8_t>{0x10, 0, 0x20, 0}));

    GvSFImage colour;
    const uint32_t rgb[] = {0xFF0000, 0x00FF00};
    ASSERT_TRUE(colour.setImage(2, 1, 3, rgb));
    EXPECT_TRUE(colour.setColorKeyAlpha({1.0f, 0.0f, 0.0f}, 0.0f));
    EXPECT_EQ(colour.getComponents(), 4);
    uint32_t packed[2] = {};
    EXPECT_TRUE(colour.getPixelsPacked(5, packed));
    EXPECT_EQ(packed[0], 0xFF000000u);
    EXPECT_EQ(packed[1], 0x00FF00FFu);

    GvSFImage empty;
    EXPECT_FALSE(empty.setAlpha(0.5f));
    EXPECT_FALSE(empty.getPixelsPacked(1, packed));
}

TEST(GvSFImageTest, CopyEqualsAndInterpolate)
{
    GvSFImage a, b, out;
    const uint32_t pa[] = {0x112233};
    const uint32_t pb[] = {0x445566, 0x778899};
    ASSERT_TRUE(a.setImage(1, 1, 3, pa));
    ASSERT_TRUE(b.setImage(2, 1, 3, pb));
    EXPECT_EQ(out.interpolate(&a, &b, 0.49f), 1);
    EXPECT_TRUE(out.equals(a));
    EXPECT_EQ(out.interpolate(&a, &b, 0.5f), 1);
    EXPECT_TRUE(out.equals(b));
    EXPECT_FALSE(out.equals(a));
    EXPECT_NE(out.getPixels(), b.getPixels());
}

TEST(GvSFImageTest, Modulate)
{
    GvSFImage image, other, grey;
    const uint32_t pixels[] = {0xFF8000, 0x404040};
    const uint32_t halves[] = {0x808080, 0xFFFFFF};
    const uint32_t greys[] = {0x80, 0};
    ASSERT_TRUE(image.setImage(2, 1, 3, pixels));
    ASSERT_TRUE(other.setImage(2, 1, 3, halves));
    ASSERT_TRUE(grey.setImage(2, 1, 1, greys));
    EXPECT_TRUE(image.modulate(other));
    EXPECT_EQ(pixelsOf(image), (std::vector<uint8_t>{0x80, 0x40, 0, 0x40, 0x40, 0x40}));

    const float factors[] = {2.0f, 1.0f, 0.5f};
    EXPECT_TRUE(image.modulateWithFactors(grey, factors));
    // Where the grey is 0 the pixel stays.
    EXPECT_EQ(pixelsOf(image), (std::vector<uint8_t>{0x80, 0x20, 0, 0x40, 0x40, 0x40}));

    GvSFImage small;
    ASSERT_TRUE(small.setImage(1, 1, 3, pixels));
    EXPECT_FALSE(image.modulate(small));
}

TEST(GvSFImageTest, AutomationAccess)
{
    GvSFImage image;
    std::vector<uint8_t> bytes(100, 7);
    // More bytes than the image holds: only its size is copied.
    EXPECT_EQ(image.setValue(2, 2, 3, 100, bytes.data()), S_OK);
    EXPECT_EQ(pixelsOf(image), std::vector<uint8_t>(12, 7));
    // Fewer: the rest is zero.
    EXPECT_EQ(image.setValue(2, 1, 1, 1, bytes.data()), S_OK);
    EXPECT_EQ(pixelsOf(image), (std::vector<uint8_t>{7, 0}));

    int32_t width = 0, height = 0, components = 0;
    std::vector<uint8_t> out(10, 9);
    EXPECT_EQ(image.getValue(&width, &height, &components, 10, out.data()), S_OK);
    EXPECT_EQ(width, 2);
    EXPECT_EQ(components, 1);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[2], 9);

    EXPECT_EQ(image.setValue(0, 0, 0, 0, nullptr), S_OK);
    EXPECT_EQ(image.getPixels(), nullptr);
    EXPECT_EQ(image.setValue(1, 1, 1, 1, nullptr), E_POINTER);
}

}  // namespace
