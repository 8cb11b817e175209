#include "traversal/GRenderDevice.h"

#include <gtest/gtest.h>

#include "traversal/GRenderDeviceCallback.h"
#include "traversal/GRenderState.h"

namespace {

class MinimalDevice final : public GRenderDevice {
public:
    int32_t kind() const override { return kKindOpenGL; }
    std::unique_ptr<GRenderState> createRenderState() override { return nullptr; }
    bool readPixels(const BITMAPINFOHEADER&, void*, const RECT&) override { return false; }
};

class RecordingCallback final : public GRenderDeviceCallback {
public:
    void onViewInitialized(GRenderDevice* device) override { seen = device; }
    void onReleaseDeviceResources(GRenderDevice*) override {}
    void onDeviceLost(GRenderDevice*) override {}
    void onDeviceReleasing(GRenderDevice*) override {}
    int32_t onDeviceReset(GRenderDevice* device) override { return device->kind(); }

    GRenderDevice* seen = nullptr;
};

TEST(GRenderDevice, BaseAnswersForABackEndWithNothingToAdd)
{
    MinimalDevice device;
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(device.isInitialized());
    EXPECT_FALSE(device.supportsStereo());
    EXPECT_FALSE(device.supportsTextureFiltering());
    EXPECT_EQ(device.testCooperativeLevel(), 0);
    EXPECT_EQ(device.captureBackBuffer(32, bytes), E_NOTIMPL);
    EXPECT_EQ(device.saveBackBuffer(L"frame.bmp", 27), E_NOTIMPL);
    EXPECT_TRUE(bytes.empty());
    EXPECT_TRUE(device.makeCurrent());
    EXPECT_TRUE(device.resetDevice());
    EXPECT_TRUE(device.resize(320, 200));
    device.setOwnerValue(42);
    EXPECT_EQ(device.ownerValue, 42);
}

TEST(GRenderDevice, ReportsThroughItsCallback)
{
    MinimalDevice device;
    RecordingCallback callback;
    EXPECT_EQ(device.callback(), nullptr);
    device.setCallback(&callback);
    device.callback()->onViewInitialized(&device);
    EXPECT_EQ(callback.seen, &device);
    EXPECT_EQ(device.callback()->onDeviceReset(&device), GRenderDevice::kKindOpenGL);
}

}  // namespace
