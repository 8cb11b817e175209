#include "nodes/pointingdevicesensor/GvGeometrySensor.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/EngineClasses.h"
#include "nodes/geometry3d/GvBox.h"
#include "nodes/grouping/GvTransform.h"
#include "nodes/pointingdevicesensor/GvPlaneSensor.h"
#include "nodes/pointingdevicesensor/GvTouchSensor.h"
#include "nodes/shape/GvShape.h"
#include "io/GMemoryStreams.h"
#include "support/RecordingBrowserServices.h"
#include "support/RecordingReporter.h"
#include "traversal/GRaySelectTraversal.h"
#include "vrml/GvWWWAnchorElement.h"
#include "vrml/GvByteReader.h"
#include "vrml/GvNameSpace.h"
#include "vrml/GvNodeFactory.h"
#include "vrml/GvScene.h"
#include "vrml/GvTextParser.h"

namespace {

GvNode* boxShape()
{
    auto* shape = new GvShape;
    shape->geometry.setValue(new GvBox);
    return shape;
}

// The nearest hit of a pointer pick straight down the z axis at (x, y), or null.
struct PointerPick {
    explicit PointerPick(GvNode& root, float x = 0.2f, float y = 0.1f)
    {
        picker.initStacks();
        picker.registerWWWElements();
        picker.setRay({x, y, 10.0f}, {x, y, -10.0f});
        root.traverse(picker);
    }
    const GRayHit* hit() const { return picker.nearestHit(); }
    GRaySelectTraversal picker;
};

// Transform { outer TouchSensor, Transform { inner PlaneSensor, Shape { Box } } }
struct NestedSensors {
    NestedSensors()
    {
        inner->children.append(innerSensor);
        inner->children.append(boxShape());
        outer->children.append(outerSensor);
        outer->children.append(inner);
    }
    GvTransform* inner = new GvTransform;
    GvTransform* outer = new GvTransform;
    GvNodeHandle held{outer};
    GvTouchSensor* outerSensor = new GvTouchSensor;
    GvPlaneSensor* innerSensor = new GvPlaneSensor;
};

TEST(GvGeometrySensorTest, HitsNameTheInnermostEnabledSensorAndADisabledOneLetsThePressPassOutward)
{
    NestedSensors world;
    {
        PointerPick pick(*world.outer);
        ASSERT_NE(pick.hit(), nullptr);
        EXPECT_EQ(pick.hit()->sensors, std::vector<GvNode*>{world.innerSensor});
    }
    world.innerSensor->enabled.setValue(false);
    {
        PointerPick pick(*world.outer);
        ASSERT_NE(pick.hit(), nullptr);
        EXPECT_EQ(pick.hit()->sensors, std::vector<GvNode*>{world.outerSensor});
    }
    world.outerSensor->enabled.setValue(false);
    {
        PointerPick pick(*world.outer);
        ASSERT_NE(pick.hit(), nullptr);
        EXPECT_TRUE(pick.hit()->sensors.empty());
    }
}

TEST(GvGeometrySensorTest, PushKeepsTheGroupAndAnswersByEnabledNotByStack)
{
    NestedSensors world;
    GRaySelectTraversal picker;
    picker.initStacks();
    picker.registerWWWElements();
    ++picker.depth;
    EXPECT_EQ(world.innerSensor->pushSensor(picker, *world.inner), 1);
    const auto* element = rtCast<GvWWWAnchorElement>(picker.currentElement(GvWWWAnchorElement::stackIndex()));
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->node, world.innerSensor);
    EXPECT_EQ(element->group, world.inner);
    picker.popAttributes();

    // Without the sensor kind there is nothing to push onto, which is no failure.
    GRaySelectTraversal bare;
    bare.initStacks();
    EXPECT_EQ(world.innerSensor->pushSensor(bare, *world.inner), 1);
    world.innerSensor->enabled.setValue(false);
    EXPECT_EQ(world.innerSensor->pushSensor(picker, *world.inner), 0);
    EXPECT_EQ(picker.currentElement(GvWWWAnchorElement::stackIndex())->depth, 0);
}

// A sensor among the scene's root nodes senses all root geometry; the scene reaches it without knowing
// the sensor classes.
TEST(GvGeometrySensorTest, TheSceneRootPushesItsSensors)
{
    auto* sensor = new GvTouchSensor;
    GvNodeHandle scene(new GvScene);
    auto& world = static_cast<GvScene&>(*scene);
    world.children.append(sensor);
    world.children.append(boxShape());
    PointerPick pick(world);
    ASSERT_NE(pick.hit(), nullptr);
    EXPECT_EQ(pick.hit()->sensors, std::vector<GvNode*>{sensor});

    GRaySelectTraversal plain;
    plain.initStacks();
    plain.registerWWWElements();
    plain.noSensorPush = 1;
    plain.setRay({0.2f, 0.1f, 10.0f}, {0.2f, 0.1f, -10.0f});
    world.traverse(plain);
    ASSERT_NE(plain.nearestHit(), nullptr);
    EXPECT_TRUE(plain.nearestHit()->sensors.empty());
}

// A sensor that a PROTO instance stands for is pushed as the sensor itself, also when the group looked at
// its children before the instance was expanded.
TEST(GvGeometrySensorTest, APrototypeInstanceOfASensorIsPushedOnceExpanded)
{
    if (defaultNodeFactory.load() == nullptr)
        createEngineFactories(engineClassTables());
    const std::string bytes = R"(#VRML V2.0 utf8
PROTO Pressable [ exposedField SFBool on TRUE ] { TouchSensor { enabled IS on } }
DEF G Group { children [ Pressable { } Shape { geometry Box { } } ] }
)";
    testsupport::RecordingReporter reporter;
    GStreamOnByteArray stream(bytes.data(), static_cast<uint32_t>(bytes.size()));
    GvByteReader byteReader(&stream);
    GvTextParser parser;
    parser.reporter = &reporter;
    parser.setInputReader(&byteReader);
    GvNodeHandle held(new GvScene);
    auto& world = static_cast<GvScene&>(*held);
    ASSERT_EQ(world.readScene(parser), 0);
    GvNode* group = world.getNameSpace()->findNodeByText(L"G");
    ASSERT_NE(group, nullptr);
    {
        // Before any walk has built the instance there is no sensor to push yet.
        PointerPick pick(*group);
        ASSERT_NE(pick.hit(), nullptr);
        EXPECT_TRUE(pick.hit()->sensors.empty());
    }
    // A walk that loads prototypes builds the expansion.
    GTraversal loading;
    loading.loadLevel[kLoadPrototypes] = 2;
    group->traverse(loading);
    PointerPick pick(*group);
    ASSERT_NE(pick.hit(), nullptr);
    ASSERT_EQ(pick.hit()->sensors.size(), 1u);
    EXPECT_NE(rtCast<GvTouchSensor>(pick.hit()->sensors[0]), nullptr);
}

// Pointing sensors answer the default hook by "enabled" and, unlike other sensors, are not handed to the
// browser's lists.
TEST(GvGeometrySensorTest, DefaultHookAnswersEnabledAndRegistersNothing)
{
    RecordingBrowserServices browser;
    GvNodeHandle held(new GvTouchSensor);
    auto& sensor = static_cast<GvTouchSensor&>(*held);
    GTraversal traversal;
    traversal.browser = &browser;
    EXPECT_EQ(sensor.doGeneric(traversal), 1);
    sensor.enabled.setValue(false);
    EXPECT_EQ(sensor.doGeneric(traversal), 0);
    EXPECT_EQ(sensor.doRender(traversal), 0);
    EXPECT_EQ(browser.registered.getCount(), 0);
    EXPECT_FALSE(sensor.hasFlag(GvNode::kRegistered));
}

}  // namespace
