/*
 * Checks how handles count references on a texture and when its device resource is given up.
 * Copying and assigning raise refCount, while release and the end of a handle's scope lower it; at
 * 0 the handle calls releaseDeviceTexture unless the texture is marked kKept. The textures are
 * locals declared before their handles, so they outlive them.
 */
#include "traversal/GTextureHandle.h"

#include <gtest/gtest.h>

#include "traversal/GTexture.h"

namespace {

// Counts the releases and marks itself invalid, so both the number of calls and their effect can
// be checked.
class CountingTexture final : public GTexture {
public:
    void releaseDeviceTexture() override
    {
        ++releases;
        flags |= kInvalid;
    }
    bool isValid() const override { return (flags & kInvalid) == 0; }

    int releases = 0;
};

TEST(GTextureHandle, LastHandleReleasesTheDeviceTexture)
{
    CountingTexture texture;
    {
        GTextureHandle first(&texture);
        GTextureHandle second = first;
        GTextureHandle third;
        third = second;
        EXPECT_EQ(texture.refCount, 3);
        second.release();
        EXPECT_TRUE(second.isEmpty());
        third.release();
        EXPECT_EQ(texture.refCount, 1);
        EXPECT_EQ(texture.releases, 0);
    }
    // The closing brace destroyed the first handle, which held the last reference.
    EXPECT_EQ(texture.refCount, 0);
    EXPECT_EQ(texture.releases, 1);
}

TEST(GTextureHandle, KeptTextureKeepsItsDeviceResource)
{
    CountingTexture texture;
    texture.flags = GTexture::kKept;
    GTextureHandle handle(&texture);
    handle.release();
    EXPECT_EQ(texture.refCount, 0);
    EXPECT_EQ(texture.releases, 0);
    EXPECT_TRUE(texture.isValid());
}

TEST(GTextureHandle, AssigningTheHeldTextureKeepsIt)
{
    CountingTexture texture;
    GTextureHandle handle(&texture);
    // Dropping the old reference before taking the new one would bring the count to 0 and lose the
    // device resource.
    handle.assign(&texture);
    const GTextureHandle& same = handle;
    handle = same;
    EXPECT_EQ(texture.refCount, 1);
    EXPECT_EQ(texture.releases, 0);
    EXPECT_EQ(handle.texture(), &texture);
}

TEST(GTextureHandle, AssigningAnotherTextureReleasesTheFirst)
{
    CountingTexture first;
    CountingTexture second;
    second.flags = GTexture::kUpsideDown;
    GTextureHandle handle(&first);
    EXPECT_FALSE(handle.isFlipped());
    handle.assign(&second);
    EXPECT_EQ(first.releases, 1);
    EXPECT_EQ(second.refCount, 1);
    EXPECT_TRUE(handle.isFlipped());
    handle.assign(nullptr);
    EXPECT_EQ(second.releases, 1);
    EXPECT_FALSE(handle.isFlipped());
    handle.release();  // an empty handle releases nothing
    EXPECT_EQ(second.refCount, 0);
}

TEST(GTextureHandle, TextureSizeIsWidenedWithSignAndNeedsATexture)
{
    GTextureHandle empty;
    int32_t width = 7;
    int32_t height = 9;
    EXPECT_FALSE(empty.getTextureSize(width, height));
    EXPECT_EQ(width, 7);  // nothing written without a texture
    EXPECT_EQ(height, 9);

    CountingTexture texture;
    GTextureHandle handle(&texture);
    texture.allocatedWidth = 256;
    texture.allocatedHeight = 64;
    EXPECT_TRUE(handle.getTextureSize(width, height));
    EXPECT_EQ(width, 256);
    EXPECT_EQ(height, 64);
    texture.allocatedHeight = -1;  // not allocated yet
    // The sizes are written even though the answer is no, and -1 arrives as -1, not as 65535.
    EXPECT_FALSE(handle.getTextureSize(width, height));
    EXPECT_EQ(height, -1);
}

}  // namespace

TEST(GTextureHandle, IsValidOnlyWhileItsTextureHasItsDeviceResource)
{
    GTextureHandle empty;
    EXPECT_FALSE(empty.isValid());
    CountingTexture texture;
    texture.flags = GTexture::kKept;
    GTextureHandle handle(&texture);
    EXPECT_TRUE(handle.isValid());
    // Releases the resource behind the handle's back: the handle still holds the texture but must
    // ask it each time.
    texture.releaseDeviceTexture();
    EXPECT_FALSE(handle.isValid());
}
