#include "navigation/GSensorHandler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <string>
#include <vector>

#include "nodes/grouping/GvTransform.h"
#include "nodes/layering/GvLayer2D.h"
#include "nodes/navigation/GvLayerPlacement.h"
#include "nodes/pointingdevicesensor/GvCylinderSensor.h"
#include "nodes/pointingdevicesensor/GvFlickSensor.h"
#include "nodes/pointingdevicesensor/GvPlaneSensor.h"
#include "nodes/pointingdevicesensor/GvPlaneSensor2D.h"
#include "nodes/pointingdevicesensor/GvSphereSensor.h"
#include "nodes/pointingdevicesensor/GvTouchSensor2.h"
#include "support/RecordingSensorHost.h"
#include "vrml/GvFieldTable.h"
#include "vrml/GvObserverConnection.h"

namespace {

constexpr float kTolerance = 1e-3f;

// The names of a node's outputs in the order their events arrive.
class EventLog {
public:
    void watch(GvNode& node, std::initializer_list<const wchar_t*> names)
    {
        for (const wchar_t* name : names) {
            auto* connection = new GvCCallbackConnection;
            watches_.push_back({this, name});
            connection->userData = &watches_.back();
            connection->callback = &record;
            node.getFieldByName(name)->addConnection(connection);
        }
    }
    std::vector<std::wstring> take()
    {
        std::vector<std::wstring> out;
        out.swap(events_);
        return out;
    }

private:
    struct Watch {
        EventLog* log;
        std::wstring name;
    };
    static void record(void* userData, GvField*, double)
    {
        auto* watch = static_cast<Watch*>(userData);
        watch->log->events_.push_back(watch->name);
    }
    std::deque<Watch> watches_;
    std::vector<std::wstring> events_;
};

// A sensor beside the picked geometry in a Transform, pressed at a world point through the host's camera.
template <class Sensor>
struct Rig {
    Rig()
    {
        group->children.append(sensor);
        handler.addRef();
    }
    ~Rig() { GEventHandler::release(handlerRef); }

    // The press at a world point on the group's geometry: the pick's part, then the multi-sensor handler's.
    int32_t press(const Point3<float>& world, int32_t buttons = 0x1, bool doubleClick = false)
    {
        handler.hit.point = world;
        handler.hit.path = {group};
        handler.setSensor(sensor);
        EXPECT_TRUE(handler.computeSensorMatrix());
        return handler.beginDrag(0, buttons, host.screenOf(world), doubleClick);
    }
    int32_t moveTo(const Point3<float>& world) { return handler.onMouseMove(0x1, {}, host.screenOf(world)); }

    RecordingSensorHost host;
    GvNodeHandle groupHeld{new GvTransform};
    GvTransform* group = static_cast<GvTransform*>(groupHeld.get());
    Sensor* sensor = new Sensor;
    GSensorHandler& handler = *new GSensorHandler(&host);
    GEventHandler* handlerRef = &handler;
};

void expectNear(const Point3<float>& actual, const Point3<float>& expected)
{
    EXPECT_NEAR(actual.x, expected.x, kTolerance);
    EXPECT_NEAR(actual.y, expected.y, kTolerance);
    EXPECT_NEAR(actual.z, expected.z, kTolerance);
}

}  // namespace

// Classification: the driven kinds and their projections; any other node leaves no sensor.
TEST(GSensorHandler, ClassifiesTheDrivenSensorKinds)
{
    RecordingSensorHost host;
    struct Case {
        GvNode* node;
        int32_t kind;
        int32_t projection;
    };
    GvNodeHandle touch(new GvTouchSensor);
    GvNodeHandle plane(new GvPlaneSensor);
    GvNodeHandle sphere(new GvSphereSensor);
    GvNodeHandle cylinder(new GvCylinderSensor);
    GvNodeHandle touch2(new GvTouchSensor2);
    GvNodeHandle plane2D(new GvPlaneSensor2D);
    GvNodeHandle flick(new GvFlickSensor);
    GvNodeHandle group(new GvTransform);
    const Case cases[] = {{touch.get(), GSensorHandler::kKindTouch, GPathHandler::kProjectionNone},
                          {touch2.get(), GSensorHandler::kKindTouch, GPathHandler::kProjectionNone},
                          {plane2D.get(), GSensorHandler::kKindPlane2D, GPathHandler::kProjectionPlane},
                          {flick.get(), GSensorHandler::kKindFlick, GPathHandler::kProjectionNone},
                          {plane.get(), GSensorHandler::kKindPlane, GPathHandler::kProjectionPlane},
                          {sphere.get(), GSensorHandler::kKindSphere, GPathHandler::kProjectionNone},
                          {cylinder.get(), GSensorHandler::kKindCylinder, GPathHandler::kProjectionNone}};
    for (const Case& c : cases) {
        GSensorHandler handler(&host);
        handler.setSensor(c.node);
        EXPECT_EQ(handler.kind, c.kind);
        EXPECT_EQ(handler.projection, c.projection);
        EXPECT_EQ(handler.sensor.get(), c.node);
    }
    GSensorHandler other(&host);
    other.setSensor(group.get());
    EXPECT_EQ(other.kind, GSensorHandler::kKindNone);
    EXPECT_EQ(other.sensor.get(), nullptr);
    // Without a sensor the press finishes at once and moves do nothing.
    EXPECT_EQ(other.beginDrag(0, 0, {}, false), GSensorHandler::kStateFinished);
    EXPECT_EQ(other.onMouseMove(0, {}, {0.5f, 0.5f, 0.0f}), 0);
    EXPECT_EQ(other.onResetDrag(GSensorHandler::kReasonRelease), GSensorHandler::kStateFinished);
}

// A sensor held by no group of the hit's path has no matrix.
TEST(GSensorHandler, SensorOutsideTheHitPathHasNoMatrix)
{
    Rig<GvPlaneSensor> rig;
    GvNodeHandle elsewhere(new GvTransform);
    rig.handler.hit.path = {elsewhere.get()};
    rig.handler.setSensor(rig.sensor);
    EXPECT_FALSE(rig.handler.computeSensorMatrix());
    EXPECT_TRUE(rig.handler.path.isEmpty());
}

// Limits clamp x and y only where the minimum is not above the maximum; z is never clamped.
TEST(GSensorHandler, PlaneSensorClampsEachAxisWithOrderedLimits)
{
    struct Case {
        Point2d<float> minimum;
        Point2d<float> maximum;
        Point3<float> to;
        Point3<float> expected;
    };
    const Case cases[] = {
        {{0.0f, 0.0f}, {0.0f, 5.0f}, {3.0f, 2.0f, 0.0f}, {0.0f, 2.0f, 0.0f}},
        {{0.0f, 0.0f}, {0.0f, 5.0f}, {3.0f, 8.0f, 0.0f}, {0.0f, 5.0f, 0.0f}},
        {{0.0f, 0.0f}, {0.0f, 5.0f}, {-2.0f, -3.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},
        // The default limits (maximum -1 -1 below minimum 0 0) leave both axes free.
        {{0.0f, 0.0f}, {-1.0f, -1.0f}, {3.0f, 8.0f, 0.0f}, {3.0f, 8.0f, 0.0f}},
        {{0.0f, 0.0f}, {1.0f, 1.0f}, {40.0f, 0.5f, 0.0f}, {1.0f, 0.5f, 0.0f}},
    };
    for (const Case& c : cases) {
        Rig<GvPlaneSensor> rig;
        rig.sensor->minPosition.setValue(c.minimum);
        rig.sensor->maxPosition.setValue(c.maximum);
        ASSERT_EQ(rig.press({0.0f, 0.0f, 0.0f}), 1);
        EXPECT_TRUE(rig.sensor->isActive.getValue());
        EXPECT_EQ(rig.moveTo(c.to), 1);
        expectNear(rig.sensor->translation.getValue(), c.expected);
    }
}

// With axisRotation the drag plane tilts with it, the drag comes back rotated, and z follows unclamped.
TEST(GSensorHandler, PlaneSensorAxisRotationTiltsThePlaneAndZFollowsTheRotatedDrag)
{
    Rig<GvPlaneSensor> rig;
    const float a = 0.5f;
    rig.sensor->axisRotation.setValue(0.0f, 1.0f, 0.0f, a);
    rig.sensor->minPosition.setValue(Point2d<float>{0.0f, 0.0f});
    rig.sensor->maxPosition.setValue(Point2d<float>{0.0f, 5.0f});
    ASSERT_EQ(rig.press({0.0f, 0.0f, 0.0f}), 1);
    // A point of the tilted plane through the press point: normal (sin a, 0, cos a).
    const Point3<float> onPlane{1.0f, 2.0f, -std::tan(a)};
    EXPECT_EQ(rig.moveTo(onPlane), 1);
    expectNear(rig.sensor->translation.getValue(), {0.0f, 2.0f, -std::tan(a)});
}

// Pressed at local z = 0.5 (the group moved along x), the drag stays in the local plane z = 0.5; trackPoint
// comes before translation, and the offset adds to the drag.
TEST(GSensorHandler, PlaneSensorDragsInTheLocalPlaneOfThePressPoint)
{
    Rig<GvPlaneSensor> rig;
    rig.group->translation.setValue(2.0f, 0.0f, 0.0f);
    rig.sensor->offset.setValue(0.0f, 0.0f, 7.0f);
    EventLog log;
    log.watch(*rig.sensor, {L"trackPoint", L"translation"});
    ASSERT_EQ(rig.press({2.0f, 0.0f, 0.5f}), 1);
    for (const Point3<float>& to : {Point3<float>{3.0f, 1.0f, 0.5f}, Point3<float>{1.0f, -2.0f, 0.5f}}) {
        EXPECT_EQ(rig.moveTo(to), 1);
        EXPECT_NEAR(rig.sensor->trackPoint.getValue().z, 0.5f, kTolerance);
        expectNear(rig.sensor->trackPoint.getValue(), to - Point3<float>{2.0f, 0.0f, 0.0f});
        expectNear(rig.sensor->translation.getValue(), to - Point3<float>{2.0f, 0.0f, 0.5f - 7.0f});
    }
    EXPECT_EQ(log.take(), (std::vector<std::wstring>{L"trackPoint", L"translation", L"trackPoint", L"translation"}));
}

// A drag that began in a Layer2D follows the layer's orthographic camera, not the host's perspective one.
TEST(GSensorHandler, PlaneSensorInALayerDragsAlongTheLayersPlane)
{
    Rig<GvPlaneSensor> rig;
    GvNodeHandle layerHeld(new GvLayer2D);
    auto& layer = static_cast<GvLayer2D&>(*layerHeld);
    setLayerWindow(layer.camera, GRect{0, 0, 100, 100}, true, false, GCamera::kFitModeFitX);
    rig.handler.hit.layer = &layer;
    rig.handler.hit.point = {0.0f, 0.0f, 0.0f};
    rig.handler.hit.path = {&layer, rig.group};
    rig.handler.setSensor(rig.sensor);
    ASSERT_TRUE(rig.handler.computeSensorMatrix());
    ASSERT_EQ(rig.handler.beginDrag(0, 0, {0.0f, 0.0f, 0.0f}, false), 1);
    EXPECT_EQ(rig.handler.onMouseMove(0x1, {}, {0.5f, 0.25f, 0.0f}), 1);
    expectNear(rig.sensor->trackPoint.getValue(), {0.5f, 0.25f, 0.0f});
}

// The release ends activity first, then stores the offset (only with autoOffset); a later drag starts from
// the offset there is.
TEST(GSensorHandler, PlaneSensorReleaseSendsIsActiveBeforeTheOffset)
{
    for (const bool autoOffset : {true, false}) {
        Rig<GvPlaneSensor> rig;
        rig.sensor->autoOffset.setValue(autoOffset);
        EventLog log;
        log.watch(*rig.sensor, {L"isActive", L"offset"});
        ASSERT_EQ(rig.press({0.0f, 0.0f, 0.0f}), 1);
        rig.moveTo({1.0f, 2.0f, 0.0f});
        log.take();
        EXPECT_EQ(rig.handler.onResetDrag(GSensorHandler::kReasonRelease), GSensorHandler::kStateFinished);
        EXPECT_EQ(rig.handler.state, GSensorHandler::kStateFinished);
        EXPECT_FALSE(rig.sensor->isActive.getValue());
        if (autoOffset) {
            EXPECT_EQ(log.take(), (std::vector<std::wstring>{L"isActive", L"offset"}));
            expectNear(rig.sensor->offset.getValue(), {1.0f, 2.0f, 0.0f});
        } else {
            EXPECT_EQ(log.take(), (std::vector<std::wstring>{L"isActive"}));
            expectNear(rig.sensor->offset.getValue(), {0.0f, 0.0f, 0.0f});
        }
        // A finished handler makes no more steps.
        EXPECT_EQ(rig.moveTo({3.0f, 3.0f, 0.0f}), 0);
    }
}

// A side drag turns by the angle between the bearings about +y; the output is clamped, the accumulated angle
// is not, and the release stores the larger accumulated angle.
TEST(GSensorHandler, CylinderSensorSideDragClampsTheOutputButStoresTheAccumulatedAngle)
{
    Rig<GvCylinderSensor> rig;
    rig.sensor->minAngle.setValue(0.0f);
    rig.sensor->maxAngle.setValue(1.0f);
    EventLog log;
    log.watch(*rig.sensor, {L"isActive", L"trackPoint", L"rotation", L"offset"});
    ASSERT_EQ(rig.press({0.0f, 0.0f, 1.0f}), 1);
    EXPECT_FALSE(rig.handler.diskMode);
    const auto bearing = [](float angle) { return Point3<float>{std::sin(angle), 0.0f, std::cos(angle)}; };
    EXPECT_EQ(rig.moveTo(bearing(0.6f)), 1);
    EXPECT_NEAR(rig.sensor->rotation.getValue().angle, 0.6f, kTolerance);
    expectNear(rig.sensor->trackPoint.getValue(), bearing(0.6f));
    EXPECT_EQ(rig.moveTo(bearing(1.2f)), 1);
    const Rotation r = rig.sensor->rotation.getValue();
    EXPECT_NEAR(r.y, 1.0f, kTolerance);
    EXPECT_NEAR(r.angle, 1.0f, kTolerance);
    EXPECT_NEAR(rig.handler.angle, 1.2f, kTolerance);
    EXPECT_EQ(rig.handler.onResetDrag(GSensorHandler::kReasonRelease), GSensorHandler::kStateFinished);
    EXPECT_NEAR(rig.sensor->offset.getValue(), 1.2f, kTolerance);
    EXPECT_EQ(log.take(), (std::vector<std::wstring>{L"isActive", L"trackPoint", L"rotation", L"trackPoint",
                                                     L"rotation", L"isActive", L"offset"}));
}

// Seen along its axis (the group turned so that local y faces the camera) the sensor drags as a disk in the
// plane of the press point, without trackPoint; the default limits leave the angle free. A full clockwise
// turn round the disk (as seen from the camera) accumulates -2 pi, across the disk's -z side too.
TEST(GSensorHandler, CylinderSensorSeenAlongItsAxisDragsAsADisk)
{
    Rig<GvCylinderSensor> rig;
    rig.group->rotation.setValue(1.0f, 0.0f, 0.0f, 1.5707964f);
    EventLog log;
    log.watch(*rig.sensor, {L"trackPoint", L"rotation"});
    // World (x, y, 0) is local (x, 0, -y).
    ASSERT_EQ(rig.press({0.1f, 1.0f, 0.0f}), 1);
    EXPECT_TRUE(rig.handler.diskMode);
    EXPECT_NEAR(rig.handler.diskPlane.d, 0.0f, kTolerance);
    const float start = std::atan(0.1f);
    EXPECT_EQ(rig.moveTo({1.0f, 0.0f, 0.0f}), 1);
    const Rotation r = rig.sensor->rotation.getValue();
    EXPECT_NEAR(r.y * r.angle, start - 1.5707964f, kTolerance);
    EXPECT_EQ(rig.moveTo({0.0f, -1.0f, 0.0f}), 1);
    EXPECT_EQ(rig.moveTo({-1.0f, 0.0f, 0.0f}), 1);
    EXPECT_NEAR(rig.handler.angle, start - 4.712389f, kTolerance);
    EXPECT_EQ(rig.moveTo({0.1f, 1.0f, 0.0f}), 1);
    EXPECT_NEAR(rig.handler.angle, -6.2831855f, kTolerance);
    EXPECT_EQ(log.take(), (std::vector<std::wstring>{L"rotation", L"rotation", L"rotation", L"rotation"}));
}

// Seen from inside, one step can turn the side by more than a quarter turn: the step is the whole angle
// between the bearings.
TEST(GSensorHandler, CylinderSensorStepBeyondAQuarterTurn)
{
    Rig<GvCylinderSensor> rig;
    ASSERT_EQ(rig.press({0.0f, 0.0f, -20.0f}), 1);
    EXPECT_FALSE(rig.handler.diskMode);
    EXPECT_NEAR(rig.handler.radius, 20.0f, kTolerance);
    const float bearing = 3.1415927f - 2.0f;
    EXPECT_EQ(rig.moveTo({20.0f * std::sin(bearing), 0.0f, 20.0f * std::cos(bearing)}), 1);
    EXPECT_NEAR(rig.handler.angle, -2.0f, kTolerance);
}

// The drag turns the trackball about +y both on the sphere and, beyond the silhouette, on the hyperbolic
// sheet; the release composes the drag after the offset.
TEST(GSensorHandler, SphereSensorTurnsOnTheSphereAndOnTheSheet)
{
    Rig<GvSphereSensor> rig;
    ASSERT_EQ(rig.press({0.0f, 0.0f, 1.0f}), 1);
    EXPECT_NEAR(rig.handler.radius, 1.0f, kTolerance);
    EXPECT_EQ(rig.moveTo({0.5f, 0.0f, std::sqrt(0.75f)}), 1);
    Rotation r = rig.sensor->rotation.getValue();
    EXPECT_NEAR(r.y * r.angle, 0.5235988f, kTolerance);
    expectNear(rig.sensor->trackPoint.getValue(), {0.5f, 0.0f, std::sqrt(0.75f)});
    // Beyond the silhouette the pointer still turns the ball further the same way.
    for (const float x : {1.0f, 1.5f, 2.0f}) {
        const float before = r.angle;
        EXPECT_EQ(rig.moveTo({x, 0.0f, 0.0f}), 1);
        r = rig.sensor->rotation.getValue();
        EXPECT_NEAR(r.y, 1.0f, kTolerance);
        EXPECT_GT(r.angle, before + 0.05f);
    }
    const float dragged = r.angle;
    EXPECT_EQ(rig.handler.onResetDrag(GSensorHandler::kReasonRelease), GSensorHandler::kStateFinished);
    const Rotation offset = rig.sensor->offset.getValue();
    EXPECT_NEAR(offset.y * offset.angle, dragged, kTolerance);
}

// The trackball plane faces the viewer whatever the sensor's local frame: with the group turned a quarter
// turn about y, a small drag across the front of the ball still turns it by the angle on the sphere.
TEST(GSensorHandler, SphereSensorTrackballFacesTheViewerInAnyLocalFrame)
{
    Rig<GvSphereSensor> rig;
    rig.group->rotation.setValue(0.0f, 1.0f, 0.0f, 1.5707964f);
    ASSERT_EQ(rig.press({0.0f, 0.0f, 1.0f}), 1);
    EXPECT_EQ(rig.moveTo({0.5f, 0.0f, std::sqrt(0.75f)}), 1);
    const Rotation r = rig.sensor->rotation.getValue();
    EXPECT_NEAR(r.y * r.angle, 0.5235988f, kTolerance);
}

// A press far outside the trackball's disk starts on the sheet and still turns.
TEST(GSensorHandler, SphereSensorPressedAtTheSilhouetteStillRotates)
{
    Rig<GvSphereSensor> rig;
    ASSERT_EQ(rig.press({1.0f, 0.0f, 0.0f}), 1);
    EXPECT_EQ(rig.moveTo({1.5f, 0.5f, 0.0f}), 1);
    EXPECT_GT(rig.sensor->rotation.getValue().angle, 0.05f);
}

// The touch release: isActive FALSE, then touchTime only for a left release over the sensor without the
// beam-to key; a disabled sensor only loses isActive.
TEST(GSensorHandler, TouchSensorReleaseSendsTouchTimeOnlyForAPlainLeftRelease)
{
    struct Case {
        int32_t reason;
        bool beamTo;
        bool over;
        bool enabled;
        std::vector<std::wstring> events;
    };
    const std::vector<Case> cases = {
        {GSensorHandler::kReasonRelease, false, true, true, {L"isActive", L"touchTime"}},
        {GSensorHandler::kReasonOther, false, true, true, {L"isActive"}},
        {GSensorHandler::kReasonRelease, true, true, true, {L"isActive"}},
        {GSensorHandler::kReasonRelease, false, false, true, {L"isActive"}},
        {GSensorHandler::kReasonRelease, false, true, false, {L"isActive"}},
    };
    for (const Case& c : cases) {
        Rig<GvTouchSensor> rig;
        rig.host.time = 42.0;
        rig.host.beamTo = c.beamTo;
        rig.sensor->isOver.setValue(c.over);
        EventLog log;
        log.watch(*rig.sensor, {L"isActive", L"touchTime"});
        ASSERT_EQ(rig.press({0.0f, 0.0f, 0.0f}), 1);
        EXPECT_EQ(log.take(), (std::vector<std::wstring>{L"isActive"}));
        rig.sensor->enabled.setValue(c.enabled);
        const double before = rig.sensor->touchTime.getValue();
        EXPECT_EQ(rig.handler.onResetDrag(c.reason), GSensorHandler::kStateFinished);
        EXPECT_EQ(log.take(), c.events);
        EXPECT_FALSE(rig.sensor->isActive.getValue());
        EXPECT_EQ(rig.sensor->touchTime.getValue(), c.events.size() == 2 ? 42.0 : before);
    }
}

// Over the sensor the press sends the hit outputs in the sensor's coordinates, normal normalised; moves
// send them again from the browser's current hit.
TEST(GSensorHandler, TouchSensorSendsHitOutputsInItsCoordinates)
{
    Rig<GvTouchSensor> rig;
    rig.group->translation.setValue(1.0f, 0.0f, 0.0f);
    rig.sensor->isOver.setValue(true);
    rig.handler.hit.normal = {0.0f, 0.0f, 3.0f};
    rig.handler.hit.texCoords[0] = {0.25f, 0.75f, 0.0f};
    EventLog log;
    log.watch(*rig.sensor, {L"hitNormal", L"hitTexCoord", L"hitPoint", L"isActive"});
    ASSERT_EQ(rig.press({1.5f, 2.0f, 0.0f}), 1);
    EXPECT_EQ(log.take(), (std::vector<std::wstring>{L"hitNormal", L"hitTexCoord", L"hitPoint", L"isActive"}));
    expectNear(rig.sensor->hitPoint.getValue(), {0.5f, 2.0f, 0.0f});
    expectNear(rig.sensor->hitNormal.getValue(), {0.0f, 0.0f, 1.0f});
    EXPECT_EQ(rig.sensor->hitTexCoord.getValue().y, 0.75f);

    GRayHit current;
    current.point = {3.0f, 1.0f, 0.0f};
    rig.host.current = &current;
    EXPECT_EQ(rig.moveTo({3.0f, 1.0f, 0.0f}), 1);
    expectNear(rig.sensor->hitPoint.getValue(), {2.0f, 1.0f, 0.0f});
    // Without a current hit nothing is sent.
    rig.host.current = nullptr;
    log.take();
    EXPECT_EQ(rig.moveTo({0.0f, 0.0f, 0.0f}), 0);
    EXPECT_TRUE(log.take().empty());
}

// The multi-sensor handler's reset detaches the handler: it drives nothing and finishes at its next end.
TEST(GSensorHandler, ClearedHandlerDrivesNothing)
{
    Rig<GvPlaneSensor> rig;
    ASSERT_EQ(rig.press({0.0f, 0.0f, 0.0f}), 1);
    rig.handler.clearSensor();
    EXPECT_EQ(rig.handler.kind, GSensorHandler::kKindNone);
    EXPECT_TRUE(rig.handler.path.isEmpty());
    EXPECT_EQ(rig.moveTo({1.0f, 1.0f, 0.0f}), 0);
    expectNear(rig.sensor->translation.getValue(), {0.0f, 0.0f, 0.0f});
    EXPECT_EQ(rig.handler.onResetDrag(GSensorHandler::kReasonRelease), GSensorHandler::kStateFinished);
    // The sensor itself is left as the press made it.
    EXPECT_TRUE(rig.sensor->isActive.getValue());
}

// A flick names the direction in "flick", then sends that direction's time; code 0 (and any code outside the
// table) names "Unknown" and sends no time. Other kinds take no flick.
TEST(GSensorHandler, FlickNamesTheDirectionThenSendsItsTime)
{
    struct Case {
        int32_t code;
        const wchar_t* name;
        const wchar_t* time;  // null: none
    };
    const Case cases[] = {{0, L"Unknown", nullptr},
                          {1, L"Left", L"flickLeftTime"},
                          {4, L"Down", L"flickDownTime"},
                          {6, L"UpRight", L"flickRightUpTime"},
                          {7, L"DownLeft", L"flickLeftDownTime"},
                          {12, L"Unknown", nullptr}};
    const std::initializer_list<const wchar_t*> outputs = {
        L"flick",           L"direction",         L"flickLeftTime",    L"flickRightTime",
        L"flickUpTime",     L"flickDownTime",     L"flickLeftUpTime",  L"flickRightUpTime",
        L"flickLeftDownTime", L"flickRightDownTime"};
    for (const Case& c : cases) {
        Rig<GvFlickSensor> rig;
        rig.host.time = 9.0;
        rig.handler.setSensor(rig.sensor);
        ASSERT_EQ(rig.handler.kind, GSensorHandler::kKindFlick);
        EventLog log;
        log.watch(*rig.sensor, outputs);
        EXPECT_EQ(rig.handler.onFlick(0, {}, {}, c.code), 1);
        EXPECT_STREQ(rig.sensor->flick.getValue().text(), c.name);
        std::vector<std::wstring> expected{L"flick"};
        if (c.time != nullptr) {
            expected.emplace_back(c.time);
            EXPECT_EQ(static_cast<GvSFTime*>(rig.sensor->getFieldByName(c.time))->getValue(), 9.0);
        }
        EXPECT_EQ(log.take(), expected) << c.code;
    }
    Rig<GvTouchSensor> touch;
    touch.handler.setSensor(touch.sensor);
    EXPECT_EQ(touch.handler.onFlick(0, {}, {}, 1), 0);
}

// TouchSensor2: a double click sends doubleClickTime at the press, before isActive, and holds back the
// release's touchTime unless want2ndTouchTime; a right-button press sends touchTimeRMB at the press.
TEST(GSensorHandler, TouchSensor2ReportsDoubleClicksAndRightButtonPresses)
{
    struct Case {
        int32_t buttons;
        bool doubleClick;
        bool want2nd;
        std::vector<std::wstring> press;
        std::vector<std::wstring> release;
    };
    const std::vector<Case> cases = {
        {0x1, false, false, {L"isActive"}, {L"isActive", L"touchTime"}},
        {0x1, true, false, {L"doubleClickTime", L"isActive"}, {L"isActive"}},
        {0x1, true, true, {L"doubleClickTime", L"isActive"}, {L"isActive", L"touchTime"}},
        {0x2, false, false, {L"touchTimeRMB", L"isActive"}, {L"isActive", L"touchTime"}},
    };
    for (const Case& c : cases) {
        Rig<GvTouchSensor2> rig;
        rig.host.time = 5.0;
        rig.sensor->isOver.setValue(true);
        rig.sensor->want2ndTouchTime.setValue(c.want2nd);
        EventLog log;
        log.watch(*rig.sensor, {L"doubleClickTime", L"touchTimeRMB", L"isActive", L"touchTime"});
        ASSERT_EQ(rig.press({0.0f, 0.0f, 0.0f}, c.buttons, c.doubleClick), 1);
        EXPECT_EQ(log.take(), c.press);
        rig.handler.onResetDrag(GSensorHandler::kReasonRelease);
        EXPECT_EQ(log.take(), c.release);
    }
    // Not over the sensor: neither time goes out.
    Rig<GvTouchSensor2> away;
    EventLog log;
    log.watch(*away.sensor, {L"doubleClickTime", L"touchTimeRMB"});
    away.press({0.0f, 0.0f, 0.0f}, 0x2, true);
    EXPECT_TRUE(log.take().empty());
}

// The 2D plane sensor drags in two components, clamped per axis, and keeps its translation as the offset.
TEST(GSensorHandler, PlaneSensor2DDragsInTwoComponents)
{
    Rig<GvPlaneSensor2D> rig;
    rig.sensor->minPosition.setValue(Point2d<float>{0.0f, 0.0f});
    rig.sensor->maxPosition.setValue(Point2d<float>{5.0f, 1.0f});
    ASSERT_EQ(rig.press({0.0f, 0.0f, 0.0f}), 1);
    EXPECT_EQ(rig.handler.kind, GSensorHandler::kKindPlane2D);
    EXPECT_EQ(rig.moveTo({2.0f, 3.0f, 0.0f}), 1);
    EXPECT_NEAR(rig.sensor->trackPoint.getValue().y, 3.0f, kTolerance);
    EXPECT_NEAR(rig.sensor->translation.getValue().x, 2.0f, kTolerance);
    EXPECT_NEAR(rig.sensor->translation.getValue().y, 1.0f, kTolerance);
    EXPECT_EQ(rig.handler.onResetDrag(GSensorHandler::kReasonRelease), GSensorHandler::kStateFinished);
    EXPECT_NEAR(rig.sensor->offset.getValue().x, 2.0f, kTolerance);
    EXPECT_NEAR(rig.sensor->offset.getValue().y, 1.0f, kTolerance);

    // The default limits (0 0 and 0 0) hold both components at 0.
    Rig<GvPlaneSensor2D> fixed;
    ASSERT_EQ(fixed.press({0.0f, 0.0f, 0.0f}), 1);
    EXPECT_EQ(fixed.moveTo({2.0f, 3.0f, 0.0f}), 1);
    EXPECT_EQ(fixed.sensor->translation.getValue().x, 0.0f);
    EXPECT_EQ(fixed.sensor->translation.getValue().y, 0.0f);
}
