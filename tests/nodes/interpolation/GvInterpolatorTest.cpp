#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "nodes/interpolation/GvColorInterpolator.h"
#include "nodes/interpolation/GvCoordinateInterpolator.h"
#include "nodes/interpolation/GvCoordinateInterpolator2D.h"
#include "nodes/interpolation/GvNormalInterpolator.h"
#include "nodes/interpolation/GvOrientationInterpolator.h"
#include "nodes/interpolation/GvPositionInterpolator.h"
#include "nodes/interpolation/GvPositionInterpolator2D.h"
#include "nodes/interpolation/GvScalarInterpolator.h"
#include "vrml/GvFieldTable.h"
#include "vrml/GvObserverConnection.h"
#include "vrml/GvRouteConnection.h"

namespace {

struct Interval {
    int32_t lo, hi;
    float t;
};

Interval keyInterval(const std::vector<float>& keys, float f)
{
    Interval r{};
    GvInterpolatorNode::findKeyInterval(static_cast<int32_t>(keys.size()), keys.data(), f, r.lo, r.hi, r.t);
    return r;
}

Interval evenInterval(int32_t n, float f)
{
    Interval r{};
    GvInterpolatorNode::evenKeyInterval(n, f, r.lo, r.hi, r.t);
    return r;
}

// Counts the events a field sends.
struct SendCounter {
    int count = 0;
    static void fired(void* self, GvField*, double) { ++static_cast<SendCounter*>(self)->count; }
    void watch(GvField& field)
    {
        auto* connection = new GvCCallbackConnection;
        connection->userData = this;
        connection->callback = &fired;
        field.addConnection(connection);
    }
};

template <class Node>
struct Held {
    GvNodeHandle handle{new Node};
    Node& operator*() const { return static_cast<Node&>(*handle); }
    Node* operator->() const { return static_cast<Node*>(handle.get()); }
};

void fraction(GvInterpolatorNode& node, float f)
{
    GvSFFloat event(f);
    node.setFraction(&event);
}

void expectPoint(const Point3<float>& actual, float x, float y, float z)
{
    EXPECT_NEAR(actual.x, x, 1e-4f);
    EXPECT_NEAR(actual.y, y, 1e-4f);
    EXPECT_NEAR(actual.z, z, 1e-4f);
}

}  // namespace

TEST(GvInterpolatorKeySearch, FindKeyInterval)
{
    struct Case {
        std::vector<float> keys;
        float f;
        Interval expected;
    };
    const Case cases[] = {
        {{0.0f, 0.5f, 1.0f}, 0.0f, {0, 0, 0.0f}},
        {{0.0f, 0.5f, 1.0f}, 0.5f, {1, 1, 0.0f}},
        {{0.0f, 0.5f, 1.0f}, 0.75f, {1, 2, 0.5f}},
        {{0.0f, 0.5f, 1.0f}, 1.0f, {2, 2, 0.0f}},
        {{0.0f, 0.5f, 1.0f}, 7.0f, {2, 2, 0.0f}},
        {{0.0f, 0.5f, 1.0f}, -3.0f, {0, 0, 0.0f}},
        // Repeated keys: the search settles beside the step.
        {{0.0f, 0.5f, 0.5f, 1.0f}, 0.6f, {2, 3, 0.2f}},
        {{0.0f, 0.5f, 0.5f, 1.0f}, 0.4f, {0, 1, 0.8f}},
        {{0.0f, 1.0f}, 0.25f, {0, 1, 0.25f}},
        {{0.3f}, 0.9f, {0, 0, 0.0f}},
    };
    for (const Case& c : cases) {
        const Interval r = keyInterval(c.keys, c.f);
        EXPECT_EQ(r.lo, c.expected.lo) << c.keys.size() << " keys at " << c.f;
        EXPECT_EQ(r.hi, c.expected.hi) << c.keys.size() << " keys at " << c.f;
        EXPECT_NEAR(r.t, c.expected.t, 1e-6f) << c.keys.size() << " keys at " << c.f;
    }
}

TEST(GvInterpolatorKeySearch, EvenKeyIntervalStaysInRangeForEveryFraction)
{
    struct Case {
        float f;
        Interval expected;
    };
    const Case cases[] = {
        {0.5f, {1, 2, 0.5f}}, {-0.5f, {1, 2, 0.5f}}, {1.0f, {3, 3, 0.0f}}, {3.0f, {3, 3, 0.0f}},
        {0.0f, {0, 1, 0.0f}},
    };
    for (const Case& c : cases) {
        const Interval r = evenInterval(4, c.f);
        EXPECT_EQ(r.lo, c.expected.lo) << c.f;
        EXPECT_EQ(r.hi, c.expected.hi) << c.f;
        EXPECT_NEAR(r.t, c.expected.t, 1e-6f) << c.f;
    }
    for (const float f : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(), 3e38f, -3e38f}) {
        for (const int32_t n : {1, 2, 4}) {
            const Interval r = evenInterval(n, f);
            EXPECT_GE(r.lo, 0) << f;
            EXPECT_LE(r.hi, n - 1) << f;
            EXPECT_LE(r.lo, r.hi) << f;
            EXPECT_EQ(r.t, 0.0f) << f;
        }
    }
}

TEST(GvInterpolatorKeySearch, LocateValueSearchesOnlyKeysThatHaveValuesAndSnapsOntoKeys)
{
    Held<GvScalarInterpolator> node;
    const float keys[] = {0.0f, 0.5f, 1.0f};
    node->key.setValues(3, keys);
    int32_t lo = 0;
    int32_t hi = 0;
    float t = 0.0f;
    // Two values: the third key is ignored and f beyond the second key gives the second value.
    EXPECT_EQ(node->locateValue(2, 0.8f, lo, hi, t), 0);
    EXPECT_EQ(lo, 1);
    // Within 1e-8 above a key: that key's value, unblended.
    EXPECT_EQ(node->locateValue(3, 0.5f + 1e-9f, lo, hi, t), 0);
    EXPECT_EQ(lo, 1);
    EXPECT_EQ(node->locateValue(3, 0.75f, lo, hi, t), 1);
    EXPECT_EQ(node->locateValue(1, 0.75f, lo, hi, t), 0);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(node->locateValue(0, 0.75f, lo, hi, t), -1);
}

TEST(GvInterpolatorNodes, ScalarBlendsClampsAndSendsEveryTime)
{
    Held<GvScalarInterpolator> node;
    SendCounter sent;
    sent.watch(node->value);
    const float keys[] = {0.0f, 1.0f};
    const float values[] = {10.0f, 20.0f};
    node->key.setValues(2, keys);
    node->keyValue.setValues(2, values);

    const struct {
        float f, expected;
    } cases[] = {{0.25f, 12.5f}, {-1.0f, 10.0f}, {2.0f, 20.0f}, {2.0f, 20.0f}};
    for (const auto& c : cases) {
        fraction(*node, c.f);
        EXPECT_FLOAT_EQ(node->value.getValue(), c.expected) << c.f;
    }
    EXPECT_EQ(sent.count, 4);

    // Without keys the values spread evenly; a negative fraction is mirrored.
    const float spread[] = {0.0f, 10.0f, 20.0f};
    node->key.setValues(0, keys);
    node->keyValue.setValues(3, spread);
    fraction(*node, 0.25f);
    EXPECT_FLOAT_EQ(node->value.getValue(), 5.0f);
    fraction(*node, -0.25f);
    EXPECT_FLOAT_EQ(node->value.getValue(), 5.0f);
    fraction(*node, std::numeric_limits<float>::quiet_NaN());
    EXPECT_TRUE(std::isfinite(node->value.getValue()));

    // An empty keyValue sends nothing.
    node->keyValue.setValues(0, spread);
    const int before = sent.count;
    fraction(*node, 0.5f);
    EXPECT_EQ(sent.count, before);
}

TEST(GvInterpolatorNodes, ColourBlendsInHsvSoRedToBluePassesGreen)
{
    Held<GvColorInterpolator> node;
    node->keyValue.setValue(6, std::vector<float>{1, 0, 0, 0, 0, 1}.data());
    fraction(*node, 0.5f);
    expectPoint(node->value.getValue(), 0.0f, 1.0f, 0.0f);
}

TEST(GvInterpolatorNodes, OrientationTakesTheShorterArc)
{
    Held<GvOrientationInterpolator> node;
    node->keyValue.setValue(8, std::vector<float>{0, 0, 1, 0, 0, 0, 1, 3.5f}.data());
    fraction(*node, 0.5f);
    const Rotation& r = node->value.getValue();
    // Halfway along the short way round is 1.75 - pi about +z, i.e. a turn in the negative direction.
    EXPECT_NEAR(r.z * r.angle, 1.75f - static_cast<float>(M_PI), 1e-4f);
    EXPECT_NEAR(r.x, 0.0f, 1e-6f);
    EXPECT_NEAR(r.y, 0.0f, 1e-6f);

    // Two zero angles about different axes give no rotation about 0 0 1.
    node->keyValue.setValue(8, std::vector<float>{1, 0, 0, 0, 0, 1, 0, 0}.data());
    fraction(*node, 0.3f);
    const Rotation& none = node->value.getValue();
    EXPECT_EQ(none.x, 0.0f);
    EXPECT_EQ(none.y, 0.0f);
    EXPECT_EQ(none.z, 1.0f);
    EXPECT_EQ(none.angle, 0.0f);
}

TEST(GvInterpolatorNodes, PositionsBlendLinearly)
{
    Held<GvPositionInterpolator> position;
    position->keyValue.setValue(6, std::vector<float>{0, 0, 0, 2, 4, 6}.data());
    fraction(*position, 0.25f);
    expectPoint(position->value.getValue(), 0.5f, 1.0f, 1.5f);

    Held<GvPositionInterpolator2D> flat;
    flat->keyValue.setValue(4, std::vector<float>{0, 0, 2, 4}.data());
    fraction(*flat, 0.75f);
    EXPECT_FLOAT_EQ(flat->value.getValue().x, 1.5f);
    EXPECT_FLOAT_EQ(flat->value.getValue().y, 3.0f);
}

TEST(GvInterpolatorNodes, NormalsAreNormalisedAfterTheBlend)
{
    Held<GvNormalInterpolator> node;
    node->keyValue.setValue(6, std::vector<float>{1, 0, 0, 0, 1, 0}.data());
    fraction(*node, 0.5f);
    ASSERT_EQ(node->value.getCount(), 1);
    expectPoint(node->value[0], 0.7071f, 0.7071f, 0.0f);
}

TEST(GvInterpolatorNodes, CoordinateListsSplitTheValuesAmongTheKeys)
{
    Held<GvCoordinateInterpolator> node;
    SendCounter sent;
    sent.watch(node->value);
    const float twoKeys[] = {0.0f, 1.0f};
    node->key.setValues(2, twoKeys);

    // Six points: three per key.
    node->keyValue.setValue(18, std::vector<float>{0, 0, 0, 1, 1, 1, 2, 2, 2, 4, 0, 0, 5, 1, 1, 6, 2, 2}.data());
    fraction(*node, 0.5f);
    ASSERT_EQ(node->value.getCount(), 3);
    expectPoint(node->value[0], 2.0f, 0.0f, 0.0f);
    expectPoint(node->value[2], 4.0f, 2.0f, 2.0f);

    // Five points: two per key, the fifth ignored.
    node->keyValue.setValue(15, std::vector<float>{0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 9, 9, 9}.data());
    fraction(*node, 1.0f);
    ASSERT_EQ(node->value.getCount(), 2);
    expectPoint(node->value[1], 3.0f, 3.0f, 3.0f);

    // Three keys, two points: no element per key, an empty value still sent.
    const float threeKeys[] = {0.0f, 0.5f, 1.0f};
    node->key.setValues(3, threeKeys);
    node->keyValue.setValue(6, std::vector<float>{0, 0, 0, 1, 1, 1}.data());
    const int before = sent.count;
    fraction(*node, 0.25f);
    EXPECT_EQ(node->value.getCount(), 0);
    EXPECT_EQ(sent.count, before + 1);

    // One point: that point for every fraction, and the node keeps answering.
    node->keyValue.setValue(3, std::vector<float>{7, 8, 9}.data());
    for (const float f : {0.0f, 0.6f, 3.0f}) {
        fraction(*node, f);
        ASSERT_EQ(node->value.getCount(), 1);
        expectPoint(node->value[0], 7.0f, 8.0f, 9.0f);
    }
    EXPECT_EQ(node->evaluationDepth(), 0);
}

TEST(GvInterpolatorNodes, WithoutKeysEachPointIsAKeyAndReadingLeavesThemAll)
{
    Held<GvCoordinateInterpolator2D> node;
    node->keyValue.setValue(6, std::vector<float>{0, 0, 2, 2, 4, 0}.data());
    SendCounter sent;
    sent.watch(node->value);
    node->afterRead();
    EXPECT_EQ(node->value.getCount(), 3);
    EXPECT_EQ(sent.count, 0);

    fraction(*node, 0.75f);
    ASSERT_EQ(node->value.getCount(), 1);
    EXPECT_FLOAT_EQ(node->value[0].x, 3.0f);
    EXPECT_FLOAT_EQ(node->value[0].y, 1.0f);
}

TEST(GvInterpolatorNodes, ReadingGivesTheFirstKeyValueWithoutAnEvent)
{
    Held<GvScalarInterpolator> scalar;
    SendCounter sent;
    sent.watch(scalar->value);
    const float values[] = {3.0f, 4.0f};
    scalar->keyValue.setValues(2, values);
    scalar->afterRead();
    EXPECT_EQ(scalar->value.getValue(), 3.0f);
    EXPECT_EQ(sent.count, 0);
    EXPECT_TRUE(scalar->hasFlag(GvNode::kWantsAfterRead));

    Held<GvCoordinateInterpolator> coordinates;
    const float keys[] = {0.0f, 1.0f};
    coordinates->key.setValues(2, keys);
    coordinates->keyValue.setValue(12, std::vector<float>{1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4}.data());
    coordinates->afterRead();
    ASSERT_EQ(coordinates->value.getCount(), 2);
    expectPoint(coordinates->value[1], 2.0f, 2.0f, 2.0f);
}

TEST(GvInterpolatorNodes, AFractionRoutedBackFromTheOwnValueIsIgnoredDuringTheEvaluation)
{
    Held<GvScalarInterpolator> node;
    SendCounter sent;
    sent.watch(node->value);
    const float keys[] = {0.0f, 1.0f};
    const float values[] = {0.0f, 0.5f};
    node->key.setValues(2, keys);
    node->keyValue.setValues(2, values);
    const GvFieldTable* table = node->getFieldTable();
    ASSERT_TRUE(addRoute(node.handle.get(), table->findEventOut(L"value_changed", false), node.handle.get(),
                         table->findEventIn(L"set_fraction", false), false));

    fraction(*node, 1.0f);
    // Taken back in, 0.5 would have made the value 0.25.
    EXPECT_FLOAT_EQ(node->value.getValue(), 0.5f);
    EXPECT_EQ(sent.count, 1);
    EXPECT_EQ(node->evaluationDepth(), 0);
}
