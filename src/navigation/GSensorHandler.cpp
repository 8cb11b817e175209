/*
 * Turns pointer positions into the output events of one pointing-device sensor. The hit must be
 * filled first; then setSensor picks the kind, computeSensorMatrix uses both to build the matrix
 * pair, and beginDrag records the start in local coordinates. Each move or re-pick runs dragStep,
 * which projects the pointer, hands it to the routine of the sensor's kind and then stores it as
 * the previous step. onResetDrag deactivates the sensor and, with autoOffset on, saves the result
 * as the offset of the next drag. The handler list at the end owns one reference per handler.
 */
#include "navigation/GSensorHandler.h"

#include <algorithm>
#include <cmath>

#include "navigation/ISensorHost.h"
#include "nodes/layering/GvLayer2D.h"
#include "nodes/layering/GvLayer3D.h"
#include "nodes/pointingdevicesensor/GvCylinderSensor.h"
#include "nodes/pointingdevicesensor/GvFlickSensor.h"
#include "nodes/pointingdevicesensor/GvGeometrySensor.h"
#include "nodes/pointingdevicesensor/GvPlaneSensor.h"
#include "nodes/pointingdevicesensor/GvPlaneSensor2D.h"
#include "nodes/pointingdevicesensor/GvSphereSensor.h"
#include "nodes/pointingdevicesensor/GvTouchSensor2.h"
#include "traversal/GCamera.h"
#include "traversal/GRaySelectTraversal.h"
#include "vrml/GvBoolEnumFields.h"
#include "vrml/GvGroupingNode.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvRotationFields.h"
#include "vrml/GvTimeFields.h"
#include "vrml/GvVectorFields.h"

RT_DEFINE_TYPE(GSensorHandler, GPathHandler)

namespace {

// A ray this close to parallel with a drag plane misses it.
constexpr float kParallel = 0.000009f;
constexpr double kSqrt2 = 1.4142135;

// The kind of a pointing-device sensor.
int32_t kindOf(GvNode& node)
{
    // The first cast that succeeds decides, so a node that passes several of them gets the kind
    // tested earliest.
    if (rtCast<GvPlaneSensor2D>(&node) != nullptr)
        return GSensorHandler::kKindPlane2D;
    if (rtCast<GvFlickSensor>(&node) != nullptr)
        return GSensorHandler::kKindFlick;
    if (rtCast<GvTouchSensor>(&node) != nullptr)
        return GSensorHandler::kKindTouch;
    if (rtCast<GvPlaneSensor>(&node) != nullptr)
        return GSensorHandler::kKindPlane;
    if (rtCast<GvSphereSensor>(&node) != nullptr)
        return GSensorHandler::kKindSphere;
    if (rtCast<GvCylinderSensor>(&node) != nullptr)
        return GSensorHandler::kKindCylinder;
    return GSensorHandler::kKindNone;
}

// Null for a null node or when the field is not of type F. Callers test each result, so a sensor
// lacking an output is driven without it.
template <class F>
F* fieldOf(GvNode* node, const wchar_t* name)
{
    return node != nullptr ? rtCast<F>(node->getFieldByName(name)) : nullptr;
}

bool boolOf(GvNode* node, const wchar_t* name, bool fallback)
{
    const auto* field = fieldOf<GvSFBool>(node, name);
    return field != nullptr ? field->getValue() != 0 : fallback;
}

// a then b as one rotation: the Hamilton product b a.
Quaternation compose(const Quaternation& b, const Quaternation& a)
{
    // Order matters: a quarter turn about x as a, then one about y as b, gives (0.5, 0.5, -0.5,
    // 0.5), while swapping the arguments flips the sign of z.
    return {b.w * a.x + b.x * a.w + b.y * a.z - b.z * a.y, b.w * a.y - b.x * a.z + b.y * a.w + b.z * a.x,
            b.w * a.z + b.x * a.y - b.y * a.x + b.z * a.w, b.w * a.w - b.x * a.x - b.y * a.y - b.z * a.z};
}

Quaternation quaternionOf(const Rotation& r)
{
    Quaternation q{};
    q.setAxisAngle(r.x, r.y, r.z, r.angle);
    return q;
}

// A normal carried by the point matrix whose inverse is given: the inverse transposed.
Point3<float> normalThrough(const Matrix& inverse, const Point3<float>& n)
{
    // The result is not normalised. With a stretch of 2 along x the inverse holds 0.5 there, so
    // (1, 1, 0) becomes (0.5, 1, 0), still perpendicular to the stretched surface.
    Point3<float> out;
    for (int j = 0; j < 3; ++j)
        out[j] = inverse(j, 0) * n.x + inverse(j, 1) * n.y + inverse(j, 2) * n.z;
    return out;
}

// The ray's parameter at the plane; false when the ray runs along it.
bool intersectPlane(const Plane& plane, const Point3<float>& origin, const Point3<float>& direction, float& t)
{
    // Points on the plane satisfy normal . p + d = 0. For normal +z and d = -2, a ray from z = 10
    // with direction z = -4 gives t = (2 - 10) / -4 = 2, which is z = 2.
    const float nd = plane.normal.dot(direction);
    if (std::fabs(nd) < kParallel)
        return false;
    t = (-plane.d - plane.normal.dot(origin)) / nd;
    return true;
}

// The nearest point at or ahead of the origin where the ray meets the cylinder of the radius about the y
// axis; false for a miss or a ray along the axis.
bool intersectCylinder(float radius, const Point3<float>& origin, const Point3<float>& direction,
                       Point3<float>& out)
{
    // Only x and z enter the quadratic, since the cylinder is endless along y. A ray along the
    // axis makes a vanish, and the divisions by 2a below would fail.
    const double a = double(direction.x) * direction.x + double(direction.z) * direction.z;
    if (a < 1e-12)
        return false;
    const double b = 2.0 * (double(origin.x) * direction.x + double(origin.z) * direction.z);
    const double c = double(origin.x) * origin.x + double(origin.z) * origin.z - double(radius) * radius;
    const double disc = b * b - 4.0 * a * c;
    if (disc < 0.0)
        return false;
    const double root = std::sqrt(disc);
    // The smaller root is the near side: radius 1, origin z = 5 and direction z = -1 give a = 1, b
    // = -10, c = 24, so t = (10 - 2) / 2 = 4 and the point is z = 1.
    double t = (-b - root) / (2.0 * a);
    // From inside the cylinder the near root lies behind the origin, so the far wall is taken.
    if (t < 0.0)
        t = (-b + root) / (2.0 * a);
    if (t < 0.0)
        return false;
    out = origin + direction * static_cast<float>(t);
    return true;
}

// The signed turn about +y from one bearing in the xz plane to another.
float turnAboutY(const Point3<float>& from, const Point3<float>& to)
{
    // From +z to +x is a positive quarter turn. atan2 keeps the result within half a turn either
    // way: from 170 to -170 degrees is +20, not -340.
    const float cross = from.z * to.x - from.x * to.z;
    return std::atan2(cross, from.x * to.x + from.z * to.z);
}

float clampRange(float value, float minimum, float maximum)
{
    // A minimum above the maximum means the axis is not limited, and std::clamp must not be called
    // with such bounds. Equal bounds pin the value.
    return minimum <= maximum ? std::clamp(value, minimum, maximum) : value;
}

}  // namespace

// The plane z = 0 stands until beginDrag moves it to the depth of the hit.
GSensorHandler::GSensorHandler()
{
    projection = kProjectionPlane;
    plane = {{0.0f, 0.0f, 1.0f}, 0.0f};
}

GSensorHandler::GSensorHandler(ISensorHost* host) : GPathHandler(host), host_(host)
{
    projection = kProjectionPlane;
    plane = {{0.0f, 0.0f, 1.0f}, 0.0f};
}

GSensorHandler::~GSensorHandler() = default;

void GSensorHandler::setSensor(GvNode* node)
{
    // Only nodes that are geometry sensors are classified; others get kind 0 even if kindOf would
    // know them.
    const int32_t found = node != nullptr && rtCast<GvGeometrySensor>(node) != nullptr ? kindOf(*node) : kKindNone;
    kind = found;
    if (found == kKindNone) {
        sensor.set(nullptr);
        return;
    }
    sensor.set(node);
    // Only the two plane kinds intersect a fixed plane in project. Sphere and cylinder cast their
    // own rays in their drag routines, so for them project merely unprojects.
    projection = found == kKindPlane || found == kKindPlane2D ? kProjectionPlane : kProjectionNone;
}

void GSensorHandler::clearSensor()
{
    // The state is left as it is. Without a sensor dragStep answers 0, and onResetDrag answers 2
    // without sending outputs.
    sensor.set(nullptr);
    path.clear();
    hit.reset();
    kind = kKindNone;
}

bool GSensorHandler::computeSensorMatrix()
{
    // Needs setSensor and a filled hit beforehand. Clearing first means that a false return leaves
    // an empty path rather than that of an earlier sensor.
    path.clear();
    GvNode* target = sensor.get();
    if (target == nullptr)
        return false;
    // The innermost group on the hit's path whose children hold the sensor, itself or as a PROTO instance.
    int32_t found = -1;
    // Searched from the hit end towards the root, so the first match is the innermost group.
    for (int32_t i = static_cast<int32_t>(hit.path.size()) - 1; i >= 0 && found < 0; --i) {
        const auto* group = rtCast<GvGroupingNode>(hit.path[static_cast<size_t>(i)]);
        if (group == nullptr)
            continue;
        for (int32_t c = 0; c < group->children.getCount() && found < 0; ++c) {
            GvNode* child = group->children.get1Value(c);
            if (child != nullptr && (child == target || child->getEffectiveNode(false) == target))
                found = i;
        }
    }
    if (found < 0)
        return false;
    // The group itself is included, so the path ends at the sensor's parent.
    for (int32_t i = 0; i <= found; ++i) {
        GvPathEntry entry;
        entry.node.set(hit.path[static_cast<size_t>(i)]);
        path.setEntry(i, entry);
    }
    // A layer draws its content with its own camera from the identity: the matrix starts below it.
    const int32_t first = path.findSubSceneRoot();
    path.getMatrixBetween(localToWorld, found, first);
    // A singular matrix, such as one with a zero scale, has no inverse. Both matrices then become
    // the identity, so that they still undo each other.
    matrixValid = worldToLocal.setInverse(localToWorld);
    if (!matrixValid) {
        localToWorld.setIdentity();
        worldToLocal.setIdentity();
    }
    // The turn goes in front of the matrix, so the drag plane lies in axes rotated by
    // axisRotation. dragPlane applies the same rotation to the drag to bring it back to the
    // sensor's own axes.
    if (kind == kKindPlane) {
        if (const auto* axis = fieldOf<GvSFRotation>(target, L"axisRotation")) {
            const Rotation& r = axis->getValue();
            Matrix turn;
            turn.setAxisAngle({r.x, r.y, r.z}, r.angle);
            localToWorld.preMultiply(turn);
            matrixValid = worldToLocal.setInverse(localToWorld);
            if (!matrixValid) {
                localToWorld.setIdentity();
                worldToLocal.setIdentity();
            }
        }
    }
    return true;
}

void GSensorHandler::localRay(const Point3<float>& normalized, Point3<float>& origin, Point3<float>& direction)
{
    // With neither a layer nor a host the ray runs from the origin along -z.
    Point3<float> from{};
    Point3<float> to{0.0f, 0.0f, -1.0f};
    // A drag that began in a layer follows that layer's camera.
    if (auto* layer2D = rtCast<GvLayer2D>(hit.layer))
        layer2D->getPickRay(normalized.x, normalized.y, from, to);
    else if (auto* layer3D = rtCast<GvLayer3D>(hit.layer))
        layer3D->getPickRay(normalized.x, normalized.y, from, to);
    else if (host_ != nullptr)
        host_->pickRay(normalized, from, to);
    // Both ray points are transformed and then subtracted, so the translation cancels. The length
    // keeps the matrix's scale, so a parameter t found with this direction must be applied to this
    // direction and not to its unit vector.
    Point3<float> end;
    worldToLocal.transformPoint(from, origin);
    worldToLocal.transformPoint(to, end);
    direction = end - origin;
}

bool GSensorHandler::project(const Point3<float>& normalized, Point3<float>& world, Point3<float>& local)
{
    if (projection == kProjectionPlane) {
        Point3<float> origin;
        Point3<float> direction;
        localRay(normalized, origin, direction);
        float t = 0.0f;
        // On a miss control falls through to the unprojection, so world and local are filled even
        // when the answer is false.
        if (intersectPlane(plane, origin, direction, t)) {
            local = origin + direction * t;
            localToWorld.transformPoint(local, world);
            return true;
        }
    }
    GCamera* camera = host_ != nullptr ? host_->activeCamera() : nullptr;
    // The z of normalized sets the depth of the unprojected point, which is why callers put the
    // hit's depth there first. Without a camera the normalised point itself serves as the world
    // point.
    world = normalized;
    if (camera != nullptr)
        camera->unprojectNdc(normalized, world);
    worldToLocal.transformPoint(world, local);
    return projection != kProjectionPlane;
}

void GSensorHandler::sendHitOutputs(const GRayHit& from)
{
    // The inner call carries the normal out of the hit shape's coordinates, the outer one into the
    // sensor's. The outer point matrix is worldToLocal, so the inverse handed over is
    // localToWorld.
    Point3<float> normal = normalThrough(localToWorld, normalThrough(from.inverse, from.normal));
    // A zero normal has no direction to normalise, so hitNormal then keeps its old value.
    if (normal.length() > 0.0f) {
        if (auto* field = fieldOf<GvSFVec3f>(sensor.get(), L"hitNormal"))
            field->setValue(normal.normalized());
    }
    if (auto* field = fieldOf<GvSFVec2f>(sensor.get(), L"hitTexCoord"))
        field->setValue(Point2d<float>{from.texCoords[0].x, from.texCoords[0].y});
    if (auto* field = fieldOf<GvSFVec3f>(sensor.get(), L"hitPoint")) {
        Point3<float> local;
        worldToLocal.transformPoint(from.point, local);
        field->setValue(local);
    }
}

int32_t GSensorHandler::beginDrag(uint32_t modifiers, int32_t buttons, const Point3<float>& normalized,
                                  bool doubleClick)
{
    // Expects the hit and the matrices to be set already, because the start values below come from
    // both.
    doubleClicked = false;
    point = normalized;
    flags = static_cast<int32_t>(modifiers);
    GCamera* camera = host_ != nullptr ? host_->activeCamera() : nullptr;
    prevPoint = hit.point;
    // Brings the hit into normalised coordinates; its z is the depth that the whole drag keeps.
    if (camera != nullptr)
        camera->getViewProjection().transformPoint(hit.point, prevPoint);
    worldToLocal.transformPoint(hit.point, prevLocal);
    // The pointer's x and y are combined with the hit's depth, so unprojecting lands at the
    // distance of the picked point.
    Point3<float> p = normalized;
    p.z = prevPoint.z;
    Point3<float> world;
    project(p, world, startLocal);
    startWindow = p;

    auto* node = rtCast<GvGeometrySensor>(sensor.get());
    if (node == nullptr) {
        state = kStateFinished;
        return kStateFinished;
    }
    switch (kind) {
    case kKindTouch:
        // Hit outputs and click times are sent only while the sensor is enabled and the pointer is
        // over it.
        if (node->enabled.getValue() && node->isOver.getValue()) {
            sendHitOutputs(hit);
            if (auto* touch2 = rtCast<GvTouchSensor2>(node)) {
                const double now = host_ != nullptr ? host_->browserTime() : 0.0;
                if (doubleClick) {
                    touch2->doubleClickTime.setValue(now);
                    doubleClicked = true;
                }
                // An exact comparison: left and right together (0x3) do not count as a right
                // click.
                if (buttons == kRightButton)
                    touch2->touchTimeRMB.setValue(now);
            }
        }
        break;
    case kKindPlane:
    case kKindPlane2D:
        // The plane passes through the hit, parallel to the local xy plane: a hit at z = 2 gives d
        // = -2. The startLocal projected above used the earlier plane, so the hit itself replaces
        // it.
        plane = {{0.0f, 0.0f, 1.0f}, -prevLocal.z};
        startLocal = prevLocal;
        // Starting from the offset means that a release without any move writes the same offset
        // back.
        if (kind == kKindPlane) {
            if (const auto* offset = fieldOf<GvSFVec3f>(node, L"offset"))
                translation = offset->getValue();
        } else if (const auto* offset = fieldOf<GvSFVec2f>(node, L"offset")) {
            translation = {offset->getValue().x, offset->getValue().y, 0.0f};
        }
        break;
    case kKindSphere:
        center = {0.0f, 0.0f, 0.0f};
        // The sphere's size is the distance of the hit from the sensor's origin. A hit right at
        // the origin gives radius 0; the bearing then falls back to +z and dragSphere makes no
        // step.
        radius = prevLocal.length();
        bearing = radius > 0.0f ? prevLocal * (1.0f / radius) : Point3<float>{0.0f, 0.0f, 1.0f};
        rotation = {0.0, 0.0, 0.0, 1.0};
        break;
    case kKindCylinder: {
        center = {0.0f, 0.0f, 0.0f};
        // The distance from the y axis, leaving out the height.
        radius = std::sqrt(prevLocal.x * prevLocal.x + prevLocal.z * prevLocal.z);
        Point3<float> origin;
        Point3<float> direction;
        localRay(normalized, origin, direction);
        const auto* cylinder = rtCast<GvCylinderSensor>(node);
        // Disk or cylinder behaviour is chosen once from the press ray and holds for the whole
        // drag, even if the view turns.
        diskMode = cylinder != nullptr && cylinder->isDiskBearing(direction);
        diskPlane = {{0.0f, 1.0f, 0.0f}, -prevLocal.y};
        const auto* offset = fieldOf<GvSFFloat>(node, L"offset");
        // The angle starts at the offset and so already includes it, unlike the sphere's rotation,
        // to which the offset is applied at output.
        angle = offset != nullptr ? offset->getValue() : 0.0f;
        // With no step recorded yet, a ray that misses the cylinder adds no turn.
        lastMotion = {};
        lastMotionLength = 0.0f;
        lastStepAngle = 0.0f;
        break;
    }
    default:
        break;
    }
    node->setActive(true);
    state = kStateDragging;
    return kStateDragging;
}

int32_t GSensorHandler::onMouseMove(uint32_t, const Point3<float>&, const Point3<float>& normalized)
{
    return dragStep(normalized);
}

int32_t GSensorHandler::onHitStatus(const Point3<float>&, const Point3<float>& normalized, uint32_t)
{
    return dragStep(normalized);
}

int32_t GSensorHandler::dragStep(const Point3<float>& normalized)
{
    auto* node = rtCast<GvGeometrySensor>(sensor.get());
    // A touch sensor also steps without a press, so its hit outputs follow a hover. The other
    // kinds need beginDrag first.
    if (node == nullptr || (state != kStateDragging && kind != kKindTouch))
        return 0;
    Point3<float> p = normalized;
    // The depth of the press is kept, so that points projected in different steps stay comparable.
    p.z = startWindow.z;
    Point3<float> world;
    Point3<float> local;
    project(p, world, local);
    bool stepped = false;
    switch (kind) {
    case kKindTouch:
        if (node->enabled.getValue() && node->isOver.getValue() && host_ != nullptr) {
            // Uses the hit under the pointer now, not the one stored at the press.
            if (const GRayHit* current = host_->currentHit()) {
                sendHitOutputs(*current);
                stepped = true;
            }
        }
        break;
    case kKindPlane:
        dragPlane(local);
        stepped = true;
        break;
    case kKindPlane2D:
        dragPlane2D(local);
        stepped = true;
        break;
    case kKindSphere:
        stepped = dragSphere(p);
        break;
    case kKindCylinder:
        stepped = dragCylinder(p, local);
        break;
    default:
        break;
    }
    // Stored only after the step, because the sphere and cylinder routines read these as the
    // previous position.
    point = normalized;
    prevPoint = p;
    prevLocal = local;
    // The answer is 0 or 1 and never 2, so a step without effect does not end the drag.
    return stepped ? 1 : 0;
}

void GSensorHandler::dragPlane(const Point3<float>& local)
{
    GvNode* node = sensor.get();
    if (auto* track = fieldOf<GvSFVec3f>(node, L"trackPoint"))
        track->setValue(local);
    Point3<float> world;
    // The press position is projected again in each step with the current camera. A pointer back
    // at that position therefore gives a zero drag even if the camera has moved meanwhile.
    project(startWindow, world, startLocal);
    Point3<float> drag = local - startLocal;
    // The drag stays within the plane, also when local came from the unprojection fallback.
    drag.z = 0.0f;
    if (const auto* axis = fieldOf<GvSFRotation>(node, L"axisRotation")) {
        const Rotation& r = axis->getValue();
        if (r.angle != 0.0f)
            rotatePointAxisAngle(drag, {r.x, r.y, r.z}, r.angle);
    }
    // The offset is added before clamping, so the limits bound the total translation and not just
    // this drag.
    Point3<float> result = drag;
    if (const auto* offset = fieldOf<GvSFVec3f>(node, L"offset"))
        result += offset->getValue();
    if (const auto* planeSensor = rtCast<GvPlaneSensor>(node))
        result = planeSensor->clampTranslation(result);
    // Kept for onResetDrag, which stores it as the next offset.
    translation = result;
    if (auto* out = fieldOf<GvSFVec3f>(node, L"translation"))
        out->setValue(result);
}

void GSensorHandler::dragPlane2D(const Point3<float>& local)
{
    GvNode* node = sensor.get();
    if (auto* track = fieldOf<GvSFVec2f>(node, L"trackPoint"))
        track->setValue(Point2d<float>{local.x, local.y});
    Point3<float> world;
    project(startWindow, world, startLocal);
    // With start (1, 1), pointer (4, 3) and offset (2, 0) the sum is (5, 2). Limits of 0 to 4 on x
    // and 0 to -1 on y give (4, 2), as the reversed y limits do not apply.
    Point2d<float> result{local.x - startLocal.x, local.y - startLocal.y};
    if (const auto* offset = fieldOf<GvSFVec2f>(node, L"offset")) {
        result.x += offset->getValue().x;
        result.y += offset->getValue().y;
    }
    const auto* minimum = fieldOf<GvSFVec2f>(node, L"minPosition");
    const auto* maximum = fieldOf<GvSFVec2f>(node, L"maxPosition");
    if (minimum != nullptr && maximum != nullptr) {
        result.x = clampRange(result.x, minimum->getValue().x, maximum->getValue().x);
        result.y = clampRange(result.y, minimum->getValue().y, maximum->getValue().y);
    }
    translation = {result.x, result.y, 0.0f};
    if (auto* out = fieldOf<GvSFVec2f>(node, L"translation"))
        out->setValue(result);
}

bool GSensorHandler::trackballPoint(const Point3<float>& normalized, Point3<float>& out, bool& onSheet)
{
    Point3<float> origin;
    Point3<float> direction;
    localRay(normalized, origin, direction);
    float t = 0.0f;
    if (!intersectPlane(trackballPlane, origin, direction, t))
        return false;
    // The pointer's place on the plane, relative to the centre; its length tells which surface
    // applies.
    const Point3<float> q = origin + direction * t - center;
    const float distance = q.length();
    // Sphere and sheet meet at this distance with equal height, so the point does not jump. For
    // radius 2 the limit is 1.414, where the sphere's height is 1.414 and the sheet's is 4 * 0.5 /
    // 1.414 = 1.414.
    onSheet = !(distance < radius / kSqrt2);
    if (!onSheet) {
        // A unit direction makes hitAt a distance along the ray, as it is used in the next step.
        const Point3<float> unit = direction.normalized();
        float hitAt = 0.0f;
        if (GRaySelectTraversal::raySphereIntersect(origin, unit, radius, center, hitAt)) {
            out = origin + unit * hitAt;
            return true;
        }
        // Grazing the rim: the sheet continues the sphere there.
        onSheet = true;
    }
    // The sheet's height divides by the distance, so the centre has no point on it.
    if (distance <= 0.0f)
        return false;
    // The sheet rises along the plane normal, towards the viewer, and flattens with distance: for
    // radius 2 its height is 0.5 at distance 4.
    out = center + q + trackballPlane.normal * (radius * radius * 0.5f / distance);
    return true;
}

bool GSensorHandler::dragSphere(const Point3<float>& normalized)
{
    GvNode* node = sensor.get();
    if (radius <= 0.0f)
        return false;
    // The plane through the centre across the view: its normal is the view direction in local coordinates,
    // facing the viewer.
    Point3<float> origin;
    Point3<float> direction;
    // The ray through the middle of the view gives the view direction. It is taken anew in each
    // step, so the trackball plane follows the camera.
    localRay({0.0f, 0.0f, 0.0f}, origin, direction);
    if (direction.length() <= 0.0f)
        return false;
    trackballPlane = {-direction.normalized(), 0.0f};
    trackballPlane.d = -trackballPlane.normal.dot(center);

    Point3<float> current;
    bool onSheet = false;
    if (!trackballPoint(normalized, current, onSheet))
        return false;
    Quaternation step{0.0, 0.0, 0.0, 1.0};
    if (!onSheet) {
        // On the sphere the step is the turn from the last bearing to the new one. From +z to +x
        // the cross product is +y with length 1 and the dot product is 0, which makes a quarter
        // turn about +y.
        const Point3<float> next = (current - center) * (1.0f / radius);
        const Point3<float> axis = bearing.cross(next);
        const float length = axis.length();
        // Equal or opposite bearings give no usable axis; the step then stays the identity.
        if (length >= 1e-10f)
            step.setAxisAngle(axis.x, axis.y, axis.z, std::atan2(length, bearing.dot(next)));
        bearing = next;
    } else {
        // On the sheet points are not at radius distance, so the angle comes from the chord
        // between the previous and current points. With radius 1 a chord of 1 gives s = 0.5 and a
        // turn of 60 degrees.
        Point3<float> previous;
        bool previousOnSheet = false;
        if (trackballPoint(prevPoint, previous, previousOnSheet)) {
            const double s = (current - previous).length() / (2.0 * radius);
            const Point3<float> axis = (previous - center).cross(current - center);
            // A chord longer than the diameter has no arcsine, and a tiny one no reliable axis;
            // both leave the rotation unchanged.
            if (s >= 0.000001 && s <= 1.0 && axis.length() > 0.0f)
                step.setAxisAngle(axis.x, axis.y, axis.z, 2.0 * std::asin(s));
        }
        // Kept up to date on the sheet too, so that the first step back on the sphere turns from
        // here and not from where the pointer left it.
        bearing = (current - center).normalized();
    }
    // The new step acts after the turns gathered so far.
    rotation = compose(step, rotation);
    if (auto* track = fieldOf<GvSFVec3f>(node, L"trackPoint"))
        track->setValue(current);
    // The offset acts first and the drag after it. The rotation member stays free of the offset
    // until the release combines them.
    Quaternation offset{0.0, 0.0, 0.0, 1.0};
    if (const auto* field = fieldOf<GvSFRotation>(node, L"offset"))
        offset = quaternionOf(field->getValue());
    if (auto* out = fieldOf<GvSFRotation>(node, L"rotation")) {
        Rotation value{};
        value.setFromQuaternation(compose(rotation, offset));
        out->setValue(value);
    }
    return true;
}

bool GSensorHandler::dragCylinder(const Point3<float>& normalized, const Point3<float>& local)
{
    GvNode* node = sensor.get();
    Point3<float> origin;
    Point3<float> direction;
    localRay(normalized, origin, direction);
    Point3<float> previousOrigin;
    Point3<float> previousDirection;
    // The previous pointer position is cast with the current camera, so both rays of a step share
    // one view.
    localRay(prevPoint, previousOrigin, previousDirection);
    if (diskMode) {
        float t = 0.0f;
        float u = 0.0f;
        // If either ray runs along the disk plane no turn can be measured; the angle stays and no
        // output is sent.
        if (!intersectPlane(diskPlane, origin, direction, t) ||
            !intersectPlane(diskPlane, previousOrigin, previousDirection, u))
            return false;
        const Point3<float> now = origin + direction * t - center;
        const Point3<float> before = previousOrigin + previousDirection * u - center;
        // The turn between the two bearings, the short way round, so that crossing the -z side of the disk
        // does not jump by a whole turn.
        angle += turnAboutY(before, now);
    } else {
        Point3<float> now;
        Point3<float> before;
        // Pointer motion in normalised screen coordinates, used to go on turning when the ray
        // leaves the cylinder.
        Point3<float> motion = normalized - prevPoint;
        motion.z = 0.0f;
        if (radius > 0.0f && intersectCylinder(radius, origin, direction, now)) {
            if (auto* track = fieldOf<GvSFVec3f>(node, L"trackPoint"))
                track->setValue(now);
            // The pointer has just come onto the cylinder, so the last projected point stands in
            // for the missing one.
            if (!intersectCylinder(radius, previousOrigin, previousDirection, before))
                before = prevLocal;
            // Height is dropped and the rest scaled by the radius, leaving the bearing around the
            // axis.
            Point3<float> next = now - center;
            next.y = 0.0f;
            next *= 1.0f / radius;
            Point3<float> last = before - center;
            last.y = 0.0f;
            last *= 1.0f / radius;
            bearing = next;
            const float stepAngle = turnAboutY(last, next);
            lastStepAngle = stepAngle;
            lastMotion = motion;
            lastMotionLength = motion.length();
            angle += stepAngle;
        } else {
            if (auto* track = fieldOf<GvSFVec3f>(node, L"trackPoint")) {
                const float scale = radius > 0.0f ? 1.0f / radius : 1.0f;
                track->setValue((local - center) * scale);
            }
            // Off the cylinder the turn continues at the rate of the last step that hit. If a
            // motion of 0.1 in x turned 0.2 radians, a motion of (0.05, 0.03) has 0.05 along it
            // and adds 0.1. Moving back subtracts and moving across adds nothing. The test keeps a
            // zero length out of the division.
            if (lastMotionLength > 0.0f)
                angle += lastMotion.normalized().dot(motion) / lastMotionLength * lastStepAngle;
        }
    }
    // Only the output is clamped. The angle keeps counting past the limit, so the pointer must
    // first undo the overshoot before the output moves again.
    const auto* cylinder = rtCast<GvCylinderSensor>(node);
    const float output = cylinder != nullptr ? cylinder->clampAngle(angle) : angle;
    if (auto* out = fieldOf<GvSFRotation>(node, L"rotation"))
        out->setValue(0.0f, 1.0f, 0.0f, output);
    return true;
}

int32_t GSensorHandler::onResetDrag(int32_t reason)
{
    // Set before any output is sent, so that a step arriving meanwhile is refused for all kinds
    // but touch.
    state = kStateFinished;
    auto* node = rtCast<GvGeometrySensor>(sensor.get());
    if (node == nullptr)
        return kStateFinished;
    // Held until the outputs are sent: a route may drop the last other reference.
    const GvNodeHandle hold(node);
    switch (kind) {
    case kKindTouch:
        // A sensor disabled during the press is only deactivated and sends no touchTime.
        if (!node->enabled.getValue()) {
            node->setActive(false);
        } else if (node->isActive.getValue()) {
            node->setActive(false);
            const bool beamTo = host_ != nullptr && host_->beamToHeld();
            // After a double click the second touch counts only when the sensor asks for it.
            const auto* touch2 = rtCast<GvTouchSensor2>(node);
            // Applies only to a press that beginDrag marked as a double click: its release sends
            // no touchTime unless want2ndTouchTime is set.
            const bool heldBack = doubleClicked && touch2 != nullptr && !touch2->want2ndTouchTime.getValue();
            // A touch counts only for a left release with the pointer still over the sensor and no
            // beam-to held.
            if (reason == kReasonRelease && !beamTo && node->isOver.getValue() && !heldBack) {
                if (auto* touchTime = fieldOf<GvSFTime>(node, L"touchTime"))
                    touchTime->setValue(host_ != nullptr ? host_->browserTime() : 0.0);
            }
        }
        break;
    case kKindPlane:
        node->setActive(false);
        // A missing autoOffset field counts as true. The translation already contains the old
        // offset, so it replaces the field and is not added to it.
        if (boolOf(node, L"autoOffset", true)) {
            if (auto* offset = fieldOf<GvSFVec3f>(node, L"offset"))
                offset->setValue(translation);
        }
        break;
    case kKindPlane2D:
        node->setActive(false);
        if (boolOf(node, L"autoOffset", true)) {
            if (auto* offset = fieldOf<GvSFVec2f>(node, L"offset"))
                offset->setValue(Point2d<float>{translation.x, translation.y});
        }
        break;
    case kKindSphere:
        node->setActive(false);
        if (boolOf(node, L"autoOffset", true)) {
            if (auto* offset = fieldOf<GvSFRotation>(node, L"offset")) {
                Rotation value{};
                // The rotation holds this drag alone, so the old offset is combined in here, in
                // the same order as in the drag's output.
                value.setFromQuaternation(compose(rotation, quaternionOf(offset->getValue())));
                offset->setValue(value);
            }
        }
        break;
    case kKindCylinder:
        node->setActive(false);
        if (boolOf(node, L"autoOffset", true)) {
            // The angle began at the old offset, so it is stored as it stands.
            if (auto* offset = fieldOf<GvSFFloat>(node, L"offset"))
                offset->setValue(angle);
        }
        break;
    default:
        break;
    }
    return kStateFinished;
}

int32_t GSensorHandler::onFlick(uint32_t, const Point3<float>&, const Point3<float>&, int32_t direction)
{
    GvNode* node = sensor.get();
    if (node == nullptr || kind != kKindFlick)
        return 0;
    // Keeps the node alive while the flick's events go out, as a route may drop the last other
    // reference.
    const GvNodeHandle hold(node);
    if (auto* flick = rtCast<GvFlickSensor>(node))
        flick->sendFlick(direction, host_ != nullptr ? host_->browserTime() : 0.0);
    return 1;
}

GSensorHandler& GSensorHandlerList::create()
{
    auto* handler = new GSensorHandler(host_);
    // This is the list's own reference, given back by removeAt or clear. The caller gets a plain
    // reference and must not use it beyond that, unless it takes its own.
    handler->addRef();
    handlers_.push_back(handler);
    return *handler;
}

void GSensorHandlerList::removeAt(size_t i)
{
    // An index past the end is ignored. After a removal the next handler sits at i, so a loop
    // going forward must not advance then.
    if (i >= handlers_.size())
        return;
    // Taken out of the list before the release, so that code run by the handler's destruction no
    // longer finds it there.
    GEventHandler* handler = handlers_[i];
    handlers_.erase(handlers_.begin() + static_cast<std::ptrdiff_t>(i));
    GEventHandler::release(handler);
}

void GSensorHandlerList::clear()
{
    // From the back, each released after it left the list.
    while (!handlers_.empty()) {
        GEventHandler* handler = handlers_.back();
        handlers_.pop_back();
        GEventHandler::release(handler);
    }
}
