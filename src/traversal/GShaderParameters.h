#pragma once

// The parameter side of a shader program, shared by the back ends: the shader nodes look parameters up
// by name and set them through these operations without knowing which device runs the program.
// Locations are what the lookups answer; for samplers, the program's sampler index.

#include <cstdint>

#include "base/GPoint.h"

class GRenderState;
class GTextureHandle;
class Matrix;

struct GShaderParameterDescription {
    static constexpr int32_t kFloat = 0;
    static constexpr int32_t kVector = 1;
    static constexpr int32_t kMatrix = 2;
    static constexpr int32_t kSampler = 4;

    int32_t kind = kFloat;
};

// A light as a shader or a deferred light pass receives it: its kind, colours, place, aim and falloff, in
// world coordinates.
struct GShaderLight {
    static constexpr int32_t kPoint = 1;
    static constexpr int32_t kSpot = 2;
    static constexpr int32_t kDirectional = 3;

    int32_t kind = kPoint;
    Point3<float> diffuseColor{1.0f, 1.0f, 1.0f};
    Point3<float> specularColor{1.0f, 1.0f, 1.0f};
    Point3<float> ambientColor{0.0f, 0.0f, 0.0f};
    Point3<float> position{0.0f, 0.0f, 0.0f};
    Point3<float> direction{0.0f, 0.0f, -1.0f};
    float range = 0.0f;
    float falloff = 1.0f;
    float attenuation[3] = {1.0f, 0.0f, 0.0f};
    // Inner and outer cone angles in radians.
    float theta = 0.0f;
    float phi = 0.0f;
};

class GShaderParameters {
public:
    virtual ~GShaderParameters() = default;

    // The setters answer false when the program cannot take values (no device object).
    virtual bool setInt(int32_t location, int32_t value) = 0;
    virtual bool setMatrix(int32_t location, const Matrix& matrix) = 0;
    // The second matrix form; the same where the device has one matrix layout.
    virtual bool setMatrix2(int32_t location, const Matrix& matrix) = 0;
    virtual bool setVector3(int32_t location, const Point3<float>& value) = 0;
    virtual bool setVector2(int32_t location, const Point2d<float>& value) = 0;
    virtual bool setFloat(int32_t location, float value) = 0;
    virtual bool setBool(int32_t location, int32_t value) = 0;
    virtual bool setFloatArray(int32_t location, const float* values, int32_t count) = 0;
    virtual bool setVector2Array(int32_t location, const float* values, int32_t count) = 0;
    virtual bool setVector3Array(int32_t location, const float* values, int32_t count) = 0;
    virtual bool setVector4Array(int32_t location, const float* values, int32_t count) = 0;
    virtual bool setIntArray(int32_t location, const int32_t* values, int32_t count) = 0;
    // Binds the texture to the sampler's unit and points the sampler at it.
    virtual bool setTexture(GRenderState& renderState, int32_t samplerIndex, GTextureHandle& texture) = 0;
    virtual bool setSamplerWrap(GRenderState& renderState, int32_t samplerIndex, bool repeatS, bool repeatT) = 0;
    // Light index of the light parameter at location (an array of light records): enabled as "on", then
    // the record, the place and aim also seen through view. False where the parameter has no such light;
    // the base has no light parameters.
    virtual bool setLight(int32_t /*location*/, int32_t /*index*/, bool /*enabled*/, const GShaderLight& /*light*/,
                          const Matrix& /*view*/)
    {
        return false;
    }
    // Only an effect object implements these two; programs answer false.
    virtual bool effectOperation(int32_t value) = 0;
    virtual bool effectOperation2(int32_t value) = 0;
    // false when the program has no parameter of that name.
    virtual bool getParameterLocation(const wchar_t* name, int32_t& location) = 0;
    virtual bool findParameter(const wchar_t* name, int32_t& location, GShaderParameterDescription& description) = 0;
};
