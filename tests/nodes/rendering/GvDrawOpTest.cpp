// The DrawOp node on a recording render state: ids with their integer values and the shared float
// arguments, the ids it skips, and saved attributes coming back at the end of the level.

#include "nodes/rendering/GvDrawOp.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/BBox.h"
#include "traversal/GCamera.h"
#include "traversal/GGvglRenderTraversal.h"
#include "traversal/RecordingRenderState.h"

namespace {

// One traversal over a recording state. Several render calls on the same run share it, so a later
// call starts from what the earlier ones left.
struct DrawOpRun {
    RecordingRenderState state;
    // Declared after state because it takes its address: members are built in this order and
    // destroyed in reverse.
    GGvglRenderTraversal traversal{&state};
    GCamera camera;

    DrawOpRun()
    {
        // Six planes make the indexes 0 to 5 valid; the out-of-range test relies on 6 being the
        // first one refused.
        state.maxClipPlanes = 6;
        traversal.initStacks();
        camera.farDistance = 100.0;
        traversal.setViewFrustum(&camera, 0);
    }

    // op holds pairs of id and integer value, while args is one list of floats that the ids use up
    // in order. Each call makes a new node, so only the traversal, the state and the camera carry
    // over.
    int32_t render(const std::vector<int32_t>& op, const std::vector<float>& args)
    {
        GvNodeHandle held(new GvDrawOp);
        auto& node = static_cast<GvDrawOp&>(*held);
        node.op.setValues(static_cast<int32_t>(op.size()), op.data());
        node.args.setValues(static_cast<int32_t>(args.size()), args.data());
        return node.traverse(traversal);
    }
};

void expectPlane(const std::pair<int32_t, Plane>& set, int32_t index, const Point4<float>& plane)
{
    EXPECT_EQ(set.first, index);
    EXPECT_FLOAT_EQ(set.second.normal.x, plane.x);
    EXPECT_FLOAT_EQ(set.second.normal.y, plane.y);
    EXPECT_FLOAT_EQ(set.second.normal.z, plane.z);
    EXPECT_FLOAT_EQ(set.second.d, plane.w);
}

TEST(GvDrawOpTest, ClipPlaneMaskAndFloatAttributeShareTheArguments)
{
    DrawOpRun run;
    // Id 41 takes the first four floats as plane 0, id 42 takes none and sets the mask to 1, and
    // id 91 gets the fifth float, 50, with the rest of its vector 0.
    EXPECT_EQ(run.render({41, 0, 42, 1, 91, 0}, {0, 1, 0, -2, 50}), 1);
    ASSERT_EQ(run.state.clipPlanes.size(), 1u);
    expectPlane(run.state.clipPlanes[0], 0, {0, 1, 0, -2});
    EXPECT_EQ(run.state.clipPlaneMask, 1u);
    ASSERT_EQ(run.state.floatAttributes.size(), 1u);
    EXPECT_EQ(run.state.floatAttributes[0].first, 91);
    EXPECT_FLOAT_EQ(run.state.floatAttributes[0].second.x, 50.0f);
    EXPECT_FLOAT_EQ(run.state.floatAttributes[0].second.y, 0.0f);
}

TEST(GvDrawOpTest, MissingValuesAndArgumentsTakeTheirDefaults)
{
    {
        DrawOpRun run;
        run.state.clipPlaneMask = 7;
        run.render({42}, {});
        EXPECT_EQ(run.state.clipPlaneMask, 0u) << "a trailing id takes the value 0";
    }
    {
        DrawOpRun run;
        run.render({41, 2}, {});
        ASSERT_EQ(run.state.clipPlanes.size(), 1u);
        expectPlane(run.state.clipPlanes[0], 2, {1, 0, 0, 0});
    }
    {
        DrawOpRun run;
        // Id 64 needs four floats and finds three, so it sets nothing and uses none up; id 39
        // still finds 0.5.
        run.render({64, 0, 39, 0}, {0.5f, 0.5f, 0.5f});
        EXPECT_TRUE(run.state.floatAttributes.empty()) << "three floats do not make a four-float value";
        EXPECT_FLOAT_EQ(run.traversal.lodScale, 0.5f);
        EXPECT_TRUE(run.traversal.lodScaleDiffers);
        run.render({39, 0}, {});
        EXPECT_FALSE(run.traversal.lodScaleDiffers) << "no float left: the scale 1";
    }
    {
        DrawOpRun run;
        // Id 90 multiplies the far distance, 100 * 2 = 200, and without a float leaves it alone.
        // Id 89 replaces it, hence 30 and not 6000.
        run.render({90, 0}, {2});
        EXPECT_DOUBLE_EQ(run.camera.farDistance, 200.0);
        run.render({90, 0}, {});
        EXPECT_DOUBLE_EQ(run.camera.farDistance, 200.0);
        run.render({89, 0}, {30});
        EXPECT_DOUBLE_EQ(run.camera.farDistance, 30.0);
    }
}

TEST(GvDrawOpTest, IdsOutOfRangeAndPlanesTheStateLacksSetNothing)
{
    DrawOpRun run;
    // The refused ids 10000 and -3 are passed over together with their values, so the pair 42, 3
    // is still read in step and sets the mask to 3.
    run.render({10000, 5, -3, 1, 42, 3}, {});
    EXPECT_EQ(run.state.clipPlaneMask, 3u);
    EXPECT_TRUE(run.state.attributes.empty());
    run.render({41, 6, 41, -1}, {0, 1, 0, 0});
    EXPECT_TRUE(run.state.clipPlanes.empty());
    run.render({120, 4}, {});
    ASSERT_EQ(run.state.attributes.size(), 1u);
    EXPECT_EQ(run.state.attributes[0], std::make_pair(120, 4));
}

TEST(GvDrawOpTest, SavedAttributesReturnWhenTheLevelIsLeft)
{
    DrawOpRun run;
    run.traversal.viewCulling = true;
    run.traversal.saveRenderOps = true;
    // Raising the depth by hand stands for entering a level, so the values saved by render belong
    // to it and popRenderAttributes can bring them back.
    ++run.traversal.depth;
    // Id 34 uses no float, so 39 takes 0.25 and 90 takes 3, giving 100 * 3 = 300.
    run.render({34, 0, 39, 0, 90, 0}, {0.25f, 3});
    EXPECT_FALSE(run.traversal.viewCulling);
    EXPECT_FLOAT_EQ(run.traversal.lodScale, 0.25f);
    EXPECT_DOUBLE_EQ(run.camera.farDistance, 300.0);
    run.traversal.popRenderAttributes();
    EXPECT_TRUE(run.traversal.viewCulling);
    EXPECT_FLOAT_EQ(run.traversal.lodScale, 1.0f);
    EXPECT_DOUBLE_EQ(run.camera.farDistance, 100.0);

    run.traversal.saveRenderOps = false;
    ++run.traversal.depth;
    run.render({34, 0}, {});
    run.traversal.popRenderAttributes();
    EXPECT_FALSE(run.traversal.viewCulling) << "without the save flag the value stays";
}

}  // namespace
