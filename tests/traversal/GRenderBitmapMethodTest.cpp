#include "traversal/GRenderBitmapMethod.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "RecordingRenderState.h"
#include "media/image/GImageBuffer.h"
#include "media/image/GJpegWriter.h"
#include "support/JpegDecode.h"
#include "support/TempFolder.h"
#include "traversal/FileBitmap.h"
#include "traversal/GOffscreenTarget.h"
#include "traversal/GRenderDevice.h"
#include "traversal/GglRenderTraversal.h"

namespace {

// A device whose frame is a function of the whole image's pixel position: it asks the method which tile
// was drawn, as a real device holds that tile's pixels.
class TileDevice : public GRenderDevice {
public:
    int32_t kind() const override { return kKindOpenGL; }
    std::unique_ptr<GRenderState> createRenderState() override { return nullptr; }
    bool readPixels(const BITMAPINFOHEADER& image, void* buffer, const RECT& source) override
    {
        reads.push_back(source);
        if (fail || int32_t(reads.size()) - 1 == failRead)
            return false;
        auto* out = static_cast<uint8_t*>(buffer);
        const int32_t* tile = method->tileRect();
        for (int32_t y = 0; y < image.biHeight; ++y) {
            for (int32_t x = 0; x < image.biWidth; ++x) {
                uint8_t* p = out + (size_t(y) * size_t(image.biWidth) + size_t(x)) * 4;
                colour(tile[0] + x, tile[1] + y, p);
            }
        }
        return true;
    }
    // B, G, R, A of the whole image's pixel (x, y from the bottom left).
    virtual void colour(int32_t, int32_t, uint8_t* p) const
    {
        p[0] = 10;
        p[1] = 20;
        p[2] = 30;
        p[3] = 255;
    }

    GRenderBitmapMethod* method = nullptr;
    bool fail = false;
    // Only the read of this tile (counted from 0 across the device's life) fails; -1 for none.
    int32_t failRead = -1;
    std::vector<RECT> reads;
};

// Each tile of 16 x 16 in one flat colour of its own, so a decoded image shows where each tile went.
class TiledColourDevice : public TileDevice {
public:
    void colour(int32_t x, int32_t y, uint8_t* p) const override
    {
        const int32_t index = (x / 16) + 3 * (y / 16);
        p[0] = uint8_t(40 * index);
        p[1] = uint8_t(200 - 30 * index);
        p[2] = uint8_t(index % 2 ? 220 : 30);
        p[3] = 255;
    }
};

class FakeTarget : public GOffscreenTarget {
public:
    FakeTarget(int32_t maxWidth, int32_t maxHeight, int32_t* creates = nullptr)
        : maxWidth_(maxWidth), maxHeight_(maxHeight), creates_(creates)
    {
    }
    // A target of size 0 cannot be made.
    bool create(int32_t width, int32_t height, int32_t) override
    {
        if (creates_)
            ++*creates_;
        width_ = std::min(width, maxWidth_);
        height_ = std::min(height, maxHeight_);
        return width_ > 0;
    }
    int32_t width() const override { return width_; }
    int32_t height() const override { return height_; }
    bool bind() override { return true; }
    void unbind() override {}
    bool sharesTextures() const override { return true; }

private:
    int32_t maxWidth_;
    int32_t maxHeight_;
    int32_t* creates_;
    int32_t width_ = 0;
    int32_t height_ = 0;
};

class RenderBitmap : public ::testing::Test {
protected:
    void SetUp() override
    {
        state.recordedDevice = static_cast<GRenderDevice*>(device.get());
        state.setViewport(0, 0, 64, 48);
    }

    // One frame through the method's frame loop; the traversal draws nothing itself.
    void renderFrame()
    {
        method->beginFrame(traversal);
        for (int32_t pass = 0; pass < method->passCount(); ++pass) {
            method->beginPass(traversal, pass);
            passTiles.push_back({method->tileRect()[0], method->tileRect()[1], method->tileRect()[2],
                                 method->tileRect()[3]});
            // What layers see: the tile, and the rectangle they are placed in.
            const int32_t* tile = traversal.renderingTile ? traversal.tileRect : nullptr;
            passLayerTiles.push_back(tile != nullptr ? std::array<int32_t, 4>{tile[0], tile[1], tile[2], tile[3]}
                                                     : std::array<int32_t, 4>{});
            const int32_t* parent = traversal.viewportRect;
            passLayerParents.push_back({parent[0], parent[1], parent[2], parent[3]});
            passResults.push_back(method->endPass(traversal));
        }
        method->endFrame(traversal);
    }

    void useDevice(std::unique_ptr<TileDevice> newDevice)
    {
        device = std::move(newDevice);
        device->method = method.get();
        state.recordedDevice = static_cast<GRenderDevice*>(device.get());
    }

    testsupport::TempFolder folder;
    RecordingRenderState state;
    GglRenderTraversal traversal{&state};
    std::unique_ptr<GRenderBitmapMethod> method = std::make_unique<GRenderBitmapMethod>();
    std::unique_ptr<TileDevice> device = [this] {
        auto made = std::make_unique<TileDevice>();
        made->method = method.get();
        return made;
    }();
    std::vector<std::array<int32_t, 4>> passTiles;
    std::vector<std::array<int32_t, 4>> passLayerTiles;
    std::vector<std::array<int32_t, 4>> passLayerParents;
    std::vector<int32_t> passResults;
};

TEST(GRenderBitmapRows, ReadBackRowsEncodeAsTheSameStreamAsTheirRgbRowsTopDown)
{
    // A picture with every channel varying, bottom-up as read back, 4 and 3 bytes a pixel: the stream is
    // byte for byte the one of its R, G, B rows handed top-down.
    constexpr int32_t kWidth = 37;
    constexpr int32_t kHeight = 21;
    for (const int32_t bytesPerPixel : {4, 3}) {
        FileBitmap image;
        ASSERT_EQ(image.describe(kWidth, kHeight), S_OK);
        image.bytesPerPixel = bytesPerPixel;
        image.rowLength = (kWidth * bytesPerPixel + 3) / 4 * 4;
        image.pixels.assign(size_t(image.rowLength) * kHeight, 0);
        std::vector<uint8_t> rgb(size_t(kWidth) * 3 * kHeight);
        for (int32_t y = 0; y < kHeight; ++y) {
            for (int32_t x = 0; x < kWidth; ++x) {
                uint8_t* p = image.pixels.data() + size_t(y) * size_t(image.rowLength) + size_t(x * bytesPerPixel);
                p[0] = uint8_t(x * 7 + y * 3);
                p[1] = uint8_t(x * 2 + y * 11);
                p[2] = uint8_t(255 - x * 5);
                if (bytesPerPixel == 4)
                    p[3] = 0;
                uint8_t* q = rgb.data() + (size_t(kHeight - 1 - y) * kWidth + size_t(x)) * 3;
                q[0] = p[2];
                q[1] = p[1];
                q[2] = p[0];
            }
        }
        GRenderBitmapMethod method;
        uint8_t* buffer = nullptr;
        method.setOutputBuffer(&buffer);
        ASSERT_EQ(method.writeJpeg(L"unused", 70, image), S_OK);
        const std::vector<uint8_t> stream(buffer, buffer + method.lastJpegSize());
        std::free(buffer);

        uint8_t* expected = nullptr;
        GJpegWriter writer;
        ASSERT_EQ(writer.open(nullptr, kWidth, kHeight, 70, &expected), S_OK);
        for (int32_t y = 0; y < kHeight; ++y)
            EXPECT_EQ(writer.writeRow(rgb.data() + size_t(y) * kWidth * 3), S_OK);
        EXPECT_EQ(writer.close(), S_OK);
        const std::vector<uint8_t> reference(expected, expected + writer.outputSize);
        std::free(expected);
        EXPECT_FALSE(stream.empty());
        EXPECT_EQ(stream, reference) << bytesPerPixel << " bytes a pixel";
    }
}

TEST_F(RenderBitmap, AUniformFrameDecodesWithin3OfItsColourInMemory)
{
    uint8_t* buffer = nullptr;
    method->setOutputBuffer(&buffer);
    ASSERT_EQ(method->begin(L"frame.jpg.bmp", 64, 48, 0, 0, 64, 48, &state), 0);
    EXPECT_EQ(method->passCount(), 1);
    renderFrame();
    EXPECT_TRUE(method->wroteImage());
    // The frame keeps what its read-back and encoding took, for the tool's per-frame line.
    EXPECT_GT(method->lastReadBackMs(), 0.0);
    EXPECT_GT(method->lastEncodeMs(), 0.0);
    ASSERT_NE(buffer, nullptr);
    const jpegtest::Image image = jpegtest::decode(buffer, method->lastJpegSize());
    std::free(buffer);
    ASSERT_TRUE(image.ok);
    EXPECT_EQ(image.width, 64);
    EXPECT_EQ(image.height, 48);
    for (size_t i = 0; i < image.rgb.size(); i += 3) {
        ASSERT_NEAR(image.rgb[i], 30, 3) << i;
        ASSERT_NEAR(image.rgb[i + 1], 20, 3) << i;
        ASSERT_NEAR(image.rgb[i + 2], 10, 3) << i;
    }
    // The window's viewport comes back after the frame.
    EXPECT_EQ(state.viewport.width, 64);
    EXPECT_EQ(state.viewport.height, 48);
}

TEST_F(RenderBitmap, TheFirstFrameGoesToTheFileAndLaterFramesToMemoryOnly)
{
    const std::wstring name = folder.wide("frame.jpg.bmp");
    const std::string jpeg = folder.file("frame.jpg");
    ASSERT_EQ(method->begin(name.c_str(), 32, 16, 0, 0, 64, 48, &state), 0);
    renderFrame();
    ASSERT_TRUE(std::filesystem::exists(jpeg));
    EXPECT_FALSE(std::filesystem::exists(folder.file("frame.jpg.bmp")));
    EXPECT_EQ(jpegtest::decodeFile(jpeg).width, 32);
    std::filesystem::remove(jpeg);

    uint8_t* buffer = nullptr;
    method->setOutputBuffer(&buffer);
    std::vector<uint8_t> first;
    for (int32_t frame = 0; frame < 2; ++frame) {
        ASSERT_EQ(method->begin(name.c_str(), 32, 16, 0, 0, 64, 48, &state), 0);
        renderFrame();
        ASSERT_NE(buffer, nullptr);
        const jpegtest::Image image = jpegtest::decode(buffer, method->lastJpegSize());
        ASSERT_TRUE(image.ok);
        EXPECT_EQ(image.width, 32);
        // Each frame's buffer holds that frame alone: the previous one was freed, not appended to.
        if (frame == 0)
            first.assign(buffer, buffer + method->lastJpegSize());
        else
            EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + method->lastJpegSize()), first);
    }
    std::free(buffer);
    EXPECT_FALSE(std::filesystem::exists(jpeg));
}

TEST_F(RenderBitmap, AJpegLargerThanOneTileIsAssembledWhole)
{
    useDevice(std::make_unique<TiledColourDevice>());
    method->setOffscreenTarget(std::make_unique<FakeTarget>(16, 16));
    uint8_t* buffer = nullptr;
    method->setOutputBuffer(&buffer);
    ASSERT_EQ(method->begin(L"frame.jpg.bmp", 48, 32, 0, 0, 64, 48, &state), 0);
    EXPECT_TRUE(method->hasOffscreenTarget());
    EXPECT_EQ(method->passCount(), 6);
    renderFrame();
    ASSERT_NE(buffer, nullptr);
    const jpegtest::Image image = jpegtest::decode(buffer, method->lastJpegSize());
    std::free(buffer);
    ASSERT_TRUE(image.ok);
    ASSERT_EQ(image.width, 48);
    ASSERT_EQ(image.height, 32);
    TiledColourDevice expected;
    for (int32_t index = 0; index < 6; ++index) {
        SCOPED_TRACE(index);
        // The tile's centre, in the decoded image's top-down rows.
        const int32_t x = 16 * (index % 3) + 8;
        const int32_t y = 16 * (index / 3) + 8;
        uint8_t bgra[4];
        expected.colour(x, y, bgra);
        const uint8_t* rgb = image.at(x, 31 - y);
        EXPECT_NEAR(rgb[0], bgra[2], 12);
        EXPECT_NEAR(rgb[1], bgra[1], 12);
        EXPECT_NEAR(rgb[2], bgra[0], 12);
    }
}

TEST_F(RenderBitmap, TilesLandFromTheBottomLeftAndEdgeTilesAreClipped)
{
    struct Case {
        int32_t width, height, target;
        std::vector<std::array<int32_t, 4>> tiles;
    };
    const Case cases[] = {
        {512, 384, 1024, {{0, 0, 512, 384}}},
        {2000, 1500, 1024, {{0, 0, 1024, 1024}, {1024, 0, 976, 1024}, {0, 1024, 1024, 476}, {1024, 1024, 976, 476}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        passTiles.clear();
        passLayerTiles.clear();
        passLayerParents.clear();
        auto fresh = std::make_unique<GRenderBitmapMethod>();
        method.swap(fresh);
        device->method = method.get();
        method->setOffscreenTarget(std::make_unique<FakeTarget>(c.target, c.target));
        method->imageType = GRenderBitmapMethod::kImageBmp;
        const std::wstring name = folder.wide("tiles.bmp");
        ASSERT_EQ(method->begin(name.c_str(), c.width, c.height, 0, 0, 64, 48, &state), 0);
        renderFrame();
        EXPECT_EQ(passTiles, c.tiles);
        // Of several tiles, layers are placed in the whole image and culled by the tile.
        const bool several = c.tiles.size() > 1;
        const std::array<int32_t, 4> none{};
        const std::array<int32_t, 4> whole{0, 0, c.width, c.height};
        for (size_t i = 0; i < passTiles.size(); ++i) {
            EXPECT_EQ(passLayerTiles[i], several ? passTiles[i] : none);
            EXPECT_EQ(passLayerParents[i], several ? whole : passTiles[i]);
        }
        EXPECT_FALSE(traversal.renderingTile);
        EXPECT_EQ(std::filesystem::file_size(folder.file("tiles.bmp")),
                  uintmax_t(54) + uintmax_t(c.width) * uintmax_t(c.height) * 4);
    }
}

TEST_F(RenderBitmap, WithoutAnOffscreenTargetTheWindowGivesViewportSizedTiles)
{
    int32_t creates = 0;
    method->setOffscreenTarget(std::make_unique<FakeTarget>(0, 0, &creates));
    uint8_t* buffer = nullptr;
    method->setOutputBuffer(&buffer);
    for (int32_t frame = 0; frame < 2; ++frame) {
        passTiles.clear();
        ASSERT_EQ(method->begin(L"frame.jpg.bmp", 100, 60, 0, 0, 64, 48, &state), 0);
        EXPECT_FALSE(method->hasOffscreenTarget());
        renderFrame();
        EXPECT_EQ(passTiles, (std::vector<std::array<int32_t, 4>>{
                                 {0, 0, 64, 48}, {64, 0, 36, 48}, {0, 48, 64, 12}, {64, 48, 36, 12}}));
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(jpegtest::decode(buffer, method->lastJpegSize()).width, 100);
    }
    std::free(buffer);
    // A target that could not be made is not asked for again every frame.
    EXPECT_EQ(creates, 1);
}

TEST_F(RenderBitmap, ABmpOfSeveralTilesHoldsEachPixelAtItsPlace)
{
    useDevice(std::make_unique<TiledColourDevice>());
    method->setOffscreenTarget(std::make_unique<FakeTarget>(16, 16));
    method->imageType = GRenderBitmapMethod::kImageBmp;
    const std::wstring name = folder.wide("whole.bmp");
    ASSERT_EQ(method->begin(name.c_str(), 40, 20, 0, 0, 64, 48, &state), 0);
    renderFrame();
    const std::vector<uint8_t> file = jpegtest::readFile(folder.file("whole.bmp"));
    ASSERT_EQ(file.size(), size_t(54 + 40 * 20 * 4));
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    int32_t width = 0;
    std::memcpy(&width, file.data() + 18, 4);
    EXPECT_EQ(width, 40);
    TiledColourDevice expected;
    for (int32_t y = 0; y < 20; y += 3) {
        for (int32_t x = 0; x < 40; x += 3) {
            uint8_t bgra[4];
            expected.colour(x, y, bgra);
            ASSERT_EQ(0, std::memcmp(file.data() + 54 + (size_t(y) * 40 + size_t(x)) * 4, bgra, 4)) << x << "," << y;
        }
    }
}

TEST_F(RenderBitmap, WithoutADeviceOrARefusedReadNoImageIsWritten)
{
    uint8_t* buffer = nullptr;
    method->setOutputBuffer(&buffer);
    ASSERT_EQ(method->begin(L"frame.jpg.bmp", 32, 16, 0, 0, 64, 48, &state), 0);
    state.recordedDevice = nullptr;
    renderFrame();
    EXPECT_EQ(passResults, std::vector<int32_t>{-1});
    EXPECT_FALSE(method->wroteImage());

    state.recordedDevice = static_cast<GRenderDevice*>(device.get());
    device->fail = true;
    passResults.clear();
    ASSERT_EQ(method->begin(L"frame.jpg.bmp", 32, 16, 0, 0, 64, 48, &state), 0);
    renderFrame();
    EXPECT_EQ(passResults, std::vector<int32_t>{-1});
    EXPECT_FALSE(method->wroteImage());
    EXPECT_EQ(buffer, nullptr);

    // A refused image runs no pass, so no earlier image's tiles are rendered again.
    EXPECT_NE(method->begin(L"frame.jpg.bmp", 0, 16, 0, 0, 64, 48, &state), 0);
    EXPECT_EQ(method->passCount(), 0);
    EXPECT_NE(method->begin(L"frame.jpg.bmp", 40000, 40000, 0, 0, 64, 48, &state), 0);
    EXPECT_EQ(method->passCount(), 0);
    EXPECT_NE(method->begin(L"frame.jpg.bmp", 32, 16, 0, 0, 0, 0, &state), 0);
    EXPECT_EQ(method->passCount(), 0);
}

// One lost tile spoils the image: nothing half-drawn is sent, and the next image is whole again.
TEST_F(RenderBitmap, AFailedTileWithholdsTheImage)
{
    method->setOffscreenTarget(std::make_unique<FakeTarget>(16, 16));
    uint8_t* buffer = nullptr;
    method->setOutputBuffer(&buffer);
    device->failRead = 2;
    ASSERT_EQ(method->begin(L"frame.jpg.bmp", 48, 32, 0, 0, 64, 48, &state), 0);
    renderFrame();
    EXPECT_EQ(passResults, (std::vector<int32_t>{0, 0, -1, 0, 0, -1}));
    EXPECT_FALSE(method->wroteImage());
    EXPECT_EQ(buffer, nullptr);

    ASSERT_EQ(method->begin(L"frame.jpg.bmp", 48, 32, 0, 0, 64, 48, &state), 0);
    renderFrame();
    EXPECT_TRUE(method->wroteImage());
    ASSERT_NE(buffer, nullptr);
    std::free(buffer);
}

// Memory output never meets the writer threads: the frame's bytes are there when the pass ends.
TEST_F(RenderBitmap, WithWriterThreadsMemoryFramesAreEncodedAtOnceAndFilesByTheWriters)
{
    method->multiThreading = true;
    uint8_t* buffer = nullptr;
    method->setOutputBuffer(&buffer);
    ASSERT_EQ(method->begin(L"frame.jpg.bmp", 32, 16, 0, 0, 64, 48, &state), 0);
    renderFrame();
    ASSERT_NE(buffer, nullptr);
    EXPECT_TRUE(jpegtest::decode(buffer, method->lastJpegSize()).ok);
    std::free(buffer);
    buffer = nullptr;

    method->setOutputBuffer(nullptr);
    for (const char* name : {"a.jpg.bmp", "b.jpg.bmp", "c.jpg.bmp"}) {
        ASSERT_EQ(method->begin(folder.wide(name).c_str(), 32, 16, 0, 0, 64, 48, &state), 0);
        renderFrame();
    }
    method.reset();  // joins the writers
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) {
        const jpegtest::Image image = jpegtest::decodeFile(folder.file(name));
        ASSERT_TRUE(image.ok) << name;
        EXPECT_EQ(image.width, 32);
        EXPECT_NEAR(image.at(5, 5)[0], 30, 3);
    }
}

TEST_F(RenderBitmap, ATargetImageReceivesTheTilesInPlace)
{
    useDevice(std::make_unique<TiledColourDevice>());
    method->setOffscreenTarget(std::make_unique<FakeTarget>(16, 16));
    GImageBuffer image;
    method->setTargetImage(&image);
    ASSERT_EQ(method->begin(L"unused", 40, 20, 0, 0, 64, 48, &state), 0);
    renderFrame();
    ASSERT_EQ(image.width, 40);
    ASSERT_EQ(image.format, int32_t(kPixelRGBX));
    TiledColourDevice expected;
    uint8_t bgra[4];
    expected.colour(35, 18, bgra);
    EXPECT_EQ(0, std::memcmp(image.pixels + 18 * image.pitch + 35 * 4, bgra, 4));
}

TEST(GRenderBitmapHelpers, BlurKeepsAUniformTileAndAveragesAPoint)
{
    std::vector<uint8_t> uniform(5 * 4 * 4);
    for (size_t i = 0; i < uniform.size(); ++i)
        uniform[i] = uint8_t(i % 4 == 3 ? 7 : 90);
    std::vector<uint8_t> out(uniform.size());
    GRenderBitmapMethod::blur(uniform.data(), out.data(), 5, 4);
    EXPECT_EQ(out, uniform);

    std::vector<uint8_t> point(3 * 3 * 4, 0);
    point[(1 * 3 + 1) * 4] = 90;
    GRenderBitmapMethod::blur(point.data(), out.data(), 3, 3);
    EXPECT_EQ(out[0], 10);
    EXPECT_EQ(out[(1 * 3 + 1) * 4], 10);
}

TEST(GRenderBitmapHelpers, SequenceNamesNumberTheImageBeforeTheLastUnderscore)
{
    struct Case {
        const wchar_t* name;
        int32_t index;
        const wchar_t* expected;
    };
    const Case cases[] = {
        {L"shot_1.jpg", 0, L"shot_0_1.jpg"},
        {L"a_b_c.bmp", 12, L"a_b_12_c.bmp"},
        {L"shot.jpg", 3, L"shot_3.jpg"},
        {L"shot", 3, L"shot_3"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(GRenderBitmapMethod::sequenceName(c.name, c.index).text(), c.expected) << c.index;
}

TEST(FileBitmapTest, RefusesEmptyAndOversizedImages)
{
    FileBitmap bitmap;
    EXPECT_EQ(bitmap.describe(0, 10), E_INVALIDARG);
    EXPECT_EQ(bitmap.describe(10, 0), E_INVALIDARG);
    EXPECT_EQ(bitmap.describe(40000, 40000), E_INVALIDARG);
    EXPECT_EQ(bitmap.describe(0x8000001, 1), E_INVALIDARG);
    testsupport::TempFolder folder;
    EXPECT_EQ(bitmap.create(folder.wide("x.bmp").c_str(), 0, 1), E_INVALIDARG);
    EXPECT_FALSE(std::filesystem::exists(folder.file("x.bmp")));
}

}  // namespace
