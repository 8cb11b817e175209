// Fitting the camera to a set of points or a box from a chosen side.

#include <algorithm>
#include <cmath>
#include <limits>

#include "traversal/GCamera.h"

namespace {

using P = Point3<float>;

// The up vectors of the up codes 1 to 6.
P upOfCode(int32_t code)
{
    switch (code) {
    case 1:
        return {1.0f, 0.0f, 0.0f};
    case 2:
        return {0.0f, 1.0f, 0.0f};
    case 3:
        return {0.0f, 0.0f, 1.0f};
    case 4:
        return {-1.0f, 0.0f, 0.0f};
    case 5:
        return {0.0f, -1.0f, 0.0f};
    default:
        return {0.0f, 0.0f, -1.0f};
    }
}

}  // namespace

bool GCamera::viewTypeAxes(int32_t viewType, int32_t upAxis, P& direction, P& upOut) const
{
    const bool known = upAxis >= 1 && upAxis <= 6;
    // The axis an up code lies along: 0 x, 1 y, 2 z.
    const int32_t upAlong = known ? (upAxis - 1) % 3 : -1;
    P defaultUpOfType{0.0f, 1.0f, 0.0f};
    int32_t viewAlong = -1;
    switch (viewType) {
    case kViewFront:
        direction = {0.0f, 0.0f, -1.0f};
        viewAlong = 2;
        break;
    case kViewBack:
        direction = {0.0f, 0.0f, 1.0f};
        viewAlong = 2;
        break;
    case kViewLeft:
        direction = {1.0f, 0.0f, 0.0f};
        viewAlong = 0;
        break;
    case kViewRight:
        direction = {-1.0f, 0.0f, 0.0f};
        viewAlong = 0;
        break;
    case kViewTop:
        direction = {0.0f, -1.0f, 0.0f};
        defaultUpOfType = {0.0f, 0.0f, -1.0f};
        viewAlong = 1;
        break;
    case kViewBottom:
        direction = {0.0f, 1.0f, 0.0f};
        defaultUpOfType = {0.0f, 0.0f, 1.0f};
        viewAlong = 1;
        break;
    case kViewIso:
        direction = P{-1.0f, -1.0f, -1.0f}.normalized();
        upOut = {0.0f, 1.0f, 0.0f};
        return true;
    case kViewCurrentHorizontal: {
        const P d = (target - eye).normalized();
        direction = P{d.x, 0.0f, d.z}.normalized();
        if (!(direction.length() > 0.0f))
            direction = {0.0f, 0.0f, -1.0f};
        upOut = {0.0f, 1.0f, 0.0f};
        return true;
    }
    default: {
        // The current view; an up along it is replaced by one across it.
        direction = (target - eye).normalized();
        if (!(direction.length() > 0.0f))
            direction = {0.0f, 0.0f, -1.0f};
        P u = up - direction * up.dot(direction);
        if (!(u.length() > 1e-6f))
            u = std::fabs(direction.y) < 0.9f ? P{0.0f, 1.0f, 0.0f} : P{0.0f, 0.0f, -1.0f};
        upOut = (u - direction * u.dot(direction)).normalized();
        return true;
    }
    }
    if (upAlong == viewAlong)
        return false;
    upOut = known ? upOfCode(upAxis) : defaultUpOfType;
    return true;
}

P GCamera::pointSetCenter(const P* points, int32_t count)
{
    if (points == nullptr || count <= 0)
        return {};
    P low = points[0];
    P high = points[0];
    for (int32_t i = 1; i < count; ++i) {
        low.set(std::min(low.x, points[i].x), std::min(low.y, points[i].y), std::min(low.z, points[i].z));
        high.set(std::max(high.x, points[i].x), std::max(high.y, points[i].y), std::max(high.z, points[i].z));
    }
    return (low + high) * 0.5f;
}

void GCamera::fitToPoints(const P* points, int32_t count, const P& centre, int32_t viewType, int32_t fitModeIn,
                          int32_t upAxis, bool keepDistance, bool keepRelative, bool* result, double fieldOfView,
                          double zoom)
{
    if (result != nullptr)
        *result = false;
    if (zoom <= 0.0)
        zoom = 1.2;
    const bool keep = keepDistance || keepRelative;
    P d{};
    P u{};
    if (points == nullptr || count <= 0 || !viewTypeAxes(viewType, upAxis, d, u))
        return;
    const P oldEye = eye;
    const P oldD = (target - eye).normalized();
    const P oldU = up.normalized();
    const double oldAspect = windowHeight != 0.0 && std::isfinite(windowWidth / windowHeight)
                                 ? windowWidth / windowHeight
                                 : 1.0;
    const P s = d.cross(u);
    const auto local = [&](const P& p) { return P{p.dot(s), p.dot(u), -p.dot(d)}; };

    P newEye{};
    P newTarget{};
    double newHeight = windowHeight;
    bool setWindowSize = true;
    if (perspective) {
        double tH = 0.0;
        double tV = 0.0;
        const double half = std::tan(fieldOfView / 2.0);
        // The field of view applies to the narrower side of the viewport.
        if (pixelHeight != 0.0 && pixelWidth > pixelHeight) {
            tV = half;
            tH = tV * pixelWidth / pixelHeight;
        } else {
            tH = half;
            tV = pixelWidth != 0.0 ? tH * pixelHeight / pixelWidth : tH;
        }
        const double a = tH * zoom;
        const double b = tV * zoom;
        constexpr double kLowest = -std::numeric_limits<double>::max();
        double lx = kLowest, rx = kLowest, ly = kLowest, ry = kLowest;
        for (int32_t i = 0; i < count; ++i) {
            const P q = local(points[i]);
            lx = std::max(lx, q.z - q.x / a);
            rx = std::max(rx, q.z + q.x / a);
            ly = std::max(ly, q.z - q.y / b);
            ry = std::max(ry, q.z + q.y / b);
        }
        const double xc = (rx - lx) * a / 2.0;
        const double yc = (ry - ly) * b / 2.0;
        const double e = std::max(xc / a + lx, yc / b + ly);
        newEye = s * static_cast<float>(xc) + u * static_cast<float>(yc) - d * static_cast<float>(e);
        double w = (centre - newEye).dot(d);
        newTarget = newEye + d * static_cast<float>(w);
        if (keepRelative) {
            const P offset = oldEye - centre;
            const P oldS = oldD.cross(oldU);
            newEye = centre + s * offset.dot(oldS) + u * offset.dot(oldU) - d * -offset.dot(oldD);
            newTarget = newEye + d * static_cast<float>(w);
        } else if (keepDistance) {
            const double distance = (oldEye - centre).length();
            if (distance > 0.0) {
                newEye = newTarget - d * static_cast<float>(distance);
                w = distance;
            }
        }
        newHeight = 2.0 * std::tan(fieldOfView / 2.0) * w;
    } else {
        P low = local(points[0]);
        P high = low;
        for (int32_t i = 1; i < count; ++i) {
            const P q = local(points[i]);
            low.set(std::min(low.x, q.x), std::min(low.y, q.y), std::min(low.z, q.z));
            high.set(std::max(high.x, q.x), std::max(high.y, q.y), std::max(high.z, q.z));
        }
        const P c = (low + high) * 0.5f;
        newEye = s * c.x + u * c.y - d * (c.z + (high.z - low.z));
        newTarget = s * c.x + u * c.y - d * c.z;
        setWindowSize = !keep;
        newHeight = std::max(high.x - low.x, high.y - low.y) / zoom;
    }
    // Points far out of range or a useless field of view give no placement.
    if (!isFinite(newEye) || !isFinite(newTarget) || !std::isfinite(newHeight))
        return;
    eye = newEye;
    target = newTarget;
    up = u;
    rotationCenter = perspective ? centre : newTarget;
    rotationCenterSet = true;
    fitMode = fitModeIn;
    if (setWindowSize) {
        windowHeight = newHeight;
        windowWidth = oldAspect * newHeight;
    }
    if (result != nullptr)
        *result = true;
    invalidate();
    updateMatrices();
}

void GCamera::fitToBox(const P& minimum, const P& maximum, int32_t viewType, int32_t fitModeIn, int32_t upAxis,
                       bool keepDistance, bool keepRelative, bool* result, double fieldOfView, double zoom)
{
    P corners[8];
    for (int32_t i = 0; i < 8; ++i) {
        corners[i].set((i & 1) != 0 ? maximum.x : minimum.x, (i & 2) != 0 ? maximum.y : minimum.y,
                       (i & 4) != 0 ? maximum.z : minimum.z);
    }
    fitToPoints(corners, 8, (minimum + maximum) * 0.5f, viewType, fitModeIn, upAxis, keepDistance, keepRelative,
                result, fieldOfView, zoom);
}
