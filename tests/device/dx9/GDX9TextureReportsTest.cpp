// The Direct3D 9 texture code tells the world's reporter what failed: a streamed file whose bytes cannot be
// had, and a finer mip level that cannot be loaded. A streamed file that can be read loads from its bytes.

#include "device/dx9/Dx9StateOnDevice.h"
#include "media/image/GImageBuffer.h"
#include "platform/com/MemoryStream.h"
#include "support/DdsFixtures.h"
#include "support/RecordingReporter.h"
#include "traversal/GTextureHandle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testsupport::Level;

bool anyText(const std::vector<std::wstring>& texts, const std::wstring& part)
{
    for (const std::wstring& text : texts)
        if (text.find(part) != std::wstring::npos)
            return true;
    return false;
}

class Dx9TextureReports : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(s.initialized);
        s.device.setReporter(&reporter);
    }
    // An image record holding only a stream over bytes.
    void streamOf(GImageBuffer& image, const std::vector<uint8_t>& bytes)
    {
        IStream* stream = nullptr;
        ASSERT_EQ(createMemoryStream(&stream, bytes.data(), static_cast<uint32_t>(bytes.size())), S_OK);
        image.sourceStream.assign(stream);
        stream->Release();
    }

    Dx9StateOnDevice s;
    testsupport::RecordingReporter reporter;
};

TEST_F(Dx9TextureReports, AStreamedFileLoadsFromItsBytesOrIsReported)
{
    ddstest::DdsFixture fixture;
    fixture.pixelFormat = ddstest::formatRecord(kPixelDXT1);
    ddstest::appendSolidDxt1(fixture.payload, 0xF800);
    GImageBuffer streamed;
    streamOf(streamed, ddstest::makeDds(fixture));
    GTextureHandle handle;
    ASSERT_TRUE(s.state->loadTexture(handle, L"streamed.dds", nullptr, 42, 0, &streamed, 0, 0));
    EXPECT_TRUE(handle.isValid());
    EXPECT_EQ(handle.texture()->allocatedWidth, 4);
    EXPECT_TRUE(reporter.texts(Level::Error).empty());

    GImageBuffer empty;
    streamOf(empty, {});
    GTextureHandle none;
    EXPECT_FALSE(s.state->loadTexture(none, L"empty.dds", nullptr, 42, 0, &empty, 0, 0));
    EXPECT_TRUE(anyText(reporter.texts(Level::Error), L"D3DXCreateTexture GetStreamData failed"));
}

TEST_F(Dx9TextureReports, AFinerLevelThatCannotLoadIsReported)
{
    std::vector<uint32_t> pixels(16, 0xFF0000FFu);
    GTextureHandle handle;
    ASSERT_TRUE(s.state->createTextureFromData(handle, 4, 4, kPixelRGBA, 0, pixels.data(), 0, 0));
    std::vector<uint32_t> finer(64, 0xFF00FF00u);
    GImageBuffer image;
    ASSERT_GE(image.wrapMemory(reinterpret_cast<uint8_t*>(finer.data()), kPixelRGBA, 8, 8), 0);
    // Rows said to be longer than the pixels held.
    image.pitch = 64;
    EXPECT_FALSE(s.state->addFinerTextureLevel(handle, image));
    EXPECT_TRUE(anyText(reporter.texts(Level::Error), L"LoadSurfaceEx failed"));
    EXPECT_EQ(handle.texture()->allocatedWidth, 4);
}

}  // namespace
