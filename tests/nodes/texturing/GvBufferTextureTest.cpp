// Textures fed from outside the scene on an off-screen OpenGL render state: the buffer texture written
// through its interface from another thread, and the device-context and application textures.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "media/image/GImageBuffer.h"
#include "nodes/texturing/GlTextureFixture.h"
#include "nodes/texturing/GvApplicationTexture.h"
#include "nodes/texturing/GvBufferTexture.h"
#include "nodes/texturing/GvImageTexture.h"
#include "nodes/texturing/GvOffscreenDCTexture.h"
#include "nodes/texturing/GvPixelTexture.h"
#include "traversal/GTexture.h"
#include "traversal/GWritableTexture.h"
#include "traversal/RecordingRenderState.h"

namespace {

using BufferTexture = GlTextureFixture;

IBufferTexture* interfaceOf(GvBufferTexture& node)
{
    void* object = nullptr;
    if (node.QueryInterface(IID_IBufferTexture, &object) != S_OK)
        return nullptr;
    auto* buffer = static_cast<IBufferTexture*>(object);
    buffer->Release();
    return buffer;
}

// A device texture written in place: it records its size and can be told to find itself lost.
class RecordingWritableTexture final : public GWritableTexture {
public:
    RecordingWritableTexture(int32_t width, int32_t height) : width_(width), height_(height) {}
    HRESULT describe(int32_t& width, int32_t& height, int32_t& levels, int32_t& format) const override
    {
        width = width_;
        height = height_;
        levels = 1;
        format = kPixelX8R8G8B8;
        return S_OK;
    }
    HRESULT resized(int32_t width, int32_t height, int32_t, int32_t, uint64_t,
                    std::shared_ptr<GWritableTexture>& made) const override
    {
        resizedTo = std::make_shared<RecordingWritableTexture>(width, height);
        made = resizedTo;
        return S_OK;
    }
    HRESULT writeLevel(int32_t, const void*, int32_t, bool& isLost) override
    {
        isLost = lost;
        return lost ? E_FAIL : S_OK;
    }
    HRESULT writeRect(int32_t, int32_t, int32_t, int32_t, const void*, int32_t) override { return S_OK; }
    IUnknown* deviceObject() const override { return nullptr; }

    bool lost = false;
    mutable std::shared_ptr<RecordingWritableTexture> resizedTo;

private:
    int32_t width_;
    int32_t height_;
};

// A back end whose empty textures are written in place: each creation hands out a new recording texture.
class WritableTextureState final : public RecordingRenderState {
public:
    struct Plain final : GTexture {
        void releaseDeviceTexture() override {}
        bool isValid() const override { return true; }
    };
    bool createEmptyTexture(GTextureHandle& handle, int32_t, int32_t width, int32_t height, int32_t, uint32_t,
                            uint32_t) override
    {
        textures.push_back(std::make_unique<Plain>());
        handle.assign(textures.back().get());
        written = std::make_shared<RecordingWritableTexture>(width, height);
        return true;
    }
    std::shared_ptr<GWritableTexture> writableTexture(GTextureHandle&) override { return written; }
    bool setDeviceTexture(GTextureHandle&, IUnknown*, bool) override
    {
        ++adopted;
        return true;
    }

    std::vector<std::unique_ptr<Plain>> textures;
    std::shared_ptr<RecordingWritableTexture> written;
    int32_t adopted = 0;
};

TEST(BufferTextureInPlace, AResizeIsAdoptedAndALostTextureIsMadeAgainAtTheNextApply)
{
    WritableTextureState state;
    GGvglRenderTraversal traversal(&state);
    GvNodeHandle held(new GvBufferTexture);
    auto& node = static_cast<GvBufferTexture&>(*held);
    IBufferTexture* buffer = interfaceOf(node);
    ASSERT_NE(buffer, nullptr);
    ASSERT_EQ(node.createBufferTexture(traversal), 1);
    int32_t value = -1;
    EXPECT_EQ(buffer->hasTexture(&value), S_OK);
    EXPECT_EQ(value, 0);
    IUnknown* object = nullptr;
    EXPECT_EQ(buffer->getDeviceTexture(&object), E_POINTER) << "a texture without a device object hands none out";
    EXPECT_EQ(object, nullptr);

    // A resize makes a texture of the new size at once; the next apply takes it without a creation.
    ASSERT_EQ(buffer->resize(64, 32, 1, 0, 0), S_OK);
    int32_t width = 0;
    int32_t height = 0;
    int32_t levels = 0;
    int32_t format = 0;
    ASSERT_EQ(buffer->getDesc(&width, &height, &levels, &format), S_OK);
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 32);
    node.apply(traversal);
    EXPECT_EQ(state.adopted, 1);
    EXPECT_EQ(node.creations(), 1);
    EXPECT_TRUE(node.isLoaded.getValue());
    EXPECT_EQ(node.pixelWidth.getValue(), 64);

    // A write that finds the texture gone fails, counts no update, and the next apply makes it again.
    const std::vector<uint32_t> pixels(64 * 32, 0xff00ff00u);
    EXPECT_EQ(buffer->writeLevel(0, 0, pixels.data(), 0), S_OK);
    EXPECT_EQ(node.pendingUpdates(), 1);
    ASSERT_NE(state.written->resizedTo, nullptr);
    state.written->resizedTo->lost = true;
    EXPECT_EQ(buffer->writeLevel(0, 0, pixels.data(), 0), E_FAIL);
    EXPECT_EQ(node.pendingUpdates(), 1);
    EXPECT_EQ(buffer->hasTexture(&value), E_POINTER);
    node.apply(traversal);
    EXPECT_EQ(node.creations(), 2);
    EXPECT_EQ(buffer->hasTexture(&value), S_OK);
}

TEST_F(BufferTexture, IsMadeAtTheFirstRenderAndShowsWritesFromAnotherThreadAtTheNextFrame)
{
    ASSERT_NE(state, nullptr);
    GvBufferTexture& node = make<GvBufferTexture>();
    IBufferTexture* buffer = interfaceOf(node);
    ASSERT_NE(buffer, nullptr);
    int32_t value = -1;
    EXPECT_EQ(buffer->hasTexture(&value), E_POINTER);
    EXPECT_EQ(value, 0);

    node.traverse(*traversal);
    EXPECT_TRUE(node.handle.isValid());
    int32_t width = 0;
    int32_t height = 0;
    int32_t levels = 0;
    int32_t format = 0;
    ASSERT_EQ(buffer->getDesc(&width, &height, &levels, &format), S_OK);
    EXPECT_EQ(width, 128);
    EXPECT_EQ(height, 128);
    EXPECT_EQ(levels, 1);
    EXPECT_EQ(format, kPixelX8R8G8B8);
    EXPECT_EQ(buffer->hasTexture(&value), S_OK);
    EXPECT_EQ(value, 1);

    // Two writes from the application's thread: one redraw, shown by the next apply.
    const std::vector<uint32_t> row(128, 0xff00ff00u);
    std::thread writer([&] {
        EXPECT_EQ(buffer->writeRect(128, 1, 0, format, 0, row.data(), 0), S_OK);
        EXPECT_EQ(buffer->writeRect(64, 1, 0, format, 0, row.data(), 512), S_OK);
    });
    writer.join();
    EXPECT_EQ(node.pendingUpdates(), 2);
    const int redraws = browser.redraws;
    EXPECT_EQ(node.tick(1.0), 1);
    EXPECT_EQ(node.tick(1.1), 0);
    EXPECT_EQ(browser.redraws, redraws + 1);
    EXPECT_EQ(node.apply(*traversal) & 0x01, 0x01);
    EXPECT_TRUE(node.handle.isValid());
    EXPECT_EQ(node.creations(), 1);

    // Writes outside the level, without pixels, or of another level are refused.
    EXPECT_EQ(buffer->writeRect(129, 1, 0, format, 0, row.data(), 0), E_INVALIDARG);
    EXPECT_EQ(buffer->writeRect(1, 1, 1, format, 0, row.data(), 0), E_INVALIDARG);
    EXPECT_EQ(buffer->writeRect(1, 1, 0, format, 0, nullptr, 0), E_POINTER);
    EXPECT_EQ(buffer->writeLevel(0, 0, nullptr, 0), E_POINTER);
    EXPECT_EQ(node.pendingUpdates(), 0);
    IUnknown* device = nullptr;
    EXPECT_EQ(buffer->getDeviceTexture(&device), E_POINTER);
    EXPECT_EQ(device, nullptr);
}

TEST_F(BufferTexture, AFormatChangeKeepsTheTextureAndAParameterChangeMakesItAgain)
{
    ASSERT_NE(state, nullptr);
    GvBufferTexture& node = make<GvBufferTexture>();
    node.traverse(*traversal);
    ASSERT_EQ(node.creations(), 1);
    node.format.setValue(L"A8R8G8B8");
    node.apply(*traversal);
    EXPECT_EQ(node.creations(), 1);
    node.parameter.setValue(GString(L"nomipmaps"));
    node.apply(*traversal);
    EXPECT_EQ(node.creations(), 2);
    EXPECT_TRUE(node.handle.isValid());

    // set_unload lets everything go; the next render makes it again.
    node.setUnload.setValue(true);
    EXPECT_FALSE(node.handle.isValid());
    EXPECT_EQ(interfaceOf(node)->hasTexture(nullptr), E_POINTER);
    node.traverse(*traversal);
    EXPECT_TRUE(node.handle.isValid());
}

TEST_F(BufferTexture, AnOffscreenTextureShowsALoadedThumbnailAndIsNeverLoaded)
{
    ASSERT_NE(state, nullptr);
    GvPixelTexture& picture = make<GvPixelTexture>();
    picture.image.setImage(2, 2, 3, nullptr);
    GvImageTexture& thumbnail = make<GvImageTexture>();
    GvOffscreenDCTexture& node = make<GvOffscreenDCTexture>();
    node.thumbTexture.setValue(&thumbnail);
    node.showThumb.setValue(true);
    // A thumbnail without a texture: the node makes its own drawing surface, at the default size.
    node.traverse(*traversal);
    EXPECT_EQ(node.surface().width, state->backBufferWidth);
    EXPECT_EQ(node.apply(*traversal), 0);

    GvOffscreenDCTexture& shown = make<GvOffscreenDCTexture>();
    GvImageTexture& loaded = make<GvImageTexture>();
    GvSFImage image;
    image.setImage(2, 2, 3, nullptr);
    ASSERT_EQ(loaded.setFromImage(*traversal, image), 1);
    shown.thumbTexture.setValue(&loaded);
    shown.showThumb.setValue(true);
    shown.traverse(*traversal);
    EXPECT_EQ(shown.surface().pixels, nullptr);
    EXPECT_FALSE(shown.handle.isValid());
    EXPECT_EQ(shown.apply(*traversal) & 0x01, 0x01);
    EXPECT_FALSE(shown.isLoaded.getValue());

    // Sizes past the largest texture are refused.
    GvOffscreenDCTexture& huge = make<GvOffscreenDCTexture>();
    huge.pixelWidth.setValue(1 << 20);
    EXPECT_EQ(huge.createSurfaceTexture(*traversal), -1);
    EXPECT_FALSE(huge.isApplied());
}

TEST_F(BufferTexture, AnApplicationTextureDrawsNothingAndStampsItsTime)
{
    ASSERT_NE(state, nullptr);
    GvApplicationTexture& node = make<GvApplicationTexture>();
    node.application.setValue(L"DESKTOP");
    node.traverse(*traversal);
    EXPECT_FALSE(node.isApplied());
    EXPECT_EQ(node.apply(*traversal), 0);
    EXPECT_FALSE(node.handle.isValid());
}

}  // namespace

// The drawing surface is a memory context's section: a new size makes a new one and the old one goes.
TEST_F(BufferTexture, AnOffscreenTextureDrawsIntoAMemoryContextRemadeForANewSize)
{
    ASSERT_NE(state, nullptr);
    GvOffscreenDCTexture& node = make<GvOffscreenDCTexture>();
    node.pixelWidth.setValue(40);
    node.pixelHeight.setValue(20);
    ASSERT_EQ(node.createSurfaceTexture(*traversal), 0);
    const GMemoryDC& memory = node.memoryDC();
    ASSERT_NE(memory.dc, nullptr);
    ASSERT_NE(memory.bitmap, nullptr);
    EXPECT_EQ(memory.dc->bitmap, memory.bitmap);
    EXPECT_EQ(static_cast<void*>(node.surface().pixels), memory.bits);
    EXPECT_EQ(memory.bitmap->height, 20) << "bottom row first";
    EXPECT_EQ(node.surface().width, 40);
    EXPECT_EQ(node.surface().dpiX, 96);
    EXPECT_EQ(node.surface().format, 22);
    node.surface().pixels[0] = 0x00FF0000;

    node.pixelWidth.setValue(64);
    ASSERT_EQ(node.createSurfaceTexture(*traversal), 0);
    EXPECT_EQ(memory.bitmap->width, 64);
    EXPECT_EQ(node.surface().pixels[0], 0u) << "a new, cleared section";

    node.setUnload.setValue(true);
    EXPECT_EQ(memory.dc, nullptr);
    EXPECT_EQ(memory.bitmap, nullptr);
    EXPECT_EQ(node.surface().pixels, nullptr);
}
