// The light pass's order of lights and the screen rectangles of point and spot lights.

#include "nodes/shaders/GvDeferredLights.h"

#include <gtest/gtest.h>

#include "traversal/GCamera.h"

namespace {

// Serves both as the camera's pixel size and as the target size given to the rectangle functions.
// The two must agree, or the expected centre at kSide / 2 would be wrong.
constexpr int32_t kSide = 100;

// Looking down -z from (0, 0, 10) at the origin.
Matrix viewProjection()
{
    GCamera camera;
    camera.setEyeTargetUp({0.0f, 0.0f, 10.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, 0, 0.785398);
    camera.windowWidth = camera.windowHeight;
    // Switched off so that the near and far distances set below are the ones used.
    camera.autoDepthRange = false;
    camera.nearDistance = 1.0;
    camera.farDistance = 100.0;
    camera.pixelWidth = kSide;
    camera.pixelHeight = kSide;
    camera.pixelAspect = 1.0;
    // Comes after all the fields are set, since the matrix returned next is computed from them.
    camera.updateMatrices();
    return camera.getViewProjection();
}

// The defaults for direction and phi let point and directional lights be written without the cone
// values, which only the spot tests vary.
GvDeferredLight light(int32_t kind, const Point3<float>& position, float range,
                      const Point3<float>& direction = {0.0f, 0.0f, -1.0f}, float phi = 0.5f)
{
    GvDeferredLight made;
    made.kind = kind;
    made.position = position;
    made.range = range;
    made.direction = direction;
    made.phi = phi;
    return made;
}

TEST(GvDeferredLightsTest, DirectionalThenSpotThenPointWithEmptyEntriesLast)
{
    const GvDeferredLight point = light(GvDeferredLight::kPoint, {}, 1.0f);
    const GvDeferredLight directional = light(GvDeferredLight::kDirectional, {}, 0.0f);
    const GvDeferredLight spot = light(GvDeferredLight::kSpot, {}, 1.0f);
    const GvDeferredLight point2 = light(GvDeferredLight::kPoint, {}, 2.0f);
    // The empty entry stands in the middle and a point light comes first, so a sort that did
    // nothing would fail.
    std::vector<const GvDeferredLight*> lights = {&point, nullptr, &directional, &spot, &point2};
    sortDeferredLights(lights);
    ASSERT_EQ(lights.size(), 5u);
    EXPECT_EQ(lights[0], &directional);
    EXPECT_EQ(lights[1], &spot);
    // Only the kind is checked for the two point lights, so their order among themselves is left
    // open.
    EXPECT_EQ(lights[2]->kind, GvDeferredLight::kPoint);
    EXPECT_EQ(lights[3]->kind, GvDeferredLight::kPoint);
    EXPECT_EQ(lights[4], nullptr);
}

TEST(GvDeferredLightsTest, PointLightRectangles)
{
    const Matrix m = viewProjection();
    // A light of range 1 seen from 10 units away must enclose the centre pixel 50 on both axes
    // without filling the width.
    const GRenderRect centre = pointLightRect(light(GvDeferredLight::kPoint, {0, 0, 0}, 1.0f), m, kSide, kSide);
    EXPECT_GT(centre.width, 0);
    EXPECT_LT(centre.width, kSide);
    EXPECT_LT(centre.x, kSide / 2);
    EXPECT_GT(centre.x + centre.width, kSide / 2);
    EXPECT_LT(centre.y, kSide / 2);
    EXPECT_GT(centre.y + centre.height, kSide / 2);

    const GRenderRect right = pointLightRect(light(GvDeferredLight::kPoint, {100, 0, 0}, 1.0f), m, kSide, kSide);
    EXPECT_EQ(right.width, 0) << "wholly off-screen: nothing to draw";
    const GRenderRect above = pointLightRect(light(GvDeferredLight::kPoint, {0, 100, 0}, 1.0f), m, kSide, kSide);
    EXPECT_EQ(above.height, 0);

    // The light sits at the eye itself, so its volume reaches behind the viewer and cannot be
    // bounded by projection. The whole target is expected.
    const GRenderRect around = pointLightRect(light(GvDeferredLight::kPoint, {0, 0, 10}, 5.0f), m, kSide, kSide);
    EXPECT_EQ(around.x, 0);
    EXPECT_EQ(around.y, 0);
    EXPECT_EQ(around.width, kSide);
    EXPECT_EQ(around.height, kSide);
}

TEST(GvDeferredLightsTest, SpotLightRectanglesFollowTheCone)
{
    const Matrix m = viewProjection();
    // From z = 5 along +z with range 20 the cone ends at z = 25, past the eye at z = 10.
    const GRenderRect behind =
        spotLightRect(light(GvDeferredLight::kSpot, {0, 0, 5}, 20.0f, {0, 0, 1}, 0.5f), m, kSide, kSide);
    EXPECT_EQ(behind.x, 0);
    EXPECT_EQ(behind.y, 0);
    EXPECT_EQ(behind.width, kSide);
    EXPECT_EQ(behind.height, kSide) << "a pyramid reaching behind the eye covers the target";

    // Pointing down, the cone lies below the centre (rows count from the top); pointing up, above it.
    const GRenderRect down =
        spotLightRect(light(GvDeferredLight::kSpot, {0, 0, 0}, 2.0f, {0, -1, 0}, 0.5f), m, kSide, kSide);
    // One pixel of slack allows for rounding at the cone's tip, which projects to the centre row
    // 50.
    EXPECT_GE(down.y, kSide / 2 - 1);
    // Keeps an empty rectangle from passing on its position alone.
    EXPECT_GT(down.height, 5);
    EXPECT_LT(down.width, kSide / 2);
    const GRenderRect up = spotLightRect(light(GvDeferredLight::kSpot, {0, 0, 0}, 2.0f, {0, 1, 0}, 0.5f), m, kSide, kSide);
    EXPECT_LE(up.y + up.height, kSide / 2 + 1);
    EXPECT_GT(up.height, 5);
}

}  // namespace
