#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "base/BBox.h"
#include "nodes/cad/GvCADFace.h"
#include "nodes/cad/GvCADLayer.h"
#include "nodes/cad/GvPart.h"
#include "nodes/core/GvMetadataString.h"
#include "nodes/geometry3d/GvBox.h"
#include "nodes/shape/GvShape.h"
#include "support/WorldPlayer.h"
#include "traversal/GFindNodeTraversal.h"
#include "traversal/GRenderTraversal.h"

namespace {

// Render passes without a device: every node gets its render hook.
class CadRenderWalk : public GRenderTraversal {
public:
    int32_t visit(GNode& node) override { return node.doRender(*this); }
};

// Counts its visits; every hook ends in doGeneric.
class CadProbe : public GvNode {
    RT_DECLARE_TYPE(CadProbe);

    int32_t doGeneric(GTraversal&) override
    {
        ++visits;
        return 7;
    }

    int32_t visits = 0;
};

RT_DEFINE_TYPE(CadProbe, GvNode)

uint8_t cadRed(uint32_t pixel) { return static_cast<uint8_t>(pixel >> 16); }
uint8_t cadGreen(uint32_t pixel) { return static_cast<uint8_t>(pixel >> 8); }
uint8_t cadBlue(uint32_t pixel) { return static_cast<uint8_t>(pixel); }

// An unlit square of the colour at depth z, filling the view's middle.
std::string cadSquare(const char* rgb, float z = 0.0f, float x = 0.0f, float size = 2.0f)
{
    return "Transform { translation " + std::to_string(x) + " 0 " + std::to_string(z) +
           " children Shape { appearance Appearance { material Material { diffuseColor 0 0 0 emissiveColor " +
           rgb + " } } geometry Box { size " + std::to_string(size) + " " + std::to_string(size) + " 0.1 } } }\n";
}

class CadWorld : public testsupport::WorldPlayer {
protected:
    static constexpr int32_t kSide = 48;

    void SetUp() override { ASSERT_TRUE(attachDevice(kSide, kSide)); }

    ::testing::AssertionResult show(const std::string& body)
    {
        const ::testing::AssertionResult loaded =
            load("Viewpoint { position 0 0 10 }\nNavigationInfo { headlight FALSE }\n"
                 "Background { skyColor 0 0 1 }\n" + body);
        return loaded ? frames() : loaded;
    }
};

TEST_F(CadWorld, AHiddenPartDrawsNothingAndHidesItsSubtreeFromPathsButNotFromReferenceWalks)
{
    ASSERT_TRUE(show("DEF P Part { visible FALSE children DEF S Shape { geometry Box { } } }\n" + cadSquare("1 0 0", -1)));
    EXPECT_EQ(cadRed(centre()), 255);

    GFindNodeTraversal finder;
    finder.target = named<GvShape>(L"S");
    ASSERT_NE(finder.target, nullptr);
    finder.initStacks();
    player->getScene()->traverse(finder);
    EXPECT_NE(finder.found, 0) << "a walk that follows every reference reaches the hidden shape";

    GFindNodeTraversal pathOnly;
    pathOnly.target = finder.target;
    pathOnly.searchAll = false;
    pathOnly.initStacks();
    player->getScene()->traverse(pathOnly);
    EXPECT_EQ(pathOnly.found, 0);
}

// Transparency 0.5 blends the red square with the sky and leaves depth unwritten, so the green square behind
// it, drawn later, shows where they overlap; 1 draws opaque with depth writes, and -1 changes nothing.
TEST_F(CadWorld, APartsTransparencySetsAlphaBlendingAndDepthWrites)
{
    struct Case {
        const char* transparency;
        bool blended;
    };
    for (const Case& c : {Case{"0.5", true}, Case{"1", false}, Case{"-1", false}}) {
        SCOPED_TRACE(c.transparency);
        ASSERT_TRUE(show(std::string("Part { transparency ") + c.transparency + " children " +
                         cadSquare("1 0 0") + "}\n" + cadSquare("0 1 0", -1, 1.5f)));
        const uint32_t middle = centre();
        const uint32_t overlap = pixel(kSide / 2 + 4, kSide / 2);
        if (c.blended) {
            EXPECT_GT(cadRed(middle), 0x60) << std::hex << middle;
            EXPECT_LT(cadRed(middle), 0xA0) << std::hex << middle;
            EXPECT_GT(cadBlue(middle), 0x60) << std::hex << middle;
            EXPECT_EQ(cadGreen(overlap), 255) << std::hex << overlap;
        } else {
            EXPECT_EQ(middle & 0xFFFFFF, 0xFF0000u) << std::hex << middle;
            EXPECT_EQ(overlap & 0xFFFFFF, 0xFF0000u) << std::hex << overlap;
        }
        // What the Part changed is put back for the square drawn after it, which draws opaque.
        const uint32_t after = pixel(kSide / 2 + 10, kSide / 2);
        EXPECT_EQ(after & 0xFFFFFF, 0x00FF00u) << std::hex << after;
    }
}

TEST_F(CadWorld, APartsAppearanceReplacesTheShapesOwn)
{
    ASSERT_TRUE(show("Part { appearance Appearance { material Material { diffuseColor 0 0 0 emissiveColor 0 1 0 } }"
                     " children " + cadSquare("1 0 0") + "}\n" + cadSquare("1 0 0", 0, 3, 1)));
    EXPECT_EQ(cadGreen(centre()), 255);
    EXPECT_EQ(cadRed(centre()), 0);
    // The square after the Part draws with its own appearance again.
    const uint32_t after = pixel(kSide / 2 + 17, kSide / 2);
    EXPECT_EQ(cadRed(after), 255) << std::hex << after;
}

TEST_F(CadWorld, ACADLayerDrawsTheChildrenItsVisibleListShows)
{
    ASSERT_TRUE(show("CADLayer { visible [ FALSE TRUE ] children [\n" + cadSquare("1 0 0", 0, -3, 2) +
                     cadSquare("0 1 0", 0, 0, 2) + cadSquare("1 1 1", 0, 3, 2) + "] }\n"));
    const uint32_t left = pixel(kSide / 2 - 15, kSide / 2);
    EXPECT_EQ(cadRed(left), 0) << std::hex << left;
    EXPECT_EQ(cadBlue(left), 255) << "the sky shows where the hidden child would be";
    EXPECT_EQ(cadGreen(centre()), 255);
    EXPECT_EQ(cadRed(pixel(kSide / 2 + 15, kSide / 2)), 255);
}

TEST(CADLayerTest, WalksReachTheShownChildrenUnlessTheyFollowEveryReference)
{
    GvNodeHandle held(new GvCADLayer);
    auto& layer = *static_cast<GvCADLayer*>(held.get());
    CadProbe* probes[3];
    for (CadProbe*& probe : probes) {
        probe = new CadProbe;
        layer.children.append(probe);
    }
    layer.visible.setCount(2, true);
    layer.visible.storage().writableData()[1] = 1;

    CadRenderWalk render;
    EXPECT_EQ(layer.traverse(render), 7);
    EXPECT_EQ(probes[0]->visits, 0);
    EXPECT_EQ(probes[1]->visits, 1);
    EXPECT_EQ(probes[2]->visits, 1);

    CadRenderWalk all;
    all.searchAll = true;
    layer.traverse(all);
    EXPECT_EQ(probes[0]->visits, 1);

    // No child shown: culled.
    layer.visible.setCount(3, true);
    layer.visible.storage().writableData()[1] = 0;
    CadRenderWalk none;
    EXPECT_EQ(layer.traverse(none), GvGroup::kCulled);
}

TEST(CADFaceTest, AChildNodeBecomesTheShapeAndAMetadataNodeTheMetadata)
{
    GvNodeHandle held(new GvCADFace);
    auto& face = *static_cast<GvCADFace*>(held.get());
    auto* shape = new GvShape;
    shape->geometry.setValue(new GvBox);
    auto* info = new GvMetadataString;
    EXPECT_TRUE(face.addChild(shape));
    EXPECT_TRUE(face.addChild(info));
    EXPECT_EQ(face.shape.getValue(), shape);
    EXPECT_EQ(face.metadata.getValue(), info);
    // The face measures as its shape.
    BBox box;
    ASSERT_TRUE(face.getBBox(box));
    EXPECT_FLOAT_EQ(box.maximum.x, 1.0f);
}

// Through USE a face can hold itself and a Part its own appearance: the walks end at the level limit.
TEST(CADFaceTest, AFaceOrPartHoldingItselfEndsAtTheLevelLimit)
{
    GvNodeHandle faceHeld(new GvCADFace);
    auto& face = *static_cast<GvCADFace*>(faceHeld.get());
    face.shape.setValue(&face);
    CadRenderWalk render;
    EXPECT_EQ(face.traverse(render), -1);
    EXPECT_EQ(render.depth, 0);
    BBox box;
    EXPECT_FALSE(face.getBBox(box));
    face.shape.setValue(nullptr);

    GvNodeHandle partHeld(new GvPart);
    auto& part = *static_cast<GvPart*>(partHeld.get());
    part.appearance.setValue(&part);
    CadRenderWalk again;
    part.traverse(again);
    EXPECT_EQ(again.depth, 0);
    part.appearance.setValue(nullptr);
}

}  // namespace
