/*
 * Holds a view as eye, target, up and a window at the target's distance, and derives the
 * projection, view, combined and inverse matrices from them on demand. Most setters end in
 * invalidate, which marks the matrices stale and advances the change counter; the getters of the
 * combined matrix and its inverse then rebuild what is stale. A matrix that comes out non-finite
 * is dropped and the previous one kept. The depth range is chosen from a visibility limit or from
 * the world box and can be copied to a second camera.
 */
#include "traversal/GCamera.h"

#include <algorithm>
#include <cmath>

namespace {

bool isFinite(const Matrix& m)
{
    return m.isFinite();
}

double largestExtent(const BBox& box)
{
    // Subtracting in double keeps the extent of a huge box from overflowing float.
    const double dx = std::fabs(double(box.maximum.x) - box.minimum.x);
    const double dy = std::fabs(double(box.maximum.y) - box.minimum.y);
    const double dz = std::fabs(double(box.maximum.z) - box.minimum.z);
    return std::max({dx, dy, dz});
}

// Below this the up vector is taken as lying along the view direction.
constexpr float kParallelLimit = 1e-6f;

// An up vector perpendicular to the unit forward f: up made perpendicular, or, when up is zero or along f,
// the coordinate axis least aligned with f (world up first, then north, then east).
Point3<float> perpendicularUp(const Point3<float>& up, const Point3<float>& f, bool& fellBack)
{
    const Point3<float> u = up.normalized();
    Point3<float> v = u - u.dot(f) * f;
    // The negated test also sends a NaN length to the fallback.
    fellBack = !(v.length() > kParallelLimit);
    if (!fellBack)
        return v.normalized();
    const Point3<float> axes[3] = {{0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, -1.0f}, {1.0f, 0.0f, 0.0f}};
    const Point3<float>* best = &axes[0];
    // Looking straight down, f = (0, -1, 0), the y axis scores 1 and the z axis 0, so north
    // becomes up. The strict comparison lets the earlier axis win a tie.
    for (const Point3<float>& axis : axes) {
        if (std::fabs(axis.dot(f)) < std::fabs(best->dot(f)))
            best = &axis;
    }
    v = *best - best->dot(f) * f;
    return v.normalized();
}

}  // namespace

// Sets the smallest near distance as a share of the far one: at 24 bits, a far distance of 1000
// goes with a near distance of 0.1. Distances already stored are not recomputed.
void GCamera::setDepthBufferBits(int32_t bits)
{
    if (bits <= 16)
        nearFarRatio = 0.001f;
    else if (bits <= 24)
        nearFarRatio = 0.0001f;
    else
        nearFarRatio = 0.00001f;
}

GCamera::GCamera()
{
    worldBox.minimum.set(-1.0f, -1.0f, -1.0f);
    worldBox.maximum.set(1.0f, 1.0f, 1.0f);
    // Has to run before the flags below, because it sets rotationCenterSet and autoDepthRange and
    // advances changeCount. This window puts the eye at (0, 0, 2), looking at the origin, with the
    // far distance at 8.
    setWindow(false, false, false, kFitModeFit, -1.0, 1.0, -1.0, 1.0);
    rotationCenterSet = false;
    autoView = false;
    autoDepthRange = false;
    focusSet = false;
    changeCount = 0;
    defaultUp = up;
}

GCamera& GCamera::assign(const GCamera& other)
{
    *this = other;
    return *this;
}

void GCamera::invalidate()
{
    // Wraps instead of overflowing: readers only compare it with an earlier value.
    changeCount = static_cast<int32_t>(static_cast<uint32_t>(changeCount) + 1u);
    autoView = false;
    matricesValid = false;
    viewProjectionValid = false;
    inverseValid = false;
}

double GCamera::targetDistance() const
{
    return (target - eye).length();
}

double GCamera::windowAspect() const
{
    // A zero height gives infinity or NaN and a zero width gives 0; both are answered with 1, so
    // the callers can still derive a width from a height.
    const double r = windowWidth / windowHeight;
    return std::isfinite(r) && r != 0.0 ? r : 1.0;
}

Point3<float> GCamera::viewDirection() const
{
    const Point3<float> d = target - eye;
    if (d.length() > 0.0f && isFinite(d))
        return d.normalized();
    // With the eye on the target the last view matrix still knows the forward direction: it is the
    // third column, the one updateMatrices fills from f.
    if (viewMatrix.kind == kLookAtKind) {
        const Point3<float> f{viewMatrix.m[0][2], viewMatrix.m[1][2], viewMatrix.m[2][2]};
        if (isFinite(f) && f.length() > 0.5f)
            return f.normalized();
    }
    return {0.0f, 0.0f, -1.0f};
}

void GCamera::setWindow(bool orthographicIn, bool pixelWindowIn, bool pixelSizeFixedIn, int32_t fitModeIn,
                        double left, double right, double bottom, double top)
{
    windowWidth = right - left;
    windowHeight = top - bottom;
    // The eye stands off by the longer window side: a window of 6 by 4 is seen from a distance of
    // 6.
    const double l = windowHeight > windowWidth ? windowHeight : windowWidth;
    const float cx = static_cast<float>((left + right) / 2.0);
    const float cy = static_cast<float>((bottom + top) / 2.0);
    target.set(cx, cy, 0.0f);
    eye.set(cx, cy, static_cast<float>(l));
    up.set(0.0f, 1.0f, 0.0f);
    rotationCenter = target;
    rotationCenterSet = true;
    fitMode = fitModeIn;
    pixelWindow = pixelWindowIn;
    pixelSizeFixed = pixelSizeFixedIn;
    autoDepthRange = true;
    farDistance = 4.0 * targetDistance();
    nearDistance = double(nearFarRatio) * farDistance;
    orthographic = orthographicIn;
    perspective = !orthographicIn;
    invalidate();
}

void GCamera::setEyeTargetUp(const Point3<float>& eyeIn, const Point3<float>& targetIn, const Point3<float>& upIn,
                             int32_t fitModeIn, double fieldOfView)
{
    // Read before the window size is overwritten, so the new window keeps the old shape. A field
    // of view of 90 degrees at distance 10 then gives a height of 20.
    const double r = windowAspect();
    fitMode = fitModeIn;
    eye = eyeIn;
    target = targetIn;
    up = upIn;
    const double d = targetDistance();
    windowHeight = 2.0 * std::tan(fieldOfView / 2.0) * d;
    windowWidth = r * windowHeight;
    rotationCenter = target;
    rotationCenterSet = false;
    autoDepthRange = true;
    farDistance = 5.0 * d;
    nearDistance = double(nearFarRatio) * farDistance;
    invalidate();
}

void GCamera::getSliceCorners(PointArray& out) const
{
    double w = 0.0;
    double h = 0.0;
    fittedWindow(w, h);
    Point3<float> back = eye - target;
    if (back.length() > 0.0f)
        back = back.normalized();
    Point3<float> right = up.cross(back);
    if (right.length() > 0.0f)
        right = right.normalized();
    const Point3<float> d = target - eye;
    const double m = d.length();
    const double n = nearDistance;
    const double f = farDistance;
    const double scale = m > 0.0 ? 1.0 / m : 0.0;
    // d is not normalised, so scale turns a distance along the view into a factor of d. With the
    // eye on the target it is 0 and both centres fall on the eye.
    const Point3<float> farCenter = eye + d * static_cast<float>(f * scale);
    const Point3<float> nearCenter = eye + d * static_cast<float>(n * scale);
    double sf = w / 2.0;
    double uf = h / 2.0;
    double sn = sf;
    double un = uf;
    if (perspective) {
        // The window is measured at the target, so a perspective slice grows in proportion to its
        // distance: width 4 at distance 10 gives half widths of 4 at far 20 and 0.2 at near 1.
        sf = f * w * scale / 2.0;
        uf = f * h * scale / 2.0;
        sn = n * w * scale / 2.0;
        un = n * h * scale / 2.0;
    }
    out.resize(8);
    Point3<float>* corners = out.writableData();
    const auto quad = [&](Point3<float>* at, const Point3<float>& c, double s, double u) {
        const Point3<float> rs = right * static_cast<float>(s);
        const Point3<float> us = up * static_cast<float>(u);
        at[0] = c + rs + us;
        at[1] = c + rs - us;
        at[2] = c - rs - us;
        at[3] = c - rs + us;
    };
    // The far quad fills corners 0 to 3 and the near quad 4 to 7, each starting at right and up,
    // so corner i + 4 lies on the same edge as corner i.
    quad(corners, farCenter, sf, uf);
    quad(corners + 4, nearCenter, sn, un);
}

void GCamera::fittedWindow(double& w, double& h) const
{
    w = windowWidth;
    h = windowHeight;
    const double a = pixelAspect;
    switch (fitMode) {
    case kFitModeFitX:
        h = w / a;
        break;
    case kFitModeFitY:
        w = a * h;
        break;
    case kFitModeStretch:
        break;
    default:
        // The window is widened on one axis and not cropped: 4 by 4 becomes 8 by 4 at pixel aspect
        // 2, and 4 by 8 at aspect 0.5.
        if (a > w / h)
            w = a * h;
        else
            h = w / a;
        break;
    }
}

void GCamera::updateMatrices()
{
    double w = 0.0;
    double h = 0.0;
    fittedWindow(w, h);
    // A window that cannot be divided by leaves the last effective size in place, which
    // getViewportMatrix divides by.
    const bool windowUsable = std::isfinite(w) && std::isfinite(h) && w != 0.0 && h != 0.0;
    if (windowUsable) {
        effectiveWidth = w;
        effectiveHeight = h;
    }

    if (explicitProjectionSet) {
        projectionMatrix = explicitProjection;
    } else {
        const double q = 1.0 / (farDistance - nearDistance);
        const double d = targetDistance();
        Matrix p;
        if (perspective) {
            // View x points left: up (0, 1, 0) crossed with forward (0, 0, -1) is (-1, 0, 0). The
            // negative scale turns it round, so right ends up at positive x.
            p(0, 0) = static_cast<float>(-2.0 * d / w);
            p(1, 1) = static_cast<float>(2.0 * d / h);
            // Together with the two values below this maps near to depth 0 and far to 1 after the
            // division by w, which is the view depth. For near 1 and far 5 the terms are 1.25 and
            // -1.25: depth 1 gives 0, and depth 5 gives 5 / 5 = 1.
            p(2, 2) = static_cast<float>(farDistance * q);
            p(2, 3) = 1.0f;
            p(3, 3) = 0.0f;
            p(3, 2) = static_cast<float>(-(nearDistance * farDistance * q));
        } else {
            p(0, 0) = static_cast<float>(-2.0 / w);
            p(1, 1) = static_cast<float>(2.0 / h);
            p(2, 2) = static_cast<float>(q);
            p(3, 2) = static_cast<float>(nearDistance * q);
        }
        // The window offset moves the window, as the device's projection does, so culling and picking
        // see what is drawn.
        const int32_t offsetRow = perspective ? 2 : 3;
        p(offsetRow, 0) = static_cast<float>(-2.0 * windowOffsetX / w);
        p(offsetRow, 1) = static_cast<float>(-2.0 * windowOffsetY / h);
        p.kind = kProjectionKind;
        // A perspective with the eye on the target would flatten everything onto the view axis.
        if (windowUsable && (!perspective || d > 0.0) && isFinite(p))
            projectionMatrix = p;
    }

    Point3<float> f = viewDirection();
    bool fellBack = false;
    const Point3<float> v = perpendicularUp(up, f, fellBack);
    Matrix view;
    if (!fellBack && targetDistance() > 0.0) {
        view.setLookAt(target, eye, up, false);
    } else {
        const Point3<float> r = v.cross(f).normalized();
        view.setAxes(r, v, f);
        // Moves the eye to the origin of the view's own axes.
        view(3, 0) = -eye.dot(r);
        view(3, 1) = -eye.dot(v);
        view(3, 2) = -eye.dot(f);
    }
    view.kind = kLookAtKind;
    if (isFinite(view))
        viewMatrix = view;

    viewProjectionValid = false;
    inverseValid = false;
    matricesValid = true;
}

double GCamera::getFieldOfView() const
{
    // The vertical angle of the stored window, before fitting to the pixel aspect. A height of 20
    // at distance 10 gives 90 degrees.
    return 2.0 * std::atan2(windowHeight / 2.0, targetDistance());
}

void GCamera::setFieldOfView(double angle)
{
    const double r = windowAspect();
    // Eye and target stay where they are; the window takes up the change of angle.
    windowHeight = 2.0 * std::tan(angle / 2.0) * targetDistance();
    windowWidth = r * windowHeight;
    invalidate();
}

void GCamera::setFocalDistance(double distance)
{
    if (distance == 0.0 || !std::isfinite(distance))
        return;
    const double d = targetDistance();
    // Taken before the target moves, because it depends on the old distance. A perspective window
    // is then resized to keep this angle, while an orthographic one keeps its size and so its
    // scale.
    const double fov = getFieldOfView();
    target = eye + viewDirection() * static_cast<float>(distance);
    // With the eye on the target there is no field of view to keep.
    if (perspective && d > 0.0) {
        const double r = windowAspect();
        windowHeight = 2.0 * std::tan(fov / 2.0) * distance;
        windowWidth = r * windowHeight;
    }
    invalidate();
}

void GCamera::setWorldBox(const BBox& box)
{
    defaultUp.set(0.0f, 1.0f, 0.0f);
    worldBox = box;
    worldCenter = (box.minimum + box.maximum) * 0.5f;
    // The length of the box's diagonal, or 0 for an empty box.
    referenceDistance = box.isEmpty() ? 0.0 : static_cast<double>((box.maximum - box.minimum).length());
}

int32_t GCamera::fitDepthToBox(const BBox& box)
{
    if (box.isEmpty())
        return -1;
    const double e = largestExtent(box);
    // Rejects flat-to-a-point, NaN and infinite boxes and leaves the range as it was.
    if (!(e > 9e-6) || !std::isfinite(e))
        return -1;
    // A box of 10 by 4 by 2 gives a far distance of 15 with the eye inside and 30 with it outside.
    farDistance = box.contains(eye) ? 1.5 * e : 3.0 * e;
    // A near distance left at or beyond the new far one would clip everything.
    if (!(nearDistance < farDistance))
        nearDistance = double(nearFarRatio) * farDistance;
    autoDepthRange = true;
    invalidate();
    return 0;
}

void GCamera::focusOnBox(const BBox& box)
{
    double d = box.isEmpty() ? 0.0 : largestExtent(box);
    // Without a usable box the target goes 2 units ahead of the eye.
    if (box.isEmpty() || d <= 1e-20 || !std::isfinite(d))
        d = 2.0;
    // From inside, the target is drawn close: a box with largest side 10 puts it 2 units ahead.
    if (box.contains(eye))
        d *= 0.2;
    target = eye + viewDirection() * static_cast<float>(d);
    focusSet = true;
}

void GCamera::transform(const Matrix& matrix)
{
    Point3<float> e;
    Point3<float> t;
    Point3<float> u;
    matrix.transformPoint(eye, e);
    matrix.transformPoint(target, t);
    matrix.transformVector(up, u);
    matrix.transformPoint(rotationCenter, rotationCenter);

    // Angle, shape and distance are read while eye and target are still the old ones. The distance
    // is kept even when the matrix scales: under a scale by 2 the eye moves, but the target stays
    // d in front of it.
    const double fov = getFieldOfView();
    const double r = windowAspect();
    const double d = targetDistance();

    // A matrix that collapses the view direction keeps the old one.
    Point3<float> dir = t - e;
    if (!(dir.length() > 0.0f) || !isFinite(dir))
        dir = viewDirection();
    eye = e;
    // Only the direction of the transformed target is used, not its distance.
    target = e + dir.normalized() * static_cast<float>(d);
    up = u.normalized();
    if (d > 0.0) {
        windowHeight = 2.0 * std::tan(fov / 2.0) * d;
        windowWidth = r * windowHeight;
    }
    invalidate();
}

const Matrix& GCamera::getViewProjection()
{
    if (!matricesValid)
        updateMatrices();
    if (!viewProjectionValid) {
        // The view comes first because points are row vectors. A new product makes the stored
        // inverse stale.
        viewProjection.setProduct(viewMatrix, projectionMatrix);
        viewProjectionValid = true;
        inverseValid = false;
    }
    return viewProjection;
}

const Matrix& GCamera::getInverseViewProjection()
{
    // Fetched before inverseValid is tested, since rebuilding the product clears that flag.
    const Matrix& product = getViewProjection();
    if (!inverseValid) {
        // A singular product (a degenerate explicit projection) keeps the previous inverse.
        Matrix inverse;
        if (inverse.setInverse(product) && isFinite(inverse))
            inverseViewProjection = inverse;
        // Set after a failed inversion too, so it is not tried again until the product changes.
        inverseValid = true;
    }
    return inverseViewProjection;
}

void GCamera::getViewportMatrix(Matrix& out)
{
    if (!viewProjectionValid) {
        viewProjection.setProduct(viewMatrix, projectionMatrix);
        viewProjectionValid = true;
        inverseValid = false;
    }
    out.setIdentity();
    if (pixelSizeFixed) {
        // Scales by pixels per window unit instead of pixels per half range. At 800 pixels and an
        // effective width of 2, both branches give 400.
        out(0, 0) = static_cast<float>(pixelWidth / effectiveWidth);
        out(1, 1) = static_cast<float>(pixelHeight / effectiveHeight);
    } else {
        out(0, 0) = static_cast<float>(pixelWidth / 2.0);
        out(1, 1) = static_cast<float>(pixelHeight / 2.0);
    }
    // Shifts the centre to the middle of the pixels: at 800 wide, -1 lands on 0 and 1 on 800.
    out(3, 0) = static_cast<float>(pixelWidth / 2.0);
    out(3, 1) = static_cast<float>(pixelHeight / 2.0);
    out.kind = kViewportKind;
}

int32_t GCamera::unprojectNdc(const Point3<float>& point, Point3<float>& out)
{
    getInverseViewProjection().transformPoint(point, out);
    return 1;
}

void GCamera::unprojectPoint(float x, float y, Point3<float>& nearPoint, Point3<float>& farPoint)
{
    // Takes x and y from 0 to 1 across the window, so 0.5 is the centre.
    const float dx = 2.0f * x - 1.0f;
    const float dy = 2.0f * y - 1.0f;
    if (explicitProjectionSet && explicitProjectionGL) {
        // This path reads the matrices directly, without the getter that would refresh them.
        if (!matricesValid)
            updateMatrices();
        Matrix a;
        a.setScaleXZ(-1.0f, -1.0f);
        a.setProduct(a, projectionMatrix);
        Matrix inverseA;
        Matrix inverseView;
        // A singular explicit projection takes the ordinary path with its kept inverse.
        if (inverseA.setInverse(a) && isFinite(inverseA) && inverseView.setInverse(viewMatrix)) {
            Point3<float> p;
            // Depth runs from -1 to 1 in this convention, against 0 to 1 on the ordinary path
            // below. The point goes back through the projection first and the view second.
            inverseA.transformPoint({dx, dy, -1.0f}, p);
            inverseView.transformPoint(p, nearPoint);
            inverseA.transformPoint({dx, dy, 1.0f}, p);
            inverseView.transformPoint(p, farPoint);
            return;
        }
    }
    const Matrix& inverse = getInverseViewProjection();
    inverse.transformPoint({dx, dy, 0.0f}, nearPoint);
    inverse.transformPoint({dx, dy, 1.0f}, farPoint);
}

Point3<float> GCamera::getSideVector() const
{
    // Points to the viewer's right: with up +y and the eye on the +z side of the target it is +x.
    // Its length follows that of up.
    return up.cross((eye - target).normalized());
}

Rotation computeLookAtOrientation(const Point3<float>& eye, const Point3<float>& target, const Point3<float>& up)
{
    Point3<float> d = target - eye;
    d = d.length() > 0.0f ? d.normalized() : Point3<float>{0.0f, 0.0f, -1.0f};
    bool fellBack = false;
    // Up made perpendicular to the view: a leaning up would give a rotation that does not look at the target.
    const Point3<float> u = perpendicularUp(up, d, fellBack);
    Matrix m;
    // The rows are right, up and back. Looking along -z with up +y they form the identity, so the
    // unrotated view faces -z.
    m.setRows(d.cross(u), u, -d);
    Quaternation q;
    q.fromMatrix(m);
    Rotation result;
    q.toAxisAngle(result.x, result.y, result.z, result.angle);
    return result;
}

namespace {

// The far distance a visibility limit gives, when the limit is not negligible against far.
float applyVisibilityLimit(float far, const GDepthRangeInputs& inputs)
{
    // A limit of at most a thousandth of far is ignored: against far 1000, 0.5 has no effect,
    // while 50 with factor 2 gives 100.
    if (inputs.visibilityLimit > 0.0f && inputs.visibilityLimit > far * 0.001f)
        return inputs.visibilityFactor * inputs.visibilityLimit;
    return far;
}

float avatarOrRatioNear(float far, float ratio, const GDepthRangeInputs& inputs)
{
    return inputs.avatarNearDistance > 0.0f ? inputs.avatarNearDistance : ratio * far;
}

}  // namespace

void GCamera::storeDepthRange(float nearValue, float farValue)
{
    nearDistance = nearValue;
    farDistance = farValue;
    invalidate();
}

void GCamera::updateDepthRange(const GCamera& navigationCamera, GCamera& mainCamera, const GDepthRangeInputs& inputs,
                               GWorldBoxSource& world)
{
    if (navigationCamera.explicitProjectionSet)
        return;
    const float ratio = nearFarRatio;
    float far = 0.0f;
    float near = 0.0f;
    bool storeAlways = true;
    // With a visibility limit in force the navigation camera's far distance is the starting point,
    // and the world box is not needed.
    if (!inputs.noVisibilityLimit) {
        far = applyVisibilityLimit(static_cast<float>(navigationCamera.farDistance), inputs);
        near = avatarOrRatioNear(far, ratio, inputs);
        storeAlways = false;
    } else {
        const BBox& box = world.updateWorldBox();
        if (box.isEmpty() || inputs.geoMode)
            return;
        const double extent = largestExtent(box);
        if (!(extent > 9e-6) || !std::isfinite(extent))
            return;
        const Point3<float> c = (box.minimum + box.maximum) * 0.5f;
        const float size = (box.maximum - box.minimum).length();
        const float distance = (c - eye).length();
        if (box.contains(eye)) {
            // The centre distance plus half the diagonal reaches past the farthest corner from any
            // eye position.
            far = applyVisibilityLimit(distance + 0.5f * size, inputs);
            near = avatarOrRatioNear(far, ratio, inputs);
        } else {
            far = distance + 0.7f * size;
            const Point3<float> v = (eye - target).normalized();
            // The depth of the box centre along the view, less half the diagonal. With diagonal 10
            // and the centre 20 straight ahead, near is 15 and far 27. A result at or below 0
            // means the bounding sphere reaches the eye's plane, so the ratio decides instead.
            near = std::fabs(v.dot(c - eye)) - 0.5f * size;
            if (!perspective || near <= 0.0f)
                near = ratio * far;
        }
    }
    // World values (a huge visibility limit or box, a large avatar near distance) must not leave a range
    // that clips everything or a projection that cannot be formed.
    if (!(far > 0.0f) || !std::isfinite(far))
        return;
    // The negated comparison also catches a NaN near distance.
    if (!(near < far) || !std::isfinite(near))
        near = ratio * far;

    // An unchanged range from the visibility limit is not stored again, as storing would
    // invalidate the matrices and advance the change counter. The comparison is exact because the
    // stored values were widened from float.
    if (storeAlways || double(near) != nearDistance || double(far) != farDistance)
        storeDepthRange(near, far);
    if (&mainCamera != this)
        mainCamera.storeDepthRange(near, far);
}
