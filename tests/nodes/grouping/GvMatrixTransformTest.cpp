/*
 * Checks that a GvMatrixTransform hands its matrix field to its children one depth level down,
 * passes back their result, and refuses to go deeper at the depth limit.
 */
#include "nodes/grouping/GvMatrixTransform.h"

#include <gtest/gtest.h>

#include "traversal/GGeometryTraversal.h"

namespace {

// Keeps the model matrix and the depth in force when the walk reaches it.
class DepthProbe : public GvChildNode {
    RT_DECLARE_TYPE(DepthProbe);

    int32_t doGeometry(GTraversal& traversal) override
    {
        seenDepth = traversal.depth;
        if (const Matrix* current = static_cast<GGeometryTraversal&>(traversal).getMatrix())
            seen = *current;
        return 3;
    }

    Matrix seen;
    int32_t seenDepth = -1;
};

RT_DEFINE_TYPE(DepthProbe, GvChildNode)

class GeometryWalk : public GGeometryTraversal {
public:
    // Sends the walk on to the node's geometry method, which is how the probe gets called.
    int32_t visit(GNode& node) override { return node.doGeometry(*this); }
};

TEST(GvMatrixTransform, ChildrenSeeTheMatrixFieldOneLevelDeeper)
{
    GvNodeHandle hold(new GvMatrixTransform);
    auto& transform = static_cast<GvMatrixTransform&>(*hold);
    Matrix value;
    value.initTranslation(Point3<float>{0.0f, 0.0f, -3.0f});
    transform.matrix.setValue(value);
    auto* probe = new DepthProbe;
    transform.children.addUnique(probe);
    GeometryWalk walk;
    walk.initStacks();

    EXPECT_EQ(transform.traverse(walk), 3);
    EXPECT_EQ(probe->seenDepth, 1);
    // The translation sits in row 3 of the matrix, so column 2 is its z part.
    EXPECT_FLOAT_EQ(probe->seen(3, 2), -3.0f);

    // Setting the depth by hand reaches the limit without nesting groups; traverse then answers -1
    // instead of the child's 3.
    walk.depth = walk.maxDepth;
    EXPECT_EQ(transform.traverse(walk), -1);
}

}  // namespace
