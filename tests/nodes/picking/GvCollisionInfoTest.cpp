/*
 * Tests GvCollisionInfo::collide by placing a spare Box against the world's Box and reading the
 * record that a hit fills. The first matrix given to collide places the probe; the optional root
 * limits the test to one subtree, and the last matrix places that root. A default Box spans -1 to
 * 1 on each axis, so a probe moved 1.5 along x spans 0.5 to 2.5 and overlaps, while one moved 5
 * spans 4 to 6 and does not.
 */
#include "nodes/picking/GvCollisionInfo.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/Matrix.h"
#include "nodes/geometry3d/GvBox.h"
#include "support/WorldPlayer.h"
#include "nodes/shape/GvShape.h"

namespace {

struct CollisionWorld : testsupport::PickWorld {
    GvCollisionInfo& info() { return static_cast<GvCollisionInfo&>(*record); }

    GvNodeHandle record{new GvCollisionInfo};
    // A Box of its own, kept out of the world, as the geometry to test.
    GvNodeHandle probe{[] {
        auto* made = new GvShape;
        made->geometry.setValue(new GvBox);
        return made;
    }()};
};

Matrix moved(const Point3<float>& by)
{
    Matrix matrix;
    matrix.initTranslation(by);
    return matrix;
}

TEST_F(CollisionWorld, AnOverlappingBoxCollidesAndFillsTheRecordWithTheWholePath)
{
    const Matrix overlap = moved({1.5f, 0.0f, 0.0f});
    ASSERT_TRUE(info().collide(*player, probe.get(), &overlap, nullptr, nullptr));
    ASSERT_GE(info().hitPath.getCount(), 2);
    EXPECT_EQ(info().hitPath.get1Value(0), world);
    EXPECT_EQ(info().hitPath.get1Value(1), group);
    EXPECT_FALSE(info().hitNormalLocal.getValue().differs(info().hitNormal.getValue()));
    EXPECT_GT(info().hitNormal.getValue().length(), 0.5f);
    EXPECT_EQ(info().hitInfo.getCount(), 4);
    // The hit lies on the world's box.
    const Point3<float> point = info().hitPoint.getValue();
    // The probe reaches out to x = 2.5, so a bound of 1 on each coordinate rejects points that lie
    // only on the probe.
    for (const float c : {point.x, point.y, point.z})
        EXPECT_LE(std::abs(c), 1.0f + 1e-4f);
}

TEST_F(CollisionWorld, APlacementClearOfAllGeometryFindsNothingAndLeavesTheRecord)
{
    // This marker lies outside both boxes, so no real hit could leave it behind.
    info().hitPoint.setValue(9, 9, 9);
    const Matrix clear = moved({5.0f, 0.0f, 0.0f});
    EXPECT_FALSE(info().collide(*player, probe.get(), &clear, nullptr, nullptr));
    EXPECT_FALSE(info().hitPoint.getValue().differs({9, 9, 9}));
    EXPECT_EQ(info().hitPath.getCount(), 0);

    // A node without geometry has nothing to test.
    GvNodeHandle empty(new GvTransform);
    // At this offset a Box would collide, so the false answer comes from the missing geometry.
    const Matrix overlap = moved({1.5f, 0.0f, 0.0f});
    EXPECT_FALSE(info().collide(*player, empty.get(), &overlap, nullptr, nullptr));
    EXPECT_FALSE(info().hitPoint.getValue().differs({9, 9, 9}));
}

// The root's matrix replaces the walk's transform: the world's Shape moved away no longer touches.
TEST_F(CollisionWorld, TheRootMatrixPlacesTheRoot)
{
    const Matrix overlap = moved({1.5f, 0.0f, 0.0f});
    EXPECT_TRUE(info().collide(*player, probe.get(), &overlap, shape, nullptr));
    // The Shape now spans y 7 to 9, while the probe stays within -1 to 1.
    const Matrix away = moved({0.0f, 8.0f, 0.0f});
    GvNodeHandle fresh(new GvCollisionInfo);
    EXPECT_FALSE(static_cast<GvCollisionInfo&>(*fresh).collide(*player, probe.get(), &overlap, shape, &away));
    // Here the Shape spans x 0.5 to 2.5 and y -0.5 to 1.5, so it still meets the probe under a
    // root matrix that is not null.
    const Matrix under = moved({1.5f, 0.5f, 0.0f});
    EXPECT_TRUE(static_cast<GvCollisionInfo&>(*fresh).collide(*player, probe.get(), &overlap, shape, &under));
}

}  // namespace
