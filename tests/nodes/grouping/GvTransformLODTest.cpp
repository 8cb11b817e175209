#include "nodes/grouping/GvTransformLOD.h"

#include <gtest/gtest.h>

#include <vector>

#include "traversal/GBBoxTraversal.h"

namespace {

// Counts the render walks that reach it; its box is the cube from 1 to 3 in x.
class BandProbe : public GvChildNode {
    RT_DECLARE_TYPE(BandProbe);

    int32_t doRender(GTraversal&) override { return ++renders; }
    int32_t doBBox(GTraversal& traversal) override
    {
        static_cast<GBBoxTraversal&>(traversal).addCenterSizeBox({2.0f, 0.0f, 0.0f}, {2.0f, 2.0f, 2.0f});
        return 1;
    }

    int32_t renders = 0;
};

RT_DEFINE_TYPE(BandProbe, GvChildNode)

class RenderWalk : public GGeometryTraversal {
public:
    int32_t visit(GNode& node) override { return node.doRender(*this); }
};

TEST(GvTransformLOD, TheDistanceBandFollowsTheRangeValues)
{
    struct Case {
        std::vector<float> range;
        float distance;
        bool shown;
    };
    const Case cases[] = {
        {{}, 1e6f, true},           {{10.0f}, 10.0f, true},       {{10.0f}, 10.0001f, false},
        {{5.0f, 10.0f}, 4.99f, false}, {{5.0f, 10.0f}, 5.0f, true}, {{5.0f, 10.0f}, 10.0f, false},
        {{5.0f, 10.0f, 1.0f}, 7.0f, true},
    };
    for (const Case& c : cases) {
        GvNodeHandle hold(new GvTransformLOD);
        auto& lod = static_cast<GvTransformLOD&>(*hold);
        lod.range.setValues(static_cast<int32_t>(c.range.size()), c.range.data());
        EXPECT_EQ(lod.isInRange(c.distance), c.shown) << c.distance;
    }
}

TEST(GvTransformLOD, LearnsItsBoxAndIsDrawnOnlyWithinTheBand)
{
    GvNodeHandle hold(new GvTransformLOD);
    auto& lod = static_cast<GvTransformLOD&>(*hold);
    const float band = 10.0f;
    lod.range.setValues(1, &band);
    auto* probe = new BandProbe;
    lod.children.addUnique(probe);
    RenderWalk walk;
    walk.initStacks();
    Point3<float> viewer{12.0f, 0.0f, 0.0f};
    walk.viewerPositionOverride = &viewer;

    ++walk.depth;
    EXPECT_EQ(lod.traverse(walk), 1);
    EXPECT_FLOAT_EQ(lod.bboxCenter.getValue().x, 2.0f);
    EXPECT_FLOAT_EQ(lod.bboxSize.getValue().y, 2.0f);

    viewer = Point3<float>{12.01f, 0.0f, 0.0f};
    EXPECT_EQ(lod.traverse(walk), -4);
    EXPECT_EQ(probe->renders, 1);
    walk.popAttributes();
}

TEST(GvTransformLOD, WithoutCollideItIsNeverPicked)
{
    GvNodeHandle hold(new GvTransformLOD);
    auto& lod = static_cast<GvTransformLOD&>(*hold);
    lod.collide.setValue(false);
    GGeometryTraversal walk;
    EXPECT_EQ(lod.doRaySelect(walk), -4);
}

}  // namespace
