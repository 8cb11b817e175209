#pragma once

// A GLSL program object of the OpenGL render state with its parameters. Clients attach shader objects,
// link, collect the uniforms and then, while drawing, set parameters by location. collectUniforms binds
// uniforms whose names the state knows (view position, material colours, semantic matrices, texture
// samplers ...) to state-parameter ids, which the render state fills before each draw
// (GglRenderState::applyAutoParameters); sampler uniforms take texture units in the order GL lists them.

#include <cstdint>
#include <string>
#include <vector>

#include "base/GString.h"
#include "device/opengl/GOpenGLCalls.h"
#include "traversal/GShader.h"
#include "traversal/GShaderParameters.h"

class GReporter;

class GglShaderProgram : public GShader, public GShaderParameters {
public:
    static constexpr int32_t kMaxSamplers = 32;
    // The state-parameter id of a uniform named "transparent" in any case.
    static constexpr int32_t kTransparentParameter = 121;

    struct Sampler {
        GLint location = -1;
        int32_t unit = 0;
        GLenum type = 0;
        GString name;
    };

    // A uniform the render state fills: its location (for a sampler, the sampler index) and the id of
    // the state parameter.
    struct ParameterBinding {
        int32_t location = 0;
        int32_t parameter = 0;
    };

    // A uniform array of light records ("<name>[i].<member>"): the members the program declares.
    struct LightUniform {
        int32_t index = 0;
        int32_t member = 0;
        GLint location = -1;
        GLenum type = 0;
    };
    struct LightArray {
        std::string name;
        std::vector<LightUniform> uniforms;
    };
    // findParameter answers a light array with a location of its own: this value plus its entry.
    static constexpr int32_t kLightArrayLocation = 0x7F000000;

    GglShaderProgram() = default;
    ~GglShaderProgram() override = default;

    // A program whose render state is gone goes with its last reference; otherwise the state purges it.
    void onLastRelease() override;
    bool isValid() const override { return handle != 0; }

    // Deletes the GL object and forgets the entry points; the program stays and answers not valid.
    void deleteObject(const GOpenGLCalls& glCalls);
    // The failed flag follows the answer; a failure's driver log reaches the reporter as a warning.
    bool link(const GOpenGLCalls& glCalls, GReporter* reporter);
    // Attaches the shaders that hold a GL object, links, and collects the attributes and uniforms.
    void linkShaders(const GOpenGLCalls& glCalls, GShader* const* shaders, int32_t count, GReporter* reporter);
    // Fills a state-bound uniform that any render state answers: a matrix (by getMatrix, identity where the
    // state has none), a sampler's unit or the viewport size. False for the others, which the caller fills.
    bool applyStateParameter(GRenderState& state, const ParameterBinding& binding);
    // Reads the active vertex attributes; nothing uses them yet.
    void collectAttributes();
    // Rebuilds the sampler records and the parameter bindings from the active uniforms.
    void collectUniforms();

    // The ids of the two name tables (compared ignoring case); -1 for a name they do not hold.
    static int32_t stateParameterId(const char* name);
    static int32_t matrixParameterId(const char* name);

    // GShaderParameters.
    bool setInt(int32_t location, int32_t value) override;
    bool setMatrix(int32_t location, const Matrix& matrix) override;
    bool setMatrix2(int32_t location, const Matrix& matrix) override;
    bool setVector3(int32_t location, const Point3<float>& value) override;
    bool setVector2(int32_t location, const Point2d<float>& value) override;
    bool setFloat(int32_t location, float value) override;
    bool setBool(int32_t location, int32_t value) override;
    bool setFloatArray(int32_t location, const float* values, int32_t count) override;
    bool setVector2Array(int32_t location, const float* values, int32_t count) override;
    bool setVector3Array(int32_t location, const float* values, int32_t count) override;
    bool setVector4Array(int32_t location, const float* values, int32_t count) override;
    bool setIntArray(int32_t location, const int32_t* values, int32_t count) override;
    bool setTexture(GRenderState& renderState, int32_t samplerIndex, GTextureHandle& texture) override;
    bool setSamplerWrap(GRenderState& renderState, int32_t samplerIndex, bool repeatS, bool repeatT) override;
    bool effectOperation(int32_t value) override;
    bool effectOperation2(int32_t value) override;
    // The members of light index that the array at location declares, each by its GLSL type: "on",
    // "type", "diffuseColor", "specularColor", "ambientColor", "position", "direction", "positionView",
    // "directionView", "range", "falloff", "attenuation", "attenuation0" to "attenuation2", "spot",
    // "theta", "phi".
    bool setLight(int32_t location, int32_t index, bool enabled, const GShaderLight& light,
                  const Matrix& view) override;
    bool getParameterLocation(const wchar_t* name, int32_t& location) override;
    bool findParameter(const wchar_t* name, int32_t& location, GShaderParameterDescription& description) override;

    GLhandleARB handle = 0;
    // Set the first time the program is made current.
    bool inUse = false;
    // The program has a uniform named "transparent": its geometry draws as transparent.
    bool declaresTransparent = false;
    Sampler samplers[kMaxSamplers];
    int32_t samplerCount = 0;
    std::vector<ParameterBinding> parameterBindings;
    // Found by findParameter since the last collectUniforms.
    std::vector<LightArray> lightArrays;
    // The entry points of the render state that made it; null once the GL object is gone.
    const GOpenGLCalls* calls = nullptr;
    // Set when the render state that made it is destroyed while the program is still referenced.
    bool detached = false;

private:
    // The entry points while there is a GL object to call them on.
    const GOpenGLCalls* live() const { return handle != 0 ? calls : nullptr; }
    // The light array of that name among the active uniforms, as a location; false when there is none.
    bool findLightArray(const std::string& name, int32_t& location);
};
