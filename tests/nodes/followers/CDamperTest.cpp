#include "nodes/followers/CTDamper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <exception>
#include <numbers>
#include <vector>

#include "core/GTickList.h"

namespace {

// Records what a damper tells its listeners, in order.
template <class T>
struct DamperLog {
    explicit DamperLog(CTDamper<T>& damper)
    {
        damper.setValueListener(this, [](void* self, const T& value) {
            static_cast<DamperLog*>(self)->values.push_back(value);
        });
        damper.setActivityListener(this, [](void* self, bool active) {
            static_cast<DamperLog*>(self)->activity.push_back(active);
        });
    }
    std::vector<T> values;
    std::vector<bool> activity;
};

PointArray points(std::initializer_list<Point3<float>> list)
{
    PointArray array;
    array.assign(static_cast<int32_t>(list.size()), list.begin());
    return array;
}

Quaternation aboutZ(double angle)
{
    Quaternation q{};
    return q.setAxisAngle(0.0, 0.0, 1.0, angle);
}

}  // namespace

TEST(CDamperTest, ThirdOrderStepRisesWithoutOvershootAndSettlesExactly)
{
    CTDamper<float> damper(3, 0.0f, 1.0f, 1.0);
    DamperLog<float> log(damper);
    EXPECT_TRUE(damper.isActive());
    int32_t ticks = 0;
    while (damper.isActive() && ticks < 1000) {
        damper.tick(0.1, ticks * 0.1);
        ++ticks;
    }
    ASSERT_GE(log.values.size(), 4u);
    const float expected[] = {0.00086f, 0.0032f, 0.0074f, 0.0138f};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(log.values[i], expected[i], 0.00005f) << i;
    for (size_t i = 1; i < log.values.size(); ++i) {
        EXPECT_GE(log.values[i], log.values[i - 1]) << i;
        EXPECT_LE(log.values[i], 1.0f) << i;
    }
    EXPECT_NEAR(ticks, 110, 10);
    EXPECT_EQ(log.values.back(), 1.0f);
    EXPECT_EQ(log.activity, std::vector<bool>{false});
    // At rest nothing more is sent.
    damper.tick(0.1, 100.0);
    EXPECT_EQ(log.values.size(), static_cast<size_t>(ticks));
}

// Order 0 and tau 0 both land on the destination in the first tick and stop there.
TEST(CDamperTest, OrderZeroAndTauZeroArriveInOneTick)
{
    struct Case {
        int32_t order;
        double tau;
    };
    for (const Case c : {Case{0, 1.0}, Case{3, 0.0}, Case{5, 0.0}}) {
        CTDamper<float> damper(c.order, 0.0f, 0.0f, c.tau);
        DamperLog<float> log(damper);
        damper.setDestination(4.0f);
        EXPECT_TRUE(log.values.empty());
        damper.tick(0.05, 0.0);
        EXPECT_EQ(log.values, std::vector<float>{4.0f}) << c.order << " " << c.tau;
        EXPECT_EQ(log.activity, (std::vector<bool>{true, false})) << c.order << " " << c.tau;
        EXPECT_FALSE(damper.isActive());
    }
}

TEST(CDamperTest, ToleranceZeroNeverRestsAndANegativeOneActsAsTheDefault)
{
    CTDamper<float> forever(2, 0.0f, 1.0f, 0.1);
    forever.setTolerance(0.0);
    CTDamper<float> negative(2, 0.0f, 1.0f, 0.1);
    negative.setTolerance(-5.0);
    CTDamper<float> standard(2, 0.0f, 1.0f, 0.1);
    int32_t negativeTicks = 0;
    int32_t standardTicks = 0;
    for (int32_t i = 0; i < 2000; ++i) {
        forever.tick(0.1, 0.0);
        negativeTicks += negative.isActive() ? 1 : 0;
        negative.tick(0.1, 0.0);
        standardTicks += standard.isActive() ? 1 : 0;
        standard.tick(0.1, 0.0);
    }
    EXPECT_TRUE(forever.isActive());
    EXPECT_FALSE(negative.isActive());
    EXPECT_EQ(negativeTicks, standardTicks);
}

TEST(CDamperTest, RepeatedDestinationAndValueAtRest)
{
    CTDamper<float> damper(3, 2.0f, 2.0f, 1.0);
    DamperLog<float> log(damper);
    EXPECT_FALSE(damper.isActive());
    damper.setDestination(2.0f);
    EXPECT_FALSE(damper.isActive());
    EXPECT_TRUE(log.activity.empty());
    // The value at the destination is sent at once and does not start the damper.
    damper.setValue(2.0f);
    EXPECT_EQ(log.values, std::vector<float>{2.0f});
    EXPECT_FALSE(damper.isActive());
    EXPECT_TRUE(log.activity.empty());
    // Another value starts it: activity first, then the value.
    damper.setValue(5.0f);
    EXPECT_EQ(log.activity, std::vector<bool>{true});
    EXPECT_EQ(log.values.back(), 5.0f);
    // A long frame moves every stage almost onto the destination.
    damper.tick(100.0, 0.0);
    EXPECT_NEAR(log.values.back(), 2.0f, 1e-6f);
}

TEST(CDamperTest, ParametersOutsideTheirRange)
{
    EXPECT_THROW(CTDamper<float>(6, 0.0f, 0.0f, 1.0), std::exception);
    EXPECT_THROW(CTDamper<float>(-1, 0.0f, 0.0f, 1.0), std::exception);
    EXPECT_THROW(CTDamper<float>(3, 0.0f, 0.0f, -0.5), std::exception);
    // Later values are brought into range.
    CTDamper<float> damper(3, 0.0f, 1.0f, 1.0);
    damper.setOrder(9);
    EXPECT_EQ(damper.getOrder(), 5);
    damper.setOrder(-4);
    EXPECT_EQ(damper.getOrder(), 0);
    damper.setTau(-2.0);
    EXPECT_EQ(damper.getTau(), 0.0);
    damper.setTau(std::nan(""));
    EXPECT_EQ(damper.getTau(), 0.0);
}

TEST(CDamperTest, PointArrayOperationsCountMissingElementsAsZero)
{
    EXPECT_FALSE(PointArray::differs(points({{1, 2, 3}}), points({{1, 2, 3}, {0, 0, 0}})));
    EXPECT_TRUE(PointArray::differs(points({{1, 2, 3}}), points({{1, 2, 3}, {0, 0, 1}})));
    EXPECT_TRUE(PointArray::differs(points({{1, 2, 4}}), points({{1, 2, 3}})));
    EXPECT_DOUBLE_EQ(PointArray::distance(points({{1, 0, 0}}), PointArray()), 1.0);
    EXPECT_DOUBLE_EQ(PointArray::distance(points({{0, 3, 0}, {4, 0, 0}}), points({{0, 0, 0}})), 5.0);

    // The blend takes the longer length; a longer b's tail is scaled by w, a longer a's by 1 - w.
    PointArray a = points({{2, 0, 0}});
    PointArray::blend(a, 0.25, points({{6, 0, 0}, {4, 8, 0}}), a);
    ASSERT_EQ(a.getCount(), 2);
    EXPECT_FLOAT_EQ(a[0].x, 3.0f);
    EXPECT_FLOAT_EQ(a[1].x, 1.0f);
    EXPECT_FLOAT_EQ(a[1].y, 2.0f);
    PointArray out;
    PointArray::blend(points({{4, 0, 0}, {0, 4, 0}}), 0.25, PointArray(), out);
    ASSERT_EQ(out.getCount(), 2);
    EXPECT_FLOAT_EQ(out[1].y, 3.0f);

    Point2Array flat;
    const Point2d<float> one[] = {{0.0f, 2.0f}};
    flat.assign(1, one);
    EXPECT_DOUBLE_EQ(Point2Array::distance(flat, Point2Array()), 2.0);
    EXPECT_TRUE(Point2Array::differs(flat, Point2Array()));
}

TEST(CDamperTest, CoordinateDamperGrowsTowardsALongerDestination)
{
    CTDamper<PointArray> damper(1, points({{1, 1, 1}}), points({{1, 1, 1}}), 0.5);
    DamperLog<PointArray> log(damper);
    damper.setDestination(points({{1, 1, 1}, {0, 4, 0}}));
    damper.tick(0.1, 0.0);
    ASSERT_EQ(log.values.size(), 1u);
    ASSERT_EQ(log.values[0].getCount(), 2);
    // The new point moves out from the origin.
    EXPECT_GT(log.values[0][1].y, 0.0f);
    EXPECT_LT(log.values[0][1].y, 4.0f);
    EXPECT_FLOAT_EQ(log.values[0][0].x, 1.0f);
}

// Heading for 3.5 radians about z, the damper turns the shorter way round (through negative angles), and
// it comes to rest on the destination.
TEST(CDamperTest, QuaternionDamperTakesTheShorterArcAndRests)
{
    const Quaternation identity{0.0, 0.0, 0.0, 1.0};
    EXPECT_NEAR(quaternionAngleBetween(aboutZ(3.5), identity), 3.5, 1e-9);
    CTDamper<Quaternation> damper(2, identity, aboutZ(3.5), 0.2);
    DamperLog<Quaternation> log(damper);
    int32_t ticks = 0;
    while (damper.isActive() && ticks < 2000) {
        damper.tick(0.05, 0.0);
        ++ticks;
    }
    EXPECT_FALSE(damper.isActive());
    ASSERT_GT(log.values.size(), 10u);
    Rotation r{};
    r.setFromQuaternation(log.values[10]);
    // Turning through -z: the axis comes out as -z for a positive angle.
    EXPECT_LT(r.z, 0.0f);
    EXPECT_GT(r.angle, 0.0f);
    double largest = 0.0;
    for (const Quaternation& q : log.values) {
        Rotation turned{};
        turned.setFromQuaternation(q);
        if (turned.z < 0.0f)
            largest = std::max(largest, static_cast<double>(turned.angle));
    }
    EXPECT_NEAR(largest, 2.0 * std::numbers::pi - 3.5, 0.01);
    EXPECT_NEAR(quaternionAngleBetween(log.values.back(), aboutZ(3.5)), 0.0, 1e-9);
}

// A damper that names the tick list as its owner joins it while it moves and leaves it when it rests or
// goes; a list that goes first cuts its objects loose.
TEST(CDamperTest, TickListMembershipFollowsTheDamper)
{
    auto list = std::make_unique<GTickList>();
    CTDamper<float> moving(1, 0.0f, 1.0f, 0.1);
    CTDamper<float> idle(1, 0.0f, 0.0f, 0.1);
    moving.setOwner(list.get(), &GTickList::timeCallback);
    idle.setOwner(list.get(), &GTickList::timeCallback);
    EXPECT_TRUE(list->contains(&moving));
    EXPECT_FALSE(list->contains(&idle));
    idle.setDestination(1.0f);
    EXPECT_TRUE(list->contains(&idle));
    for (int32_t i = 1; i < 200 && list->getCount() > 0; ++i)
        list->tick(i * 0.1);
    EXPECT_EQ(list->getCount(), 0);
    EXPECT_FALSE(moving.isActive());
    {
        CTDamper<float> shortLived(1, 0.0f, 1.0f, 0.1);
        shortLived.setOwner(list.get(), &GTickList::timeCallback);
        EXPECT_EQ(list->getCount(), 1);
    }
    EXPECT_EQ(list->getCount(), 0);
    list->tick(100.0);
    moving.setDestination(2.0f);
    list.reset();
    EXPECT_FALSE(moving.hasTimeOwner());
    EXPECT_FALSE(idle.hasTimeOwner());
    // Neither calls the list that is gone, neither now nor when it goes.
    idle.setDestination(3.0f);
    EXPECT_TRUE(idle.isActive());
}
