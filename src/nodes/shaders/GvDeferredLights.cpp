/*
 * Orders collected lights by kind and works out which pixels of a target a point or spot light can
 * reach. Both rectangle functions enclose the light's volume in a few corner points, a cube for a
 * point light and a pyramid for a spot light, and pass them to screenRect, which projects them and
 * takes their bounds. No state is kept between calls.
 */
#include "nodes/shaders/GvDeferredLights.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>

#include "base/Matrix.h"

namespace {

int32_t drawOrder(const GvDeferredLight* light)
{
    if (light == nullptr)
        return 3;
    switch (light->kind) {
    case GvDeferredLight::kDirectional: return 0;
    case GvDeferredLight::kSpot: return 1;
    default: return 2;
    }
}

// Points with a w this small or below lie at or behind the eye's plane.
constexpr float kMinimumW = 1e-6f;

// The bounding rectangle of the projected points; the whole target when any lies behind the eye, where
// dividing by w would turn it over.
GRenderRect screenRect(std::span<const Point3<float>> points, const Matrix& m, int32_t width, int32_t height)
{
    const GRenderRect whole{0, 0, width, height};
    float minX = static_cast<float>(width);
    float minY = static_cast<float>(height);
    float maxX = 0.0f;
    float maxY = 0.0f;
    for (const Point3<float>& p : points) {
        const float x = p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0];
        const float y = p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1];
        const float w = p.x * m.m[0][3] + p.y * m.m[1][3] + p.z * m.m[2][3] + m.m[3][3];
        // Written as a negated comparison so that a w that is not a number also ends in the whole
        // target.
        if (!(w > kMinimumW) || !std::isfinite(x) || !std::isfinite(y))
            return whole;
        // Clamping keeps the result inside the target. With a width of 800, x / w = 0.5 gives 600.
        // A volume wholly to the right puts every corner at 800, so the rectangle has no width.
        const float sx = (std::clamp(x / w, -1.0f, 1.0f) + 1.0f) * 0.5f * static_cast<float>(width);
        const float sy = (1.0f - std::clamp(y / w, -1.0f, 1.0f)) * 0.5f * static_cast<float>(height);
        minX = std::min(minX, sx);
        minY = std::min(minY, sy);
        maxX = std::max(maxX, sx);
        maxY = std::max(maxY, sy);
    }
    if (points.empty())
        return whole;
    const auto left = static_cast<int32_t>(minX);
    const auto top = static_cast<int32_t>(minY);
    return {left, top, static_cast<int32_t>(maxX) - left, static_cast<int32_t>(maxY) - top};
}

// v turned about the unit axis by angle (Rodrigues).
Point3<float> rotated(const Point3<float>& v, const Point3<float>& axis, float angle)
{
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    const Point3<float> across = axis.cross(v);
    const float along = axis.x * v.x + axis.y * v.y + axis.z * v.z;
    return {v.x * c + across.x * s + axis.x * along * (1.0f - c), v.y * c + across.y * s + axis.y * along * (1.0f - c),
            v.z * c + across.z * s + axis.z * along * (1.0f - c)};
}

}  // namespace

void sortDeferredLights(std::vector<const GvDeferredLight*>& lights)
{
    // std::sort does not keep the order of equal elements, so lights of one kind may change places
    // among themselves.
    std::sort(lights.begin(), lights.end(),
              [](const GvDeferredLight* a, const GvDeferredLight* b) { return drawOrder(a) < drawOrder(b); });
}

GRenderRect pointLightRect(const GvDeferredLight& light, const Matrix& viewProjection, int32_t width, int32_t height)
{
    const Point3<float>& p = light.position;
    const float s = light.range;
    std::array<Point3<float>, 8> corners;
    for (size_t i = 0; i < corners.size(); ++i) {
        // The three low bits of i choose the signs: i = 5 has bits 1 and 4 set and gives the
        // corner +x, -y, +z.
        corners[i] = {p.x + ((i & 1) != 0 ? s : -s), p.y + ((i & 2) != 0 ? s : -s), p.z + ((i & 4) != 0 ? s : -s)};
    }
    return screenRect(corners, viewProjection, width, height);
}

GRenderRect spotLightRect(const GvDeferredLight& light, const Matrix& viewProjection, int32_t width, int32_t height)
{
    // A unit pyramid with its apex at (0, 0.5, 0), scaled to the cone and turned from -y onto the light's
    // direction, so that the apex lies at the light and the base at its range.
    static constexpr std::array<Point3<float>, 5> kPyramid = {{
        {0.0f, 0.5f, 0.0f}, {-1.0f, -0.5f, -1.0f}, {1.0f, -0.5f, -1.0f}, {-1.0f, -0.5f, 1.0f}, {1.0f, -0.5f, 1.0f},
    }};
    const float s = light.range;
    // phi is the full cone angle, hence the half. An angle of 90 degrees and a range of 10 give a
    // spread of 10, half the side of the base.
    const float spread = std::tan(light.phi * 0.5f) * s;
    const Point3<float> down{0.0f, -1.0f, 0.0f};
    const Point3<float> direction = light.direction.normalized();
    Point3<float> axis = down.cross(direction);
    const float sine = axis.length();
    const float angle = std::atan2(sine, down.x * direction.x + down.y * direction.y + down.z * direction.z);
    // A direction along y leaves no usable cross product. The z axis serves for both cases, since
    // the angle is then 0 for straight down and half a turn for straight up.
    if (sine < 1e-10f)
        axis = {0.0f, 0.0f, 1.0f};
    else
        axis = axis * (1.0f / sine);
    // This is half the range along the light's direction. The turned apex lies just as far the
    // other way from the origin, so adding the offset puts it on the light's position.
    const Point3<float> offset = rotated(Point3<float>{0.0f, -0.5f * s, 0.0f}, axis, angle);
    std::array<Point3<float>, 5> points;
    for (size_t i = 0; i < points.size(); ++i) {
        const Point3<float> scaled{kPyramid[i].x * spread, kPyramid[i].y * s, kPyramid[i].z * spread};
        const Point3<float> turned = rotated(scaled, axis, angle);
        points[i] = {turned.x + light.position.x + offset.x, turned.y + light.position.y + offset.y,
                     turned.z + light.position.z + offset.z};
    }
    return screenRect(points, viewProjection, width, height);
}
