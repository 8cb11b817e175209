// The third-person camera trailing the viewer: placed from the active camera by the browser's follow
// settings, kept in front of walls by a probe swept along its boom, smoothed over time; and FOLLOW, which
// carries the viewer along with a picked node.

#include <array>
#include <cmath>

#include "base/Matrix.h"
#include "navigation/CNavigation.h"
#include "navigation/CNavigationVectors.h"
#include "navigation/INavigationHost.h"
#include "navigation/INavigationWorld.h"
#include "traversal/GCamera.h"

namespace {

using navigation_vectors::usable;

// Both callers' weights add up to one, so the result lies between the two points: kept 4, fresh 8,
// f 0.75 and g 0.25 give 5.
Point3<float> smoothedBlend(const Point3<float>& kept, const Point3<float>& fresh, float f, float g)
{
    return kept * f + fresh * g;
}

}  // namespace

void CNavigation::setThirdPersonView(const Point3<float>& offset)
{
    // Only an offset of exactly zero length switches the view off. One with x = 0 but a nonzero y
    // or z still switches it on.
    if (offset.length() == 0.0f) {
        thirdPersonView = false;
        if (host != nullptr) {
            host->requestRedraw();
            host->showThirdPersonAvatar(false);
        }
        return;
    }
    // The distance changes sign because placeThirdPerson moves the camera along the view for a
    // positive z. An offset of (5, 0.2, 0.1) goes out as (0, 0, -5) and (0.2, 0.1, 0).
    if (host != nullptr)
        host->publishFollowOffsets({0.0f, 0.0f, -offset.x}, {offset.y, offset.z, 0.0f});
    thirdPersonView = true;
    // updateThirdPerson reads the window size and near distance from this camera before placing
    // it, so it needs the active camera's values from the start.
    if (thirdPersonCamera != nullptr && activeCamera != nullptr)
        *thirdPersonCamera = *activeCamera;
    if (host != nullptr) {
        host->requestRedraw();
        host->showThirdPersonAvatar(true);
    }
}

// Rebuilds both cameras from the navigation camera on every call, so offsets never add up from
// frame to frame. A physical camera dolly from the host replaces the follow settings altogether.
void CNavigation::placeThirdPerson()
{
    if (camera == nullptr || activeCamera == nullptr || thirdPersonCamera == nullptr)
        return;
    GCamera& active = *activeCamera;
    active = *camera;
    if (world != nullptr) {
        const Matrix toWorld = world->viewpointMatrix();
        if (toWorld.kind != Matrix::kIdentity)
            active.transform(toWorld);
    }
    GCamera& third = *thirdPersonCamera;
    third = active;

    Point3<float> offset{};
    Rotation rotation{0.0f, 0.0f, 1.0f, 0.0f};
    if (host != nullptr && host->getPhysicalCameraDolly(offset, rotation)) {
        const Point3<float> axis{rotation.x, rotation.y, rotation.z};
        // The offset is added as it stands and is not turned with the view; only the view
        // direction and the up vector take the rotation.
        third.eye = active.eye + offset;
        third.target = third.eye + GCamera::rotateVector(active.target - active.eye, axis, rotation.angle);
        third.up = GCamera::rotateVector(active.up, axis, rotation.angle);
        third.invalidate();
        return;
    }

    Point3<float> dolly{};
    Point3<float> orbit{};
    Point3<float> pan{};
    if (host != nullptr)
        host->getFollowSettings(dolly, orbit, pan);
    const Point3<float> view = third.target - third.eye;
    // With up (0, 1, 0) and view (0, 0, -1) this gives (-1, 0, 0), so a positive dolly.x moves the
    // camera to the viewer's left. The side in updateThirdPerson has the opposite sign.
    const Point3<float> side = third.up.cross(view);
    if (dolly.x != 0.0f && usable(side))
        third.translate(side.normalized() * dolly.x);
    if (dolly.y != 0.0f && usable(third.up))
        third.translate(third.up.normalized() * dolly.y);
    if (dolly.z != 0.0f && usable(view))
        third.translate(view.normalized() * dolly.z);
    // The orbit turns about the viewer's eye, so it has to follow the dolly that gives the boom
    // its length. Pan and pitch come last and aim the camera from where it ended up.
    third.orbitAboutCenter(active.eye, orbit.x, orbit.y, 0.0f);
    if (pan.x != 0.0f && usable(third.up)) {
        third.target = third.eye + GCamera::rotateVector(third.target - third.eye, third.up, pan.x);
        third.invalidate();
    }
    third.pitch(pan.y);
}

void CNavigation::updateThirdPerson(double dt)
{
    if (thirdPersonCamera == nullptr || activeCamera == nullptr)
        return;
    GCamera& third = *thirdPersonCamera;
    // Read before placeThirdPerson, which overwrites the whole camera. The near distance is taken
    // again from the placed camera if the old one was not positive.
    thirdPersonExtents = {third.windowWidth, third.windowHeight, third.nearDistance};
    placeThirdPerson();
    if (thirdPersonExtents.nearDistance <= 0.0)
        thirdPersonExtents.nearDistance = third.nearDistance;

    const double targetDistance = (third.target - third.eye).length();
    const Point3<float> view = third.target - third.eye;
    const Point3<float> side = view.cross(third.up);
    if (thirdPersonCollision && !motionSuspended && world != nullptr && targetDistance > 0.0 && usable(view) &&
        usable(side)) {
        const double depth = 0.95 * thirdPersonExtents.nearDistance;
        // The window is measured at the target distance, so similar triangles shrink it to the
        // probe's depth. Near 0.1, target distance 10 and width 8 give depth 0.095, scale 0.0095
        // and a half width of 0.038.
        const double scale = depth / targetDistance;
        const auto halfWidth = static_cast<float>(0.5 * thirdPersonExtents.width * scale);
        const auto halfHeight = static_cast<float>(0.5 * thirdPersonExtents.height * scale);
        const Point3<float> ahead = activeCamera->target - activeCamera->eye;
        // The sweep starts one collision radius ahead of the viewer's eye, or at the eye itself if
        // the active camera has no usable direction.
        const Point3<float> start =
            activeCamera->eye + (usable(ahead) ? ahead.normalized() * world->collisionRadius() : Point3<float>{});
        if (depth > 0.0 && std::isfinite(depth) && (halfWidth > 0.0f || halfHeight > 0.0f)) {
            // The probe box: the near-plane rectangle at the viewer and at the camera, and the boom between.
            const Point3<float> across = side.normalized() * halfWidth;
            const Point3<float> upward = side.cross(view).normalized() * halfHeight;
            const Point3<float> end = third.eye + view.normalized() * static_cast<float>(depth);
            std::array<Point3<float>, 8> corners{};
            for (size_t k = 0; k < corners.size(); ++k) {
                // Bit 0 of k picks the side, bit 1 top or bottom, bit 2 the end of the boom. So k
                // = 5 is the upper right corner at the viewer, and k = 2 the lower left one at the
                // camera.
                const float a = (k & 1) != 0 ? 1.0f : -1.0f;
                const float b = (k & 2) != 0 ? -1.0f : 1.0f;
                corners[k] = ((k & 4) != 0 ? start : end) + across * a + upward * b;
            }
            GShell& probe = probeBox(boomProbeShell, corners);
            Point3<float> touch{};
            Point3<float> normal{};
            if (world->collisionSweep(6, probe, start, end, touch, normal))
                third.translate(touch - end);
        }
    }

    if (effectiveMode == kModeExamine || effectiveMode == kModeRotate)
        thirdPersonSmoothing.valid = false;
    else
        smoothThirdPerson(dt);
}

// Keeps the view as a direction and not as a target point, so eye and heading can be blended
// separately.
void CNavigation::captureThirdPerson(const GCamera& from)
{
    thirdPersonSmoothing.eye = from.eye;
    thirdPersonSmoothing.up = from.up;
    thirdPersonSmoothing.direction = from.target - from.eye;
    thirdPersonSmoothing.valid = true;
}

void CNavigation::smoothThirdPerson(double dt)
{
    if (thirdPersonCamera == nullptr || activeCamera == nullptr)
        return;
    ThirdPersonSmoothing& s = thirdPersonSmoothing;
    // A zero time constant would divide by zero below, and an animated viewpoint is followed
    // without lag. Either way the state is dropped and captured anew later.
    if (thirdPersonTau == 0.0f || (host != nullptr && host->isViewpointAnimating())) {
        s.valid = false;
        return;
    }
    GCamera& third = *thirdPersonCamera;
    if (!s.valid)
        captureThirdPerson(third);
    // The share of the old state decays exponentially: dt 0.1 with a constant of 0.2 keeps about
    // 0.61. Two steps of 0.05 keep the same share as one of 0.1, so the lag does not depend on the
    // frame rate.
    const auto f = static_cast<float>(std::exp(-dt / static_cast<double>(thirdPersonTau)));
    const float g = 1.0f - f;
    const Point3<float> placedEye = third.eye;
    const Point3<float> direction = third.target - third.eye;
    const Point3<float>& activeEye = activeCamera->eye;
    if (!cameraBoom) {
        s.eye = smoothedBlend(s.eye, placedEye, f, g);
        s.direction = smoothedBlend(s.direction, direction, f, g);
        s.up = smoothedBlend(s.up, third.up, f, g);
    } else {
        // The boom swings about world up by the full angle between the old and the new heading.
        const Point3<float> worldUp = usable(third.defaultUp) ? third.defaultUp.normalized() : Point3<float>{0.0f, 1.0f, 0.0f};
        const auto horizontal = [&](const Point3<float>& v) { return v - worldUp * v.dot(worldUp); };
        const Point3<float> kept = horizontal(s.direction);
        const Point3<float> fresh = horizontal(direction);
        // Signed angle about world up. Both arguments carry the same product of lengths, so
        // nothing needs normalizing. From (0, 0, -1) to (-1, 0, 0) with up (0, 1, 0) it is
        // atan2(1, 0), a quarter turn.
        const float angle = std::atan2(kept.cross(fresh).dot(worldUp), kept.dot(fresh));
        if (usable(s.direction) && usable(direction)) {
            const Point3<float> turned = GCamera::rotateVector(s.direction.normalized(), worldUp, angle);
            // The turn has already brought the old heading onto the new one, so this blend only
            // eases what is left, the difference in pitch.
            const Point3<float> mixed = turned * f + direction.normalized() * g;
            if (usable(mixed))
                s.direction = mixed.normalized() * direction.length();
        }
        s.up = third.up;
        // The sideways lag is taken out at once.
        const Point3<float> across = (activeEye - placedEye).cross(activeCamera->up);
        if (usable(across)) {
            const Point3<float> n = across.normalized();
            // Moves the kept eye along n into the plane through the viewer's eye, leaving its
            // other components to the blend below.
            s.eye = s.eye + n * n.dot(activeEye - s.eye);
        }
        s.eye = smoothedBlend(s.eye, placedEye, f, g);
    }
    third.eye = s.eye;
    third.up = s.up;
    third.target = s.eye + s.direction;

    // The viewer never comes closer than one radius to the near plane.
    if (usable(s.direction)) {
        const Point3<float> d = s.direction.normalized();
        const Point3<float> nearCentre = s.eye + d * static_cast<float>(thirdPersonExtents.nearDistance);
        const float radius = world != nullptr ? world->collisionRadius() : 0.0f;
        // Negative when the viewer is less than a radius beyond the near plane: 0.3 ahead with a
        // radius of 0.5 gives -0.2.
        const float t = d.dot(activeEye - nearCentre) - radius;
        const float divisor = d.dot(placedEye - nearCentre);
        if (t < 0.0f && divisor != 0.0f) {
            const Point3<float> shift = (placedEye - s.eye) * (t / divisor);
            third.eye = third.eye + shift;
            third.target = third.target + shift;
            // The kept eye takes the same shift, or the next frame would blend from the
            // uncorrected place.
            s.eye = s.eye + shift;
        }
    }
    // runCameraAnimations counts this as navigation and asks for a redraw, so the smoothing gets
    // further frames to settle in.
    inputChanged = true;
    third.invalidate();
}

void CNavigation::setFollowTarget(const GvPath& path, const Point3<float>& point, const Point3<float>& position,
                                  const Point3<float>& extra)
{
    followTargetPending = true;
    followPath = path;
    followPoint = point;
    // followStep measures its first move from this position, so it must be where the point is now,
    // or the viewer jumps.
    lastFollowPosition = position;
    followExtra = extra;
    if (camera != nullptr)
        followEye = camera->eye;
}

void CNavigation::clearFollowTarget()
{
    followTargetPending = false;
    followPath.clear();
}

// Carries the camera by the distance the picked point has moved since the last step. Only
// translation is passed on: a point going from (1, 0, 0) to (1, 0, 2) moves the camera by (0, 0,
// 2), and a node turning about that point leaves it alone.
void CNavigation::followStep()
{
    if (mode != kModeFollow || !followTargetPending || camera == nullptr)
        return;
    Matrix toWorld;
    Point3<float> p = followPoint;
    if (followPath.accumulatedMatrix(toWorld))
        toWorld.transformPoint(followPoint, p);
    const Point3<float> moved = p - lastFollowPosition;
    if (moved.length() > 0.0f && std::isfinite(moved.length()))
        camera->translate(moved);
    // Stored even when the move was skipped. After a non-finite position the following step is
    // skipped too, and then following resumes from a good one.
    lastFollowPosition = p;
}
