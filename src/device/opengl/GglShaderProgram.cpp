/*
 * Links GLSL shaders into a program, matches its uniforms to names the renderer knows, and uploads
 * values to them. linkShaders attaches and links, then collectUniforms fills the binding and
 * sampler tables that applyStateParameter, setTexture and findParameter read. An integer location
 * can mean three things: a GL uniform location, an index into samplers, or kLightArrayLocation
 * plus an index into lightArrays. The setters get their entry points through live() and answer
 * false without them. Since glUniform writes to the program in use, this one must be in use when
 * they run.
 */
#include "device/opengl/GglShaderProgram.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/Matrix.h"
#include "device/opengl/GglRenderState.h"
#include "device/opengl/GglShader.h"
#include "platform/win32/CodePage.h"
#include "traversal/GRenderState.h"
#include "traversal/GTextureHandle.h"

namespace {

// Several names may share one id. The table is searched from the top and the first match wins.
struct ParameterName {
    int32_t id;
    const char* name;
};

// Ids here must not overlap those of the matrix table: applyStateParameter takes everything up to
// 39 as a matrix and 110 to 118 as textures.
constexpr ParameterName kStateParameters[] = {
    {40, "viewPosition"},
    {40, "VIEWPOSITION"},
    {40, "CAMERAPOSITION"},
    {40, "cameraPosition"},
    {40, "view_position"},
    {40, "WorldEyePosition"},
    {41, "viewTarget"},
    {41, "VIEWTARGET"},
    {42, "viewUp"},
    {42, "VIEWUP"},
    {43, "viewDirection"},
    {43, "VIEWDIRECTION"},
    {43, "view_direction"},
    {44, "viewRight"},
    {44, "VIEWRIGHT"},
    {45, "viewFovY"},
    {45, "VIEWFOVY"},
    {46, "viewZRange"},
    {46, "VIEWZRANGE"},
    {47, "VIEWPOSITIONLOCAL"},
    {48, "viewportPixelSize"},
    {49, "time"},
    {49, "time_0_X"},
    {50, "lasttime"},
    {51, "random"},
    {52, "stereoPass"},
    {53, "stereoMaxPass"},
    {54, "PASS"},
    {54, "CURRENTPASS"},
    {55, "MATERIAL"},
    {56, "LIGHT"},
    {56, "LIGHT0"},
    {57, "LIGHT1"},
    {58, "LIGHT2"},
    {59, "LIGHT3"},
    {60, "LIGHT4"},
    {61, "LIGHT5"},
    {62, "LIGHT6"},
    {63, "LIGHT7"},
    {64, "currentColor"},
    {65, "ambientColor"},
    {65, "FrontMaterial.ambient"},
    {66, "diffuseColor"},
    {66, "FrontMaterial.diffuse"},
    {67, "specularColor"},
    {67, "FrontMaterial.specular"},
    {68, "emissionColor"},
    {68, "emissiveColor"},
    {68, "FrontMaterial.emission"},
    {69, "shininess"},
    {69, "FrontMaterial.shininess"},
    {70, "alphaRef"},
    {71, "pointSize"},
    {72, "fogEnabled"},
    {73, "fogType"},
    {74, "fogColor"},
    {75, "fogParam"},
    {76, "ambient"},
    {110, "TEXTURE_DIFFUSE"},
    {110, "texture"},
    {111, "TEXTURE_MAP0"},
    {112, "TEXTURE_MAP1"},
    {113, "TEXTURE_MAP2"},
    {114, "TEXTURE_MAP3"},
    {115, "TEXTURE_MAP4"},
    {116, "TEXTURE_MAP5"},
    {117, "TEXTURE_MAP6"},
    {118, "TEXTURE_MAP7"},
    {119, "textureFactor"},
    {121, "transparent"},
};

// Consulted for uniforms of a matrix type only, so a name such as "texture0" here does not collide
// with a sampler of that name.
constexpr ParameterName kMatrixParameters[] = {
    {4, "model"},
    {4, "WORLD"},
    {4, "modelMatrix"},
    {5, "modelI"},
    {5, "worldInverse"},
    {6, "modelT"},
    {6, "worldTranspose"},
    {7, "modelIT"},
    {7, "worldInverseTranspose"},
    {8, "modelView"},
    {8, "WORLDVIEW"},
    {8, "WORLDMATRIX"},
    {8, "gl_ModelViewMatrix"},
    {8, "modelViewMatrix"},
    {9, "modelViewI"},
    {9, "worldViewInverse"},
    {10, "modelViewT"},
    {10, "worldViewTranspose"},
    {11, "NORMALMATRIX"},
    {11, "modelViewIT"},
    {11, "worldViewInverseTranspose"},
    {11, "gl_NormalMatrix"},
    {12, "view"},
    {12, "VIEWMATRIX"},
    {13, "viewI"},
    {13, "viewInverse"},
    {14, "viewT"},
    {15, "viewIT"},
    {15, "viewInverseTranspose"},
    {16, "modelViewProjection"},
    {16, "WORLDVIEWPROJECTION"},
    {16, "WVPMATRIX"},
    {16, "gl_ModelViewProjectionMatrix"},
    {16, "modelViewProjectionMatrix"},
    {17, "modelViewProjectionI"},
    {17, "worldViewProjectionInverse"},
    {18, "modelViewProjectionT"},
    {18, "worldViewProjectionTranspose"},
    {18, "gl_ModelViewProjectionMatrixTranspose"},
    {19, "modelViewProjectionIT"},
    {19, "worldViewProjectionInverseTranspose"},
    {20, "projection"},
    {20, "proj"},
    {20, "PROJMATRIX"},
    {21, "projectionI"},
    {21, "projectionInverse"},
    {22, "projectionT"},
    {22, "projectionTranspose"},
    {23, "projectionIT"},
    {23, "projectionInverseTranspose"},
    {24, "viewProjection"},
    {25, "viewProjectionI"},
    {25, "viewProjectionInverse"},
    {26, "viewProjectionT"},
    {26, "viewProjectionTranspose"},
    {27, "viewProjectionIT"},
    {27, "viewProjectionInverseTranspose"},
    {32, "texture0"},
    {32, "gl_TextureMatrix[0]"},
    {33, "texture1"},
    {34, "texture2"},
    {35, "texture3"},
    {36, "texture4"},
    {37, "texture5"},
    {38, "texture6"},
    {39, "texture7"},
};

// ASCII letters compared ignoring case; other bytes exactly, as the widened names would be.
bool equalsIgnoringCase(const char* a, const char* b)
{
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c; };
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (lower(static_cast<unsigned char>(*a)) != lower(static_cast<unsigned char>(*b)))
            return false;
    }
    // True only when both strings ended together; "view" against "viewT" stops with one at its end
    // and answers false.
    return *a == *b;
}

template <size_t N>
int32_t findId(const ParameterName (&table)[N], const char* name)
{
    if (name == nullptr)
        return -1;
    for (const ParameterName& entry : table) {
        if (equalsIgnoringCase(entry.name, name))
            return entry.id;
    }
    return -1;
}

bool isMatrixType(GLenum type)
{
    // The three matrix types have consecutive GL values, so a range test covers them. The vector
    // and sampler tests below rely on the same property.
    return type >= GL_FLOAT_MAT2_ARB && type <= GL_FLOAT_MAT4_ARB;
}

bool isVectorType(GLenum type)
{
    return type >= GL_FLOAT_VEC2_ARB && type <= GL_FLOAT_VEC4_ARB;
}

// 1D, 2D, 3D, cube, 1D shadow and 2D shadow; rectangle samplers are not among them.
bool isSamplerType(GLenum type)
{
    return type >= GL_SAMPLER_1D_ARB && type <= GL_SAMPLER_2D_SHADOW_ARB;
}

// Room for a uniform name with its terminating zero. A name of 256 characters or more is cut to
// 255.
constexpr GLsizei kNameUnits = 256;

std::string toAnsi(const wchar_t* name)
{
    return name != nullptr ? wideToCodePage(CP_ACP, name) : std::string();
}


// The members of a light record, in record order.
constexpr const char* kLightMembers[] = {
    "on",    "type",    "diffuseColor", "specularColor", "ambientColor", "position",     "direction",    "positionView",
    "directionView", "range", "falloff", "attenuation", "attenuation0", "attenuation1", "attenuation2", "spot",
    "theta", "phi"};
constexpr int32_t kLightMemberCount = static_cast<int32_t>(sizeof kLightMembers / sizeof kLightMembers[0]);

// The position in the list is the member number that lightMemberValue switches on, so both must
// change together: "range" is entry 9 and case 9. Unlike the parameter names, case matters here.
int32_t lightMemberId(const char* name)
{
    for (int32_t i = 0; i < kLightMemberCount; ++i) {
        if (std::strcmp(kLightMembers[i], name) == 0)
            return i;
    }
    return -1;
}

// Four components of member's value (the unused ones 0).
void lightMemberValue(int32_t member, bool enabled, const GShaderLight& light, const Matrix& view, float out[4])
{
    auto put = [out](const Point3<float>& value, float w) {
        out[0] = value.x;
        out[1] = value.y;
        out[2] = value.z;
        out[3] = w;
    };
    Point3<float> seen;
    out[0] = out[1] = out[2] = out[3] = 0.0f;
    switch (member) {
    case 0: out[0] = enabled ? 1.0f : 0.0f; break;
    case 1: out[0] = static_cast<float>(light.kind); break;
    case 2: put(light.diffuseColor, 1.0f); break;
    case 3: put(light.specularColor, 1.0f); break;
    case 4: put(light.ambientColor, 1.0f); break;
    case 5: put(light.position, 1.0f); break;
    // Positions carry w = 1 and directions w = 0, so a shader that multiplies by a 4 x 4 matrix
    // moves the first and only turns the second.
    case 6: put(light.direction, 0.0f); break;
    case 7:
        // The view variants are computed here from the matrix passed in. The position goes through
        // the full transform, the direction through the vector one.
        view.transformPoint(light.position, seen);
        put(seen, 1.0f);
        break;
    case 8:
        view.transformVector(light.direction, seen);
        put(seen, 0.0f);
        break;
    case 9: out[0] = light.range; break;
    case 10: out[0] = light.falloff; break;
    case 11:
        // The fourth component is the range, forced to 0 for a disabled light, so a shader reading
        // only this vector can still tell that the light is off.
        put({light.attenuation[0], light.attenuation[1], light.attenuation[2]}, enabled ? light.range : 0.0f);
        break;
    case 12:
    case 13:
    // Members 12 to 14 are three consecutive names, so subtracting 12 gives the array index: 13
    // reads attenuation[1].
    case 14: out[0] = light.attenuation[member - 12]; break;
    case 15:
        // theta and phi are full cone angles in radians, and the cosine is taken of half of each.
        // A phi of 2.094 (120 degrees) gives cos(1.047), about 0.5.
        put({std::cos(light.theta / 2.0f), std::cos(light.phi / 2.0f), light.falloff}, static_cast<float>(light.kind));
        break;
    case 16: out[0] = light.theta; break;
    case 17: out[0] = light.phi; break;
    default: break;
    }
}

// Calls visit(name, type) for each active uniform of the program until it answers false; nothing when GL
// cannot list them.
template <class Visit>
void visitActiveUniforms(const GOpenGLCalls* gl, GLhandleARB program, Visit visit)
{
    if (gl == nullptr || gl->glGetObjectParameterivARB == nullptr || gl->glGetActiveUniformARB == nullptr)
        return;
    GLint count = 0;
    gl->glGetObjectParameterivARB(program, GL_OBJECT_ACTIVE_UNIFORMS_ARB, &count);
    for (GLint i = 0; i < count; ++i) {
        // Cleared for every uniform, so a query that fails leaves an empty name and not the
        // previous one.
        char name[kNameUnits] = {};
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        gl->glGetActiveUniformARB(program, static_cast<GLuint>(i), kNameUnits, &length, &size, &type, name);
        name[kNameUnits - 1] = '\0';
        if (!visit(static_cast<const char*>(name), type))
            return;
    }
}

}  // namespace

int32_t GglShaderProgram::stateParameterId(const char* name)
{
    return findId(kStateParameters, name);
}

int32_t GglShaderProgram::matrixParameterId(const char* name)
{
    return findId(kMatrixParameters, name);
}

void GglShaderProgram::onLastRelease()
{
    if (detached)
        delete this;
}

void GglShaderProgram::deleteObject(const GOpenGLCalls& glCalls)
{
    if (handle == 0)
        return;
    if (glCalls.glDeleteObjectARB != nullptr)
        glCalls.glDeleteObjectARB(handle);
    handle = 0;
    // The entry points go with the handle; the program no longer has a GL object to use them on.
    calls = nullptr;
}

void GglShaderProgram::linkShaders(const GOpenGLCalls& glCalls, GShader* const* shaders, int32_t count,
                                   GReporter* reporter)
{
    for (int32_t i = 0; i < count; ++i) {
        auto* shader = dynamic_cast<GglShader*>(shaders[i]);
        // Shaders of another class, null entries and shaders without a GL object are passed over,
        // and linking goes on with the rest.
        if (shader != nullptr && shader->handle != 0 && handle != 0 && glCalls.glAttachObjectARB != nullptr)
            glCalls.glAttachObjectARB(handle, shader->handle);
    }
    link(glCalls, reporter);
    collectAttributes();
    // Uniform locations are assigned by the link, so this has to follow it. It runs after a failed
    // link too, which clears the bindings of the previous one.
    collectUniforms();
}

// Handles the matrix, texture and viewport-size ids and answers true for them even when no upload
// was possible. False tells the caller that the id is of another kind and still has to be
// supplied.
bool GglShaderProgram::applyStateParameter(GRenderState& state, const ParameterBinding& binding)
{
    const int32_t location = binding.location;
    const int32_t semantic = binding.parameter;
    if (semantic <= 39) {
        // An id outside the state's own matrix range, or one getMatrix has no matrix for, is given
        // a default-constructed Matrix.
        const Matrix* matrix = semantic >= GRenderState::kMatrixWorld &&
                                       semantic < GRenderState::kMatrixViewProjection + 4
                                   ? state.getMatrix(semantic)
                                   : nullptr;
        setMatrix(location, matrix != nullptr ? *matrix : Matrix());
        return true;
    }
    if (semantic >= 110 && semantic <= 118) {
        // The location is a sampler index; the sampler reads unit 0 (110, 111) or units 1 to 7.
        if (location >= 0 && location < samplerCount)
            setInt(samplers[location].location, semantic == 110 ? 0 : semantic - 111);
        return true;
    }
    if (semantic == 48) {
        int32_t x = 0, y = 0, width = 0, height = 0;
        state.getViewport(x, y, width, height);
        setVector2(location, {static_cast<float>(width), static_cast<float>(height)});
        return true;
    }
    return false;
}

bool GglShaderProgram::link(const GOpenGLCalls& glCalls, GReporter* reporter)
{
    // Without a program object or the link function this counts as a failed link, and nothing
    // reaches the reporter.
    if (handle == 0 || glCalls.glLinkProgramARB == nullptr) {
        flags |= kFailed;
        return false;
    }
    glCalls.glLinkProgramARB(handle);
    return finishGlslBuild(glCalls, *this, handle, GL_OBJECT_LINK_STATUS_ARB, L"Error linking GL shader '%s':%s",
                           reporter);
}

void GglShaderProgram::collectAttributes()
{
    const GOpenGLCalls* gl = live();
    if (gl == nullptr || gl->glGetObjectParameterivARB == nullptr || gl->glGetActiveAttribARB == nullptr)
        return;
    GLint count = 0;
    gl->glGetObjectParameterivARB(handle, GL_OBJECT_ACTIVE_ATTRIBUTES_ARB, &count);
    char name[kNameUnits] = {};
    for (GLint i = 0; i < count; ++i) {
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        gl->glGetActiveAttribARB(handle, static_cast<GLuint>(i), kNameUnits, &length, &size, &type, name);
    }
}

// Rebuilds the tables from the program's active uniforms. The light arrays are dropped as well, so
// a light location obtained before a new link must be looked up again.
void GglShaderProgram::collectUniforms()
{
    parameterBindings.clear();
    lightArrays.clear();
    samplerCount = 0;
    declaresTransparent = false;
    const GOpenGLCalls* gl = live();
    if (gl == nullptr || gl->glGetUniformLocationARB == nullptr)
        return;
    visitActiveUniforms(gl, handle, [&](const char* name, GLenum type) {
        const GLint location = gl->glGetUniformLocationARB(handle, name);

        int32_t id = stateParameterId(name);
        if (id == kTransparentParameter)
            declaresTransparent = true;
        // A matrix uniform takes its id from the matrix table alone, even if that gives -1. A mat4
        // called "time" is therefore left unbound, while a mat4 called "view" gets 12.
        if (isMatrixType(type))
            id = matrixParameterId(name);

        int32_t value = location;
        if (isSamplerType(type)) {
            // Samplers are bound by their index in the table and not by GL location. One that no
            // longer fits keeps -1 and gets no binding.
            value = -1;
            if (samplerCount < kMaxSamplers) {
                Sampler& sampler = samplers[samplerCount];
                sampler.location = location;
                // Each sampler starts with a texture unit equal to its own index; setTexture uses
                // this unit.
                sampler.unit = samplerCount;
                sampler.type = type;
                sampler.name = codePageToWide(CP_ACP, name).c_str();
                value = samplerCount++;
            }
        }
        // Drops names in neither table and uniforms without a location. Built-ins such as
        // gl_ModelViewMatrix fall under the second case, because GL answers -1 for them.
        if (id >= 0 && value >= 0)
            parameterBindings.push_back({value, id});
        return true;
    });
    // Clears the entries left from an earlier link that had more samplers.
    for (int32_t i = samplerCount; i < kMaxSamplers; ++i)
        samplers[i] = Sampler();
}

// True means the value was handed to GL, not that GL accepted it. GL ignores location -1 without
// an error.
bool GglShaderProgram::setInt(int32_t location, int32_t value)
{
    const GOpenGLCalls* gl = live();
    if (gl == nullptr || gl->glUniform1iARB == nullptr)
        return false;
    gl->glUniform1iARB(location, value);
    return true;
}

bool GglShaderProgram::setMatrix(int32_t location, const Matrix& matrix)
{
    const GOpenGLCalls* gl = live();
    if (gl == nullptr || gl->glUniformMatrix4fvARB == nullptr)
        return false;
    // GL_FALSE sends the 16 floats in the order they lie in memory, with no transposing.
    gl->glUniformMatrix4fvARB(location, 1, GL_FALSE, &matrix.m[0][0]);
    return true;
}

bool GglShaderProgram::setMatrix2(int32_t location, const Matrix& matrix)
{
    return setMatrix(location, matrix);
}

bool GglShaderProgram::setVector3(int32_t location, const Point3<float>& value)
{
    // The address of x is read as three floats in a row, so x, y and z must stay adjacent in
    // Point3. setVector2 relies on the same for Point2d.
    return setVector3Array(location, &value.x, 1);
}

bool GglShaderProgram::setVector2(int32_t location, const Point2d<float>& value)
{
    return setVector2Array(location, &value.x, 1);
}

bool GglShaderProgram::setFloat(int32_t location, float value)
{
    const GOpenGLCalls* gl = live();
    if (gl == nullptr || gl->glUniform1fARB == nullptr)
        return false;
    gl->glUniform1fARB(location, value);
    return true;
}

bool GglShaderProgram::setBool(int32_t location, int32_t value)
{
    // The low byte carries the boolean.
    return setInt(location, value & 0xFF);
}

bool GglShaderProgram::setFloatArray(int32_t location, const float* values, int32_t count)
{
    const GOpenGLCalls* gl = live();
    if (gl == nullptr || gl->glUniform1fvARB == nullptr || values == nullptr || count < 0)
        return false;
    gl->glUniform1fvARB(location, count, values);
    return true;
}

// In the vector array setters count is the number of vectors, so values must hold 2, 3 or 4 times
// as many floats. Three 2D vectors need 6.
bool GglShaderProgram::setVector2Array(int32_t location, const float* values, int32_t count)
{
    const GOpenGLCalls* gl = live();
    if (gl == nullptr || gl->glUniform2fvARB == nullptr || values == nullptr || count < 0)
        return false;
    gl->glUniform2fvARB(location, count, values);
    return true;
}

bool GglShaderProgram::setVector3Array(int32_t location, const float* values, int32_t count)
{
    const GOpenGLCalls* gl = live();
    if (gl == nullptr || gl->glUniform3fvARB == nullptr || values == nullptr || count < 0)
        return false;
    gl->glUniform3fvARB(location, count, values);
    return true;
}

bool GglShaderProgram::setVector4Array(int32_t location, const float* values, int32_t count)
{
    const GOpenGLCalls* gl = live();
    if (gl == nullptr || gl->glUniform4fvARB == nullptr || values == nullptr || count < 0)
        return false;
    gl->glUniform4fvARB(location, count, values);
    return true;
}

bool GglShaderProgram::setIntArray(int32_t location, const int32_t* values, int32_t count)
{
    const GOpenGLCalls* gl = live();
    if (gl == nullptr || gl->glUniform1ivARB == nullptr || values == nullptr || count < 0)
        return false;
    gl->glUniform1ivARB(location, count, values);
    return true;
}

// Takes a sampler index, as given by findParameter or a binding, not a GL location.
bool GglShaderProgram::setTexture(GRenderState& renderState, int32_t samplerIndex, GTextureHandle& texture)
{
    if (samplerIndex < 0 || samplerIndex >= kMaxSamplers)
        return false;
    const Sampler& sampler = samplers[samplerIndex];
    if (sampler.unit < 0 || sampler.unit >= kMaxSamplers)
        return false;
    // The unit is selected first because the bind and the texturing switch that follow apply to
    // the active unit. That unit stays active afterwards.
    renderState.setTextureUnit(sampler.unit);
    renderState.bindTexture(texture);
    setInt(sampler.location, sampler.unit);
    renderState.setTexturing(true);
    return true;
}

// Sets the wrap modes of the texture currently bound to the sampler's unit, so the texture has to
// be bound first. GL keeps these modes with the texture object, so they stay in force wherever
// that texture is used next.
bool GglShaderProgram::setSamplerWrap(GRenderState& renderState, int32_t samplerIndex, bool repeatS, bool repeatT)
{
    if (samplerIndex < 0 || samplerIndex >= kMaxSamplers)
        return false;
    const Sampler& sampler = samplers[samplerIndex];
    // The bound targets and texture options belong to the OpenGL state, so any other kind of
    // render state is refused.
    auto* gl = dynamic_cast<GglRenderState*>(&renderState);
    if (gl == nullptr || sampler.unit < 0 || sampler.unit >= GglRenderState::kUnits)
        return false;
    gl->setTextureUnit(sampler.unit);
    const GLenum target = gl->boundTargets[gl->activeUnit];
    const auto clamp = static_cast<GLint>(gl->textureOptions.clampMode);
    gl->glTexParameteri(target, GL_TEXTURE_WRAP_S, repeatS ? GL_REPEAT : clamp);
    // Where an axis does not repeat, the clamp mode chosen in the state's texture options is used.
    gl->glTexParameteri(target, GL_TEXTURE_WRAP_T, repeatT ? GL_REPEAT : clamp);
    return true;
}

bool GglShaderProgram::effectOperation(int32_t)
{
    return false;
}

bool GglShaderProgram::effectOperation2(int32_t)
{
    return false;
}

// Gives the plain GL location, also for samplers, where findParameter gives a table index. After
// an unsuccessful lookup location holds -1; if the lookup cannot be made it is left unchanged.
bool GglShaderProgram::getParameterLocation(const wchar_t* name, int32_t& location)
{
    const GOpenGLCalls* gl = live();
    if (gl == nullptr || gl->glGetUniformLocationARB == nullptr || name == nullptr)
        return false;
    location = gl->glGetUniformLocationARB(handle, toAnsi(name).c_str());
    return location != -1;
}

// Resolves a name to a location and a kind. Uniforms of other types, int or bool among them, are
// found too, but description then keeps what the caller put in it.
bool GglShaderProgram::findParameter(const wchar_t* name, int32_t& location, GShaderParameterDescription& description)
{
    const GOpenGLCalls* gl = live();
    if (gl == nullptr || gl->glGetUniformLocationARB == nullptr || name == nullptr)
        return false;
    const std::string ansiName = toAnsi(name);
    const GLint found = gl->glGetUniformLocationARB(handle, ansiName.c_str());
    // An array of structures has no location of its own, only its members do, so a name GL does
    // not know may still be a light array.
    if (found < 0)
        return findLightArray(ansiName, location);
    location = found;
    visitActiveUniforms(gl, handle, [&](const char* active, GLenum type) {
        if (ansiName != active)
            return true;
        if (type == GL_FLOAT) {
            description.kind = GShaderParameterDescription::kFloat;
        } else if (isVectorType(type)) {
            description.kind = GShaderParameterDescription::kVector;
        } else if (isMatrixType(type)) {
            description.kind = GShaderParameterDescription::kMatrix;
        } else if (isSamplerType(type)) {
            description.kind = GShaderParameterDescription::kSampler;
            int32_t index = -1;
            for (int32_t s = 0; s < samplerCount && index < 0; ++s) {
                if (samplers[s].name.equalsText(name))
                    index = s;
            }
            if (index >= 0) {
                // For a sampler the answer becomes its table index, ready for setTexture. One that
                // is not in the table answers with the texture unit stored in the uniform instead.
                location = index;
            } else if (gl->glGetUniformivARB != nullptr) {
                GLint unit = location;
                gl->glGetUniformivARB(handle, found, &unit);
                location = unit;
            }
        }
        // The name has been matched, so the listing stops.
        return false;
    });
    return true;
}

// Gathers the active members of a light array once and keeps them; later lookups of the name
// return the same location. A name with no usable member is not stored and is searched again next
// time.
bool GglShaderProgram::findLightArray(const std::string& name, int32_t& location)
{
    for (size_t i = 0; i < lightArrays.size(); ++i) {
        if (lightArrays[i].name == name) {
            location = kLightArrayLocation + static_cast<int32_t>(i);
            return true;
        }
    }
    const GOpenGLCalls* gl = live();
    if (gl == nullptr || gl->glGetUniformLocationARB == nullptr || name.empty())
        return false;
    LightArray found{name, {}};
    const std::string prefix = name + "[";
    visitActiveUniforms(gl, handle, [&](const char* active, GLenum type) {
        // "<name>[<index>].<member>"
        if (std::strncmp(active, prefix.c_str(), prefix.size()) != 0)
            return true;
        char* end = nullptr;
        // With the name "lights", the uniform "lights[2].diffuseColor" parses as index 2 and
        // leaves end at "].diffuseColor", whose member number is also 2.
        const long index = std::strtol(active + prefix.size(), &end, 10);
        // Rejects an empty or non-numeric index, a missing "]." and indices outside 0 to 65535,
        // and goes on to the next uniform.
        if (end == active + prefix.size() || end[0] != ']' || end[1] != '.' || index < 0 || index > 0xFFFF)
            return true;
        const int32_t member = lightMemberId(end + 2);
        const GLint uniform = gl->glGetUniformLocationARB(handle, active);
        if (member >= 0 && uniform >= 0)
            found.uniforms.push_back({static_cast<int32_t>(index), member, uniform, type});
        return true;
    });
    if (found.uniforms.empty())
        return false;
    // The size is taken before the push, so it is the index the new entry will have.
    location = kLightArrayLocation + static_cast<int32_t>(lightArrays.size());
    lightArrays.push_back(std::move(found));
    return true;
}

// Uploads the members of one light that the linked program uses. False means the location is not a
// light array or the program has no active uniform for that index.
bool GglShaderProgram::setLight(int32_t location, int32_t index, bool enabled, const GShaderLight& light,
                                const Matrix& view)
{
    const GOpenGLCalls* gl = live();
    // Subtracted in 64 bits, so a negative location cannot overflow; it gives a negative entry and
    // is refused.
    const int64_t entry = static_cast<int64_t>(location) - kLightArrayLocation;
    if (gl == nullptr || entry < 0 || entry >= static_cast<int64_t>(lightArrays.size()))
        return false;
    bool any = false;
    for (const LightUniform& uniform : lightArrays[static_cast<size_t>(entry)].uniforms) {
        if (uniform.index != index)
            continue;
        float value[4];
        lightMemberValue(uniform.member, enabled, light, view, value);
        if (uniform.type == GL_FLOAT || isVectorType(uniform.type)) {
            const auto components =
                uniform.type == GL_FLOAT ? 1 : static_cast<int32_t>(uniform.type - GL_FLOAT_VEC2_ARB) + 2;
            const auto upload = components == 1   ? gl->glUniform1fvARB
                                : components == 2 ? gl->glUniform2fvARB
                                : components == 3 ? gl->glUniform3fvARB
                                                  : gl->glUniform4fvARB;
            if (upload != nullptr)
                upload(uniform.location, 1, value);
        } else if (gl->glUniform1iARB != nullptr) {
            // int and bool members
            gl->glUniform1iARB(uniform.location, static_cast<GLint>(value[0]));
        }
        any = true;
    }
    return any;
}
