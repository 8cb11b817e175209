/*
 * Checks the matrix that a Transform builds from its fields and how that matrix takes part in
 * walks. The first tests map single points through getMatrix, covering the order of the
 * operations, the cache and setMatrix. The later ones put probes under the node to record the
 * matrix, path entry or box seen at child level, each with a traversal that calls the matching
 * hook. They also check that the traversal is back in its earlier state afterwards and that the
 * level limit stops a walk.
 */
#include "nodes/grouping/GvTransform.h"

#include <gtest/gtest.h>

#include <numbers>

#include "base/BBox.h"
#include "traversal/GBBoxTraversal.h"
#include "traversal/GGeometryTraversal.h"

namespace {

// Asks the node for its matrix at each call, so a field changed between two calls must show in the
// second result.
Point3<float> mapped(GvTransform& transform, Point3<float> p)
{
    Point3<float> out{};
    transform.getMatrix().transformPoint(p, out);
    return out;
}

// The tolerance absorbs the rounding of float sines and cosines, which do not give exact zeros at
// a quarter turn.
void expectNear(const Point3<float>& actual, const Point3<float>& expected)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-5f);
    EXPECT_NEAR(actual.y, expected.y, 1e-5f);
    EXPECT_NEAR(actual.z, expected.z, 1e-5f);
}

// Keeps the model matrix in force when the walk reaches it.
class MatrixProbe : public GvChildNode {
    RT_DECLARE_TYPE(MatrixProbe);

    int32_t doGeometry(GTraversal& traversal) override
    {
        // Copies the matrix, because the one in force changes again when the walk leaves the
        // transform. With no matrix, seen keeps its earlier value.
        if (const Matrix* current = static_cast<GGeometryTraversal&>(traversal).getMatrix())
            seen = *current;
        ++visits;
        return 7;
    }

    Matrix seen;
    int32_t visits = 0;
};

RT_DEFINE_TYPE(MatrixProbe, GvChildNode)

// A child whose box is the cube from -1 to 1.
class CubeProbe : public GvChildNode {
    RT_DECLARE_TYPE(CubeProbe);

    int32_t doBBox(GTraversal& traversal) override
    {
        // The cast is unchecked, so this probe may be used only in walks by a GBBoxTraversal.
        static_cast<GBBoxTraversal&>(traversal).addCenterSizeBox({0.0f, 0.0f, 0.0f}, {2.0f, 2.0f, 2.0f});
        return 1;
    }
};

RT_DEFINE_TYPE(CubeProbe, GvChildNode)

// A walk that hands every node to its geometric hook.
class TransformWalk : public GGeometryTraversal {
public:
    int32_t visit(GNode& node) override { return node.doGeometry(*this); }
};

TEST(GvTransform, DefaultFieldsGiveAnIdentityOfKindZero)
{
    GvNodeHandle hold(new GvTransform);
    auto& transform = static_cast<GvTransform&>(*hold);
    const GvField* fields[] = {&transform.translation, &transform.rotation, &transform.scale,
                               &transform.scaleOrientation, &transform.center};
    for (const GvField* field : fields)
        EXPECT_TRUE(field->isDefault());
    EXPECT_EQ(transform.getMatrix().kind, 0);
    // Writing the default value explicitly must still give kind 0, so the kind depends on the
    // value and not on whether the field was set.
    transform.translation.setValue(0.0f, 0.0f, 0.0f);
    EXPECT_EQ(transform.getMatrix().kind, 0);
    EXPECT_TRUE(transform.markDefaultFields());
}

// Scaling by 2 about x 1 takes the origin to (0 - 1) * 2 + 1 = -1. A quarter turn about the same
// centre takes (2, 0, 0), one unit to its right, to one unit above it, (1, 1, 0). Translation
// comes last: (1, 0, 0) turns to (0, 1, 0) and then moves to (0, 1, 5).
TEST(GvTransform, FieldsPlacePointsAsTheTransformOrderSays)
{
    struct Case {
        const char* name;
        Point3<float> translation;
        Point3<float> scale;
        Point3<float> center;
        float rotationAngle;  // about z
        // Turns the axes along which scale works. After a quarter turn the factor 2 for x acts on
        // y, so (0, 1, 0) becomes (0, 2, 0) while (1, 0, 0) stays put.
        float scaleOrientationAngle;  // about z
        Point3<float> point;
        Point3<float> expected;
    };
    constexpr float quarter = std::numbers::pi_v<float> / 2.0f;
    const Case cases[] = {
        {"scale about center keeps center", {0, 0, 0}, {2, 2, 2}, {1, 0, 0}, 0, 0, {1, 0, 0}, {1, 0, 0}},
        {"scale about center moves origin", {0, 0, 0}, {2, 2, 2}, {1, 0, 0}, 0, 0, {0, 0, 0}, {-1, 0, 0}},
        {"rotation then translation", {0, 0, 5}, {1, 1, 1}, {0, 0, 0}, quarter, 0, {1, 0, 0}, {0, 1, 5}},
        {"rotation about center", {0, 0, 0}, {1, 1, 1}, {1, 0, 0}, quarter, 0, {2, 0, 0}, {1, 1, 0}},
        {"scale along rotated axis", {0, 0, 0}, {2, 1, 1}, {0, 0, 0}, 0, quarter, {0, 1, 0}, {0, 2, 0}},
        {"scale along rotated axis keeps x", {0, 0, 0}, {2, 1, 1}, {0, 0, 0}, 0, quarter, {1, 0, 0}, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GvNodeHandle hold(new GvTransform);
        auto& transform = static_cast<GvTransform&>(*hold);
        transform.translation.setValue(c.translation);
        transform.scale.setValue(c.scale);
        transform.center.setValue(c.center);
        // A zero angle leaves the field untouched, so such cases run with the default rotation.
        if (c.rotationAngle != 0.0f)
            transform.rotation.setValue(0.0f, 0.0f, 1.0f, c.rotationAngle);
        if (c.scaleOrientationAngle != 0.0f)
            transform.scaleOrientation.setValue(0.0f, 0.0f, 1.0f, c.scaleOrientationAngle);
        expectNear(mapped(transform, c.point), c.expected);
    }
}

TEST(GvTransform, AFieldChangeRebuildsTheCachedMatrix)
{
    GvNodeHandle hold(new GvTransform);
    auto& transform = static_cast<GvTransform&>(*hold);
    // This first call makes the node build its matrix. Without it the test could not show that a
    // later field change replaces a stale one.
    expectNear(mapped(transform, {0, 0, 0}), {0, 0, 0});
    transform.translation.setValue(1.0f, 2.0f, 3.0f);
    expectNear(mapped(transform, {0, 0, 0}), {1, 2, 3});
}

TEST(GvTransform, SetMatrixKeepsCenterAndReproducesTheMatrix)
{
    GvNodeHandle hold(new GvTransform);
    auto& transform = static_cast<GvTransform&>(*hold);
    transform.center.setValue(5.0f, 5.0f, 5.0f);
    Matrix target;
    target.initTranslation(Point3<float>{1.0f, 2.0f, 3.0f});
    transform.setMatrix(target);
    // A pure translation does not depend on the centre, so the centre at 5 5 5 must not leak into
    // the translation field. The point (4, 0, -2) then moves by (1, 2, 3) to (5, 2, 1).
    expectNear(transform.translation.getValue(), {1, 2, 3});
    expectNear(mapped(transform, {4, 0, -2}), {5, 2, 1});
}

TEST(GvTransform, ChildrenSeeTheLocalMatrixAndTheLevelLimitStopsTheWalk)
{
    GvNodeHandle hold(new GvTransform);
    auto& transform = static_cast<GvTransform&>(*hold);
    transform.translation.setValue(0.0f, 4.0f, 0.0f);
    auto* probe = new MatrixProbe;
    transform.children.addUnique(probe);
    TransformWalk traversal;
    traversal.initStacks();

    EXPECT_EQ(transform.traverse(traversal), 7);
    EXPECT_EQ(probe->visits, 1);
    // Element (3, 1) is the y translation, as the offsets stand in the fourth row.
    EXPECT_FLOAT_EQ(probe->seen(3, 1), 4.0f);
    EXPECT_EQ(traversal.depth, 0);
    // Outside the node the y offset is zero again, so the local matrix was taken off after the
    // children.
    EXPECT_FLOAT_EQ(traversal.getMatrix()->operator()(3, 1), 0.0f);

    // With no level left, the transform must refuse before it reaches its children, so the visit
    // count stays at 1.
    traversal.depth = traversal.maxDepth;
    EXPECT_EQ(transform.traverse(traversal), -1);
    EXPECT_EQ(probe->visits, 1);
}

// Keeps the path entry and the matrix in force when a path walk reaches it; sets stop when asked.
class PathProbe : public GvChildNode {
    RT_DECLARE_TYPE(PathProbe);

    int32_t doPath(GTraversal& traversal) override
    {
        // -2 marks a visit without a path entry, which differs from the initial -1 of a probe that
        // was not visited at all.
        seenIndex = traversal.pathTop != nullptr ? traversal.pathTop->index : -2;
        seenParent = traversal.pathTop != nullptr ? traversal.pathTop->node : nullptr;
        seenY = static_cast<GGeometryTraversal&>(traversal).getMatrix()->operator()(3, 1);
        // Written on each visit, so a probe that does not stop also clears an earlier request.
        traversal.stop = stops ? 1 : 0;
        return 5;
    }

    bool stops = false;
    int32_t seenIndex = -1;
    GvNode* seenParent = nullptr;
    float seenY = 0.0f;
};

RT_DEFINE_TYPE(PathProbe, GvChildNode)

class PathWalk : public GGeometryTraversal {
public:
    int32_t visit(GNode& node) override { return node.doPath(*this); }
};

TEST(GvTransform, APathWalkRecordsEachChildsIndexAndStopsWhenAsked)
{
    GvNodeHandle hold(new GvTransform);
    auto& transform = static_cast<GvTransform&>(*hold);
    transform.translation.setValue(0.0f, 2.0f, 0.0f);
    auto* first = new PathProbe;
    auto* second = new PathProbe;
    auto* third = new PathProbe;
    second->stops = true;
    transform.children.addUnique(first);
    transform.children.addUnique(second);
    transform.children.addUnique(third);
    PathWalk walk;
    walk.initStacks();

    // The second probe asks to stop, so its 5 comes back as the answer and the third probe keeps
    // its initial -1.
    EXPECT_EQ(transform.traverse(walk), 5);
    EXPECT_EQ(first->seenIndex, 0);
    EXPECT_EQ(second->seenIndex, 1);
    EXPECT_EQ(first->seenParent, &transform);
    EXPECT_FLOAT_EQ(second->seenY, 2.0f);
    EXPECT_EQ(third->seenIndex, -1);
    // The path entry is removed even though the walk was cut short.
    EXPECT_EQ(walk.pathTop, nullptr);
}

TEST(GvTransform, BoxesOfChildrenAndDeclaredBoxesGoThroughTheMatrix)
{
    GvNodeHandle hold(new GvTransform);
    auto& transform = static_cast<GvTransform&>(*hold);
    transform.translation.setValue(10.0f, 0.0f, 0.0f);
    transform.scale.setValue(2.0f, 2.0f, 2.0f);
    transform.children.addUnique(new CubeProbe);

    GBBoxTraversal boxes;
    boxes.initStacks();
    // The level opened by hand is closed by popAttributes below, and worldBox is read only after
    // that.
    ++boxes.depth;
    transform.traverse(boxes);
    boxes.popAttributes();
    // The cube from -1 to 1 is scaled by 2 and then moved by 10, which gives 8 to 12 in x and -2
    // to 2 in the other axes.
    expectNear(boxes.worldBox.minimum, {8, -2, -2});
    expectNear(boxes.worldBox.maximum, {12, 2, 2});

    transform.bboxCenter.setValue(1.0f, 0.0f, 0.0f);
    transform.bboxSize.setValue(2.0f, 2.0f, 2.0f);
    BBox declared;
    ASSERT_TRUE(transform.getBBox(declared));
    // Centre 1 and size 2 span 0 to 2 in x. Scaling gives 0 to 4 and the translation 10 to 14, so
    // getBBox answers in the parent's coordinates.
    expectNear(declared.minimum, {10, -2, -2});
    expectNear(declared.maximum, {14, 2, 2});
}

TEST(GvTransform, ABoxWalkTakesTheDeclaredBoxOnlyWhenItHasAnExtent)
{
    struct Case {
        const char* name;
        Point3<float> size;
        // The declared box ends at 5 + 1 = 6. With size zero it has no extent and is passed over,
        // so the child's cube gives 1.
        float maxX;
    };
    // The child cube spans -1..1; the declared box sits at x 5.
    const Case cases[] = {{"declared box", {2, 2, 2}, 6.0f}, {"point box", {0, 0, 0}, 1.0f}};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        GvNodeHandle hold(new GvTransform);
        auto& transform = static_cast<GvTransform&>(*hold);
        transform.children.addUnique(new CubeProbe);
        transform.bboxCenter.setValue(5.0f, 0.0f, 0.0f);
        transform.bboxSize.setValue(test.size);
        GBBoxTraversal boxes;
        boxes.initStacks();
        // Asks the walk to accept declared boxes, without which the two cases would not test the
        // choice between box and children.
        boxes.useDeclaredBoxes = true;
        ++boxes.depth;
        transform.traverse(boxes);
        boxes.popAttributes();
        EXPECT_NEAR(boxes.worldBox.maximum.x, test.maxX, 1e-5f);
    }
}

}  // namespace
