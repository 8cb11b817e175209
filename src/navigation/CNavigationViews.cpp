// Camera animations driven once per frame, beam-to, rotation centres and the pan anchor picked under the
// pointer, levelling the view, and the coordinate and clipboard reports of the current view.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>

#include "base/Matrix.h"
#include "navigation/CNavigation.h"
#include "navigation/CNavigationVectors.h"
#include "navigation/INavigationHost.h"
#include "navigation/INavigationWorld.h"
#include "traversal/GCamera.h"
#include "vrml/GvBrowserServices.h"

namespace {

using navigation_vectors::same;
using navigation_vectors::usable;

using Quaternion = std::array<double, 4>;

// The result is in the order x, y, z, w. The axis need not have unit length, since s divides it
// out: axis (0, 2, 0) with angle pi gives about (0, 1, 0, 0). An axis shorter than 1e-10 gives a
// zero vector part.
Quaternion toQuaternion(const Rotation& r)
{
    const double length = std::sqrt(double(r.x) * r.x + double(r.y) * r.y + double(r.z) * r.z);
    const double s = length < 1e-10 ? 0.0 : std::sin(r.angle / 2.0) / length;
    return {r.x * s, r.y * s, r.z * s, std::cos(r.angle / 2.0)};
}

Rotation toRotation(const Quaternion& q)
{
    const double vector = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
    // Taking atan2 of the vector length and w makes the angle independent of the quaternion's
    // scale and puts it between 0 and two pi. Without a usable axis the z axis stands in.
    Rotation r{0.0f, 0.0f, 1.0f, static_cast<float>(2.0 * std::atan2(vector, q[3]))};
    if (vector >= 1e-10)
        r.set(static_cast<float>(q[0] / vector), static_cast<float>(q[1] / vector), static_cast<float>(q[2] / vector),
              r.angle);
    return r;
}

// a then b as one rotation: b x a.
Quaternion multiply(const Quaternion& b, const Quaternion& a)
{
    // The order of the factors matters: evaluateOrbitPath passes each later step as b, so that it
    // acts after the turn gathered so far.
    return {b[3] * a[0] + b[0] * a[3] + b[1] * a[2] - b[2] * a[1],
            b[3] * a[1] - b[0] * a[2] + b[1] * a[3] + b[2] * a[0],
            b[3] * a[2] + b[0] * a[1] - b[1] * a[0] + b[2] * a[3],
            b[3] * a[3] - b[0] * a[0] - b[1] * a[1] - b[2] * a[2]};
}

Quaternion inverse(const Quaternion& q)
{
    const double norm = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
    // Written as a negation so that a NaN norm ends up here as well as a zero one; both give the
    // identity.
    if (!(norm > 0.0))
        return {0.0, 0.0, 0.0, 1.0};
    return {-q[0] / norm, -q[1] / norm, -q[2] / norm, q[3] / norm};
}

Quaternion slerp(const Quaternion& a, const Quaternion& b, double t)
{
    Quaternation q0{a[0], a[1], a[2], a[3]};
    Quaternation q1{b[0], b[1], b[2], b[3]};
    Quaternation out{};
    out.slerp(q0, q1, t);
    return {out.x, out.y, out.z, out.w};
}

// The record's progress at t: ease-in-out, or ease-out for a restarted record.
double progress(double t, double start, double end, bool easeOut)
{
    // A record without duration counts as finished, which also keeps the division below away from
    // zero. Callers hold t to the end of the record, as nothing is clamped here.
    if (!(end > start))
        return 1.0;
    // a runs from 0 to pi. A quarter of the way through, ease-in-out has reached about 0.15 and
    // ease-out about 0.38.
    const double a = std::numbers::pi * (t - start) / (end - start);
    return easeOut ? std::sin(a / 2.0) : (1.0 - std::cos(a)) / 2.0;
}

template <class Record>
void restart(Record& record, CNavigation::Animation& flags, double t, double duration)
{
    // A record restarted while running, more than 0.1 s after its first start, eases out only, so
    // the motion does not slow to a halt and speed up again. With a first start at 10.0, a restart
    // at 10.05 counts as a fresh beginning and one at 10.3 does not.
    if (flags.active && t - record.firstStart > 0.1) {
        record.easeOut = true;
    } else {
        record.firstStart = t;
        record.easeOut = false;
    }
    record.start = t;
    record.end = t + duration;
    flags.active = true;
    flags.locked = false;
}

Point3<float> transformed(const Matrix& m, const Point3<float>& p)
{
    Point3<float> out{};
    m.transformPoint(p, out);
    return out;
}

// A matrix with no finite inverse yields the identity, so callers then work with the point as
// given instead of with NaN.
Matrix inverted(const Matrix& m)
{
    Matrix out;
    if (!out.setInverse(m) || !out.isFinite())
        out.setIdentity();
    return out;
}

// Rotates v by the axis-angle rotation.
Point3<float> rotated(const Rotation& r, const Point3<float>& v)
{
    Matrix turn;
    turn.setAxisAngle(Point3<float>{r.x, r.y, r.z}, r.angle);
    Point3<float> out{};
    turn.transformVector(v, out);
    return out;
}

Point3<float> worldUpOf(const GCamera& camera)
{
    return usable(camera.defaultUp) ? camera.defaultUp.normalized() : Point3<float>{0.0f, 1.0f, 0.0f};
}

std::wstring widened(const char* text)
{
    std::wstring out;
    // Each byte goes through unsigned char, so values above 127 do not turn negative where char is
    // signed. This widens bytes and does not decode multibyte text.
    for (const char* c = text; *c != 0; ++c)
        out.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*c)));
    return out;
}

}  // namespace

// Records only the eye's way; runCameraAnimations takes the target along, so the view direction
// stays unless a look-at runs as well. A negative duration becomes zero and the camera arrives on
// the next run.
void CNavigation::animateEyeTo(double duration, const Point3<float>& point)
{
    if (camera == nullptr || world == nullptr)
        return;
    restart(eyeAnimation, animations[0], world->worldTime(), std::max(duration, 0.0));
    // Starting from the current eye lets a new request take over from a running one without a
    // jump.
    eyeAnimation.from = camera->eye;
    eyeAnimation.to = point;
    beaming = true;
    animationRunning = true;
}

void CNavigation::animateLookAt(double duration, const Point3<float>& point)
{
    if (camera == nullptr || world == nullptr)
        return;
    const GCamera& cam = *camera;
    const Point3<float> look = point - cam.eye;
    if (!usable(look))
        return;
    Point3<float> v = worldUpOf(cam).cross(look);
    // Looking almost straight up or down: the side comes from the current view.
    if (v.length() < 0.5f)
        v = (cam.target - cam.eye).cross(cam.up);
    const Point3<float> newUp = v.cross(look);
    if (!usable(newUp))
        return;
    const double t = world->worldTime();
    startOrientationRecord(computeLookAtOrientation(cam.eye, cam.target, cam.up),
                           computeLookAtOrientation(cam.eye, point, newUp), t, t + std::max(duration, 0.0));
    animationRunning = true;
}

// The end points are converted to quaternions once here, so each frame needs only the
// interpolation. An end time before the start gives a duration of zero.
void CNavigation::startOrientationRecord(const Rotation& from, const Rotation& to, double startTime, double endTime)
{
    restart(orientationAnimation, animations[1], startTime, std::max(endTime - startTime, 0.0));
    orientationAnimation.from = toQuaternion(from);
    orientationAnimation.to = toQuaternion(to);
}

Rotation CNavigation::evaluateOrientationRecord(double t)
{
    OrientationAnimation& record = orientationAnimation;
    // Past the end the record is switched off but still evaluated at its end time, so the last
    // frame lands on the final orientation.
    if (t > record.end) {
        animations[1].active = false;
        t = record.end;
    }
    return toRotation(slerp(record.from, record.to, progress(t, record.start, record.end, record.easeOut)));
}

// Cuts the turn into small relative rotations, each leading from one eased orientation to the
// next. Because they are applied to whatever the view is at that moment, other turns made
// meanwhile are kept and not overwritten.
void CNavigation::startOrbitPath(const Rotation& from, const Rotation& to, double startTime)
{
    const Quaternion first = toQuaternion(from);
    const Quaternion last = toQuaternion(to);
    Quaternion previous = first;
    for (int i = 1; i <= kOrbitPathSteps; ++i) {
        const auto t = static_cast<float>(0.5 - 0.5 * std::cos(std::numbers::pi * i / kOrbitPathSteps));
        // The final orientation is used directly for the last step, so interpolation error cannot
        // leave the path short of it.
        const Quaternion q = i == kOrbitPathSteps ? last : slerp(first, last, t);
        orbitPath.steps[static_cast<size_t>(i - 1)] = multiply(q, inverse(previous));
        previous = q;
    }
    orbitPath.start = startTime;
    // With the last evaluation set to the start, no step counts as done yet.
    orbitPath.lastEvaluation = startTime;
    animations[2].active = true;
    animations[2].locked = false;
    animationRunning = true;
}

Rotation CNavigation::evaluateOrbitPath(double t)
{
    // 50 steps per second, whatever the frame rate: a long frame applies several steps at once.
    const double due = std::floor(50.0 * (t - orbitPath.start));
    // A clock that has run backwards, past the path or to a non-finite value makes all remaining
    // steps due, so the path finishes instead of hanging.
    const int n = due < 0.0 || due > kOrbitPathSteps || !std::isfinite(due) ? kOrbitPathSteps : static_cast<int>(due);
    const double done = std::floor(50.0 * (orbitPath.lastEvaluation - orbitPath.start));
    const int k = std::isfinite(done) ? static_cast<int>(std::clamp(done, 0.0, double(kOrbitPathSteps))) : 0;
    Quaternion turn{0.0, 0.0, 0.0, 1.0};
    // Applies only the steps not yet taken. On a path long enough, start 0, last evaluation 0.05
    // and now 0.11 give k = 2 and n = 5, so steps 3, 4 and 5 are combined.
    for (int i = k + 1; i <= n; ++i)
        turn = multiply(orbitPath.steps[static_cast<size_t>(i - 1)], turn);
    orbitPath.lastEvaluation = t;
    // The last step lands on the target orientation; nothing is left to run.
    if (n == kOrbitPathSteps)
        animations[2].active = false;
    return toRotation(turn);
}

// Levels a copy of the camera first and uses it as the goal of an orbit path, so the real camera
// turns gradually. A locked eye or orientation animation must not be disturbed and blocks the
// request.
void CNavigation::straighten()
{
    if (camera == nullptr)
        return;
    if ((animations[0].active && animations[0].locked) || (animations[1].active && animations[1].locked))
        return;
    GCamera& cam = *camera;
    GCamera level = cam;
    level.straighten();
    // Level already, or looking straight up or down: nothing to turn to.
    if (same(level.target, cam.target) && same(level.up, cam.up))
        return;
    if (world == nullptr) {
        // No clock to animate by: level at once.
        cam.straighten();
        cam.invalidate();
        wake();
        return;
    }
    startOrbitPath(computeLookAtOrientation(cam.eye, cam.target, cam.up),
                   computeLookAtOrientation(level.eye, level.target, level.up), world->worldTime());
}

// Removes only the roll: eye and target are the same at both ends of the path, and just the up
// vector changes. Unlike straighten, it also gives way to a locked orbit path and does nothing
// without a world.
void CNavigation::straightenKeepPitch()
{
    if (camera == nullptr || world == nullptr)
        return;
    for (const Animation& record : animations)
        if (record.active && record.locked)
            return;
    GCamera& cam = *camera;
    const Point3<float> view = cam.target - cam.eye;
    if (!usable(view))
        return;
    const Point3<float> f = view.normalized();
    const Point3<float> worldUp = worldUpOf(cam);
    // World up without its part along the view is the upright direction square to the view. Its
    // length is the cosine of the pitch, so a view at 60 degrees leaves 0.5, below the 0.707
    // limit, and plain world up is taken instead.
    Point3<float> newUp = worldUp - f * worldUp.dot(f);
    if (newUp.length() < std::sqrt(0.5f))
        newUp = worldUp;
    // With up parallel to the view, that is looking straight up or down, no sideways axis exists
    // and roll has no meaning.
    if (newUp.cross(f).length() < 1e-6f)
        return;
    startOrbitPath(computeLookAtOrientation(cam.eye, cam.target, cam.up),
                   computeLookAtOrientation(cam.eye, cam.target, newUp.normalized()), world->worldTime());
}

namespace {

bool groundBelow(INavigationWorld& world, const GCamera& camera)
{
    Point3<float> standing{};
    Point3<float> normal{};
    if (world.findGround(camera.eye, standing, normal) <= 0)
        return false;
    // Compares heights along world up only. With an avatar height of 1.75, an eye 1 below the
    // ground point passes and one 2 below does not.
    return worldUpOf(camera).dot(camera.eye - standing) > -world.avatarHeight();
}

}  // namespace

void CNavigation::levelIfOnGround()
{
    if (camera != nullptr && world != nullptr && groundBelow(*world, *camera))
        straighten();
}

// Game mode keeps the pitch, where levelIfOnGround levels the view through straighten.
void CNavigation::levelIfOnGroundGame()
{
    if (camera != nullptr && world != nullptr && groundBelow(*world, *camera))
        straightenKeepPitch();
}

// Advances the camera by one frame: first the pending requests become animations, then the running
// records are applied in the order eye, orientation, orbit path. It relies on the world's clock
// and stops after the redraw bookkeeping if there is no world.
void CNavigation::runCameraAnimations()
{
    navigatingNow = false;
    // Sampled before the requests below are handled, so an animation they start counts as
    // navigation from the next run on.
    const bool anyRecord = animations[0].active || animations[1].active || animations[2].active;
    if (moving || anyRecord || inputChanged || groundFollowing) {
        navigatingNow = true;
        if (player != nullptr)
            player->setRedraw();
    } else if (host != nullptr) {
        // Clears the lowest flag and leaves the host's other cursor flags as they are.
        host->setCursorFlags(host->getCursorFlags() & ~0x1u);
    }
    if (camera == nullptr || world == nullptr)
        return;
    // Mode entries and the first input after a viewpoint change level the view here, where the clock is.
    if (levelPending) {
        // Cleared before the call, so the request is used up even when there is no ground below
        // and nothing gets levelled.
        levelPending = false;
        if (mode == kModeGame)
            levelIfOnGroundGame();
        else
            levelIfOnGround();
    }
    // The Camera node's requests start the animations here, where the world's clock is at hand.
    if (moveToRequested) {
        moveToRequested = false;
        animateEyeTo(moveToDuration, moveToPoint);
    }
    if (orientToRequested) {
        orientToRequested = false;
        animateLookAt(orientToDuration, orientToPoint);
    }
    GCamera& cam = *camera;
    const int32_t changesBefore = cam.changeCount;
    // Read once, so that all three records are evaluated at the same moment.
    const double now = world->worldTime();
    if (animations[0].active) {
        double t = now;
        if (t >= eyeAnimation.end) {
            animations[0].active = false;
            t = eyeAnimation.end;
        }
        const float s = static_cast<float>(progress(t, eyeAnimation.start, eyeAnimation.end, eyeAnimation.easeOut));
        const Point3<float> eye = eyeAnimation.from + (eyeAnimation.to - eyeAnimation.from) * s;
        // The target must move first, because the displacement is taken from the old eye. Both
        // shift by the same amount, which keeps direction and distance.
        cam.target = cam.target + (eye - cam.eye);
        cam.eye = eye;
        cam.invalidate();
    }
    if (animations[1].active) {
        const Rotation r = evaluateOrientationRecord(now);
        // This record holds an absolute orientation: it turns the default view along -z and the
        // default up, not the camera's current vectors. The orbit path below is relative and turns
        // the current ones.
        const Point3<float> direction = rotated(r, Point3<float>{0.0f, 0.0f, -1.0f});
        const Point3<float> up = rotated(r, Point3<float>{0.0f, 1.0f, 0.0f});
        const float distance = (cam.target - cam.eye).length();
        if (usable(direction) && usable(up)) {
            // The distance to the target survives the turn. If eye and target coincide, a distance
            // of 1 keeps the view direction defined.
            cam.target = cam.eye + direction.normalized() * (distance > 0.0f ? distance : 1.0f);
            cam.up = up.normalized();
            cam.invalidate();
        }
    }
    if (animations[2].active) {
        const Rotation r = evaluateOrbitPath(now);
        const Point3<float> view = cam.target - cam.eye;
        const Point3<float> turnedView = rotated(r, view);
        const Point3<float> turnedUp = rotated(r, cam.up);
        if (usable(turnedView) && usable(turnedUp)) {
            // Restoring the old lengths keeps rounding in the rotation from slowly stretching or
            // shrinking the view and up vectors.
            cam.target = cam.eye + turnedView.normalized() * view.length();
            cam.up = turnedUp.normalized() * cam.up.length();
            cam.invalidate();
        }
    }
    if (cam.changeCount != changesBefore && player != nullptr)
        player->setRedraw();
}

namespace {

// The hit of a world pick brought into the navigation frame.
bool pickInFrame(INavigationWorld& world, float x, float y, Point3<float>& hit)
{
    Point3<float> worldHit{};
    if (!world.pickPoint(x, y, worldHit))
        return false;
    // The pick answers in world coordinates, while the navigation camera lives in the frame that
    // the viewpoint matrix maps to the world, hence the inverse.
    hit = transformed(inverted(world.viewpointMatrix()), worldHit);
    return true;
}

}  // namespace

void CNavigation::beamTo(const Point3<float>& hit)
{
    if (camera == nullptr || world == nullptr)
        return;
    GCamera& cam = *camera;
    const Point3<float> toHit = hit - cam.eye;
    const float m = toHit.length();
    // The negated test also turns away a NaN distance, and a hit at the eye itself gives no
    // direction to travel in.
    if (!(m > 0.0f) || !std::isfinite(m))
        return;
    if (cam.orthographic) {
        cam.target = hit;
        cam.eye = cam.eye + toHit;
        cam.rotationCenter = hit;
        cam.invalidate();
        inputChanged = true;
        return;
    }
    // Stops short of the hit by a tenth of the way or four collision radii, whichever is more.
    // With a radius of 0.5, a hit at 10 gives min(9, 8) = 8, while a hit at 1 gives 0 and the
    // camera only turns.
    const float travel = std::max(0.0f, std::min(0.9f * m, m - 4.0f * world->collisionRadius()));
    const double duration = (fastMode || effectiveMode == kModeBeamTo || beamToArmed) && !modeLocked ? 2.0 : 4.0;
    // Both animations get the same duration, so travelling and turning end together.
    animateEyeTo(duration, cam.eye + toHit * (travel / m));
    animateLookAt(duration, hit);
}

// Returns true once something was hit, even if beamTo then finds no way to travel.
bool CNavigation::pickUnderCursor(float x, float y)
{
    if (world == nullptr)
        return false;
    Point3<float> hit{};
    if (!pickInFrame(*world, x, y, hit)) {
        world->report(L"Found no object under cursor");
        return false;
    }
    beamTo(hit);
    return true;
}

// Without a world there is nothing to pick, so the centre of the camera's own box is used; an
// empty box leaves the old centre in place.
void CNavigation::pickRotationCenter()
{
    if (world != nullptr) {
        pickRotationCenter(0.0f, 0.0f);
        return;
    }
    if (camera == nullptr || camera->worldBox.isEmpty())
        return;
    rotationCenter = (camera->worldBox.minimum + camera->worldBox.maximum) * 0.5f;
    centerExplicit = false;
}

void CNavigation::pickRotationCenter(float x, float y)
{
    if (camera == nullptr || world == nullptr)
        return;
    // The target remains the centre when the viewer is inside the scene and the pick misses, or
    // when the scene box is empty.
    Point3<float> center = camera->target;
    const Matrix toWorld = world->viewpointMatrix();
    const BBox box = world->sceneBox();
    // The scene box is in world coordinates, so the eye is taken there for the test. Inside the
    // scene the picked point serves as the centre; from outside it is the middle of the whole box.
    if (!box.isEmpty() && box.contains(transformed(toWorld, camera->eye))) {
        centerExplicit = false;
        Point3<float> hit{};
        if (pickInFrame(*world, x, y, hit))
            center = hit;
    } else {
        centerExplicit = true;
        if (!box.isEmpty())
            center = transformed(inverted(toWorld), (box.minimum + box.maximum) * 0.5f);
    }
    rotationCenter = center;
}

Point3<float> CNavigation::getRotationCenterOnScreen()
{
    if (world == nullptr)
        return Point3<float>{};
    // The rotation centre is kept in the navigation frame and has to go to world coordinates
    // before it can be projected.
    return world->worldToScreen(transformed(world->viewpointMatrix(), rotationCenter));
}

// Stores the grabbed point in world, screen and navigation coordinates, which must describe the
// same point. Both setters also make the previous screen position equal to the current one, so a
// drag begins with no movement.
void CNavigation::setPanAnchorByPick(float x, float y)
{
    if (world == nullptr)
        return;
    const Matrix toFrame = inverted(world->viewpointMatrix());
    PanAnchor& anchor = panAnchor;
    if (world->pickPoint(x, y, anchor.world)) {
        anchor.screen = world->worldToScreen(anchor.world);
    } else {
        // Nothing under the pointer: the grabbed point lies at the depth of the world's centre.
        const BBox box = world->sceneBox();
        const Point3<float> center = box.isEmpty() ? Point3<float>{} : (box.minimum + box.maximum) * 0.5f;
        // Depth cannot come from the pointer, so it is borrowed from the projected centre, or from
        // the projected origin if the scene is empty. screenToWorld needs all three values to give
        // a point.
        anchor.screen = Point3<float>{x, y, world->worldToScreen(center).z};
        anchor.world = world->screenToWorld(anchor.screen);
    }
    anchor.local = transformed(toFrame, anchor.world);
    anchor.previousScreen = anchor.screen;
    anchor.valid = true;
}

// Takes the point in the navigation frame, the reverse of the pick, and derives the world and
// screen forms from it.
void CNavigation::setPanAnchor(const Point3<float>& point)
{
    if (world == nullptr)
        return;
    panAnchor.local = point;
    panAnchor.world = transformed(world->viewpointMatrix(), point);
    panAnchor.screen = world->worldToScreen(panAnchor.world);
    panAnchor.previousScreen = panAnchor.screen;
    panAnchor.valid = true;
}

void CNavigation::panDrag(float x, float y)
{
    if (speed == 0.0f || !panAnchor.valid || world == nullptr || camera == nullptr)
        return;
    const GCamera& cam = *camera;
    const Point3<float> view = cam.target - cam.eye;
    if (!usable(view) || !usable(cam.up))
        return;
    const Matrix toFrame = inverted(world->viewpointMatrix());
    // The pointer gives x and y only; keeping the anchor's depth makes the drag slide the point at
    // its own distance from the viewer.
    const Point3<float> next{x, y, panAnchor.screen.z};
    const Point3<float> a = transformed(toFrame, world->screenToWorld(panAnchor.previousScreen));
    const Point3<float> b = transformed(toFrame, world->screenToWorld(next));
    const Point3<float> delta = b - a;
    // An unprojection that fails to give finite numbers is dropped before it can reach the
    // movement.
    if (!std::isfinite(delta.x) || !std::isfinite(delta.y) || !std::isfinite(delta.z))
        return;
    const Point3<float> f = view.normalized();
    const Point3<float> u = cam.up.normalized();
    const Point3<float> side = f.cross(u);
    if (!usable(side))
        return;
    const Point3<float> s = side.normalized();
    // The drag is split along the camera's own axes. Sideways and upward parts are negated because
    // the viewer moves against the drag: a point pulled 2 to the right passes -2 as the first
    // value.
    addMoveDelta(-s.dot(delta), -u.dot(delta), f.dot(delta));
    panAnchor.screen = next;
}

bool CNavigation::setTargetDistanceByPick(float x, float y)
{
    if (camera == nullptr || world == nullptr)
        return false;
    Point3<float> hit{};
    if (!pickInFrame(*world, x, y, hit)) {
        world->report(L"Found no object under cursor");
        return false;
    }
    // Hit and eye are both in the navigation frame here, so their difference is a meaningful
    // distance.
    const double d = (hit - camera->eye).length();
    camera->setFocalDistance(d);
    wchar_t text[96];
    // swprintf takes its limit in wide characters, not bytes, hence the division.
    std::swprintf(text, sizeof(text) / sizeof(text[0]), L"New camera target distance is %g", d);
    world->report(text);
    return true;
}

// Returns the text even when there is no world to report it to; only a missing camera gives an
// empty string.
std::string CNavigation::showCoordinates()
{
    if (camera == nullptr)
        return std::string();
    const GCamera& cam = *camera;
    const Rotation r = computeLookAtOrientation(cam.eye, cam.target, cam.up);
    char text[512];
    std::snprintf(text, sizeof(text), "x:%g y:%g z:%g  (%g %g %g a=%g)  fov=%g (%g %g) (%g %g) ", cam.eye.x, cam.eye.y,
                  cam.eye.z, r.x, r.y, r.z, r.angle, cam.getFieldOfView(), cam.windowWidth, cam.windowHeight,
                  cam.nearDistance, cam.farDistance);
    if (world != nullptr)
        world->report(widened(text).c_str());
    return text;
}

// Writes eye, axis-angle orientation and field of view as a Viewpoint node with three decimals, so
// a coordinate of 0.0004 is copied as 0.000.
bool CNavigation::copyViewpointToClipboard()
{
    if (camera == nullptr || world == nullptr)
        return false;
    const GCamera& cam = *camera;
    const Rotation r = computeLookAtOrientation(cam.eye, cam.target, cam.up);
    char text[1234];
    const int length = std::snprintf(
        text, sizeof(text),
        "Viewpoint \r\n{\r\n    position     %5.3f %5.3f %5.3f\r\n    orientation  %5.3f %5.3f %5.3f %5.3f\r\n"
        "    fieldOfView  %5.3f\r\n}\r\n",
        cam.eye.x, cam.eye.y, cam.eye.z, r.x, r.y, r.z, r.angle, cam.getFieldOfView());
    // The session's own clipboard: a shared machine's clipboard is never written.
    const bool copied = length > 0 && world->setClipboardText(std::string(text));
    world->report(copied ? L"Copied a Viewpoint node to the clip board."
                         : L"Could not copy a Viewpoint node to the clip board.");
    return copied;
}

void CNavigation::queueTwist(float x, float y, float angle)
{
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(angle) || angle == 0.0f)
        return;
    // The queue is bounded: when it is full the oldest twist gives way to the new one.
    if (twists.size() >= kMaxTwists)
        twists.pop_front();
    twists.push_back(Twist{x, y, angle});
    wake();
}

// Only stores the request and wakes navigation. A second call before the first is used replaces
// its distances and does not add to them.
void CNavigation::moveOnce(float side, float up, float forward)
{
    externalMove = true;
    externalMovePending = true;
    externalMoveDistances = Point3<float>{side, up, forward};
    wake();
}
