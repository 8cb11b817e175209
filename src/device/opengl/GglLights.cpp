#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>

#include "device/opengl/GglRenderState.h"

namespace {

// cutOffAngle is the cone's full opening; anything outside (0, 90) degrees lights all round. A point light
// sends a full opening of pi: as a 90-degree cone around its zero direction it would light nothing.
GLfloat spotCutoff(float cutOffAngle)
{
    const auto degrees = static_cast<float>(cutOffAngle * 0.5 * 180.0 / std::numbers::pi);
    if (!(degrees >= FLT_EPSILON && degrees < 90.0f))
        return 180.0f;
    return degrees;
}

// The spot's intensity is full out to the beam's edge and falls linearly to nothing at the cut-off. GL
// gives cos^n of the angle off the axis: n is the exponent whose curve is nearest that falloff (least
// squares over the cone's angles), kept within what GL accepts. Both angles are full openings, as the
// cut-off's.
GLfloat spotExponent(float beamWidth, float cutOffAngle)
{
    const GLfloat cutoff = spotCutoff(cutOffAngle);
    if (cutoff >= 180.0f)
        return FLT_EPSILON;
    const double edge = double(cutoff) * std::numbers::pi / 180.0;
    const double beam = beamWidth > 0.0f ? std::min(double(beamWidth) * 0.5, edge) : 0.0;
    // No falloff: the cone is lit evenly.
    if (edge - beam <= 1e-6)
        return FLT_EPSILON;
    constexpr int32_t kSamples = 64;
    const auto error = [&](double exponent) {
        double sum = 0.0;
        for (int32_t i = 0; i < kSamples; ++i) {
            const double angle = (i + 0.5) * edge / kSamples;
            const double wanted = angle <= beam ? 1.0 : (edge - angle) / (edge - beam);
            const double difference = std::pow(std::cos(angle), exponent) - wanted;
            sum += difference * difference;
        }
        return sum;
    };
    // Golden-section search over GL's range of exponents.
    constexpr double kRatio = 0.6180339887498949;
    double low = 0.0;
    double high = 128.0;
    for (int32_t step = 0; step < 48; ++step) {
        const double a = high - kRatio * (high - low);
        const double b = low + kRatio * (high - low);
        if (error(a) < error(b))
            high = b;
        else
            low = a;
    }
    return std::clamp(static_cast<GLfloat>((low + high) * 0.5), FLT_EPSILON, 128.0f);
}

}  // namespace

bool GglRenderState::setDirectionalLight(GLightHandle&, int32_t index, float ambientIntensity, float intensity,
                                         const Point3<float>& color, const Point3<float>& direction)
{
    if (index < 0 || index >= maxLights)
        return false;
    const auto light = static_cast<GLenum>(GL_LIGHT0 + index);
    const GLfloat ambientColor[4] = {color.x * ambientIntensity, color.y * ambientIntensity,
                                     color.z * ambientIntensity, 1.0f};
    const GLfloat lightColor[4] = {color.x * intensity, color.y * intensity, color.z * intensity, 1.0f};
    const GLfloat towardLight[4] = {-direction.x, -direction.y, -direction.z, 0.0f};
    glLightfv(light, GL_AMBIENT, ambientColor);
    glLightfv(light, GL_DIFFUSE, lightColor);
    glLightfv(light, GL_SPECULAR, lightColor);
    glLightfv(light, GL_POSITION, towardLight);
    glLightf(light, GL_SPOT_EXPONENT, 0.0f);
    glLightf(light, GL_SPOT_CUTOFF, 180.0f);
    glEnable(light);
    enabledLights |= 1u << index;
    positionalLights &= ~(1u << index);
    lightStrength[index] = std::max({lightColor[0], lightColor[1], lightColor[2]});
    return true;
}

bool GglRenderState::setPointLight(GLightHandle&, int32_t index, float ambientIntensity, float intensity,
                                   const Point3<float>& color, const Point3<float>& location,
                                   const Point3<float>& direction, int32_t, const Point3<float>& attenuation,
                                   float beamWidth, float cutOffAngle)
{
    if (index < 0 || index >= maxLights)
        return false;
    const auto light = static_cast<GLenum>(GL_LIGHT0 + index);
    glDisable(light);
    const GLfloat lightColor[4] = {color.x * intensity, color.y * intensity, color.z * intensity, 1.0f};
    const GLfloat ambientColor[4] = {color.x * ambientIntensity, color.y * ambientIntensity,
                                     color.z * ambientIntensity, 1.0f};
    glLightfv(light, GL_DIFFUSE, lightColor);
    glLightfv(light, GL_SPECULAR, lightColor);
    glLightfv(light, GL_AMBIENT, ambientColor);

    const bool noAttenuation = attenuation.x == 0.0f && attenuation.y == 0.0f && attenuation.z == 0.0f;
    glLightf(light, GL_CONSTANT_ATTENUATION, noAttenuation ? 1.0f : attenuation.x);
    glLightf(light, GL_LINEAR_ATTENUATION, attenuation.y);
    glLightf(light, GL_QUADRATIC_ATTENUATION, attenuation.z);

    const GLfloat position[4] = {location.x, location.y, location.z, 1.0f};
    const GLfloat spotDirection[3] = {direction.x, direction.y, direction.z};
    glLightfv(light, GL_POSITION, position);
    glLightfv(light, GL_SPOT_DIRECTION, spotDirection);
    glLightf(light, GL_SPOT_EXPONENT, spotExponent(beamWidth, cutOffAngle));
    glLightf(light, GL_SPOT_CUTOFF, spotCutoff(cutOffAngle));
    glEnable(light);
    enabledLights |= 1u << index;
    positionalLights |= 1u << index;
    lightStrength[index] = std::max({lightColor[0], lightColor[1], lightColor[2]});
    return true;
}

// Lights are GL state, not objects: nothing to drop.
void GglRenderState::disableAllLights() {}
void GglRenderState::purgeLights() {}
void GglRenderState::releaseLight(GLightHandle*) {}
