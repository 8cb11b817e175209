/*
 * Checks the matrices that a billboard and a HUD compute from the camera of a traversal. Each test
 * sets up a camera, wraps it in a BillboardView, asks the node for its matrix and sends a few
 * directions or points through it. This tests where things end up and not single matrix elements.
 * The billboard cases cover turning about an axis, the zero axis, a rotated parent and views that
 * give no direction to turn to; the HUD case covers a viewer who moves, turns and rolls.
 */
#include "nodes/grouping/GvBillboard.h"

#include <gtest/gtest.h>

#include <cmath>

#include "nodes/grouping/GvHUD.h"
#include "traversal/GCamera.h"
#include "traversal/GGeometryTraversal.h"

namespace {

GCamera billboardCamera(const Point3<float>& eye, const Point3<float>& target, const Point3<float>& up)
{
    GCamera camera;
    camera.eye = eye;
    camera.target = target;
    camera.up = up;
    return camera;
}

// Sends a direction through the matrix, so a translation in it has no effect.
Point3<float> directionThrough(const Matrix& m, const Point3<float>& v)
{
    Point3<float> out{};
    m.transformVector(v, out);
    return out;
}

// Sends a position through the matrix, translation included, which the HUD needs because it
// follows the eye.
Point3<float> placeThrough(const Matrix& m, const Point3<float>& p)
{
    Point3<float> out{};
    m.transformPoint(p, out);
    return out;
}

void expectSameVector(const Point3<float>& a, const Point3<float>& b, const char* what)
{
    EXPECT_NEAR(a.x, b.x, 1e-4f) << what;
    EXPECT_NEAR(a.y, b.y, 1e-4f) << what;
    EXPECT_NEAR(a.z, b.z, 1e-4f) << what;
}

// Holds its own copy of the camera because the traversal is given its address. Both must live
// equally long, and a copied view would still point at the camera of the first.
struct BillboardView {
    explicit BillboardView(const GCamera& c) : camera(c)
    {
        traversal.initStacks();
        traversal.setViewContext(&camera);
    }
    GCamera camera;
    GGeometryTraversal traversal;
};

TEST(GvBillboardTest, TurnsItsLocalZTowardsTheViewerAboutItsAxis)
{
    GvNodeHandle node(new GvBillboard);
    auto& billboard = static_cast<GvBillboard&>(*node);
    struct Case {
        const char* name;
        Point3<float> eye;
        Point3<float> z;
    };
    // The viewer at (-10, 5, 0) shows that height is ignored: a turn about y cannot tilt the node,
    // so its z ends at (-1, 0, 0) and not on the line to the eye.
    const Case cases[] = {
        {"in front", {0, 0, 10}, {0, 0, 1}},
        {"on +x", {10, 0, 0}, {1, 0, 0}},
        {"on -x, above", {-10, 5, 0}, {-1, 0, 0}},
        {"behind", {0, 0, -10}, {0, 0, -1}},
    };
    for (const Case& c : cases) {
        BillboardView view(billboardCamera(c.eye, {0, 0, 0}, {0, 1, 0}));
        const Matrix& m = billboard.computeMatrix(view.traversal);
        expectSameVector(directionThrough(m, {0, 0, 1}), c.z, c.name);
        // Only about the axis: y stays.
        expectSameVector(directionThrough(m, {0, 1, 0}), {0, 1, 0}, c.name);
    }
}

TEST(GvBillboardTest, ZeroAxisTakesTheCameraOrientationWithItsRoll)
{
    GvNodeHandle node(new GvBillboard);
    auto& billboard = static_cast<GvBillboard&>(*node);
    // In VRML a zero axis means that the billboard lines up with the screen instead of turning
    // about a fixed line.
    billboard.axisOfRotation.setValue(0.0f, 0.0f, 0.0f);
    // Looking down -z, rolled so that the screen's up is world +x.
    BillboardView view(billboardCamera({0, 0, 10}, {0, 0, 0}, {1, 0, 0}));
    const Matrix& m = billboard.computeMatrix(view.traversal);
    expectSameVector(directionThrough(m, {0, 1, 0}), {1, 0, 0}, "up");
    // Right is forward times up: (0, 0, -1) x (1, 0, 0) = (0, -1, 0). Ignoring the roll would give
    // (1, 0, 0) instead.
    expectSameVector(directionThrough(m, {1, 0, 0}), {0, -1, 0}, "right");
    expectSameVector(directionThrough(m, {0, 0, 1}), {0, 0, 1}, "back");
}

TEST(GvBillboardTest, WorksInTheParentFrame)
{
    GvNodeHandle node(new GvBillboard);
    auto& billboard = static_cast<GvBillboard&>(*node);
    BillboardView view(billboardCamera({10, 0, 0}, {0, 0, 0}, {0, 1, 0}));
    Matrix parent;
    parent.setAxisAngle({0, 1, 0}, 0.7);
    // The parent matrix is pushed one level further down, as for a node inside a group, and
    // popAttributes takes it off again at the end.
    ++view.traversal.depth;
    view.traversal.pushMatrix(parent);
    Matrix world = billboard.computeMatrix(view.traversal);
    // The billboard's matrix applies first and the parent's after it. If the node did not allow
    // for the parent's turn of 0.7 radians, its z would miss the viewer by that angle.
    world.postMultiply(parent);
    // Carried into the world, local z points at the viewer.
    expectSameVector(directionThrough(world, {0, 0, 1}), {1, 0, 0}, "towards the viewer");
    view.traversal.popAttributes();
}

TEST(GvBillboardTest, AViewerOnTheAxisKeepsThePreviousMatrix)
{
    GvNodeHandle node(new GvBillboard);
    auto& billboard = static_cast<GvBillboard&>(*node);
    BillboardView first(billboardCamera({10, 0, 0}, {0, 0, 0}, {0, 0, 1}));
    // Copied, because computeMatrix returns a reference and the second call could change what it
    // refers to; the test would then compare the matrix with itself.
    const Matrix before = billboard.computeMatrix(first.traversal);
    // The eye is straight above, on the default y axis, so no turn about that axis faces it. The
    // camera's up is z here because y would be parallel to the line of sight.
    BillboardView above(billboardCamera({0, 10, 0}, {0, 0, 0}, {0, 0, 1}));
    const Matrix& after = billboard.computeMatrix(above.traversal);
    EXPECT_TRUE(after.isFinite());
    expectSameVector(directionThrough(after, {0, 0, 1}), directionThrough(before, {0, 0, 1}), "kept");

    // An axis along local z has no direction to turn to; a fresh node stays at the identity.
    GvNodeHandle other(new GvBillboard);
    auto& alongZ = static_cast<GvBillboard&>(*other);
    alongZ.axisOfRotation.setValue(0.0f, 0.0f, 1.0f);
    // This viewer is at +x, but turning about z never moves z itself. The new node has no earlier
    // matrix to keep other than the identity.
    const Matrix& m = alongZ.computeMatrix(first.traversal);
    EXPECT_TRUE(m.isFinite());
    expectSameVector(directionThrough(m, {1, 0, 0}), {1, 0, 0}, "identity");

    // Without a camera: the identity.
    GGeometryTraversal blind;
    blind.initStacks();
    // The same billboard was turned to +x above, so getting +z back shows that a missing camera
    // gives the identity and not the kept matrix.
    expectSameVector(directionThrough(billboard.computeMatrix(blind), {0, 0, 1}), {0, 0, 1}, "no camera");
}

TEST(GvHUDTest, AChildKeepsItsPlaceInFrontOfTheMovingViewer)
{
    GvNodeHandle node(new GvHUD);
    auto& hud = static_cast<GvHUD&>(*node);
    struct Case {
        const char* name;
        Point3<float> eye;
        Point3<float> target;
        Point3<float> up;
    };
    const Case cases[] = {
        {"default view", {0, 0, 10}, {0, 0, 0}, {0, 1, 0}},
        {"moved and turned", {5, 2, -3}, {6, 2, -3}, {0, 1, 0}},
        {"rolled", {1, 1, 1}, {1, 1, -4}, {1, 1, 0}},
    };
    for (const Case& c : cases) {
        BillboardView view(billboardCamera(c.eye, c.target, c.up));
        const Matrix& m = hud.computeMatrix(view.traversal);
        Point3<float> forward = c.target - c.eye;
        forward.normalize();
        // A point two units down the HUD's own -z must lie two units ahead of the eye. For the
        // second case that is (5, 2, -3) + 2 * (1, 0, 0) = (7, 2, -3). Forward is normalized first
        // because eye and target are 10, 1 and 5 apart in the three cases.
        expectSameVector(placeThrough(m, {0, 0, -2}), c.eye + 2.0f * forward, c.name);
    }
}

}  // namespace
