// Direct3D 9 answers its device's largest texture: what image decodes are held to.

#include "device/dx9/Dx9StateOnDevice.h"

#include <gtest/gtest.h>

namespace {

TEST(Dx9LargestTexture, TheDevicesOwnLimitBoundsImageDecodes)
{
    const struct {
        const char* name;
        uint32_t width, height;
        uint64_t memoryBytes;
    } cases[] = {
        {"square", 4096, 4096, 64ull << 20},
        {"wide", 2048, 1024, 64ull << 20},
        // Little texture memory makes the state choose smaller textures; the device's limit stays.
        {"little memory", 2048, 1024, 8ull << 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        D3D9Description description;
        description.caps.MaxTextureWidth = c.width;
        description.caps.MaxTextureHeight = c.height;
        description.textureMemoryBytes = c.memoryBytes;
        Dx9StateOnDevice test(description);
        ASSERT_TRUE(test.initialized);
        int32_t width = 0;
        int32_t height = 0;
        test.state->maxTextureSize(width, height);
        EXPECT_EQ(width, int32_t(c.width));
        EXPECT_EQ(height, int32_t(c.height));
    }
}

}  // namespace
