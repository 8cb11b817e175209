// A CompositeTexture3D asked for no depth on Direct3D 9: its target has no depth surface, and drawing its scene
// still clears the target's colour to the scene's background.

#include "nodes/texturing/GvCompositeTexture3D.h"
#include "support/WorldPlayer.h"
#include "traversal/GTexture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class Dx9CompositeTarget : public testsupport::WorldPlayer {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(createDevice(32, 32, GPlayer::kDeviceDirect3D9));
    }
};

// The quad fills the view with the target: its scene's red background around a tiny green box.
std::string targetWorld(const char* depthWord)
{
    return std::string("NavigationInfo { headlight FALSE }\nViewpoint { position 0 0 1 }\n"
                       "Shape { appearance Appearance { texture DEF T CompositeTexture3D {\n"
                       "  pixelWidth 32 pixelHeight 32 parameter [ \"mipmap=false\" \"") +
           depthWord +
           "\" ]\n"
           "  background Background { skyColor 1 0 0 }\n  children [\n"
           "    Shape { appearance Appearance { material Material { emissiveColor 0 1 0 } } "
           "geometry Box { size 0.01 0.01 0.01 } } ] } }\n"
           "  geometry IndexedFaceSet { coord Coordinate { point [ -2 -2 0, 2 -2 0, 2 2 0, -2 2 0 ] }\n"
           "    texCoord TextureCoordinate { point [ 0 0, 1 0, 1 1, 0 1 ] } coordIndex [ 0 1 2 3 -1 ] } }\n";
}

TEST_F(Dx9CompositeTarget, ATargetWithoutDepthClearsItsColour)
{
    for (const char* word : {"depth=NONE", "depth=D24X8"}) {
        SCOPED_TRACE(word);
        ASSERT_TRUE(load(targetWorld(word)));
        ASSERT_TRUE(frames(2));
        auto* target = named<GvCompositeTexture3D>(L"T");
        ASSERT_NE(target, nullptr);
        const GTexture* texture = target->handle.texture();
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->hasDepthSurface(), std::string(word) != "depth=NONE");
        const uint32_t corner = pixel(2, 2);
        EXPECT_EQ(corner & 0xFFFFFFu, 0xFF0000u) << std::hex << corner;
    }
}

}  // namespace
