/*
 * Checks a camera's window, view, projection and depth-range behaviour with GoogleTest, mostly by
 * setting up a GCamera, running one operation and then reading public fields or projecting points.
 * Small helpers compare points and matrices and build boxes, and the table-driven tests make a new
 * camera for each row. Matrices are built on demand, so a test calls updateMatrices, or a getter
 * that needs them, before it reads them. changeCount and the validity flags show whether an
 * operation invalidated the camera. The depth-range tests add a world-box source that counts
 * requests, which shows when the box was consulted.
 */
#include "traversal/GCamera.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <numbers>

namespace {

constexpr double kPi = std::numbers::pi;

// A tolerance of 0 turns EXPECT_NEAR into an exact comparison; tests pass it where a value is
// stored or computed without rounding. A NaN component fails at any tolerance.
void expectPoint(const Point3<float>& p, float x, float y, float z, float tol = 1e-4f)
{
    EXPECT_NEAR(p.x, x, tol);
    EXPECT_NEAR(p.y, y, tol);
    EXPECT_NEAR(p.z, z, tol);
}

// Takes the expected point from another computation, so a test can compare against a transformed
// or normalised vector without spelling out its parts.
void expectPoint(const Point3<float>& p, const Point3<float>& q, float tol = 1e-4f)
{
    expectPoint(p, q.x, q.y, q.z, tol);
}

bool isFinite(const Matrix& m)
{
    return m.isFinite();
}

// Compares the 16 elements exactly and leaves the kind tag out, so a matrix with the same numbers
// but another kind still counts as the same. A NaN element makes the result false, even against
// itself.
bool sameElements(const Matrix& a, const Matrix& b)
{
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            if (a.m[r][c] != b.m[r][c])
                return false;
        }
    }
    return true;
}

// Relies on a default-constructed Matrix being the identity. The kind tag is not looked at here,
// which is why the defaults test checks it separately.
bool isIdentity(const Matrix& m)
{
    return sameElements(m, Matrix());
}

// Normalised device coordinates of a world point.
Point3<float> project(GCamera& camera, const Point3<float>& p)
{
    Point3<float> out;
    // getViewProjection rebuilds the cached product when it is stale, so the camera can't be
    // const. After a direct write to a camera field the cache may still count as valid; call
    // invalidate before projecting again.
    camera.getViewProjection().transformPoint(p, out);
    return out;
}

// Points are row vectors multiplied from the left, so the world axes of the view sit in columns: 0
// is the side axis, which points to the viewer's left, 1 is up and 2 is the viewing direction.
Point3<float> viewColumn(const Matrix& m, int c)
{
    return {m.m[0][c], m.m[1][c], m.m[2][c]};
}

// Columns 0 to 2 of the look-at matrix are unit and mutually perpendicular.
void expectOrthonormalView(const Matrix& m)
{
    const Point3<float> r = viewColumn(m, 0);
    const Point3<float> v = viewColumn(m, 1);
    const Point3<float> f = viewColumn(m, 2);
    EXPECT_NEAR(r.length(), 1.0f, 1e-5f);
    EXPECT_NEAR(v.length(), 1.0f, 1e-5f);
    EXPECT_NEAR(f.length(), 1.0f, 1e-5f);
    // Unit length alone would pass for a skewed basis, so the three dot products are needed as
    // well to show that the view turns space without shearing it.
    EXPECT_NEAR(r.dot(v), 0.0f, 1e-5f);
    EXPECT_NEAR(r.dot(f), 0.0f, 1e-5f);
    EXPECT_NEAR(v.dot(f), 0.0f, 1e-5f);
}

// The corners are stored as given, without sorting, so the caller must pass the smaller coordinate
// first on each axis.
BBox box(float x0, float y0, float z0, float x1, float y1, float z1)
{
    BBox b;
    b.minimum.set(x0, y0, z0);
    b.maximum.set(x1, y1, z1);
    return b;
}

}  // namespace

TEST(GCameraDefaults, NewCameraHoldsEveryDefault)
{
    const GCamera c;
    EXPECT_FLOAT_EQ(c.nearFarRatio, 0.001f);
    expectPoint(c.eye, 0, 0, 2, 0);
    expectPoint(c.target, 0, 0, 0, 0);
    expectPoint(c.up, 0, 1, 0, 0);
    expectPoint(c.rotationCenter, 0, 0, 0, 0);
    EXPECT_FALSE(c.rotationCenterSet);
    EXPECT_EQ(c.windowWidth, 2.0);
    EXPECT_EQ(c.windowHeight, 2.0);
    EXPECT_EQ(c.eyeDistance, 0.06);
    EXPECT_EQ(c.eyeVertDistance, 0.0);
    EXPECT_EQ(c.fitMode, GCamera::kFitModeFit);
    EXPECT_TRUE(c.perspective);
    EXPECT_FALSE(c.orthographic);
    EXPECT_FALSE(c.pixelWindow);
    EXPECT_FALSE(c.pixelSizeFixed);
    EXPECT_EQ(c.farDistance, 8.0);
    // The ratio is a float widened to double, so near is 0.001f * 8, about 0.00800000038. That is
    // 4e-10 away from 0.008, hence a tolerance where the other doubles are compared exactly.
    EXPECT_NEAR(c.nearDistance, 0.008, 1e-9);
    EXPECT_EQ(c.storedFocalDistance, 0.0);
    EXPECT_FALSE(c.storedFocalDistanceSet);
    expectPoint(c.defaultUp, 0, 1, 0, 0);
    expectPoint(c.worldCenter, 0, 0, 0, 0);
    expectPoint(c.worldBox.minimum, -1, -1, -1, 0);
    expectPoint(c.worldBox.maximum, 1, 1, 1, 0);
    // Each matrix starts as the identity and is tagged so. The flags checked after the loop mark
    // the cached ones as stale, so these identities must not be taken for a computed view.
    for (const Matrix* m : {&c.viewMatrix, &c.projectionMatrix, &c.explicitProjection, &c.viewProjection,
                            &c.inverseViewProjection}) {
        EXPECT_TRUE(isIdentity(*m));
        EXPECT_EQ(m->kind, Matrix::kIdentity);
    }
    EXPECT_FALSE(c.matricesValid);
    EXPECT_FALSE(c.explicitProjectionSet);
    EXPECT_FALSE(c.explicitProjectionGL);
    EXPECT_FALSE(c.viewProjectionValid);
    EXPECT_FALSE(c.inverseValid);
    EXPECT_EQ(c.changeCount, 0);
    EXPECT_FALSE(c.autoView);
    EXPECT_FALSE(c.autoDepthRange);
    EXPECT_FALSE(c.focusSet);
    EXPECT_EQ(c.pixelAspect, 1.0);
    EXPECT_EQ(c.pixelWidth, 1.0);
    EXPECT_EQ(c.pixelHeight, 1.0);
    EXPECT_EQ(c.effectiveWidth, 1.0);
    EXPECT_EQ(c.effectiveHeight, 1.0);
}

TEST(GCameraProjection, DefaultCameraShowsTheUnitSquareWithDepthZeroAtNearAndOneAtFar)
{
    GCamera c;
    c.updateMatrices();
    EXPECT_TRUE(c.matricesValid);
    EXPECT_EQ(c.projectionMatrix.kind, GCamera::kProjectionKind);
    EXPECT_EQ(c.viewMatrix.kind, GCamera::kLookAtKind);

    // Device x grows to the right of the screen, which is world +x for the default camera.
    const Point3<float> topRight = project(c, {1, 1, 0});
    // The point lies 2 in front of the eye and 1 to the right, so its view x is -1. The projection
    // scales x by -2 * 2 / 2 = -2 and divides by the depth 2, which gives +1.
    EXPECT_NEAR(topRight.x, 1.0f, 1e-5f);
    EXPECT_NEAR(topRight.y, 1.0f, 1e-5f);
    const Point3<float> bottomLeft = project(c, {-1, -1, 0});
    EXPECT_NEAR(bottomLeft.x, -1.0f, 1e-5f);
    EXPECT_NEAR(bottomLeft.y, -1.0f, 1e-5f);

    const float nearZ = 2.0f - static_cast<float>(c.nearDistance);
    // Perspective depth is steepest at the near plane: with near at 0.008 an error in z grows
    // about 1 / 0.008 = 125 times. Float rounding of nearZ therefore needs a looser tolerance here
    // than at the far plane.
    EXPECT_NEAR(project(c, {0, 0, nearZ}).z, 0.0f, 1e-4f);
    EXPECT_NEAR(project(c, {0, 0, -6}).z, 1.0f, 1e-5f);
}

TEST(GCameraProjection, OrthographicDepthAddsTheNearDistance)
{
    GCamera c;
    c.setWindow(true, false, false, GCamera::kFitModeFit, -1, 1, -1, 1);
    c.updateMatrices();
    EXPECT_FALSE(c.perspective);
    // View depth 1 (one unit in front of the eye at z = 2).
    const double expected = (1.0 + c.nearDistance) / (c.farDistance - c.nearDistance);
    const Point3<float> p = project(c, {0.5f, -0.25f, 1.0f});
    EXPECT_NEAR(p.z, expected, 1e-6);
    // The window is 2 by 2 around the origin, so its half extent is 1 and device x and y equal the
    // world coordinates. Depth plays no part, as there is no perspective divide.
    EXPECT_NEAR(p.x, 0.5f, 1e-6f);
    EXPECT_NEAR(p.y, -0.25f, 1e-6f);
}

TEST(GCameraWindow, TallWindowPlacesTheEyeAtItsHeight)
{
    GCamera c;
    const int32_t before = c.changeCount;
    // The last four arguments are left, right, bottom and top. They give a width of 3 - 1 = 2, a
    // height of 4 - (-2) = 6 and a centre of (2, 1), which becomes both the target and the
    // rotation centre.
    c.setWindow(false, true, true, GCamera::kFitModeStretch, 1, 3, -2, 4);
    EXPECT_EQ(c.windowWidth, 2.0);
    EXPECT_EQ(c.windowHeight, 6.0);
    expectPoint(c.target, 2, 1, 0, 0);
    // The eye stands in front of the window by the larger of its two sides, here the height 6. A
    // wide window uses the width instead, as the 6 by 2 window in the focal distance test shows.
    expectPoint(c.eye, 2, 1, 6, 0);
    expectPoint(c.up, 0, 1, 0, 0);
    expectPoint(c.rotationCenter, 2, 1, 0, 0);
    EXPECT_TRUE(c.rotationCenterSet);
    EXPECT_TRUE(c.autoDepthRange);
    EXPECT_TRUE(c.pixelWindow);
    EXPECT_TRUE(c.pixelSizeFixed);
    EXPECT_EQ(c.fitMode, GCamera::kFitModeStretch);
    // Far is four times the eye distance, 4 * 6 = 24, and near follows from it through the
    // camera's ratio.
    EXPECT_EQ(c.farDistance, 24.0);
    EXPECT_DOUBLE_EQ(c.nearDistance, double(c.nearFarRatio) * 24.0);
    // The call sets many fields but counts as a single change.
    EXPECT_EQ(c.changeCount, before + 1);
}

TEST(GCameraFit, FitModesMeetTheViewportAspect)
{
    // The window asked for, and the effective window that updateMatrices derives from it, the fit
    // mode and the viewport aspect. FITX keeps the width and sets the height, 2 / 2.0 = 1; FITY
    // keeps the height and sets the width, 2 * 2.0 = 4; STRETCH ignores the aspect.
    struct Case {
        int32_t fitMode;
        double aspect;
        double width, height;
        double effectiveWidth, effectiveHeight;
    };
    const Case cases[] = {
        {GCamera::kFitModeFit, 2.0, 2, 2, 4, 2},     // wider viewport widens the window
        {GCamera::kFitModeFit, 0.5, 2, 2, 2, 4},     // narrower one heightens it
        {GCamera::kFitModeFitX, 2.0, 2, 2, 2, 1},
        {GCamera::kFitModeFitY, 2.0, 2, 2, 4, 2},
        {GCamera::kFitModeStretch, 2.0, 2, 2, 2, 2},
        {GCamera::kFitModeStretch, 0.5, 3, 1, 3, 1},
        {7, 0.5, 2, 2, 2, 4},  // an unknown mode fits like FIT
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << k.fitMode << " aspect " << k.aspect);
        GCamera c;
        c.setWindow(false, false, false, k.fitMode, -k.width / 2, k.width / 2, -k.height / 2, k.height / 2);
        // The aspect is written straight into the field, which does not invalidate anything. It
        // takes effect because the matrices have not been built yet at this point.
        c.pixelAspect = k.aspect;
        c.updateMatrices();
        EXPECT_DOUBLE_EQ(c.effectiveWidth, k.effectiveWidth);
        EXPECT_DOUBLE_EQ(c.effectiveHeight, k.effectiveHeight);
        const double d = (c.eye - c.target).length();
        // The factor is negative because view x runs to the left. For the 3 by 1 stretched window
        // the eye is 3 away, so the two factors are -2 * 3 / 3 = -2 and 2 * 3 / 1 = 6.
        EXPECT_FLOAT_EQ(c.projectionMatrix(0, 0), static_cast<float>(-2.0 * d / k.effectiveWidth));
        EXPECT_FLOAT_EQ(c.projectionMatrix(1, 1), static_cast<float>(2.0 * d / k.effectiveHeight));
    }
}

TEST(GCameraViewMatrix, LookAtTakesTheEyeToTheOriginWithDepthForwardAndSideToTheRight)
{
    GCamera c;
    c.setEyeTargetUp({1, 2, 3}, {1, 2, -1}, {0, 2, 0}, GCamera::kFitModeFit, kPi / 2);
    c.updateMatrices();
    Point3<float> v;
    c.viewMatrix.transformPoint(c.eye, v);
    expectPoint(v, 0, 0, 0);
    c.viewMatrix.transformPoint(c.target, v);
    // The target is 3 - (-1) = 4 away, and depth grows forward, so it lands at +4 and not at -4.
    expectPoint(v, 0, 0, 4);
    // View-space x runs to the viewer's left; the projection turns it back.
    c.viewMatrix.transformPoint({2, 2, -1}, v);
    expectPoint(v, -1, 0, 4);
    EXPECT_GT(project(c, {2, 2, -1}).x, 0.0f);
    expectOrthonormalView(c.viewMatrix);

    // Not normalised: the length of up carries through.
    expectPoint(c.getSideVector(), 2, 0, 0, 0);
}

TEST(GCameraDegenerate, UpAlongTheViewStillGivesAnOrthonormalView)
{
    struct Case {
        Point3<float> eye, target, up;
    };
    // In these cases the cross product of view direction and up is zero, so the side axis can't be
    // derived from it and another up has to stand in.
    const Case cases[] = {
        {{0, 10, 0}, {0, 0, 0}, {0, 1, 0}},   // looking straight down
        {{0, -10, 0}, {0, 0, 0}, {0, 3, 0}},  // straight up, up not unit
        {{0, 0, 5}, {0, 0, 0}, {0, 0, 0}},    // no up at all
        {{1, 1, 1}, {2, 2, 2}, {-2, -2, -2}}, // up exactly against the view
    };
    for (const Case& k : cases) {
        GCamera c;
        c.setEyeTargetUp(k.eye, k.target, k.up, GCamera::kFitModeFit, 1.0);
        c.updateMatrices();
        ASSERT_TRUE(isFinite(c.viewMatrix));
        expectOrthonormalView(c.viewMatrix);
        // Only the roll is free to choose when up is unusable. The viewing direction must still be
        // the one asked for, whatever replaces up.
        expectPoint(viewColumn(c.viewMatrix, 2), (k.target - k.eye).normalized(), 1e-6f);
        Point3<float> v;
        c.viewMatrix.transformPoint(k.target, v);
        expectPoint(v, 0, 0, (k.target - k.eye).length());
        EXPECT_TRUE(isFinite(c.getInverseViewProjection()));
    }

    // Looking down, north (-z) is at the top of the screen.
    GCamera down;
    down.setEyeTargetUp({0, 10, 0}, {0, 0, 0}, {0, 1, 0}, GCamera::kFitModeFit, 1.0);
    down.updateMatrices();
    expectPoint(viewColumn(down.viewMatrix, 1), 0, 0, -1, 1e-6f);
}

TEST(GCameraDegenerate, EyeOnTheTargetKeepsTheLastDirectionAndProjection)
{
    GCamera c;
    // Gives the camera a known view direction, +x, which differs from the -z used when there is no
    // earlier view. The second half of the test can then tell the remembered direction from that
    // default.
    c.setEyeTargetUp({0, 0, 0}, {10, 0, 0}, {0, 1, 0}, GCamera::kFitModeFit, 1.0);
    c.updateMatrices();
    const Matrix projection = c.projectionMatrix;

    c.setEyeTargetUp({3, 4, 5}, {3, 4, 5}, {0, 1, 0}, GCamera::kFitModeFit, 1.0);
    // The window height is 2 * distance * tan(angle / 2), so a zero distance gives a zero height,
    // and no usable projection can be formed from it.
    EXPECT_EQ(c.windowHeight, 0.0);
    c.updateMatrices();
    EXPECT_TRUE(sameElements(c.projectionMatrix, projection));
    expectPoint(viewColumn(c.viewMatrix, 2), 1, 0, 0, 1e-6f);
    Point3<float> v;
    c.viewMatrix.transformPoint({3, 4, 5}, v);
    expectPoint(v, 0, 0, 0);

    Point3<float> nearPoint;
    Point3<float> farPoint;
    c.unprojectPoint(0.3f, 0.7f, nearPoint, farPoint);
    EXPECT_TRUE(isFinite(nearPoint));
    EXPECT_TRUE(isFinite(farPoint));
    // With no offset between eye and target there is no direction to cross with up, so the result
    // is the zero vector. Callers can't normalise it without a check.
    expectPoint(c.getSideVector(), 0, 0, 0, 0);

    // Without a previous view the camera looks along -z; the identity projection stays.
    GCamera fresh;
    // Written directly to the field, with no earlier updateMatrices, so the camera has neither a
    // remembered direction nor a previous projection to fall back on.
    fresh.target = fresh.eye;
    fresh.updateMatrices();
    expectPoint(viewColumn(fresh.viewMatrix, 2), 0, 0, -1, 0);
    EXPECT_TRUE(isIdentity(fresh.projectionMatrix));
}

TEST(GCameraDegenerate, ZeroSizeWindowKeepsTheMatricesFinite)
{
    struct Case {
        const char* what;
        int32_t fitMode;
        bool orthographic;
        double left, right, bottom, top;
        bool formed;  // a new projection is made, else the previous one stays
    };
    // Whether a projection can be formed depends on which side the fit mode reads. FIT with width
    // 0, height 4 and aspect 1.5 widens to 6 by 4, and FITX with width 2 derives a height of 2 /
    // 1.5. STRETCH keeps the zero width and FITY starts from the zero height, so both fail.
    const Case cases[] = {
        {"zero width, FIT takes it from the aspect", GCamera::kFitModeFit, false, 0, 0, -2, 2, true},
        {"zero width, stretched", GCamera::kFitModeStretch, false, 0, 0, -1, 1, false},
        {"zero height, FITX takes it from the aspect", GCamera::kFitModeFitX, true, -1, 1, 0, 0, true},
        {"zero height, FITY", GCamera::kFitModeFitY, true, -1, 1, 0, 0, false},
        {"no window at all", GCamera::kFitModeFit, false, 0, 0, 0, 0, false},
        {"no window at all, orthographic", GCamera::kFitModeFit, true, 0, 0, 0, 0, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        GCamera c;
        c.pixelAspect = 1.5;
        c.updateMatrices();
        // Taken after a successful build, so that an unchanged projection can be told from the
        // identity a new camera starts with.
        const Matrix previous = c.projectionMatrix;
        c.setWindow(k.orthographic, false, false, k.fitMode, k.left, k.right, k.bottom, k.top);
        c.updateMatrices();
        EXPECT_TRUE(isFinite(c.projectionMatrix));
        EXPECT_TRUE(isFinite(c.viewMatrix));
        // With pixelSizeFixed the viewport matrix divides the pixel size by the effective size, so
        // a zero here would put infinities into it. The end of this loop checks that path.
        EXPECT_TRUE(std::isfinite(c.effectiveWidth) && c.effectiveWidth != 0.0);
        EXPECT_TRUE(std::isfinite(c.effectiveHeight) && c.effectiveHeight != 0.0);
        // Both directions are checked: a usable window must change the projection, and an unusable
        // one must leave the old elements exactly as they were.
        EXPECT_EQ(sameElements(c.projectionMatrix, previous), !k.formed);
        EXPECT_TRUE(isFinite(c.getInverseViewProjection()));
        Matrix viewport;
        c.pixelSizeFixed = true;
        c.getViewportMatrix(viewport);
        EXPECT_TRUE(isFinite(viewport));
    }
}

TEST(GCameraFieldOfView, SetThenGetReturnsTheAngleAndKeepsTheAspect)
{
    GCamera c;
    c.setWindow(false, false, false, GCamera::kFitModeFit, -1.5, 1.5, -1, 1);
    const int32_t before = c.changeCount;
    // The eye is 3 away from the 3 by 2 window. The new height is 2 * 3 * tan(0.35), about 2.19,
    // and the width follows as 1.5 times that, about 3.29.
    c.setFieldOfView(0.7);
    EXPECT_NEAR(c.getFieldOfView(), 0.7, 1e-12);
    EXPECT_NEAR(c.windowWidth / c.windowHeight, 1.5, 1e-12);
    EXPECT_EQ(c.changeCount, before + 1);
    // A zero-height window has no aspect to keep: the new window is square.
    c.windowHeight = 0.0;
    c.setFieldOfView(0.7);
    EXPECT_TRUE(std::isfinite(c.windowWidth));
    EXPECT_EQ(c.windowWidth, c.windowHeight);
}

TEST(GCameraFocalDistance, ZeroChangesNothingAndAnyOtherDistanceKeepsTheFieldOfView)
{
    GCamera c;
    c.setEyeTargetUp({0, 0, 0}, {0, 3, 4}, {0, 0, 1}, GCamera::kFitModeFit, 0.9);
    const int32_t before = c.changeCount;
    // A zero distance would put the target on the eye and lose the view direction, so the call is
    // ignored and not even counted as a change.
    c.setFocalDistance(0.0);
    EXPECT_EQ(c.changeCount, before);
    expectPoint(c.target, 0, 3, 4, 0);

    const double width = c.windowWidth / c.windowHeight;
    c.setFocalDistance(10.0);
    // The target was 5 away at (0, 3, 4). Moving it to 10 along the same line doubles the offset,
    // and the window must double with it for the angle to stay at 0.9.
    expectPoint(c.target, 0, 6, 8);
    EXPECT_NEAR(c.getFieldOfView(), 0.9, 1e-6);
    EXPECT_NEAR(c.windowWidth / c.windowHeight, width, 1e-12);
    EXPECT_EQ(c.changeCount, before + 1);

    // Orthographic windows are the visible area itself and stay.
    GCamera o;
    o.setWindow(true, false, false, GCamera::kFitModeFit, -3, 3, -1, 1);
    o.setFocalDistance(1.0);
    EXPECT_EQ(o.windowWidth, 6.0);
    EXPECT_EQ(o.windowHeight, 2.0);
    // The 6 by 2 window put the eye at z = 6, and the target is now 1 in front of it.
    expectPoint(o.target, 0, 0, 5);

    // With the eye on the target the target moves along the last view direction; the window stays.
    GCamera e;
    // Builds the view first, so that its direction, -z, is on record before the target is moved
    // onto the eye. The new target is then 5 along it, at 2 - 5 = -3. The window can't be scaled,
    // since the old distance is 0.
    e.updateMatrices();
    e.target = e.eye;
    e.setFocalDistance(5.0);
    expectPoint(e.target, 0, 0, -3);
    EXPECT_EQ(e.windowHeight, 2.0);
}

TEST(GCameraEyeTargetUp, WindowFollowsTheFieldOfViewAndDistanceWithTheOldAspect)
{
    GCamera c;
    c.setWindow(false, false, false, GCamera::kFitModeFit, -1.5, 1.5, -1, 1);
    c.setEyeTargetUp({0, 0, 10}, {0, 0, 0}, {0, 1, 0}, GCamera::kFitModeFitY, kPi / 2);
    // The height is 2 * 10 * tan(pi / 4) = 20, and the old 3 to 2 aspect turns it into a width of
    // 30.
    EXPECT_NEAR(c.windowHeight, 20.0, 1e-9);
    EXPECT_NEAR(c.windowWidth, 30.0, 1e-9);
    EXPECT_EQ(c.fitMode, GCamera::kFitModeFitY);
    // This setter puts far at five times the eye distance, unlike setWindow, which uses four.
    EXPECT_EQ(c.farDistance, 50.0);
    EXPECT_DOUBLE_EQ(c.nearDistance, double(c.nearFarRatio) * 50.0);
    expectPoint(c.rotationCenter, 0, 0, 0, 0);
    EXPECT_FALSE(c.rotationCenterSet);
    EXPECT_TRUE(c.autoDepthRange);
    EXPECT_FALSE(c.matricesValid);
}

TEST(GCameraDepth, FitDepthToBoxFollowsTheLargestExtent)
{
    struct Case {
        const char* what;
        BBox box;
        int32_t result;
        double far;  // 8 is the unchanged default
    };
    // The eye is at (0, 0, 2). Inside the box or on its face, far is 1.5 times the largest extent:
    // 1.5 * 4 = 6 and 1.5 * 2 = 3. Outside it is 3 times, 3 * 2 = 6, whether the box lies ahead or
    // behind. An empty or tiny box returns -1.
    const Case cases[] = {
        {"empty box", BBox(), -1, 8},
        {"extent below 9e-6", box(0, 0, 0, 5e-6f, 1e-6f, 0), -1, 8},
        {"eye inside", box(-1, -1, -1, 1, 1, 3), 0, 6},
        {"eye on a face", box(-1, -1, 0, 1, 1, 2), 0, 3},
        {"box in front", box(-1, -1, -10, 1, 0, -8), 0, 6},
        {"box behind the eye", box(-1, -1, 8, 1, 0, 10), 0, 6},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        GCamera c;
        const double near = c.nearDistance;
        const int32_t before = c.changeCount;
        EXPECT_EQ(c.fitDepthToBox(k.box), k.result);
        EXPECT_NEAR(c.farDistance, k.far, 1e-6);
        // Near is left alone as long as it stays below the new far distance; the next test covers
        // the other case.
        EXPECT_EQ(c.nearDistance, near);
        EXPECT_EQ(c.autoDepthRange, k.result == 0);
        // A rejected box must leave the change count as it was, so that a failed fit does not
        // force a rebuild.
        EXPECT_EQ(c.changeCount, before + (k.result == 0 ? 1 : 0));
    }
}

TEST(GCameraDepth, FitDepthBelowTheNearDistanceDerivesNearAgain)
{
    GCamera c;
    ASSERT_NEAR(c.nearDistance, 0.008, 1e-9);
    // The eye is outside this box, so far becomes 3 * 0.002 = 0.006. That is below the near
    // distance of 0.008, and keeping near would turn the range inside out, so near is set again to
    // 0.001 * 0.006.
    ASSERT_EQ(c.fitDepthToBox(box(0, 0, 0, 0.002f, 0, 0)), 0);
    EXPECT_NEAR(c.farDistance, 0.006, 1e-9);
    EXPECT_NEAR(c.nearDistance, double(c.nearFarRatio) * c.farDistance, 1e-12);
    c.updateMatrices();
    // A point 0.003 in front of the eye lies between the new planes, so its depth must fall
    // strictly inside 0 to 1.
    const float depth = project(c, {0, 0, 2.0f - 0.003f}).z;
    EXPECT_GT(depth, 0.0f);
    EXPECT_LT(depth, 1.0f);
}

TEST(GCameraDepth, DepthBufferBitsSetTheCamerasOwnRatio)
{
    const struct {
        int32_t bits;
        float ratio;
    } cases[] = {{0, 0.001f}, {16, 0.001f}, {17, 0.0001f}, {24, 0.0001f}, {25, 0.00001f}, {32, 0.00001f}};
    // The bit counts sit on both sides of each step: up to 16 bits gives 0.001, 17 to 24 gives
    // 0.0001 and 25 or more gives 0.00001.
    for (const auto& k : cases) {
        GCamera c;
        c.setDepthBufferBits(k.bits);
        EXPECT_EQ(c.nearFarRatio, k.ratio) << k.bits << " bits";
    }

    GCamera first;
    GCamera second;
    second.setDepthBufferBits(24);
    // Copies carry the ratio; another camera keeps its own.
    GCamera copy = second;
    copy.setEyeTargetUp({0, 0, 2}, {0, 0, 0}, {0, 1, 0}, GCamera::kFitModeFit, 1.0);
    first.setEyeTargetUp({0, 0, 2}, {0, 0, 0}, {0, 1, 0}, GCamera::kFitModeFit, 1.0);
    // Both cameras are 2 from their target, so far is 10 for each. Near is 0.0001 * 10 for the
    // copy and 0.001 * 10 for the other, which would be equal if the ratio were shared between
    // cameras.
    EXPECT_NEAR(copy.nearDistance, 0.001, 1e-9);
    EXPECT_NEAR(first.nearDistance, 0.01, 1e-9);
}

TEST(GCameraFocus, FocusOnBoxPlacesTheTargetWithoutInvalidating)
{
    struct Case {
        const char* what;
        BBox box;
        float distance;
    };
    // Outside the box the target goes as far from the eye as the largest extent, here 4. Inside it
    // goes 0.2 * 4 = 0.8 ahead. An empty box or a single point has no extent to use, so the old
    // distance of 2 stays.
    const Case cases[] = {
        {"box ahead", box(-1, -1, -10, 3, 0, -8), 4.0f},
        {"eye inside", box(-1, -1, -1, 3, 1, 3), 0.8f},
        {"empty box", BBox(), 2.0f},
        {"a single point", box(5, 5, 5, 5, 5, 5), 2.0f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        GCamera c;
        const int32_t before = c.changeCount;
        c.focusOnBox(k.box);
        expectPoint(c.target, 0, 0, 2.0f - k.distance);
        EXPECT_TRUE(c.focusSet);
        // Cached matrices stay marked as they were, so a caller that wants the view rebuilt around
        // the new target has to invalidate the camera itself.
        EXPECT_EQ(c.changeCount, before);
    }
}

TEST(GCameraWorldBox, SetWorldBoxStoresItsCentreAndResetsWorldUp)
{
    GCamera c;
    // A deliberately different up, so the check below shows that setWorldBox resets it instead of
    // finding the default still there.
    c.defaultUp.set(1, 0, 0);
    c.setWorldBox(box(0, 2, -4, 2, 6, 0));
    expectPoint(c.defaultUp, 0, 1, 0, 0);
    expectPoint(c.worldCenter, 1, 4, -2, 0);
    expectPoint(c.worldBox.maximum, 2, 6, 0, 0);
}

TEST(GCameraTransform, KeepsTheTargetDistanceAndWindow)
{
    GCamera c;
    c.up.set(0, 3, 0);
    c.rotationCenter.set(1, 0, 0);
    Matrix m;
    // The matrices are joined with postMultiply, so a point is scaled first, then turned, then
    // moved. The scale of 3 is there to show that it reaches the eye position but not the target
    // distance or the window.
    m.scale({3, 3, 3});
    Matrix turn;
    turn.setAxisAngle({0, 1, 0}, kPi / 2);
    m.postMultiply(turn);
    Matrix move;
    move.setTranslation({10, 0, 0});
    m.postMultiply(move);

    Point3<float> eye;
    Point3<float> ahead;
    Point3<float> center;
    m.transformPoint(c.eye, eye);
    m.transformPoint(c.target, ahead);
    m.transformPoint(c.rotationCenter, center);
    const int32_t before = c.changeCount;
    // The expected positions were worked out before this call, because it overwrites the fields
    // they are computed from.
    c.transform(m);

    expectPoint(c.eye, eye);
    // Eye and target would end up 3 * 2 = 6 apart if both were simply transformed. The target is
    // placed along the new direction at the old distance of 2 instead.
    EXPECT_NEAR((c.target - c.eye).length(), 2.0f, 1e-5f);
    expectPoint((c.target - c.eye).normalized(), (ahead - eye).normalized());
    // Up had length 3 and the matrix scales it by 3 again, yet it comes out with length 1.
    expectPoint(c.up, 0, 1, 0);
    expectPoint(c.rotationCenter, center);
    EXPECT_NEAR(c.windowWidth, 2.0, 1e-9);
    EXPECT_NEAR(c.windowHeight, 2.0, 1e-9);
    EXPECT_EQ(c.changeCount, before + 1);

    // A matrix that collapses the view keeps the direction and the window.
    GCamera f;
    Matrix flat;
    // Flattening z sends the eye from (0, 0, 2) and the target from the origin to the same point,
    // so no direction can be read from the results. The old -z and the distance of 2 then give (0,
    // 0, -2).
    flat.scale({1, 1, 0});
    f.transform(flat);
    expectPoint(f.eye, 0, 0, 0, 0);
    expectPoint(f.target, 0, 0, -2, 0);
    EXPECT_NEAR(f.windowHeight, 2.0, 1e-9);
}

TEST(GCameraInvalidate, CountsChangesAndMarksEveryMatrixStale)
{
    GCamera c;
    // Asking for the inverse builds the view, the projection and their product on the way, so the
    // three flags are set before invalidate has to clear them.
    c.getInverseViewProjection();
    ASSERT_TRUE(c.matricesValid && c.viewProjectionValid && c.inverseValid);
    c.autoView = true;
    c.invalidate();
    EXPECT_EQ(c.changeCount, 1);
    EXPECT_FALSE(c.autoView);
    EXPECT_FALSE(c.matricesValid);
    EXPECT_FALSE(c.viewProjectionValid);
    EXPECT_FALSE(c.inverseValid);

    // The counter has to wrap to the smallest value. A plain signed increment here would be
    // undefined behaviour in C++.
    c.changeCount = INT32_MAX;
    c.invalidate();
    EXPECT_EQ(c.changeCount, INT32_MIN);
}

TEST(GCameraMatrices, ViewProjectionIsLazyAndUnprojectionInvertsIt)
{
    GCamera c;
    const Matrix& product = c.getViewProjection();
    EXPECT_TRUE(c.matricesValid);
    Matrix expected;
    // View comes first in the product, because a row vector meets the left-hand matrix first.
    expected.setProduct(c.viewMatrix, c.projectionMatrix);
    EXPECT_TRUE(sameElements(product, expected));

    Point3<float> nearPoint;
    Point3<float> farPoint;
    // Viewport coordinates run from 0 to 1, so (0.5, 0.5) is the centre. The two results lie on
    // the axis at the near and far distances from the eye, 2 - 0.008 and 2 - 8 = -6.
    c.unprojectPoint(0.5f, 0.5f, nearPoint, farPoint);
    expectPoint(nearPoint, 0, 0, 2.0f - static_cast<float>(c.nearDistance));
    expectPoint(farPoint, 0, 0, -6, 1e-3f);
    // Top right of the viewport: world +x and +y; the far plane is 8 from the eye, twice the window's half
    // extent per unit of target distance 2.
    c.unprojectPoint(1.0f, 1.0f, nearPoint, farPoint);
    expectPoint(farPoint, 4, 4, -6, 1e-3f);

    for (const Point3<float>& p : {Point3<float>{0.3f, -0.2f, 0.5f}, Point3<float>{-2, 1, -4}}) {
        Point3<float> back;
        // Projects a point and takes it back through the inverse; 1 is the result for success.
        EXPECT_EQ(c.unprojectNdc(project(c, p), back), 1);
        expectPoint(back, p, 1e-3f);
    }
}

TEST(GCameraMatrices, ViewportMatrixMapsDeviceCoordinatesToPixels)
{
    GCamera c;
    c.pixelWidth = 640;
    c.pixelHeight = 480;
    c.pixelAspect = 640.0 / 480.0;
    Matrix viewport;
    c.getViewportMatrix(viewport);
    EXPECT_TRUE(c.viewProjectionValid);
    EXPECT_FALSE(c.matricesValid);
    EXPECT_EQ(viewport.kind, GCamera::kViewportKind);
    Point3<float> p;
    // The scale is half the pixel size and the offset is the same half, so device x of 1 gives 320
    // + 320 = 640 and -1 gives 0. Depth passes through unchanged.
    viewport.transformPoint({1, 1, 0.5f}, p);
    expectPoint(p, 640, 480, 0.5f);
    viewport.transformPoint({-1, -1, 0}, p);
    expectPoint(p, 0, 0, 0);

    c.pixelSizeFixed = true;
    // Needed before the fixed-size viewport is read, because it fills in the effective window.
    // With aspect 4 / 3 the 2 by 2 window becomes about 2.667 by 2, which makes both scales 240
    // pixels per unit.
    c.updateMatrices();
    c.getViewportMatrix(viewport);
    EXPECT_FLOAT_EQ(viewport(0, 0), static_cast<float>(640.0 / c.effectiveWidth));
    EXPECT_FLOAT_EQ(viewport(1, 1), static_cast<float>(480.0 / c.effectiveHeight));
    EXPECT_FLOAT_EQ(viewport(3, 0), 320.0f);
}

TEST(GCameraMatrices, ExplicitOpenGLProjectionUnprojectsThroughTheFlippedClipSpace)
{
    // An OpenGL perspective (90 degrees, aspect 1, near 1, far 10) in row-vector form.
    constexpr float n = 1.0f;
    constexpr float f = 10.0f;
    // Stored row by row with the translation in the last row, so the -1 that produces the
    // perspective divide is at the end of the third row. With these values the depth terms are -11
    // / 9 and -20 / 9.
    const float values[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, (f + n) / (n - f), -1, 0, 0, 2 * f * n / (n - f), 0};
    GCamera c;
    c.explicitProjection.setValues(values);
    // The fields are set directly, without invalidate. That is enough here because this new camera
    // has not built any matrices yet.
    c.explicitProjectionSet = true;
    c.explicitProjectionGL = true;

    Point3<float> nearPoint;
    Point3<float> farPoint;
    c.unprojectPoint(0.5f, 0.5f, nearPoint, farPoint);
    // The eye is at z = 2, so the matrix's near of 1 and far of 10 give 2 - 1 = 1 and 2 - 10 = -8.
    // The camera's own near and far distances have no say.
    expectPoint(nearPoint, 0, 0, 1, 1e-4f);
    expectPoint(farPoint, 0, 0, -8, 1e-3f);
    c.unprojectPoint(1.0f, 0.5f, nearPoint, farPoint);
    // At 90 degrees the half width equals the depth, so the right edge of the far plane is at x =
    // +10. A mirrored x axis would show up here as -10.
    expectPoint(farPoint, 10, 0, -8, 1e-3f);
    EXPECT_TRUE(sameElements(c.projectionMatrix, c.explicitProjection));
}

TEST(GCameraMatrices, SingularExplicitProjectionKeepsThePreviousInverse)
{
    GCamera c;
    // A copy, not a reference: the camera's own matrix may be rewritten by the later call, and the
    // comparison would then be with itself.
    const Matrix inverse = c.getInverseViewProjection();
    const float zeros[16] = {};
    c.explicitProjection.setValues(zeros);
    c.explicitProjectionSet = true;
    // The inverse above is cached as valid, so without this call the zero matrix would not be
    // looked at.
    c.invalidate();
    EXPECT_TRUE(sameElements(c.getInverseViewProjection(), inverse));
    Point3<float> nearPoint;
    Point3<float> farPoint;
    // Repeats the singular case through the OpenGL branch of unprojection, which also must not
    // hand out infinities or NaN.
    c.explicitProjectionGL = true;
    c.unprojectPoint(0.2f, 0.9f, nearPoint, farPoint);
    EXPECT_TRUE(isFinite(nearPoint));
    EXPECT_TRUE(isFinite(farPoint));
}

TEST(GCameraCopy, CopyAndAssignCarryEveryFieldAndTheCaches)
{
    GCamera a;
    a.setEyeTargetUp({1, 2, 3}, {0, 0, 0}, {0, 1, 0}, GCamera::kFitModeFitX, 0.8);
    a.pixelAspect = 1.25;
    a.eyeDistance = 0.1;
    // Fills the matrix caches after the last field that affects them was written, so the copies
    // have valid caches to take over. The change count is then set to a value that tells a copied
    // count from a restarted one.
    a.getInverseViewProjection();
    a.changeCount = 7;

    const GCamera copy(a);
    GCamera assigned;
    assigned.assign(a);
    // The casts give both pointers the same type, which a braced list in a range-based for loop
    // requires.
    for (const GCamera* c : {static_cast<const GCamera*>(&copy), static_cast<const GCamera*>(&assigned)}) {
        expectPoint(c->eye, 1, 2, 3, 0);
        EXPECT_EQ(c->fitMode, GCamera::kFitModeFitX);
        EXPECT_EQ(c->pixelAspect, 1.25);
        EXPECT_EQ(c->eyeDistance, 0.1);
        EXPECT_EQ(c->changeCount, 7);
        EXPECT_TRUE(c->matricesValid && c->viewProjectionValid && c->inverseValid);
        EXPECT_TRUE(sameElements(c->inverseViewProjection, a.inverseViewProjection));
        EXPECT_EQ(c->viewMatrix.kind, GCamera::kLookAtKind);
    }
}

TEST(GCameraOrientation, LookAtOrientationTurnsTheDefaultViewOntoTheTarget)
{
    struct Case {
        Point3<float> eye, target, up;
    };
    const Case cases[] = {
        {{0, 0, 5}, {0, 0, 0}, {0, 1, 0}},
        {{0, 0, 0}, {3, 0, 0}, {0, 1, 0}},
        {{1, 2, 3}, {-4, 0, 7}, {0, 2, 1}},
        {{0, 0, 0}, {0, -1, 0}, {0, 1, 0}},  // up along the view
        {{0, 5, 10}, {0, 0, 0}, {0, 1, 0}},  // a pitched view under a level up
    };
    for (const Case& k : cases) {
        const Rotation r = computeLookAtOrientation(k.eye, k.target, k.up);
        ASSERT_TRUE(std::isfinite(r.angle));
        const Point3<float> axis{r.x, r.y, r.z};
        Point3<float> forward{0, 0, -1};
        rotatePointAxisAngle(forward, axis, r.angle);
        // The default view looks along -z, so the rotation must turn (0, 0, -1) onto the direction
        // from eye to target, also when up lies along that direction.
        expectPoint(forward, (k.target - k.eye).normalized(), 1e-5f);
        Point3<float> side{1, 0, 0};
        rotatePointAxisAngle(side, axis, r.angle);
        // The side vector starts perpendicular to the forward one and turns with it. The dot
        // product leaves zero only if the rotation distorts, for instance because its axis is not
        // a unit vector.
        EXPECT_NEAR(side.dot(forward), 0.0f, 1e-5f);
    }
    // This view already looks along -z with +y up, so the expected answer is no turn at all.
    const Rotation none = computeLookAtOrientation({0, 0, 5}, {0, 0, 0}, {0, 1, 0});
    EXPECT_NEAR(none.angle, 0.0f, 1e-6f);
}

// The world box the depth fit asks for, counted.
class FixedWorldBox : public GWorldBoxSource {
public:
    explicit FixedWorldBox(const BBox& b) : box_(b) {}
    const BBox& updateWorldBox() override
    {
        ++updates;
        return box_;
    }
    int updates = 0;

private:
    BBox box_;
};

// One depth-range scenario and the range expected from it. The rows that expect no fit leave near
// and far at 0, as their test compares with copies taken beforehand.
struct DepthCase {
    const char* what;
    GDepthRangeInputs inputs;
    BBox world;
    Point3<float> eye;
    bool orthographic;
    double near;
    double far;
};

GCamera cameraAt(const Point3<float>& eye, bool orthographic)
{
    GCamera c;
    // The target is 1 ahead along -z, so the camera starts with far 5 and near about 0.005. The
    // expected results in the tables differ from that, so an update that did nothing would be
    // noticed.
    c.setEyeTargetUp(eye, eye + Point3<float>{0, 0, -1}, {0, 1, 0}, GCamera::kFitModeFit, 1.0);
    // The two flags are separate fields and have to be kept opposite by hand.
    c.orthographic = orthographic;
    c.perspective = !orthographic;
    return c;
}

// Makes inputs with an active visibility limit. Far then comes from the limit times the factor,
// and the world box is not needed.
GDepthRangeInputs limitInputs(float limit, float factor, float avatarNear)
{
    GDepthRangeInputs in;
    in.noVisibilityLimit = false;
    in.visibilityLimit = limit;
    in.visibilityFactor = factor;
    in.avatarNearDistance = avatarNear;
    return in;
}

// Leaves noVisibilityLimit at its default, so the range is fitted to the world box. A limit passed
// here still counts when the eye is inside the world, where it replaces the far distance taken
// from the box.
GDepthRangeInputs boxInputs(float avatarNear, float limit = 0.0f, float factor = 1.0f)
{
    GDepthRangeInputs in;
    in.avatarNearDistance = avatarNear;
    in.visibilityLimit = limit;
    in.visibilityFactor = factor;
    return in;
}

TEST(GCameraDepthRange, FitsTheActiveAndMainCamerasToTheVisibilityLimitOrTheWorld)
{
    // The diagonal of the box from -1 to 1, about 3.464. The expected ranges are written in terms
    // of it.
    const double diagonal = std::sqrt(12.0);
    // From outside, at distance 10, near is 10 - 1.732 = 8.268 and far is 10 + 2.425 = 12.425. At
    // 1.5 that near would be negative, so the ratio gives it instead, as it does for an
    // orthographic camera. From inside, at 0.5, far is 0.5 + 1.732 and near is the avatar
    // distance, or the ratio if that is 0 or not below far. A limit of 0.005 * 2 = 0.01 is tiny
    // against the navigation far of 8, so 8 is used.
    const DepthCase cases[] = {
        {"limit scaled by the factor", limitInputs(100, 2, 0.125f), box(-1, -1, -1, 1, 1, 1), {0, 0, 10}, false,
         0.125, 200},
        {"limit negligible against the navigation far", limitInputs(0.005f, 2, 0), BBox(), {0, 0, 10}, false, 0.008,
         8},
        {"eye outside the world", boxInputs(0.125f), box(-1, -1, -1, 1, 1, 1), {0, 0, 10}, false,
         10 - 0.5 * diagonal, 10 + 0.7 * diagonal},
        {"eye outside, orthographic", boxInputs(0.125f), box(-1, -1, -1, 1, 1, 1), {0, 0, 10}, true,
         0.001 * (10 + 0.7 * diagonal), 10 + 0.7 * diagonal},
        {"eye outside close to the world", boxInputs(0.125f), box(-1, -1, -1, 1, 1, 1), {0, 0, 1.5f}, false,
         0.001 * (1.5 + 0.7 * diagonal), 1.5 + 0.7 * diagonal},
        {"eye inside the world", boxInputs(0.125f), box(-1, -1, -1, 1, 1, 1), {0, 0, 0.5f}, false, 0.125,
         0.5 + 0.5 * diagonal},
        {"eye inside, ratio near", boxInputs(0), box(-1, -1, -1, 1, 1, 1), {0, 0, 0.5f}, false,
         0.001 * (0.5 + 0.5 * diagonal), 0.5 + 0.5 * diagonal},
        {"eye inside, limit scaled", boxInputs(0.125f, 1, 3), box(-1, -1, -1, 1, 1, 1), {0, 0, 0.5f}, false, 0.125,
         3},
        // An avatar near distance at or beyond far would clip the whole world.
        {"avatar near beyond a tiny world", boxInputs(0.125f), box(-0.01f, -0.01f, -0.01f, 0.01f, 0.01f, 0.01f),
         {0, 0, 0}, false, 0.001 * 0.005 * diagonal, 0.005 * diagonal},
        {"avatar near beyond the limit", limitInputs(0.1f, 1, 0.125f), BBox(), {0, 0, 10}, false, 0.0001, 0.1},
    };
    for (const DepthCase& k : cases) {
        SCOPED_TRACE(k.what);
        GCamera navigation;
        GCamera active = cameraAt(k.eye, k.orthographic);
        GCamera main;
        FixedWorldBox world(k.world);
        active.updateDepthRange(navigation, main, k.inputs, world);
        // The tolerance grows with the far distance, since box and eye are held as floats and
        // their rounding error scales with their size.
        EXPECT_NEAR(active.farDistance, k.far, 1e-5 * k.far);
        EXPECT_NEAR(active.nearDistance, k.near, 1e-5 * k.far);
        EXPECT_EQ(main.farDistance, active.farDistance);
        EXPECT_EQ(main.nearDistance, active.nearDistance);
        // The world box is asked for once, and only if no limit is active.
        EXPECT_EQ(world.updates, k.inputs.noVisibilityLimit ? 1 : 0);
    }
}

TEST(GCameraDepthRange, FittedRangeKeepsTheWholeWorldBetweenTheClipPlanes)
{
    GCamera navigation;
    GCamera camera = cameraAt({0, 0, 10}, false);
    FixedWorldBox world(box(-1, -1, -1, 1, 1, 1));
    // The same object is passed as active and main camera, so the fit has to work when both names
    // refer to one camera.
    camera.updateDepthRange(navigation, camera, boxInputs(0.125f), world);
    camera.updateMatrices();
    for (const Point3<float>& corner : {Point3<float>{1, 1, 1}, Point3<float>{-1, -1, -1}}) {
        // The corners are 9 and 11 in front of the eye, between the planes at about 8.27 and
        // 12.42. Their depths come out near 0.24 and 0.74.
        const float depth = project(camera, corner).z;
        EXPECT_GT(depth, 0.0f);
        EXPECT_LT(depth, 1.0f);
    }
}

TEST(GCameraDepthRange, KeepsTheRangeWhenNoFitApplies)
{
    GDepthRangeInputs geo = boxInputs(0.125f);
    geo.geoMode = true;
    // The oversized box spans 6e38 per axis, and the limit row asks for 3e38 * 10. Both pass the
    // largest float, about 3.4e38, so the results would be infinite and must not reach the
    // cameras.
    const DepthCase cases[] = {
        {"empty world", boxInputs(0.125f), BBox(), {0, 0, 10}, false, 0, 0},
        {"geographic world", geo, box(-1, -1, -1, 1, 1, 1), {0, 0, 10}, false, 0, 0},
        {"world below the smallest extent", boxInputs(0.125f), box(0, 0, 0, 5e-6f, 5e-6f, 5e-6f), {0, 0, 10}, false,
         0, 0},
        {"world too large for a float", boxInputs(0.125f), box(-3e38f, -3e38f, -3e38f, 3e38f, 3e38f, 3e38f),
         {0, 0, 10}, false, 0, 0},
        {"limit too large for a float", limitInputs(3e38f, 10, 0.125f), BBox(), {0, 0, 10}, false, 0, 0},
    };
    for (const DepthCase& k : cases) {
        SCOPED_TRACE(k.what);
        GCamera navigation;
        GCamera active = cameraAt(k.eye, k.orthographic);
        GCamera main;
        // Copies taken before the call, because the main camera and the active one start with
        // different ranges and each must keep its own.
        const GCamera activeBefore = active;
        const GCamera mainBefore = main;
        FixedWorldBox world(k.world);
        active.updateDepthRange(navigation, main, k.inputs, world);
        EXPECT_EQ(active.nearDistance, activeBefore.nearDistance);
        EXPECT_EQ(active.farDistance, activeBefore.farDistance);
        EXPECT_EQ(active.changeCount, activeBefore.changeCount);
        EXPECT_EQ(main.nearDistance, mainBefore.nearDistance);
        EXPECT_EQ(main.farDistance, mainBefore.farDistance);
        EXPECT_EQ(main.changeCount, mainBefore.changeCount);
    }

    // A projection given by the world leaves every camera alone, with or without a limit.
    GCamera navigation;
    // The flag is read from the navigation camera, not from the active one, whose own flag stays
    // unset here.
    navigation.explicitProjectionSet = true;
    GCamera active = cameraAt({0, 0, 10}, false);
    GCamera main;
    const int32_t activeCount = active.changeCount;
    const double activeFar = active.farDistance;
    FixedWorldBox world(box(-1, -1, -1, 1, 1, 1));
    for (const GDepthRangeInputs& in : {boxInputs(0.125f), limitInputs(100, 1, 0.125f)}) {
        active.updateDepthRange(navigation, main, in, world);
        EXPECT_EQ(active.changeCount, activeCount);
        EXPECT_EQ(active.farDistance, activeFar);
        EXPECT_EQ(main.changeCount, 0);
    }
    // The explicit projection is checked before the world box is requested, so the source is not
    // bothered for a result that would be dropped.
    EXPECT_EQ(world.updates, 0);
}

TEST(GCameraDepthRange, AnUnchangedLimitLeavesTheActiveCameraValidWhileTheMainCameraFollows)
{
    GCamera navigation;
    GCamera active = cameraAt({0, 0, 10}, false);
    GCamera main;
    // The braces matter: with parentheses this line would declare a function that takes a function
    // returning BBox.
    FixedWorldBox world{BBox()};
    const GDepthRangeInputs in = limitInputs(50, 1, 0.125f);
    active.updateDepthRange(navigation, main, in, world);
    const int32_t activeCount = active.changeCount;
    const int32_t mainCount = main.changeCount;
    // Rebuilds the matrices after the first update, so the valid flag checked below can only
    // survive if the second update leaves the active camera alone.
    active.updateMatrices();
    active.updateDepthRange(navigation, main, in, world);
    EXPECT_EQ(active.changeCount, activeCount);
    EXPECT_TRUE(active.matricesValid);
    // The main camera is stored again even though its range is the same, so its count goes up on
    // each successful update.
    EXPECT_EQ(main.changeCount, mainCount + 1);

    // The active camera is the main one: it is stored once.
    GCamera single = cameraAt({0, 0, 10}, false);
    const int32_t before = single.changeCount;
    // The world is empty, so this first call changes nothing. The single change counted below
    // therefore comes from the limit of 60, which would count twice if the shared camera were
    // stored once per role.
    single.updateDepthRange(navigation, single, boxInputs(0.125f), world);
    single.updateDepthRange(navigation, single, limitInputs(60, 1, 0.125f), world);
    EXPECT_EQ(single.changeCount, before + 1);
    EXPECT_EQ(single.farDistance, 60.0);
}
