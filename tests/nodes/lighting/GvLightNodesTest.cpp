/*
 * Checks when lights are sent to the render state, which index they take and how long they stay in
 * force. Two ways lead there: a render walk over a small tree, where a scoped light serves its
 * group, and direct calls to apply with a chosen index and matrix. The recording state keeps both
 * the sent lights and the calls, so a test can tell a full send from a mere enable. Further tests
 * cover a light's reach, its redraw requests and its share in a bounding box.
 */
#include "nodes/lighting/GvDirectionalLight.h"
#include "nodes/lighting/GvPointLight.h"
#include "nodes/lighting/GvSpotLight.h"

#include <gtest/gtest.h>

#include <memory>

#include "nodes/grouping/GvGroup.h"
#include "nodes/grouping/GvTransform.h"
#include "support/RecordingBrowserServices.h"
#include "traversal/GBBoxTraversal.h"
#include "traversal/GglRenderTraversal.h"
#include "traversal/GvglLightElement.h"
#include "traversal/RecordingRenderState.h"

namespace {

// Stands in for a shape: keeps the light in scope and the lights in use when it is drawn.
class LightProbe : public GvChildNode {
    RT_DECLARE_TYPE(LightProbe);

    // Notes what holds at the moment the walk reaches the probe, since a light's scope is over
    // once the walk ends. The cast is unchecked, so a probe may only be walked by a
    // GglRenderTraversal.
    int32_t doRender(GTraversal& traversal) override
    {
        auto& render = static_cast<GglRenderTraversal&>(traversal);
        const auto* element = rtCast<GvLightElement>(render.currentElement(GvLightElement::stackIndex()));
        lightInScope = element != nullptr ? element->node : nullptr;
        highestLight = render.renderState->highestLight;
        ++draws;
        return 0;
    }

    GvNode* lightInScope = nullptr;
    // Differs from -1, which the state shows when no light is in use, so a probe that was not
    // drawn cannot pass for one drawn without lights.
    int32_t highestLight = -2;
    int32_t draws = 0;
};

RT_DEFINE_TYPE(LightProbe, GvChildNode)

class GvLightNodesTest : public ::testing::Test {
protected:
    GvLightNodesTest()
    {
        // The light element is registered before the stacks are set up, so that the probe finds
        // its stack during the walk.
        traversal.registerAttribute(std::make_unique<GvglLightElement>());
        traversal.initStacks();
    }

    // One render walk over node, as a frame runs it: one level for the whole walk.
    void render(GvNode& node)
    {
        ++traversal.depth;
        node.traverse(traversal);
        traversal.popAttributes();
    }

    // Declared ahead of the traversal, which is given its address on construction.
    RecordingRenderState state;
    GglRenderTraversal traversal{&state};
};

TEST_F(GvLightNodesTest, AScopedLightAfterAShapeLightsEveryChildOfItsGroupAndNothingOutside)
{
    struct Case {
        const char* name;
        // A function rather than a node, so that each case builds a fresh light when its turn
        // comes.
        GvLightNode* (*make)();
        bool transformGroup;
    };
    // The casts are needed: a lambda converts only to a function pointer with its own return type,
    // which here has to be GvLightNode*.
    const Case cases[] = {
        {"DirectionalLight in a Transform", [] { return static_cast<GvLightNode*>(new GvDirectionalLight); }, true},
        {"PointLight in a Transform", [] { return static_cast<GvLightNode*>(new GvPointLight); }, true},
        {"SpotLight in a Transform", [] { return static_cast<GvLightNode*>(new GvSpotLight); }, true},
        {"PointLight in a Group", [] { return static_cast<GvLightNode*>(new GvPointLight); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The state is shared by the cases, so without this the check for a single sent light
        // would fail from the second case on.
        state.sentLights.clear();
        GvNodeHandle rootHold(new GvTransform);
        auto& root = static_cast<GvTransform&>(*rootHold);
        auto* group = c.transformGroup ? new GvTransform : new GvGroup;
        GvLightNode* light = c.make();
        // Point and spot lights are global by default, and only a scoped light is bound to its
        // group.
        light->global.setValue(false);
        auto* before = new LightProbe;
        auto* after = new LightProbe;
        auto* outside = new LightProbe;
        // As a world lists them: the shape first, then the light.
        group->children.append(before);
        group->children.append(light);
        group->children.append(after);
        root.children.addUnique(group);
        root.children.addUnique(outside);

        render(root);

        // The probe listed ahead of the light must see it too, so the group has to apply its
        // lights before it draws its first child.
        for (const LightProbe* probe : {before, after}) {
            EXPECT_EQ(probe->draws, 1);
            EXPECT_EQ(probe->lightInScope, light);
            EXPECT_EQ(probe->highestLight, 0);
        }
        EXPECT_EQ(outside->draws, 1);
        // This probe follows the group under the same root. By then the light's element must be
        // off the stack and the highest index back at -1.
        EXPECT_EQ(outside->lightInScope, nullptr);
        EXPECT_EQ(outside->highestLight, -1);
        // One send serves both probes. Index 0 in each round also shows that the round before gave
        // its slot back.
        ASSERT_EQ(state.sentLights.size(), 1u);
        EXPECT_EQ(state.sentLights[0].index, 0);
        // The group keeps the order the world gave.
        EXPECT_EQ(group->children.get1Value(1), light);
    }
}

TEST_F(GvLightNodesTest, LightsThatAreOffOrGlobalDirectionalAreNotDrawn)
{
    GvNodeHandle offHold(new GvPointLight);
    static_cast<GvPointLight&>(*offHold).on.setValue(false);
    GvNodeHandle globalHold(new GvDirectionalLight);
    static_cast<GvDirectionalLight&>(*globalHold).global.setValue(true);
    // Each light is walked as a root of its own, so no group takes part in leaving it out.
    render(*offHold);
    render(*globalHold);
    EXPECT_TRUE(state.sentLights.empty());
}

TEST_F(GvLightNodesTest, APointLightWithoutAttenuationIsSentWithOneAndItsFieldKeepsIt)
{
    GvNodeHandle hold(new GvPointLight);
    auto& light = static_cast<GvPointLight&>(*hold);
    light.attenuation.setValue(Point3<float>{0.0f, 0.0f, 0.0f});
    render(light);
    ASSERT_EQ(state.sentLights.size(), 1u);
    const Point3<float>& sent = state.sentLights[0].attenuation;
    EXPECT_EQ(sent.x, 1.0f);
    EXPECT_EQ(sent.y, 0.0f);
    EXPECT_EQ(sent.z, 0.0f);
    // Read after the walk: the correction is written back to the node, so the zeros set above are
    // gone from the field as well.
    const Point3<float>& field = light.attenuation.getValue();
    EXPECT_EQ(field.x, 1.0f);
    EXPECT_EQ(field.y, 0.0f);
    EXPECT_EQ(field.z, 0.0f);
}

TEST_F(GvLightNodesTest, ASpotLightIsSentWithTheSmallerOfBeamWidthAndCutOffAngle)
{
    GvNodeHandle hold(new GvSpotLight);
    auto& light = static_cast<GvSpotLight&>(*hold);
    light.beamWidth.setValue(1.2f);
    light.cutOffAngle.setValue(0.5f);
    render(light);
    ASSERT_EQ(state.sentLights.size(), 1u);
    // The smaller of 1.2 and 0.5 is 0.5, so a beam wider than the cone is narrowed to the cone
    // before it is sent.
    EXPECT_FLOAT_EQ(state.sentLights[0].beamWidth, 0.5f);
    EXPECT_FLOAT_EQ(state.sentLights[0].cutOffAngle, 0.5f);
}

TEST_F(GvLightNodesTest, ALightIsSentAgainOnlyWhenItsPlaceOrAFieldChanged)
{
    GvNodeHandle hold(new GvPointLight);
    auto& light = static_cast<GvPointLight&>(*hold);
    const Matrix identity;
    Matrix moved;
    moved.initTranslation(Point3<float>{0.0f, 2.0f, 0.0f});

    // Both calls return 1, but the second finds the same matrix and fields and only enables the
    // slot. The result tells that the light was applied, not that its values were sent.
    EXPECT_EQ(light.apply(state, 0, 0, identity, false), 1);
    EXPECT_EQ(light.apply(state, 0, 0, identity, false), 1);
    ASSERT_EQ(state.sentLights.size(), 1u);
    EXPECT_EQ(state.calls.back(), "enableLight");

    EXPECT_EQ(light.apply(state, 0, 0, moved, false), 1);
    ASSERT_EQ(state.sentLights.size(), 2u);
    // The light's location is still the origin, so the 2 comes from the matrix alone.
    EXPECT_FLOAT_EQ(state.sentLights[1].vector.y, 2.0f);

    light.intensity.setValue(0.5f);
    // The matrix is the one last sent, so only the changed field can cause this third send.
    EXPECT_EQ(light.apply(state, 0, 0, moved, false), 1);
    EXPECT_EQ(state.sentLights.size(), 3u);
}

// Sibling groups each light their shapes with a scoped light in the same slot: a light whose slot another
// light filled since its last send sends its values again, or it would light with the other's.
TEST_F(GvLightNodesTest, ALightSendsItselfAgainOnceAnotherLightTookItsSlot)
{
    GvNodeHandle first(new GvPointLight);
    GvNodeHandle second(new GvPointLight);
    const Matrix identity;
    auto& left = static_cast<GvPointLight&>(*first);
    auto& right = static_cast<GvPointLight&>(*second);
    right.attenuation.setValue(Point3<float>{1.0f, 0.05f, 0.0f});
    // The two lights take turns in slot 0, and each finds the other's values there: left, right,
    // left, right makes four sends. Entry 2 is left's second one and must carry its own
    // attenuation y of 0, not right's 0.05.
    for (int32_t frame = 0; frame < 2; ++frame) {
        EXPECT_EQ(left.apply(state, 0, 0, identity, false), 1);
        EXPECT_EQ(right.apply(state, 0, 0, identity, false), 1);
    }
    ASSERT_EQ(state.sentLights.size(), 4u);
    EXPECT_FLOAT_EQ(state.sentLights[2].attenuation.y, 0.0f);
    // Right was the last to fill the slot, so enabling it is enough.
    EXPECT_EQ(right.apply(state, 0, 0, identity, false), 1);
    EXPECT_EQ(state.sentLights.size(), 4u);
    EXPECT_EQ(state.calls.back(), "enableLight");
}

TEST_F(GvLightNodesTest, TheFirstScopedLightComesAfterTheLightsTheFramePlaced)
{
    // The frame's headlight holds index 0.
    traversal.lastLightIndex = 0;
    // The traversal's last index and the state's highest light both stand for the headlight and
    // must agree. The next free index is then 0 + 1 = 1.
    state.highestLight = 0;
    GvNodeHandle hold(new GvPointLight);
    // A radius beyond the integer range the back end takes is still sent.
    static_cast<GvPointLight&>(*hold).radius.setValue(1e30f);
    render(*hold);
    ASSERT_EQ(state.sentLights.size(), 1u);
    EXPECT_EQ(state.sentLights[0].index, 1);
}

TEST_F(GvLightNodesTest, AnIndexAtTheLightLimitIsNotApplied)
{
    GvNodeHandle directional(new GvDirectionalLight);
    GvNodeHandle point(new GvPointLight);
    const Matrix identity;
    // Indices run from 0 to maxLights - 1, so maxLights is the first to be refused. The result is
    // then 0, against 1 for a light that was applied.
    EXPECT_EQ(static_cast<GvLightNode&>(*directional).apply(state, state.maxLights, 0, identity, false), 0);
    EXPECT_EQ(static_cast<GvLightNode&>(*point).apply(state, state.maxLights, 0, identity, false), 0);
    EXPECT_TRUE(state.sentLights.empty());
}

// A unit cube about the centre: x 5 gives 4.5 to 5.5. The box is emptied first, so that it grows
// from the two corners alone.
BBox boxAround(const Point3<float>& centre)
{
    BBox box;
    box.setEmpty();
    box.extendByPoint(centre - Point3<float>{0.5f, 0.5f, 0.5f});
    box.extendByPoint(centre + Point3<float>{0.5f, 0.5f, 0.5f});
    return box;
}

// A point light's radius, scaled as its coordinates are, switches it off for a shape wholly beyond it and
// back on after; a directional light and a light that is off are left alone.
TEST(GvLightReach, ShapesBeyondAPointLightsRadiusAreDrawnWithoutIt)
{
    RecordingRenderState state;
    GvNodeHandle near(new GvPointLight);
    GvNodeHandle scaled(new GvPointLight);
    GvNodeHandle sun(new GvDirectionalLight);
    GvNodeHandle off(new GvPointLight);
    for (GvNode* node : {near.get(), scaled.get(), off.get()})
        static_cast<GvPointLight&>(*node).radius.setValue(3.0f);
    Matrix twice;
    twice.setIdentity();
    // Doubles all three axes, so the second light's radius of 3 reaches 3 * 2 = 6.
    twice.m[0][0] = twice.m[1][1] = twice.m[2][2] = 2.0f;
    const Matrix identity;
    ASSERT_EQ(static_cast<GvLightNode&>(*near).apply(state, 0, 0, identity, false), 1);
    ASSERT_EQ(static_cast<GvLightNode&>(*scaled).apply(state, 1, 0, twice, false), 1);
    ASSERT_EQ(static_cast<GvLightNode&>(*sun).apply(state, 2, 0, identity, false), 1);
    ASSERT_EQ(static_cast<GvLightNode&>(*off).apply(state, 3, 0, identity, false), 1);
    state.highestLight = 3;
    // One bit for each light index: 0 to 2 are on and 3 is off. The light at 3 has the same radius
    // and place as the one at 0, so only its clear bit keeps it out of the result below.
    state.lightsOn = 0b0111;

    // 4.5 away from both point lights: beyond 3, within 6.
    const uint64_t cut = state.switchOffLightsBeyond(boxAround({5.0f, 0.0f, 0.0f}));
    // The result has a bit set for each light that was switched off, here index 0. Passing it to
    // switchLightsOn brings back just those lights and leaves one that was off before alone.
    EXPECT_EQ(cut, 1u);
    EXPECT_EQ(state.switchedLights, (std::vector<std::pair<int32_t, bool>>{{0, false}}));
    state.switchLightsOn(cut);
    EXPECT_EQ(state.switchedLights.back(), (std::pair<int32_t, bool>{0, true}));

    state.switchedLights.clear();
    // The box now spans x 2.5 to 3.5. Its nearest point lies within the radius of 3, and that is
    // enough to keep the light although the far side lies beyond.
    EXPECT_EQ(state.switchOffLightsBeyond(boxAround({3.0f, 0.0f, 0.0f})), 0u);
    EXPECT_TRUE(state.switchedLights.empty());
}

TEST(GvLightRedraw, OnlyChangesThatShowAskForARedraw)
{
    RecordingBrowserServices browser;
    GvNodeHandle hold(new GvPointLight);
    auto& light = static_cast<GvPointLight&>(*hold);
    light.setBrowser(&browser);
    light.intensity.setValue(0.5f);
    EXPECT_EQ(browser.redraws, 1);
    light.on.setValue(false);
    EXPECT_EQ(browser.redraws, 2);
    // A light that is off does not show, so its new intensity asks for nothing. Switching it asks
    // for a redraw in both directions.
    light.intensity.setValue(0.25f);
    EXPECT_EQ(browser.redraws, 2);
    light.on.setValue(true);
    EXPECT_EQ(browser.redraws, 3);
    light.setBrowser(nullptr);
}

TEST(GvLightVolume, PointAndSpotLightsAddTheirVolumeWhenOnAndAsked)
{
    struct Case {
        bool spot;
        bool on;
        bool includeLights;
        bool added;
    };
    // The third row has a light that is off in a traversal that asks for lights, the last a light
    // that is on in one that does not. Both conditions must hold for the volume to be added.
    const Case cases[] = {
        {false, true, true, true}, {true, true, true, true}, {false, false, true, false}, {true, true, false, false}};
    for (const Case& c : cases) {
        GvNodeHandle hold(c.spot ? static_cast<GvNode*>(new GvSpotLight) : new GvPointLight);
        auto& light = static_cast<GvLightNode&>(*hold);
        light.on.setValue(c.on);
        if (c.spot)
            static_cast<GvSpotLight&>(light).location.setValue(1.0f, 0.0f, 0.0f);
        else
            static_cast<GvPointLight&>(light).location.setValue(1.0f, 0.0f, 0.0f);
        GBBoxTraversal boxes;
        boxes.initStacks();
        boxes.includeLights = c.includeLights;
        light.traverse(boxes);
        EXPECT_EQ(!boxes.worldBox.isEmpty(), c.added) << c.spot << c.on << c.includeLights;
        if (c.added) {
            // The box reaches 50 to each side of the location at x 1: 1 - 50 = -49 and 1 + 50 =
            // 51. Both kinds of light must give the same extent.
            EXPECT_FLOAT_EQ(boxes.worldBox.minimum.x, -49.0f);
            EXPECT_FLOAT_EQ(boxes.worldBox.maximum.x, 51.0f);
        }
    }
}

}  // namespace
