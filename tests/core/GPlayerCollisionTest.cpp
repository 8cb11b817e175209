#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "base/Matrix.h"
#include "core/GPicker.h"
#include "core/GPlayer.h"
#include "core/GPlayerHandle.h"
#include "core/GViewpointBinding.h"
#include "geometry/GShell.h"
#include "geometry/GShellCollision.h"
#include "geometry/GShellRaySelect.h"
#include "traversal/GRaySelectTraversal.h"
#include "vrml/GvBoolEnumFields.h"
#include "vrml/GvFieldTable.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvScene.h"
#include "vrml/GvTimeFields.h"

namespace {

// An endless plane through point with the given normal, hit by rays in its local coordinates: the smallest
// geometry that answers a pick with a point and a normal, facing either way.
class TestPlane : public GvNode {
    RT_DECLARE_TYPE(TestPlane);

    TestPlane() = default;
    TestPlane(const Point3<float>& point, const Point3<float>& normal) : point_(point), normal_(normal) {}

    int32_t doRaySelect(GTraversal& traversal) override
    {
        auto* picker = rtCast<GRaySelectTraversal>(&traversal);
        if (picker == nullptr)
            return -1;
        ++picks;
        Point3<float> start;
        Point3<float> direction;
        picker->localRay(start, direction);
        const float along = normal_.dot(direction);
        if (along == 0.0f)
            return 0;
        const float t = normal_.dot(point_ - start) / along;
        if (t < picker->rayNear || t > picker->rayFar)
            return 0;
        GRayHit hit;
        hit.node = this;
        hit.distance = t;
        hit.localPoint = start + direction * t;
        if (const Matrix* matrix = picker->getMatrix())
            hit.matrix = *matrix;
        hit.matrix.transformPoint(hit.localPoint, hit.point);
        hit.normal = normal_;
        picker->addHit(hit);
        return 1;
    }

    int32_t picks = 0;

private:
    Point3<float> point_{0.0f, 0.0f, 0.0f};
    Point3<float> normal_{0.0f, 0.0f, 1.0f};
};

RT_DEFINE_TYPE(TestPlane, GvNode)

// A stand-in Collision group with the two outputs a hit stamps, walked like a group.
class TestCollision : public GvNode {
    RT_DECLARE_TYPE(TestCollision);
    GV_DECLARE_FIELD_TABLE();

    TestCollision()
    {
        GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
        table.addField(L"children", children, GvFieldEntry::kExposedField);
        table.addField(L"collideTime", collideTime, GvFieldEntry::kEventOut);
        table.addField(L"isActive", isActive, GvFieldEntry::kEventOut);
    }
    const wchar_t* typeName() const override { return L"CollisionX3D"; }
    int32_t doRaySelect(GTraversal& traversal) override
    {
        GPathLink link;
        link.node = this;
        link.parent = traversal.pathTop;
        traversal.pathTop = &link;
        int32_t result = 0;
        for (int32_t i = 0; i < children.getCount(); ++i)
            result = children.get1Value(i)->traverse(traversal);
        traversal.pathTop = link.parent;
        return result;
    }

    GvMFNode children;
    GvSFTime collideTime;
    GvSFBool isActive;
};

RT_DEFINE_TYPE(TestCollision, GvNode)
GV_DEFINE_FIELD_TABLE(TestCollision)

// A node that hands picks to its shell, as geometry nodes do.
class TestShellNode : public GvNode {
    RT_DECLARE_TYPE(TestShellNode);

    TestShellNode() = default;
    explicit TestShellNode(GShell* shell) : shell_(shell) {}

    int32_t doRaySelect(GTraversal& traversal) override
    {
        auto* picker = rtCast<GRaySelectTraversal>(&traversal);
        auto* shell = static_cast<GShell*>(shell_.get());
        return picker != nullptr && shell != nullptr ? raySelectShell(*shell, *picker) : -1;
    }

private:
    GvNodeHandle shell_;
};

RT_DEFINE_TYPE(TestShellNode, GvNode)

// A cube of edge 2 * half about the origin.
GShell* newCube(float half)
{
    Point3<float> corners[8];
    for (int32_t i = 0; i < 8; ++i)
        corners[i] = {(i & 1) ? half : -half, (i & 2) ? half : -half, (i & 4) ? half : -half};
    static constexpr int32_t kFaces[30] = {4, 0, 2, 3, 1, 4, 4, 5, 7, 6, 4, 0, 1, 5, 4,
                                           4, 2, 6, 7, 3, 4, 0, 4, 6, 2, 4, 1, 3, 7, 5};
    return new GShell(8, corners, 30, kFaces);
}

void expectPoint(const Point3<float>& p, float x, float y, float z, const char* what)
{
    EXPECT_NEAR(p.x, x, 1e-5f) << what;
    EXPECT_NEAR(p.y, y, 1e-5f) << what;
    EXPECT_NEAR(p.z, z, 1e-5f) << what;
}

class GPlayerCollision : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(player->replaceWorld(new GvScene, nullptr, false, false), 0); }
    void TearDown() override { player->shutdown(); }

    TestPlane* addPlane(const Point3<float>& point, const Point3<float>& normal)
    {
        auto* plane = new TestPlane(point, normal);
        player->getScene()->children.append(plane);
        return plane;
    }

    GPlayerHandle player = GPlayer::create();
};

TEST_F(GPlayerCollision, AMoveStopsTheCollisionDistanceShortOfAWall)
{
    // A wall 1.0 ahead; the move of 0.9 falls short of it, the collision distance of 0.25 does not.
    auto* collision = new TestCollision;
    collision->children.append(new TestPlane({0.0f, 0.0f, -1.0f}, {0.0f, 0.0f, 1.0f}));
    player->getScene()->children.append(collision);
    player->setTime(12.5);
    Point3<float> point;
    Point3<float> normal;
    ASSERT_TRUE(player->picker().collideMove({0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -0.9f}, point, normal));
    expectPoint(point, 0.0f, 0.0f, -0.75f, "stopped");
    expectPoint(normal, 0.0f, 0.0f, 1.0f, "normal");
    EXPECT_DOUBLE_EQ(collision->collideTime.getValue(), 12.5);
    EXPECT_TRUE(collision->isActive.getValue());

    // A move of 0.7 does not reach within the collision distance of the wall.
    EXPECT_FALSE(player->picker().collideMove({0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -0.7f}, point, normal));
}

TEST_F(GPlayerCollision, ANormalFacingAwayIsTurnedTowardsTheMover)
{
    addPlane({0.0f, 0.0f, -1.0f}, {0.0f, 0.0f, -1.0f});
    Point3<float> point;
    Point3<float> normal;
    ASSERT_TRUE(player->picker().collideMove({0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -0.9f}, point, normal));
    expectPoint(normal, 0.0f, 0.0f, 1.0f, "turned");
}

TEST_F(GPlayerCollision, MovesThatCannotCollideDoNotWalkTheWorld)
{
    TestPlane* plane = addPlane({0.0f, 0.0f, -1.0f}, {0.0f, 0.0f, 1.0f});
    Point3<float> point;
    Point3<float> normal;
    EXPECT_FALSE(player->picker().collideMove({0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, point, normal));
    player->binding().collisionDistance = 0.0f;
    EXPECT_FALSE(player->picker().collideMove({0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -0.9f}, point, normal));
    EXPECT_EQ(plane->picks, 0);
}

TEST_F(GPlayerCollision, AMoveInAViewpointFrameIsAnsweredInThatFrame)
{
    // The bound viewpoint sits 10 along x: the navigation frame's origin is the world's (10, 0, 0).
    addPlane({10.0f, 0.0f, -1.0f}, {0.0f, 0.0f, 1.0f});
    Matrix shifted;
    shifted.initTranslation({10.0f, 0.0f, 0.0f});
    player->binding().matrixPair.set(shifted);
    player->binding().scaleNavigationInfo();
    Point3<float> point;
    Point3<float> normal;
    ASSERT_TRUE(player->picker().collideMove({0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -0.9f}, point, normal));
    expectPoint(point, 0.0f, 0.0f, -0.75f, "local");
    expectPoint(normal, 0.0f, 0.0f, 1.0f, "local normal");
}

TEST_F(GPlayerCollision, GroundWithinTheHeightCarriesTheAvatarAndGroundBelowLetsItFall)
{
    struct Case {
        const char* what;
        float below;
        int32_t answer;
    };
    // Height 1.6 and step 0.75: the ground is looked for from 0.85 below the eye on.
    const Case cases[] = {{"a floor 1.0 below", 1.0f, 1}, {"a floor 3.0 below", 3.0f, 2}};
    for (const Case& c : cases) {
        ASSERT_EQ(player->replaceWorld(new GvScene, nullptr, false, false), 0);
        addPlane({0.0f, 5.0f - c.below, 0.0f}, {0.0f, 1.0f, 0.0f});
        Point3<float> position;
        Point3<float> ground;
        Point3<float> normal;
        EXPECT_EQ(player->findGround({0.0f, 5.0f, 0.0f}, position, ground, normal), c.answer) << c.what;
        expectPoint(ground, 0.0f, 5.0f - c.below, 0.0f, c.what);
        expectPoint(normal, 0.0f, 1.0f, 0.0f, c.what);
        // The eye ends the avatar's height above the ground.
        expectPoint(position, 0.0f, 5.0f - c.below + 1.6f, 0.0f, c.what);
    }
}

TEST_F(GPlayerCollision, GroundAboveTheKneeOrMissingIsNoGround)
{
    Point3<float> position{7.0f, 7.0f, 7.0f};
    Point3<float> ground;
    Point3<float> normal;
    EXPECT_EQ(player->findGround({0.0f, 5.0f, 0.0f}, position, ground, normal), 0);
    addPlane({0.0f, 4.5f, 0.0f}, {0.0f, 1.0f, 0.0f});
    EXPECT_EQ(player->findGround({0.0f, 5.0f, 0.0f}, position, ground, normal), 0);
    expectPoint(position, 7.0f, 7.0f, 7.0f, "untouched");
    player->binding().avatarHeight = 0.0f;
    EXPECT_EQ(player->findGround({0.0f, 5.0f, 0.0f}, position, ground, normal), 0);
}

// A wall of two triangles in z = -1, facing +z.
GShell* newWall()
{
    const Point3<float> wall[4] = {
        {-5.0f, -5.0f, -1.0f}, {5.0f, -5.0f, -1.0f}, {5.0f, 5.0f, -1.0f}, {-5.0f, 5.0f, -1.0f}};
    const int32_t faces[] = {3, 0, 1, 2, 3, 0, 2, 3};
    return new GShell(4, wall, 8, faces);
}

TEST_F(GPlayerCollision, AMoveStopsShortOfATriangleWall)
{
    player->getScene()->children.append(new TestShellNode(newWall()));
    Point3<float> point;
    Point3<float> normal;
    ASSERT_TRUE(player->picker().collideMove({0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -0.9f}, point, normal));
    expectPoint(point, 0.0f, 0.0f, -0.75f, "stopped");
    expectPoint(normal, 0.0f, 0.0f, 1.0f, "normal");
}

// A wall in z = -1 of n x n quads, facing +z: its collision model takes many steps to build.
GShell* newGridWall(int32_t n)
{
    std::vector<Point3<float>> corners;
    for (int32_t row = 0; row <= n; ++row)
        for (int32_t column = 0; column <= n; ++column)
            corners.push_back({-5.0f + 10.0f * float(column) / float(n), -5.0f + 10.0f * float(row) / float(n), -1.0f});
    std::vector<int32_t> faces;
    for (int32_t row = 0; row < n; ++row) {
        for (int32_t column = 0; column < n; ++column) {
            const int32_t corner = row * (n + 1) + column;
            faces.insert(faces.end(), {4, corner, corner + 1, corner + n + 2, corner + n + 1});
        }
    }
    return new GShell(static_cast<int32_t>(corners.size()), corners.data(), static_cast<int32_t>(faces.size()),
                      faces.data());
}

// Once the session asks to stop, picks and moves build no collision model and meet nothing.
TEST_F(GPlayerCollision, AStoppedSessionNeitherPicksNorCollides)
{
    player->getScene()->children.append(new TestShellNode(newGridWall(40)));
    Point3<float> point;
    Point3<float> normal;
    ASSERT_TRUE(player->picker().collideMove({0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -0.9f}, point, normal));
    ASSERT_TRUE(player->computeRayHit({0.0f, 0.0f, 5.0f}, {0.0f, 0.0f, -5.0f}, nullptr));

    GvNodeHandle wall(newGridWall(40));
    player->getScene()->children.removeAll();
    player->getScene()->children.append(new TestShellNode(static_cast<GShell*>(wall.get())));
    player->requestScriptStop();
    EXPECT_FALSE(player->computeRayHit({0.0f, 0.0f, 5.0f}, {0.0f, 0.0f, -5.0f}, nullptr));
    EXPECT_FALSE(player->picker().collideMove({0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -0.9f}, point, normal));
    auto& shell = static_cast<GShell&>(*wall);
    EXPECT_TRUE(!shell.collisionModel || shell.collisionModel->model.empty());
    EXPECT_NE(shell.pending & GShell::kPendingCollision, 0u) << "a stopped build is not kept";
}

TEST_F(GPlayerCollision, TheAvatarShapeTouchesAWallItIsPlacedAcross)
{
    auto* collision = new TestCollision;
    collision->children.append(new TestShellNode(newWall()));
    player->getScene()->children.append(collision);
    player->setTime(3.0);
    GvNodeHandle avatar(newCube(0.25f));
    auto* avatarShell = static_cast<GShell*>(avatar.get());

    struct Case {
        const char* what;
        float z;
        bool touches;
    };
    const Case cases[] = {
        {"across the wall", -1.0f, true}, {"in front of it", 0.0f, false}, {"behind it", -2.0f, false}};
    for (const Case& c : cases) {
        Matrix placement;
        placement.initTranslation({0.0f, 0.0f, c.z});
        Point3<float> point{9.0f, 9.0f, 9.0f};
        Point3<float> normal{9.0f, 9.0f, 9.0f};
        collision->collideTime.setValue(0.0);
        const bool touched =
            player->picker().collideShape(GRaySelectTraversal::kPickVolume, placement, {1.0f, 2.0f, 3.0f},
                                          {0.0f, 0.0f, c.z}, {0.5f, 0.5f, 0.5f}, avatarShell, point, normal, 1, 0);
        EXPECT_EQ(touched, c.touches) << c.what;
        if (c.touches) {
            expectPoint(point, 1.0f, 2.0f, 3.0f, c.what);
            expectPoint(normal, 0.0f, 0.0f, 1.0f, c.what);
        }
        EXPECT_DOUBLE_EQ(collision->collideTime.getValue(), c.touches ? 3.0 : 0.0) << c.what;
    }
}

TEST_F(GPlayerCollision, ShapeCollisionWithoutAShellOrWorldIsRefused)
{
    Point3<float> point;
    Point3<float> normal;
    EXPECT_FALSE(player->picker().collideShape(GRaySelectTraversal::kPickVolume, Matrix(), {}, {}, {}, nullptr,
                                               point, normal, 1, 0));
    player->unloadWorld();
    GvNodeHandle avatar(newCube(0.25f));
    EXPECT_FALSE(player->picker().collideShape(GRaySelectTraversal::kPickVolume, Matrix(), {}, {}, {},
                                               static_cast<GShell*>(avatar.get()), point, normal, 1, 0));
}

// Probes swept from z = 0 towards the wall at z = -1 along a motion of 1.44. A cube of half 0.25 moved as a
// sphere first touches a little past half the motion; the bisection stops a twentieth short of its last free
// test, at 0.45. A box reaching over the whole motion is shortened to within a thousandth of the wall.
TEST_F(GPlayerCollision, SweptProbesStopWhereTheyFirstMeetTheWall)
{
    player->getScene()->children.append(new TestShellNode(newWall()));
    const float length = 0.75f / 0.52f;
    GvNodeHandle sphere(newCube(0.25f));
    Point3<float> corners[8];
    for (int32_t i = 0; i < 8; ++i)
        corners[i] = {(i & 1) ? 0.25f : -0.25f, (i & 2) ? 0.25f : -0.25f, (i & 4) ? -length : 0.0f};
    static constexpr int32_t kFaces[30] = {4, 0, 2, 3, 1, 4, 4, 5, 7, 6, 4, 0, 1, 5, 4,
                                           4, 2, 6, 7, 3, 4, 0, 4, 6, 2, 4, 1, 3, 7, 5};
    GvNodeHandle box(new GShell(8, corners, 30, kFaces));
    struct Case {
        const char* what;
        GShell* probe;
        int32_t kind;
        int32_t flags;
        float free;
        float tolerance;
    };
    const Case cases[] = {
        {"sphere", static_cast<GShell*>(sphere.get()), 5, GPicker::kSweepSphere, 0.45f, 1e-5f},
        {"box", static_cast<GShell*>(box.get()), 6, 0, 1.0f / length, 2e-3f},
    };
    for (const Case& c : cases) {
        Point3<float> touch{9.0f, 9.0f, 9.0f};
        Point3<float> normal{};
        ASSERT_TRUE(player->collisionQuery(c.kind, Matrix(), {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -length}, c.probe,
                                           touch, normal, c.flags))
            << c.what;
        EXPECT_NEAR(-touch.z / length, c.free, c.tolerance) << c.what;
        EXPECT_FLOAT_EQ(touch.x, 0.0f) << c.what;
        if (c.flags == 0) {
            EXPECT_NEAR(normal.z, 1.0f, 1e-5f) << c.what;
        }
    }
    // Away from the wall the sphere sweeps freely.
    Point3<float> touch{};
    Point3<float> normal{};
    EXPECT_FALSE(player->collisionQuery(5, Matrix(), {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, length},
                                        static_cast<GShell*>(sphere.get()), touch, normal, GPicker::kSweepSphere));
}

}  // namespace
