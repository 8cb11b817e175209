#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>

#include "device/opengl/GglRenderState.h"

namespace {

// The exponent at which a spot's intensity at beamWidth off the axis is the square root of one half of
// the intensity on the axis, kept within what GL accepts.
GLfloat spotExponent(float beamWidth)
{
    const float cosine = std::cos(beamWidth);
    // Beyond a right angle the cosine has no logarithm; the widest beam gets the flattest exponent.
    if (!(cosine > 0.0f))
        return FLT_EPSILON;
    const float logarithm = std::log(cosine);
    const auto exponent = static_cast<float>((0.5 * std::log(0.5)) / static_cast<double>(logarithm));
    if (exponent > 128.0f)
        return 128.0f;
    if (!(exponent >= FLT_EPSILON))
        return FLT_EPSILON;
    return exponent;
}

// cutOffAngle is the cone's full opening; anything outside (0, 90) degrees lights all round. A point light
// sends a full opening of pi: as a 90-degree cone around its zero direction it would light nothing.
GLfloat spotCutoff(float cutOffAngle)
{
    const auto degrees = static_cast<float>(cutOffAngle * 0.5 * 180.0 / std::numbers::pi);
    if (!(degrees >= FLT_EPSILON && degrees < 90.0f))
        return 180.0f;
    return degrees;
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
    glLightf(light, GL_SPOT_EXPONENT, spotExponent(beamWidth));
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
