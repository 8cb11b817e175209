/*
 * Checks the limit arithmetic of the plane and cylinder sensors by calling their helpers directly,
 * with no pointer or traversal involved. In both sensors a maximum below the minimum switches
 * clamping off, and equal limits pin a plane axis to one value.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "nodes/pointingdevicesensor/GvCylinderSensor.h"
#include "nodes/pointingdevicesensor/GvPlaneSensor.h"

namespace {

TEST(GvPointingSensorLimitsTest, PlaneTranslationIsClampedPerAxisOnlyWhereMaximumIsNotBelowMinimum)
{
    struct Case {
        const char* name;
        Point2d<float> min;
        Point2d<float> max;
        Point3<float> in;
        Point3<float> out;
    };
    // In the last case x has limits 1 to 3, so 9 becomes 3, while y has a minimum of 2 above its
    // maximum of 1 and keeps 9. No limit applies to z.
    const Case cases[] = {
        {"defaults leave x and y free", {0, 0}, {-1, -1}, {-3, 7, 2}, {-3, 7, 2}},
        {"x held at 0, y within 0..5, z free", {0, 0}, {0, 5}, {2, 9, -4}, {0, 5, -4}},
        {"below the range", {0, 0}, {0, 5}, {-2, -1, 0.5f}, {0, 0, 0.5f}},
        {"only y free", {1, 2}, {3, 1}, {9, 9, 9}, {3, 9, 9}},
    };
    GvNodeHandle held(new GvPlaneSensor);
    auto& sensor = static_cast<GvPlaneSensor&>(*held);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sensor.minPosition.setValue(c.min);
        sensor.maxPosition.setValue(c.max);
        const Point3<float> out = sensor.clampTranslation(c.in);
        EXPECT_FLOAT_EQ(out.x, c.out.x);
        EXPECT_FLOAT_EQ(out.y, c.out.y);
        EXPECT_FLOAT_EQ(out.z, c.out.z);
    }
}

TEST(GvPointingSensorLimitsTest, CylinderAngleAndDiskBearing)
{
    GvNodeHandle held(new GvCylinderSensor);
    auto& sensor = static_cast<GvCylinderSensor&>(*held);
    // maxAngle -1 below minAngle 0: unclamped.
    EXPECT_FLOAT_EQ(sensor.clampAngle(7.5f), 7.5f);
    EXPECT_FLOAT_EQ(sensor.clampAngle(-2.0f), -2.0f);
    // The limits are now 0 to 1, so 1.4 drops to 1, -0.2 rises to 0 and 0.5 passes unchanged.
    sensor.maxAngle.setValue(1.0f);
    EXPECT_FLOAT_EQ(sensor.clampAngle(1.4f), 1.0f);
    EXPECT_FLOAT_EQ(sensor.clampAngle(-0.2f), 0.0f);
    EXPECT_FLOAT_EQ(sensor.clampAngle(0.5f), 0.5f);

    struct Case {
        Point3<float> bearing;
        bool disk;
    };
    // A bearing (tan a, 1, 0) leans from the y axis by exactly a, so these values fall just either
    // side of the limit. Either direction along y counts, length does not matter, and a zero
    // bearing is no disk.
    const float near = std::tan(0.25f);  // 0.25 rad off the axis, inside 0.262
    const float far = std::tan(0.28f);   // outside it
    const Case cases[] = {
        {{0, -1, 0}, true},  {{0, 3, 0}, true},   {{near, -1, 0}, true}, {{0, 1, near}, true},
        {{far, -1, 0}, false}, {{1, 0, 0}, false}, {{0, 0, -1}, false},  {{0, 0, 0}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sensor.isDiskBearing(c.bearing), c.disk) << c.bearing.x << " " << c.bearing.y << " " << c.bearing.z;
    // With a disk angle of 0 even a bearing exactly along the axis is refused.
    sensor.diskAngle.setValue(0.0f);
    EXPECT_FALSE(sensor.isDiskBearing({0, -1, 0}));
}

}  // namespace
