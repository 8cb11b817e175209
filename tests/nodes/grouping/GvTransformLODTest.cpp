/*
 * Checks when a TransformLOD shows its children, by the distance from the viewer to the centre of
 * its box. The band rule is first tested alone through isInRange, then inside render and pick
 * walks. In the walks the box is not declared: the node learns it from its child, whose centre at
 * x 2 is the point that the distances are measured from. An answer of -4 from traverse means that
 * the children were not reached.
 */
#include "nodes/grouping/GvTransformLOD.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/Matrix.h"
#include "traversal/GBBoxTraversal.h"
#include "traversal/GCamera.h"
#include "traversal/GRaySelectTraversal.h"

namespace {

// Counts the render walks that reach it; its box is the cube from 1 to 3 in x.
class BandProbe : public GvChildNode {
    RT_DECLARE_TYPE(BandProbe);

    // The answer is the new count, so the first render gives 1, which is what the traverse checks
    // expect.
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
        // No values: always shown. One value is the far end and is itself included, so 10 is shown
        // and 10.0001 is not. With two values the near end is included and the far end is not: 5
        // is shown, 10 is not. A third value changes nothing.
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
    // The walk keeps the pointer, so assigning to viewer later moves the viewer without setting
    // this again.
    walk.viewerPositionOverride = &viewer;

    // Opens a level by hand, matched by popAttributes at the end of the test.
    ++walk.depth;
    // The viewer at 12 is exactly 10 from the centre at 2, still inside the band. At 12.01 the
    // distance is 10.01 and the node is left out.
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
    // The hook is called directly on a walk without stacks or a ray, so collide being off is
    // enough for the answer.
    EXPECT_EQ(lod.doRaySelect(walk), -4);
}

// Reports a hit whenever a pick reaches it.
class PickedProbe : public BandProbe {
    RT_DECLARE_TYPE(PickedProbe);

    int32_t doRaySelect(GTraversal& traversal) override
    {
        static_cast<GRaySelectTraversal&>(traversal).addHit(this, 0.5f);
        return 1;
    }
};

RT_DEFINE_TYPE(PickedProbe, BandProbe)

TEST(GvTransformLOD, PickingAppliesTheBandOnlyWithACamera)
{
    struct Case {
        const char* name;
        bool camera;
        float eyeX;
        bool hit;
    };
    // The learnt box centre is x 2; the band ends at 10.
    const Case cases[] = {
        {"within the band", true, 12.0f, true},
        {"beyond the band", true, 12.5f, false},
        {"beyond the band without a camera", false, 12.5f, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        GvNodeHandle hold(new GvTransformLOD);
        auto& lod = static_cast<GvTransformLOD&>(*hold);
        const float band = 10.0f;
        lod.range.setValues(1, &band);
        // A second handle keeps the probe alive apart from the node's children list.
        GvNodeHandle probe(new PickedProbe);
        lod.children.append(probe.get());
        GCamera camera;
        camera.eye = {test.eyeX, 0.0f, 0.0f};
        GRaySelectTraversal picker;
        picker.initStacks();
        // The ray runs along z at x 2, straight through the probe's box, so only the band can keep
        // the hit away.
        picker.setRay({2, 0, 10}, {2, 0, -10});
        if (test.camera)
            picker.viewCamera = &camera;
        // From 12.0 the distance is 10 and passes, from 12.5 it is 10.5 and does not. Without a
        // camera there is no distance to test and the pick goes through.
        EXPECT_EQ(lod.traverse(picker), test.hit ? 1 : -4);
        EXPECT_EQ(picker.hits.size(), test.hit ? 1u : 0u);
    }
}

TEST(GvTransformLOD, LodScalingMeasuresTheDistanceInScaledCoordinates)
{
    GvNodeHandle hold(new GvTransformLOD);
    auto& lod = static_cast<GvTransformLOD&>(*hold);
    const float band = 10.0f;
    lod.range.setValues(1, &band);
    auto* probe = new BandProbe;
    lod.children.addUnique(probe);
    RenderWalk walk;
    walk.initStacks();
    // 16 away from the box centre in the world; the node lives in coordinates scaled by 2, so 8 there.
    Point3<float> viewer{20.0f, 0.0f, 0.0f};
    walk.viewerPositionOverride = &viewer;
    ++walk.depth;
    Matrix doubled;
    // Scaling by 2 puts the box centre at x 4 in the world, which is 16 from the viewer at 20.
    doubled.scale(Point3<float>{2.0f, 2.0f, 2.0f});
    walk.pushMatrix(doubled);
    walk.lodScaleDiffers = true;
    walk.lodScale = 1.0f;
    // Eye in node coordinates (10, 0, 0): 8 from the centre, then times the inverse's mean scale 0.5.
    EXPECT_EQ(lod.traverse(walk), 1);
    walk.lodScale = 0.25f;
    // The viewer has not moved. At lodScale 1 the measured 4 lies well within 10, but a quarter of
    // that scale is enough to push the node out of the band.
    EXPECT_EQ(lod.traverse(walk), -4);
    walk.popAttributes();
}

}  // namespace
