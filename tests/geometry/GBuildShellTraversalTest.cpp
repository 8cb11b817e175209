#include "geometry/GBuildShellTraversal.h"

#include <gtest/gtest.h>

#include "ShellTestSupport.h"
#include "geometry/GPoints.h"
#include "geometry/GSphereSubdiv.h"
#include "nodes/grouping/GvGroup.h"

namespace {

using namespace shelltest;

// A transform stand-in: merges its children through its matrix.
class MovedGroup : public GvGroup {
    RT_DECLARE_TYPE(MovedGroup);

    int32_t doBuildShell(GTraversal& traversal) override
    {
        auto& builder = static_cast<GGeometryTraversal&>(traversal);
        ++builder.depth;
        builder.pushMatrix(matrix);
        int32_t result = 0;
        for (int32_t i = 0; i < children.getCount(); ++i)
            result = children.get1Value(i)->traverse(traversal);
        builder.popAttributes();
        return result;
    }

    Matrix matrix;
};

RT_DEFINE_TYPE(MovedGroup, GvGroup)

TEST(GBuildShellTraversalTest, ShellsMergeThroughTheCurrentMatrix)
{
    HeldShell first = makeShell(unitSquare(), {4, 0, 1, 2, 3});
    HeldShell second = makeShell(unitSquare(), {4, 0, 1, 2, 3});
    Held<MovedGroup> group;
    group->matrix.initTranslation(Point3<float>{5, 0, 0});
    group->children.append(second.get());

    GBuildShellTraversal builder;
    builder.initStacks();
    EXPECT_EQ(builder.outputShell(), nullptr);
    EXPECT_EQ(first->traverse(builder), 0);
    EXPECT_EQ(group->traverse(builder), 0);
    GShell* output = builder.outputShell();
    ASSERT_NE(output, nullptr);
    ASSERT_EQ(output->vertices.getCount(), 8);
    EXPECT_FLOAT_EQ(output->vertices[4].x, 5.0f);
    EXPECT_FLOAT_EQ(output->vertices[6].x, 6.0f);
    EXPECT_EQ(toVector(output->faces), (std::vector<int32_t>{4, 0, 1, 2, 3, 4, 4, 5, 6, 7}));
    EXPECT_EQ(builder.depth, 0);
}

TEST(GBuildShellTraversalTest, MergingVerticesAndShellsWithoutAPlainForm)
{
    HeldShell square = makeShell(unitSquare(), {4, 0, 1, 2, 3});
    GBuildShellTraversal merging;
    merging.mergeFlags = GBuildShellTraversal::kMergeVertices;
    merging.initStacks();
    square->traverse(merging);
    square->traverse(merging);
    ASSERT_NE(merging.outputShell(), nullptr);
    EXPECT_EQ(merging.outputShell()->vertices.getCount(), 4);

    // A sphere merges the plain shell of its mesh (the converted copy goes afterwards); a point set has no
    // plain form and adds nothing.
    Held<GSphereSubdiv> sphere;
    GBuildShellTraversal builder;
    builder.initStacks();
    EXPECT_EQ(sphere->traverse(builder), 0);
    ASSERT_NE(builder.outputShell(), nullptr);
    EXPECT_EQ(builder.outputShell()->vertices.getCount(), sphere->meshVertices().getCount());
    EXPECT_GT(builder.outputShell()->vertices.getCount(), 0);
    Held<GPoints> points;
    GBuildShellTraversal pointBuilder;
    pointBuilder.initStacks();
    EXPECT_EQ(points->traverse(pointBuilder), -1);
    EXPECT_EQ(pointBuilder.outputShell(), nullptr);
    EXPECT_FALSE(pointBuilder.mergeShell(nullptr));
}

}  // namespace
