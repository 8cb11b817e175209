/*
 * Loads small worlds with NURBS surfaces into a player with a 64 by 48 device, draws frames and
 * checks what came of them. The tests look at the shell's step counts, the frame statistics, the
 * centre pixel and the texture coordinates carried to the grid. A shell is fetched after frames
 * have run, because drawing is what builds and tessellates it.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/GFrameRenderer.h"
#include "core/GPlayerOptions.h"
#include "geometry/GNurbsShell.h"
#include "nodes/nurbs/GvNurbsSurface.h"
#include "support/WorldPlayer.h"

namespace {

constexpr int32_t kWidth = 64;
constexpr int32_t kHeight = 48;

// A 4 by 4 net over the square from -1 to 1 with its four inner points raised to z 1. The text
// ends in the closing brace, which the texture coordinate test relies on to insert a further field
// before it.
std::string surfaceText(int32_t tessellation)
{
    const std::string steps = std::to_string(tessellation);
    return "NurbsSurface { uDimension 4 vDimension 4 uTessellation " + steps + " vTessellation " + steps +
           " controlPoint [ -1 -1 0, -0.3 -1 0, 0.3 -1 0, 1 -1 0, -1 -0.3 0, -0.3 -0.3 1, 0.3 -0.3 1, 1 -0.3 0,"
           " -1 0.3 0, -0.3 0.3 1, 0.3 0.3 1, 1 0.3 0, -1 1 0, -0.3 1 0, 0.3 1 0, 1 1 0 ] }";
}

// Surfaces drawn in frames of a browser whose NURBS mode follows the triangle target alone.
struct NurbsFrames : testsupport::WorldPlayer {
    void SetUp() override
    {
        ASSERT_TRUE(attachDevice(kWidth, kHeight));
        player->options().tessellationMode = 2;
    }
};

TEST_F(NurbsFrames, GroupScaleHalvesTheStepsOnEveryFrame)
{
    ASSERT_TRUE(load("Viewpoint { position 0 0 6 }\n"
                     "NurbsGroup { tessellationScale 0.5 children Shape { geometry DEF S " +
                     surfaceText(100) + " } }\n"));
    auto* node = named<GvNurbsSurface>(L"S");
    ASSERT_NE(node, nullptr);
    // The scale has to be applied to the base count each time: 103 becomes 51 in every frame.
    // Scaling the previous result instead would give 51, 25 and 12.
    for (int32_t frame = 0; frame < 3; ++frame) {
        ASSERT_TRUE(frames());
        auto* shell = rtCast<GNurbsShell>(node->getShell());
        ASSERT_NE(shell, nullptr);
        EXPECT_EQ(shell->uBaseSteps, 103);
        EXPECT_EQ(shell->uSteps, 51) << frame;
        EXPECT_TRUE(node->state().drawn);
        EXPECT_GT(node->state().lastPrimitives, 0);
    }
}

TEST_F(NurbsFrames, EverySurfaceDrawnCountsTowardsTheController)
{
    std::string world = "Viewpoint { position 0 0 6 }\nShape { geometry DEF S " + surfaceText(0) + " }\n";
    // One definition and eight uses are nine drawn surfaces, although they share a single node and
    // shell.
    for (int32_t i = 0; i < 8; ++i)
        world += "Shape { geometry USE S }\n";
    ASSERT_TRUE(load(world));
    ASSERT_TRUE(frames());
    EXPECT_EQ(player->frameRenderer().getFrameStats().traversalStats[1], 9);
}

TEST_F(NurbsFrames, DrawModeThreeDrawsNoSurface)
{
    // Black diffuse and red emissive colour make the centre pixel red whatever the lighting,
    // provided a surface is drawn there.
    const std::string shape = "Shape { appearance Appearance { material Material { diffuseColor 0 0 0 "
                              "emissiveColor 1 0 0 } } geometry ";
    ASSERT_TRUE(load("Viewpoint { position 0 0 6 }\n" + shape + "DEF S " + surfaceText(0) + " }\n" + shape +
                     "TrimmedSurface { surface USE S } }\n"));
    ASSERT_TRUE(frames());
    // The mask drops the top byte, so just the three colour bytes are compared.
    EXPECT_EQ(centre() & 0xffffff, 0xff0000u);
    // Mode 3 has to suppress both shapes, the plain surface and the trimmed one that reuses it;
    // either would leave red in the centre.
    player->getRenderState()->drawMode = 3;
    ASSERT_TRUE(frames());
    EXPECT_EQ(centre() & 0xffffff, 0u);
}

// A multi-texture coordinate node on a surface gives the shell its sets: entries of one point per control
// point are carried over the grid, a short entry is reported and supplies no set, and set 0 keeps the
// surface parameters when nothing else fills it.
TEST_F(NurbsFrames, TexCoordEntriesPerControlPointAreCarriedOverTheGrid)
{
    std::string controlSet;
    // u runs fastest, as in the control points, so each row holds s values 0, 2, 4, 6 with t 5.
    for (int32_t v = 0; v < 4; ++v)
        for (int32_t u = 0; u < 4; ++u)
            controlSet += std::to_string(2 * u) + " 5 ";
    std::string surface = surfaceText(0);
    // The position is just before the final brace. The first entry has one point where 16 are
    // needed and is rejected; the second is complete and fills set 1.
    surface.insert(surface.size() - 1, " texCoord MultiTextureCoordinate { coord [ TextureCoordinate { point [ 0 0 ] }"
                                       " TextureCoordinate { point [ " + controlSet + "] } ] } ");
    player->setReporter(&reporter);
    ASSERT_TRUE(load("Viewpoint { position 0 0 6 }\nShape { appearance Appearance { material Material {} } "
                     "geometry DEF S " + surface + " }\n"));
    ASSERT_TRUE(frames(2));
    EXPECT_TRUE(reporter.saw(testsupport::Level::Warning, L" to few texture coordinates 1  Required : 16")) << reporter.all();
    auto* shell = rtCast<GNurbsShell>(named<GvNurbsSurface>(L"S")->getShell());
    ASSERT_NE(shell, nullptr);
    EXPECT_EQ(shell->texCoordSetCount, 2u);
    const int32_t count = shell->vertices.getCount();
    ASSERT_GT(count, 0);
    ASSERT_EQ(shell->texCoords[0].getCount(), count);
    ASSERT_EQ(shell->texCoords[1].getCount(), count);
    // Set 0: the parameters; set 1: s runs 0 to 6 with u, t stays 5.
    const int32_t last = count - 1;
    // The last grid vertex is the corner where both parameters are 1. Set 1 reaches the last
    // control value there, s 6.
    EXPECT_FLOAT_EQ(shell->texCoords[0][last].x, 1.0f);
    EXPECT_FLOAT_EQ(shell->texCoords[1][0].x, 0.0f);
    EXPECT_NEAR(shell->texCoords[1][last].x, 6.0f, 1e-4f);
    for (int32_t i = 0; i < count; ++i)
        ASSERT_NEAR(shell->texCoords[1][i].y, 5.0f, 1e-4f) << i;
}

}  // namespace
