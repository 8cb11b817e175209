#include <gtest/gtest.h>

#include <cstdint>

#include "device/opengl/GOpenglDeviceWGL.h"
#include "device/opengl/GglRenderState.h"
#include "platform/win32/Window.h"
#include "traversal/GRenderStateTypes.h"

namespace {

constexpr int32_t kFrameSize = 64;

// One off-screen frame as the browser sets it up: a device on a hidden view, its context on a pixel
// buffer, the render state initialised.
struct GlFrame : ::testing::Test {
    void SetUp() override
    {
        ASSERT_NE(window, nullptr);
        state = device.getRenderState();
        ASSERT_NE(state, nullptr);
        ASSERT_GT(device.setupContext(kFrameSize, kFrameSize, false, true, 0, 24, 0, 0, 0, 0, true), 0);
        state->backBufferWidth = kFrameSize;
        state->backBufferHeight = kFrameSize;
        ASSERT_TRUE(state->initCapabilities());
    }
    void TearDown() override { device.releaseCurrent(); }
    ~GlFrame() override { DestroyWindow(window); }

    // 0xAARRGGBB at (x, y) from the bottom left, read back through the device.
    uint32_t pixel(int32_t x, int32_t y)
    {
        BITMAPINFOHEADER header;
        header.biWidth = 1;
        header.biHeight = 1;
        header.biBitCount = 32;
        uint32_t value = 0;
        EXPECT_TRUE(device.readPixels(header, &value, RECT{x, y, 0, 0}));
        return value;
    }

    HWND window = CreateWindowExW(0, L"TestView", L"View", WS_OVERLAPPEDWINDOW, 0, 0, kFrameSize, kFrameSize, nullptr,
                                  nullptr, nullptr, nullptr);
    GOpenglDeviceWGL device{GetDC(window)};
    GglRenderState* state = nullptr;
};

uint8_t red(uint32_t pixel)
{
    return uint8_t(pixel >> 16);
}

uint8_t green(uint32_t pixel)
{
    return uint8_t(pixel >> 8);
}

uint8_t blue(uint32_t pixel)
{
    return uint8_t(pixel);
}

}  // namespace

TEST_F(GlFrame, LitRedTriangleReadsBackRedAtTheCentre)
{
    state->setViewport(0, 0, kFrameSize, kFrameSize);
    state->setClearColor(Point4<float>{0.0f, 0.0f, 0.0f, 1.0f});
    state->clear(true, true, false, false);

    GLightHandle light;
    ASSERT_TRUE(state->setDirectionalLight(light, 0, 0.0f, 1.0f, Point3<float>{1.0f, 1.0f, 1.0f},
                                           Point3<float>{0.0f, 0.0f, -1.0f}));
    ASSERT_TRUE(state->enableLight(0, light));
    state->setLighting(true);
    GMaterialHandle material;
    ASSERT_TRUE(state->setMaterial(material, Point3<float>{0.0f, 0.0f, 0.0f}, Point3<float>{1.0f, 0.0f, 0.0f},
                                   Point3<float>{0.0f, 0.0f, 0.0f}, Point3<float>{0.0f, 0.0f, 0.0f}, 1.0f, 0.0f,
                                   false));

    const Point3<float> triangle[3] = {{-0.8f, -0.8f, 0.0f}, {0.8f, -0.8f, 0.0f}, {0.0f, 0.8f, 0.0f}};
    const Point3<float> normal{0.0f, 0.0f, 1.0f};
    ASSERT_EQ(state->drawPolygon(0, 3, triangle, nullptr, nullptr, 0, nullptr, nullptr, 0, &normal), 0);
    EXPECT_EQ(state->glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    const uint32_t centre = pixel(kFrameSize / 2, kFrameSize / 2);
    EXPECT_GE(red(centre), 240) << std::hex << centre;
    EXPECT_LE(green(centre), 10) << std::hex << centre;
    EXPECT_LE(blue(centre), 10) << std::hex << centre;
    // Outside the triangle the clear colour stays.
    EXPECT_EQ(pixel(1, kFrameSize - 2), 0xFF000000u);

    // The light shapes the colour: the same triangle with its normal turned away from the light is dark.
    state->clear(true, true, false, false);
    const Point3<float> away{0.0f, 0.0f, -1.0f};
    ASSERT_EQ(state->drawPolygon(0, 3, triangle, nullptr, nullptr, 0, nullptr, nullptr, 0, &away), 0);
    EXPECT_LE(red(pixel(kFrameSize / 2, kFrameSize / 2)), 10);
}
