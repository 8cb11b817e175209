/*
 * Turns a position, orientation and field of view into camera state, optionally carried through a
 * path matrix. initCamera sets up a whole camera, including projection kind, depth range and
 * rotation centre, while updateCamera moves an existing one and keeps its eye to target distance,
 * window aspect and depth range. Both take their axes from viewAxes, updateCamera by way of
 * placeEye, and both size the window from usableFieldOfView at the target's distance. The camera's
 * matrices are refreshed last, after its values are final.
 */
#include "nodes/navigation/GvViewpoint.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/BBox.h"
#include "base/Matrix.h"
#include "traversal/GCamera.h"
#include "vrml/GTraversal.h"
#include "vrml/GvBrowserServices.h"

RT_DEFINE_TYPE(GvViewpoint, GvViewpointNode)
GV_DEFINE_FIELD_TABLE(GvViewpoint)

namespace {

// A quarter of pi, 45 degrees; also the fallback for an unusable field value.
constexpr float kDefaultFieldOfView = 0.785398f;

// Guards normalizing and axis rotation: zero, infinite and NaN lengths all fail.
bool hasLength(const Point3<float>& v)
{
    const float length = v.length();
    return length > 0.0f && std::isfinite(length);
}

double eyeTargetDistance(const GCamera& camera)
{
    return static_cast<double>((camera.target - camera.eye).length());
}

// Keeps the window's shape across a viewpoint change: 16 by 9 gives about 1.78. A zero height or
// an unusable ratio gives 1.
double windowAspect(const GCamera& camera)
{
    const double aspect = camera.windowWidth / camera.windowHeight;
    return std::isfinite(aspect) && aspect > 0.0 ? aspect : 1.0;
}

float largestSide(const BBox& box)
{
    const Point3<float> size = box.maximum - box.minimum;
    return std::max({std::fabs(size.x), std::fabs(size.y), std::fabs(size.z)});
}

}  // namespace

GvViewpoint::GvViewpoint()
{
    fieldOfView.setValue(kDefaultFieldOfView);
    fieldOfView.setDefault(true);
    orientation.setValue(0.0f, 0.0f, 1.0f, 0.0f);
    orientation.setDefault(true);
    position.setValue(0.0f, 0.0f, 10.0f);
    position.setDefault(true);
    // The four counts match the codes given out per column: 0 to 4, then 1 to 4 plus addSetBind's
    // 0, then 0 to 5, then 0 to 2. The two X3D fields carry no codes and so do not count.
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kNodeTag, 5, 5, 6, 3);
    addSetBind(table, 0);
    table.addFieldWithCodes(L"fieldOfView", fieldOfView, GvFieldEntry::kExposedField, 0, 0, 1, 0, 0);
    table.addFieldWithCodes(L"jump", jump, GvFieldEntry::kExposedField, 0, 1, 2, 1, -1);
    table.addFieldWithCodes(L"orientation", orientation, GvFieldEntry::kExposedField, 0, 2, 3, 2, 1);
    table.addFieldWithCodes(L"position", position, GvFieldEntry::kExposedField, 0, 3, 4, 3, 2);
    table.addFieldWithCodes(L"description", description, GvFieldEntry::kField, 0, 4, -1, -1, -1);
    table.addFieldWithCodes(L"bindTime", bindTime, GvFieldEntry::kEventOut, 0, -1, -1, 4, -1);
    table.addFieldWithCodes(L"isBound", isBound, GvFieldEntry::kEventOut, 0, -1, -1, 5, -1);
    table.addFieldWithCodes(L"centerOfRotation", centerOfRotation, GvFieldEntry::kExposedField,
                            GvFieldEntry::kX3dField, -1, -1, -1, -1);
    table.addFieldWithCodes(L"metadata", metadata, GvFieldEntry::kExposedField, GvFieldEntry::kX3dField, -1, -1, -1,
                            -1);
    table.completeCoding();
}

void GvViewpoint::onSetBind(GvField* value)
{
    requestBind(value);
}

// Compares addresses, so it is true for this node's own three fields that no camera computation
// here reads.
bool GvViewpoint::changeKeepsPicture(const GvField* field) const
{
    return field == &bindTime || field == &isBound || field == &description;
}

int32_t GvViewpoint::doRender(GTraversal& traversal)
{
    // The scene information lists the viewpoints it meets; one a frame meets first joins the list with its
    // next rebuild when it has a description to be offered by.
    if (hasFlag(kRegistered) || !traversal.registerNodes)
        return 0;
    // Set even when there is no browser or no description, so the list is announced at most once
    // for a node while the flag stands.
    setFlag(kRegistered);
    if (GvBrowserServices* browser = getBrowser(); browser != nullptr && !description.getValue().isEmpty())
        browser->viewpointListChanged();
    return 0;
}

int32_t GvViewpoint::copyMatrix(Matrix& out)
{
    const Rotation& r = orientation.getValue();
    const Point3<float> axis{r.x, r.y, r.z};
    out.setIdentity();
    // An unusable axis or angle leaves the rotation as the identity instead of spreading NaN
    // through the matrix.
    if (hasLength(axis) && std::isfinite(r.angle))
        out.setAxisAngle(axis, r.angle);
    Matrix translation;
    translation.setTranslation(position.getValue());
    out.postMultiply(translation);
    return 1;
}

// Both ends are excluded: at 0 the window would have no height, and at pi the tangent of half the
// angle runs off towards infinity. NaN fails the comparison too and gets the default.
double GvViewpoint::usableFieldOfView() const
{
    const double angle = fieldOfView.getValue();
    return angle > 0.0 && angle < std::numbers::pi ? angle : kDefaultFieldOfView;
}

bool GvViewpoint::viewAxes(const Matrix* matrix, Point3<float>& direction, Point3<float>& up) const
{
    const Rotation& r = orientation.getValue();
    Matrix turn;
    const Point3<float> axis{r.x, r.y, r.z};
    if (hasLength(axis) && std::isfinite(r.angle))
        turn.setAxisAngle(axis, r.angle);
    // An unturned viewpoint looks down -z with +y up, so the default orientation yields exactly
    // these two vectors.
    turn.transformVector(Point3<float>{0.0f, 0.0f, -1.0f}, direction);
    turn.transformVector(Point3<float>{0.0f, 1.0f, 0.0f}, up);
    up.normalize();
    if (matrix != nullptr) {
        // Copies are passed in because the results go back into direction and up, and a transform
        // must not read what it has half written.
        const Point3<float> d = direction;
        const Point3<float> u = up;
        matrix->transformVector(d, direction);
        matrix->transformVector(u, up);
    }
    // A matrix that flattens an axis to nothing ends here, before normalizing would divide by
    // zero. The outputs have been written by then, so a caller must replace or ignore them on
    // false.
    if (!hasLength(direction) || !hasLength(up))
        return false;
    direction.normalize();
    up.normalize();
    return true;
}

// The axes are checked before the camera is touched, so false leaves it unchanged.
bool GvViewpoint::placeEye(GCamera& camera, const Matrix* matrix, double distance) const
{
    Point3<float> direction{};
    Point3<float> up{};
    if (!viewAxes(matrix, direction, up))
        return false;
    Point3<float> eye = position.getValue();
    Point3<float> center = centerOfRotation.getValue();
    if (matrix != nullptr) {
        matrix->transformPoint(position.getValue(), eye);
        matrix->transformPoint(centerOfRotation.getValue(), center);
    }
    camera.eye = eye;
    camera.rotationCenter = center;
    // A centre left at its default is still stored, but the flag tells the camera that the world
    // did not choose it.
    camera.rotationCenterSet = !centerOfRotation.isDefault();
    camera.target = eye + direction * static_cast<float>(distance);
    camera.up = up;
    return true;
}

int32_t GvViewpoint::updateCamera(GCamera& camera, const Matrix* matrix)
{
    // Measured before placeEye moves the eye and target, since the old distance is what has to be
    // kept.
    const double distance = eyeTargetDistance(camera);
    const double aspect = windowAspect(camera);
    // With unusable axes the camera keeps its previous picture, and the answer is 1 all the same.
    if (!placeEye(camera, matrix, distance))
        return 1;
    camera.windowHeight = 2.0 * std::tan(usableFieldOfView() / 2.0) * distance;
    camera.windowWidth = camera.windowHeight * aspect;
    camera.invalidate();
    camera.updateMatrices();
    return 1;
}

int32_t GvViewpoint::initCamera(GCamera& camera, const BBox& sceneBox, float nearDistance, float farDistance,
                                const Matrix* matrix)
{
    // A camera whose eye and target coincide has no distance to keep; 1 gives the window a size.
    double distance = eyeTargetDistance(camera);
    if (!(distance > 0.0) || !std::isfinite(distance))
        distance = 1.0;
    const double aspect = windowAspect(camera);
    const bool boxEmpty = sceneBox.isEmpty();

    Point3<float> direction{};
    Point3<float> up{};
    // Unlike updateCamera, this must produce a usable camera, so bad axes are replaced by the
    // unturned view.
    if (!viewAxes(matrix, direction, up)) {
        direction.set(0.0f, 0.0f, -1.0f);
        up.set(0.0f, 1.0f, 0.0f);
    }
    Point3<float> eye = position.getValue();
    if (matrix != nullptr)
        matrix->transformPoint(position.getValue(), eye);
    camera.eye = eye;
    camera.rotationCenterSet = !centerOfRotation.isDefault();
    if (camera.rotationCenterSet) {
        // A centre the world set stays as given; one from the defaults or the box follows the path.
        camera.rotationCenter = centerOfRotation.getValue();
    } else {
        const Point3<float> center =
            boxEmpty ? centerOfRotation.getValue() : (sceneBox.minimum + sceneBox.maximum) * 0.5f;
        camera.rotationCenter = center;
        if (matrix != nullptr)
            matrix->transformPoint(center, camera.rotationCenter);
    }

    float extent = boxEmpty ? 0.0f : largestSide(sceneBox);
    // An empty, point-sized or non-finite box counts as 2 units wide, which makes the far distance
    // of an empty scene 3 * 2 = 6.
    if (boxEmpty || !(extent > 1e-20f) || !std::isfinite(extent))
        extent = 2.0f;
    camera.perspective = true;
    // A ViewVolume bound before may have moved the window.
    camera.windowOffsetX = 0.0;
    camera.windowOffsetY = 0.0;
    camera.orthographic = false;
    camera.explicitProjectionSet = false;
    camera.autoDepthRange = true;

    // A far distance from the caller is fixed and turns the automatic depth range off; a derived
    // one leaves it on. A near distance given alone does not change that.
    if (farDistance > 0.0f) {
        camera.farDistance = farDistance;
        camera.autoDepthRange = false;
    } else {
        const bool inside = !boxEmpty && sceneBox.contains(eye);
        // For a 10 unit cube at the origin, an eye at its middle gets max(15, 0 + 10) = 15. One 50
        // units away gets max(30, 50 + 10) = 60, so the far side stays in view.
        double far = inside ? 1.5 * extent : 3.0 * extent;
        if (!boxEmpty) {
            const Point3<float> center = (sceneBox.minimum + sceneBox.maximum) * 0.5f;
            far = std::max(far, static_cast<double>((eye - center).length()) + extent);
        }
        camera.farDistance = far;
    }
    // Needs the far distance settled above, as a missing near is a fraction of it.
    camera.nearDistance = nearDistance > 0.0f ? static_cast<double>(nearDistance)
                                              : static_cast<double>(camera.nearFarRatio) * camera.farDistance;

    camera.target = eye + direction * static_cast<float>(distance);
    camera.up = up;
    // The window lies at the target, so its height grows with the distance: the default angle
    // gives about 0.83 at distance 1 and 8.28 at 10.
    camera.windowHeight = 2.0 * std::tan(usableFieldOfView() / 2.0) * distance;
    camera.windowWidth = camera.windowHeight * aspect;
    if (!boxEmpty)
        camera.setWorldBox(sceneBox);
    camera.defaultUp.set(0.0f, 1.0f, 0.0f);
    camera.invalidate();
    camera.updateMatrices();
    return 1;
}
