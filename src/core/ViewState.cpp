#include "core/ViewState.h"

#include <cmath>

#include "base/Matrix.h"
#include "core/GViewpointAnimation.h"
#include "nodes/navigation/GvViewVolume.h"
#include "traversal/GCamera.h"

namespace {

Quaternation toQuaternation(const Rotation& r)
{
    Quaternation q{};
    q.setAxisAngle(r.x, r.y, r.z, r.angle);
    return q;
}

// The orientation's images of (0, 0, -1) and (0, 1, 0).
void viewAxes(const Quaternation& q, Point3<float>& direction, Point3<float>& up)
{
    Matrix m;
    q.toMatrix(m);
    m.kind = Matrix::kRotation;
    m.transformVector({0.0f, 0.0f, -1.0f}, direction);
    m.transformVector({0.0f, 1.0f, 0.0f}, up);
    direction = direction.normalized();
    up = up.normalized();
}

float lerp(float a, float b, double t)
{
    return static_cast<float>(a + (double(b) - a) * t);
}

}  // namespace

void ViewState::transformBy(const Matrix& matrix)
{
    matrix.transformPoint(position, position);
    matrix.transformPoint(center, center);
    Point3<float> direction{};
    Point3<float> up{};
    viewAxes(orientation, direction, up);
    matrix.transformVector(direction, direction);
    matrix.transformVector(up, up);
    orientation = toQuaternation(computeLookAtOrientation({}, direction.normalized(), up.normalized()));
}

void ViewState::fromCamera(const GCamera& camera, const Matrix* matrix)
{
    position = camera.eye;
    center = camera.center();
    fieldOfView = static_cast<float>(camera.getFieldOfView());
    width = static_cast<float>(camera.windowWidth);
    height = static_cast<float>(camera.windowHeight);
    perspectiveWeight = camera.perspective ? 1.0f : 0.0f;
    orientation = toQuaternation(computeLookAtOrientation(camera.eye, camera.target, camera.up));
    distance = camera.storedFocalDistanceSet ? camera.storedFocalDistance
                                             : static_cast<double>((camera.target - camera.eye).length());
    hasDistance = camera.storedFocalDistanceSet;
    distanceValid = true;
    if (matrix != nullptr)
        transformBy(*matrix);
}

bool ViewState::fromViewpoint(const GvNode& node, const Matrix* matrix)
{
    const auto* viewpoint = dynamic_cast<const GvViewpoint*>(&node);
    if (viewpoint == nullptr)
        return false;
    const Rotation& r = viewpoint->orientation.getValue();
    orientation = toQuaternation(r);
    position = viewpoint->position.getValue();
    center = viewpoint->centerOfRotation.getValue();
    fieldOfView = viewpoint->fieldOfView.getValue();
    if (const auto* volume = dynamic_cast<const GvViewVolume*>(viewpoint)) {
        width = volume->size.getValue().x;
        height = volume->size.getValue().y;
        perspectiveWeight = volume->perspective.getValue() != 0 ? 1.0f : 0.0f;
    } else {
        width = 2.0f;
        height = 2.0f;
        perspectiveWeight = 1.0f;
    }
    if (matrix != nullptr)
        transformBy(*matrix);
    hasDistance = false;
    return true;
}

void ViewState::applyToCamera(GCamera& camera) const
{
    double d = (camera.eye - camera.target).length();
    // A camera without a view distance looks one unit ahead.
    if (!(d > 0.0) || !std::isfinite(d))
        d = 1.0;
    const double r = camera.windowHeight != 0.0 && std::isfinite(camera.windowWidth / camera.windowHeight)
                         ? camera.windowWidth / camera.windowHeight
                         : 1.0;
    Point3<float> direction{};
    Point3<float> up{};
    viewAxes(orientation, direction, up);
    camera.eye = position;
    camera.rotationCenter = center;
    if (hasDistance && distanceValid) {
        camera.storedFocalDistance = distance;
        camera.storedFocalDistanceSet = true;
    }
    camera.target = camera.eye + direction * static_cast<float>(d);
    camera.up = up;
    const double w = perspectiveWeight;
    const double h = 2.0 * std::tan(fieldOfView / 2.0) * d;
    camera.windowWidth = w * r * h + (1.0 - w) * width;
    camera.windowHeight = (1.0 - w) * height + w * h;
    camera.invalidate();
}

void ViewState::distanceFrom(const ViewState& from, const ViewState& to, double t)
{
    if (!from.distanceValid || !to.distanceValid) {
        distanceValid = false;
        hasDistance = false;
    } else if (to.hasDistance) {
        distanceValid = true;
        hasDistance = true;
        distance = from.distance + (to.distance - from.distance) * t;
    }
}

void ViewState::interpolate(const ViewState& from, const ViewState& to, double t)
{
    orientation.slerp(from.orientation, to.orientation, t);
    position = from.position + (to.position - from.position) * static_cast<float>(t);
    center = from.center + (to.center - from.center) * static_cast<float>(t);
    width = lerp(from.width, to.width, t);
    height = lerp(from.height, to.height, t);
    fieldOfView = lerp(from.fieldOfView, to.fieldOfView, t);
    perspectiveWeight = lerp(from.perspectiveWeight, to.perspectiveWeight, t);
    distanceFrom(from, to, t);
}

void ViewState::interpolateByScript(const ViewState& from, const ViewState& to, const Point3<float>& centre,
                                    double t, GViewpointAnimation* animation)
{
    if (animation == nullptr || !animation->run(from, to, centre, t, *this)) {
        interpolate(from, to, t);
        return;
    }
    width = lerp(from.width, to.width, t);
    height = lerp(from.height, to.height, t);
    perspectiveWeight = lerp(from.perspectiveWeight, to.perspectiveWeight, t);
    distanceFrom(from, to, t);
}
