#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/GWorldClock.h"
#include "nodes/geometry/GvCoordinate.h"
#include "nodes/geometry/GvNormal.h"
#include "nodes/hanim/GvDisplacer.h"
#include "nodes/navigation/GvViewpoint.h"
#include "nodes/shape/GvShape.h"
#include "nodes/hanim/GvHumanoid.h"
#include "nodes/hanim/GvJoint.h"
#include "nodes/hanim/GvSegment.h"
#include "nodes/hanim/GvSite.h"
#include "support/WorldPlayer.h"
#include "traversal/GRenderTraversal.h"

namespace {

uint8_t red(uint32_t pixel) { return static_cast<uint8_t>(pixel >> 16); }

std::string narrow(const wchar_t* text)
{
    std::string out;
    for (; text != nullptr && *text != 0; ++text)
        out += static_cast<char>(*text);
    return out;
}

// The reference clock the test sets, in seconds.
class TestClock : public GWorldClock::ReferenceClock {
public:
    bool getTime(int64_t& time) override
    {
        time = static_cast<int64_t>(std::llround(seconds * 1e7));
        return true;
    }
    double seconds = 1000.0;
};

// A browser on a small off-screen device whose reference clock the test moves.
class HumanoidWorld : public testsupport::WorldPlayer {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(attachDevice(32, 32));
        player->worldClock().setSyncSource(&clock);
    }
    void TearDown() override
    {
        player->worldClock().setSyncSource(nullptr);
        WorldPlayer::TearDown();
    }

    // One frame per step of the clock.
    ::testing::AssertionResult step(double seconds = 0.1)
    {
        clock.seconds += seconds;
        return frames();
    }

    std::vector<Point3<float>> points(const wchar_t* name)
    {
        auto* coordinate = named<GvCoordinate>(name);
        EXPECT_NE(coordinate, nullptr);
        if (coordinate == nullptr)
            return {};
        const PointArray& values = coordinate->point.storage();
        return {values.begin(), values.end()};
    }

    TestClock clock;
};

void expectPoint(const Point3<float>& actual, float x, float y, float z, const std::string& where)
{
    EXPECT_NEAR(actual.x, x, 1e-4f) << where;
    EXPECT_NEAR(actual.y, y, 1e-4f) << where;
    EXPECT_NEAR(actual.z, z, 1e-4f) << where;
}

// A Humanoid with one Joint (its fields given) over a skin of six points p_i = (i + 1, 10 (i + 1), 0).
std::string skinnedWorld(const std::string& joint)
{
    return "DEF H Humanoid {\n"
           "  skinCoord DEF SKIN Coordinate { point [ 1 10 0, 2 20 0, 3 30 0, 4 40 0, 5 50 0, 6 60 0 ] }\n"
           "  skeleton [ DEF J Joint { " + joint + " } ]\n"
           "  skin [ Shape { geometry IndexedFaceSet { coord USE SKIN coordIndex [ 0 1 2 -1 3 4 5 -1 ] } } ]\n"
           "}\n";
}

TEST_F(HumanoidWorld, EachJointAddsItsWeightedShareOfTheRestPose)
{
    struct Case {
        const char* name;
        std::string joint;
        int32_t point;
        Point3<float> expected;
    };
    const std::string displacer = "Displacer { coordIndex [ 5 ] displacements ";
    const Case cases[] = {
        {"a point listed twice adds twice", "skinCoordIndex [ 0 0 ]", 0, {2.0f, 20.0f, 0.0f}},
        {"a point no joint lists ends at the origin", "skinCoordIndex [ 0 ]", 1, {0.0f, 0.0f, 0.0f}},
        {"weights are not normalised", "skinCoordIndex [ 1 2 ] skinCoordWeight [ 0.5 ]", 1, {1.0f, 10.0f, 0.0f}},
        {"a missing weight counts 1", "skinCoordIndex [ 1 2 ] skinCoordWeight [ 0.5 ]", 2, {3.0f, 30.0f, 0.0f}},
        {"a displacer of weight 0 does nothing",
         "skinCoordIndex [ 5 ] displacers [ " + displacer + "[ 7 7 7 ] weight 0 } ]", 5, {6.0f, 60.0f, 0.0f}},
        {"of two displacers of one point the later move remains",
         "skinCoordIndex [ 5 ] displacers [ " + displacer + "[ 1 0 0 ] weight 1 } " + displacer +
             "[ 0 0 2 ] weight 1 } ]",
         5, {6.0f, 60.0f, 2.0f}},
        {"a displacement is scaled by its weight",
         "skinCoordIndex [ 5 ] displacers [ " + displacer + "[ 0 0 2 ] weight 0.5 } ]", 5, {6.0f, 60.0f, 1.0f}},
        {"a quarter turn about z turns the point",
         "rotation 0 0 1 1.5708 skinCoordIndex [ 0 ]", 0, {-10.0f, 1.0f, 0.0f}},
        {"indexes beyond the skin are skipped",
         "skinCoordIndex [ -1 6 99 3 ] skinCoordWeight [ 5 5 5 1 ] displacers [ Displacer { coordIndex [ -2 6 40 ] "
         "displacements [ 1 1 1, 1 1 1, 1 1 1 ] weight 1 } ]",
         3, {4.0f, 40.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(load(skinnedWorld(c.joint))) << c.name;
        ASSERT_TRUE(frames()) << c.name;
        const std::vector<Point3<float>> deformed = points(L"SKIN");
        ASSERT_EQ(deformed.size(), 6u) << c.name;
        expectPoint(deformed[c.point], c.expected.x, c.expected.y, c.expected.z, c.name);
        // A second frame starts again from the rest pose, not from the deformed points.
        ASSERT_TRUE(frames()) << c.name;
        expectPoint(points(L"SKIN")[c.point], c.expected.x, c.expected.y, c.expected.z, c.name);
    }
}

TEST_F(HumanoidWorld, NormalsTurnWithTheirJointButNeitherMoveNorTakeDisplacements)
{
    ASSERT_TRUE(load("Humanoid {\n"
                     "  skinCoord DEF SKIN Coordinate { point [ 1 0 0, 0 1 0 ] }\n"
                     "  skinNormal DEF NORMALS Normal { vector [ 0 1 0, 0 0 1 ] }\n"
                     "  skeleton [ Joint { translation 5 0 0 rotation 0 0 1 1.5708 skinCoordIndex [ 0 1 ]\n"
                     "    displacers [ Displacer { coordIndex [ 0 ] displacements [ 0 0 3 ] weight 1 } ] } ]\n"
                     "  skin [ Shape { geometry IndexedFaceSet { coord USE SKIN normal USE NORMALS\n"
                     "    coordIndex [ 0 1 0 -1 ] } } ]\n"
                     "}\n"));
    ASSERT_TRUE(frames());
    const std::vector<Point3<float>> coordinates = points(L"SKIN");
    ASSERT_EQ(coordinates.size(), 2u);
    expectPoint(coordinates[0], 5.0f, 1.0f, 3.0f, "the displaced point, turned and moved");
    auto* normals = named<GvNormal>(L"NORMALS");
    ASSERT_NE(normals, nullptr);
    ASSERT_EQ(normals->vector.getCount(), 2);
    expectPoint(normals->vector[0], -1.0f, 0.0f, 0.0f, "the first normal turned");
    expectPoint(normals->vector[1], 0.0f, 0.0f, 1.0f, "the second normal along the axis");
}

TEST_F(HumanoidWorld, NodesReadUnderBothNamesAndASkeletonWithoutSkinDrawsEveryFrame)
{
    ASSERT_TRUE(load("Viewpoint { position 0 0 5 }\n"
                     "DEF H HAnimHumanoid { skeleton [ DEF J Joint { children [ HAnimSegment { children [\n"
                     "  Shape { appearance Appearance { material Material { emissiveColor 1 0 0 } }\n"
                     "          geometry Box { size 2 2 2 } } ] } ] } ]\n"
                     "  sites [ DEF S HAnimSite { } ] }\n"
                     "DEF J2 HAnimJoint { }\n"));
    EXPECT_TRUE(reporter.texts(testsupport::Level::Warning).empty());
    EXPECT_NE(named<GvJoint>(L"J"), nullptr);
    EXPECT_NE(named<GvJoint>(L"J2"), nullptr);
    EXPECT_NE(named<GvSite>(L"S"), nullptr);
    for (int32_t frame = 0; frame < 3; ++frame) {
        ASSERT_TRUE(frames());
        EXPECT_GT(red(centre()), 200) << "frame " << frame;
    }

    EXPECT_EQ(out(L"H", L"version"), L"2.0");
    const std::wstring before = out(L"H", L"translation") + out(L"H", L"skeleton");
    send(L"H", L"set_fraction", L"0.5");
    EXPECT_EQ(out(L"H", L"translation") + out(L"H", L"skeleton"), before);

    // A Site without children draws and picks nothing.
    GRenderTraversal render;
    render.initStacks();
    EXPECT_EQ(named<GvSite>(L"S")->doRender(render), 0);
    EXPECT_EQ(named<GvSite>(L"S")->doRaySelect(render), 0);
}

// A joint of the given name, not in any world.
GvJoint* joint(const wchar_t* name, std::vector<GvNodeHandle>& keep)
{
    auto* made = new GvJoint;
    keep.emplace_back(made);
    made->name.setValue(name);
    return made;
}

TEST(GvHumanoidBones, NamesAreLowerCasedAndTheFirstMatchingTestDecides)
{
    std::vector<GvNodeHandle> keep;
    GvJoint* root = joint(L"humanoid_root", keep);
    const wchar_t* names[] = {L"L_Thigh", L"l_upper_arm", L"spine1", L"spine2", L"spine3", L"spine", L"r_calf",
                              L"calf", L"R_UpperArm"};
    std::vector<GvJoint*> joints;
    for (const wchar_t* name : names) {
        joints.push_back(joint(name, keep));
        root->children.append(joints.back());
    }
    GvNodeHandle held(new GvHumanoid);
    auto& humanoid = static_cast<GvHumanoid&>(*held);
    humanoid.matchBones(*root);

    const auto matched = [&](int32_t bone) { return humanoid.bone(bone).joint.get(); };
    EXPECT_EQ(matched(GvHumanoid::kThigh + GvHumanoid::kLeft), joints[0]);
    EXPECT_EQ(matched(GvHumanoid::kThigh + GvHumanoid::kRight), nullptr);
    EXPECT_EQ(matched(GvHumanoid::kUpperArm + GvHumanoid::kLeft), nullptr) << "upper_arm is no upperarm";
    EXPECT_EQ(matched(GvHumanoid::kSpine1), joints[2]);
    EXPECT_EQ(matched(GvHumanoid::kSpine), joints[5]) << "spine2 and spine3 are ignored";
    EXPECT_EQ(matched(GvHumanoid::kCalf + GvHumanoid::kRight), joints[6]) << "a sideless calf matches nothing";
    EXPECT_EQ(matched(GvHumanoid::kCalf + GvHumanoid::kLeft), nullptr);
    EXPECT_EQ(matched(GvHumanoid::kUpperArm + GvHumanoid::kRight), joints[8]);
}

TEST(GvHumanoidNodes, ChildrenWithoutAFieldGoWhereTheirKindBelongs)
{
    GvNodeHandle humanoidHeld(new GvHumanoid);
    auto& humanoid = static_cast<GvHumanoid&>(*humanoidHeld);
    GvNodeHandle jointHeld(new GvJoint);
    auto& joint = static_cast<GvJoint&>(*jointHeld);
    GvNodeHandle segmentHeld(new GvSegment);
    auto& segment = static_cast<GvSegment&>(*segmentHeld);
    struct Case {
        GvNode& parent;
        GvNode* child;
        const GvField* field;
    };
    const Case cases[] = {
        {humanoid, new GvJoint, &humanoid.skeleton},    {humanoid, new GvSegment, &humanoid.segments},
        {humanoid, new GvSite, &humanoid.sites},        {humanoid, new GvViewpoint, &humanoid.viewpoints},
        {humanoid, new GvCoordinate, &humanoid.skinCoord}, {humanoid, new GvNormal, &humanoid.skinNormal},
        {humanoid, new GvShape, &humanoid.skin},        {humanoid, new GvDisplacer, nullptr},
        {joint, new GvDisplacer, &joint.displacers},     {joint, new GvSegment, &joint.children},
        {segment, new GvDisplacer, &segment.displacers}, {segment, new GvCoordinate, &segment.coord},
        {segment, new GvShape, &segment.children},
    };
    for (const Case& c : cases) {
        const GvNodeHandle child(c.child);
        const std::string what = std::string(narrow(c.parent.typeName())) + " + " + narrow(c.child->typeName());
        EXPECT_EQ(c.parent.addChild(c.child), c.field != nullptr) << what;
        if (const auto* list = dynamic_cast<const GvMFNode*>(c.field)) {
            EXPECT_EQ(list->get1Value(list->getCount() - 1), c.child) << what;
        } else if (const auto* single = dynamic_cast<const GvSFNode*>(c.field)) {
            EXPECT_EQ(single->getValue(), c.child) << what;
        }
    }
    EXPECT_EQ(humanoid.skin.getCount(), 1) << "the refused Displacer joined nothing";
}

// Legs from the hips at height 1 down to toes on the floor, under a pelvis and the root.
std::string leg(const char* side, float x)
{
    const std::string sx = std::to_string(x);
    return "Joint { name \"" + std::string(side) + "thigh\" center " + sx + " 0.9 0 children [\n"
           " Joint { name \"" + side + "calf\" center " + sx + " 0.5 0 children [\n"
           "  Joint { name \"" + side + "foot\" center " + sx + " 0.1 0 children [\n"
           "   Joint { name \"" + side + "toe\" center " + sx + " 0.02 0.12 } ] } ] } ] }\n";
}

// A walking skeleton; fields are added to the Humanoid. FLOOR is a wide Box whose top is at y = 0.
std::string walker(const std::string& fields)
{
    return "DEF FLOOR Transform { translation 0 -0.05 0 children Shape { geometry Box { size 200 0.1 200 } } }\n"
           "DEF H Humanoid { " + fields + "\n"
           " skeleton [ DEF ROOT Joint { name \"humanoid_root\" center 0 1 0 children [\n"
           "  DEF PELVIS Joint { name \"sacroiliac pelvis\" center 0 1 0 children [\n" +
           leg("l_", 0.1f) + leg("r_", -0.1f) + "] } ] } ] }\n";
}

class WalkingWorld : public HumanoidWorld {
protected:
    GvHumanoid& humanoid() { return *named<GvHumanoid>(L"H"); }
    GvJoint& root() { return *named<GvJoint>(L"ROOT"); }
    float rootZ() { return root().translation.getValue().z; }
};

TEST_F(WalkingWorld, WithoutEnvironmentOrPathItNeverWalks)
{
    for (const char* fields : {"", "environment USE FLOOR isAutoWalk TRUE"}) {
        ASSERT_TRUE(load(walker(fields))) << fields;
        for (int32_t i = 0; i < 5; ++i)
            ASSERT_TRUE(step());
        EXPECT_EQ(humanoid().walkingState(), GvHumanoid::kOff) << fields;
        EXPECT_EQ(rootZ(), 0.0f) << fields;
    }
}

// The link is not counted: a joint that outlives its Humanoid forgets it.
TEST_F(WalkingWorld, MatchedJointsLinkToTheirWalkingHumanoidUntilItGoes)
{
    ASSERT_TRUE(load(walker("")));
    ASSERT_TRUE(step());
    EXPECT_EQ(root().humanoid(), nullptr) << "a Humanoid that does not walk matches no bones";

    ASSERT_TRUE(load(walker("environment USE FLOOR")));
    const GvNodeHandle pelvis(named<GvJoint>(L"PELVIS"));
    auto& joint = static_cast<GvJoint&>(*pelvis.get());
    ASSERT_TRUE(step());
    EXPECT_EQ(joint.humanoid(), &humanoid());
    EXPECT_EQ(root().humanoid(), &humanoid());

    ASSERT_TRUE(load(walker("")));
    EXPECT_EQ(joint.humanoid(), nullptr);
}

TEST_F(WalkingWorld, OnAFloorItWalksAheadAndTurnsInEveryFrameOfAStepButItsFirst)
{
    ASSERT_TRUE(load(walker("environment USE FLOOR turn 0.1")));
    ASSERT_TRUE(step());
    EXPECT_EQ(humanoid().walkingState(), GvHumanoid::kWalking);
    float z = rootZ();
    float angle = root().rotation.getValue().angle;
    double stepStart = humanoid().stepStartTime();
    int32_t turnsChecked = 0;
    for (int32_t i = 0; i < 12; ++i) {
        ASSERT_TRUE(step());
        const float nowAngle = root().rotation.getValue().angle;
        if (humanoid().stepStartTime() != stepStart) {
            stepStart = humanoid().stepStartTime();
            EXPECT_FLOAT_EQ(nowAngle, angle) << "frame " << i << " starts a step";
        } else {
            EXPECT_NEAR(nowAngle, angle + 0.1f, 1e-5f) << "frame " << i;
            ++turnsChecked;
        }
        angle = nowAngle;
    }
    EXPECT_GT(turnsChecked, 6);
    // Turning as it goes, it has still moved away from where it stood.
    const Point3<float> t = root().translation.getValue();
    EXPECT_GT(std::hypot(t.x, t.z - z), 0.3f);

    ASSERT_TRUE(load(walker("environment USE FLOOR")));
    ASSERT_TRUE(step());
    z = rootZ();
    for (int32_t i = 0; i < 10; ++i) {
        ASSERT_TRUE(step());
        EXPECT_GE(rootZ(), z) << "frame " << i;
        z = rootZ();
    }
    EXPECT_GT(z, 0.5f);
    EXPECT_NEAR(root().translation.getValue().x, 0.0f, 1e-4f) << "straight ahead";
}

TEST_F(WalkingWorld, AutoWalkFollowsItsPathAtItsSpeedAndStartsItAgainAtItsEnd)
{
    ASSERT_TRUE(load(walker("environment USE FLOOR isAutoWalk TRUE speed 2 pinterpolator PositionInterpolator {"
                            " key [ 0 1 ] keyValue [ 0 0 0, 0 0 10 ] }")));
    ASSERT_TRUE(step());
    for (int32_t i = 0; i < 20; ++i)
        ASSERT_TRUE(step());
    // 2.1 s at 2 m/s along a 10 m path that runs along z.
    EXPECT_NEAR(rootZ(), 4.2f, 0.05f);
    EXPECT_NEAR(root().translation.getValue().x, 0.0f, 1e-4f);
    EXPECT_NEAR(root().rotation.getValue().angle, 0.0f, 1e-4f) << "heading along the path";
    ASSERT_TRUE(step(3.0));
    EXPECT_LT(rootZ(), 0.5f) << "past its 5 s the path starts again";
}

TEST_F(WalkingWorld, EndEffectorMarkersFollowTheFeet)
{
    ASSERT_TRUE(load(walker("environment USE FLOOR showEndEffectors TRUE")));
    for (int32_t i = 0; i < 10; ++i)
        ASSERT_TRUE(step());
    // The markers join the world's root nodes after what it read.
    GvMFNode& top = player->getScene()->children;
    ASSERT_EQ(top.getCount(), 4);
    for (int32_t i = 2; i < top.getCount(); ++i) {
        auto* marker = rtCast<GvTransform>(top.get1Value(i));
        ASSERT_NE(marker, nullptr);
        const Point3<float> at = marker->translation.getValue();
        EXPECT_NEAR(at.y, 0.05f, 0.2f) << "a foot near the floor";
        EXPECT_GT(at.z, 0.0f) << "ahead of where it stood";
        // The right foot's marker first, then the left one's.
        EXPECT_EQ(at.x < 0.0f, i == 2) << at.x;
    }
}

TEST_F(WalkingWorld, APhaseOfOneOrMoreStartsANewStepInTheSameFrame)
{
    ASSERT_TRUE(load(walker("environment USE FLOOR speed 1 stepSize 0.75")));
    ASSERT_TRUE(step());
    ASSERT_TRUE(step());
    for (double pause : {0.75, 10.0}) {
        const int32_t moving = humanoid().movingLegIndex();
        ASSERT_TRUE(step(0.2));
        EXPECT_EQ(humanoid().movingLegIndex(), moving) << "mid-step";
        ASSERT_TRUE(step(pause));
        EXPECT_NEAR(humanoid().stepStartTime(), clock.seconds, 1e-6) << pause;
        EXPECT_NE(humanoid().movingLegIndex(), moving) << pause;
    }
}

TEST_F(WalkingWorld, WithoutGroundUnderTheMovingFootItStaysUntilGroundIsFound)
{
    ASSERT_TRUE(load(walker("environment USE FLOOR")));
    for (int32_t i = 0; i < 4; ++i)
        ASSERT_TRUE(step());
    send(L"FLOOR", L"translation", L"0 -0.05 500");
    ASSERT_TRUE(step(1.0));
    const Point3<float> held = root().translation.getValue();
    for (int32_t i = 0; i < 4; ++i) {
        ASSERT_TRUE(step());
        EXPECT_EQ(root().translation.getValue().z, held.z) << "frame " << i;
    }
    send(L"FLOOR", L"translation", L"0 -0.05 0");
    for (int32_t i = 0; i < 4; ++i)
        ASSERT_TRUE(step());
    EXPECT_GT(rootZ(), held.z);
}

TEST_F(WalkingWorld, StepsOfNoLengthOrTimeLeaveTheSkeletonWhereItIs)
{
    for (const char* fields : {"stepSize 0", "speed 0", "speed -1",
                               "isAutoWalk TRUE speed 0 pinterpolator PositionInterpolator { key [ 0 1 ] "
                               "keyValue [ 0 0 0, 0 0 0 ] }"}) {
        ASSERT_TRUE(load(walker(std::string("environment USE FLOOR ") + fields))) << fields;
        for (int32_t i = 0; i < 5; ++i)
            ASSERT_TRUE(step());
        const Point3<float> t = root().translation.getValue();
        EXPECT_TRUE(std::isfinite(t.x) && std::isfinite(t.y) && std::isfinite(t.z)) << fields;
        const Rotation r = named<GvJoint>(L"PELVIS")->rotation.getValue();
        EXPECT_TRUE(std::isfinite(r.angle)) << fields;
    }
}

TEST_F(WalkingWorld, AJointAmongItsOwnChildrenEndsTheWalksAndTheFrame)
{
    ASSERT_TRUE(load(walker("environment USE FLOOR")));
    GvMFNode loop;
    loop.append(&root());
    named<GvJoint>(L"PELVIS")->addChildrenHandler(&loop);
    for (int32_t i = 0; i < 3; ++i)
        ASSERT_TRUE(step());
    EXPECT_EQ(humanoid().walkingState(), GvHumanoid::kWalking);
    named<GvJoint>(L"PELVIS")->removeChildrenHandler(&loop);
}

TEST_F(HumanoidWorld, AChainOfTenThousandJointsIsDrawnToTheLevelLimit)
{
    ASSERT_TRUE(load("Viewpoint { position 0 0 5 }\n"
                     "DEF H Humanoid { skinCoord Coordinate { point [ 0 0 0 ] } }\n"));
    std::vector<GvNodeHandle> chain;
    const int32_t first = 0;
    for (int32_t i = 0; i < 10000; ++i) {
        auto* made = new GvJoint;
        made->skinCoordIndex.setValue(1, &first);
        if (!chain.empty())
            static_cast<GvJoint&>(*chain.back()).children.append(made);
        chain.emplace_back(made);
    }
    named<GvHumanoid>(L"H")->skeleton.append(chain.front().get());
    ASSERT_TRUE(frames(2));
    // Released from the top, so that no release runs down the whole chain.
    named<GvHumanoid>(L"H")->skeleton.removeAll();
    for (GvNodeHandle& held : chain)
        static_cast<GvJoint&>(*held).children.removeAll();
}

}  // namespace
