// The Direct3D 9 render state's shader and effect lists, the programs and effect bound on the device, and
// alpha textures for glyphs. GLSL programs link on the layer's GL context with the OpenGL back end's shader
// classes, and the layer draws with such a program bound in place of its fixed-function stages.
#include "device/dx9/GDX9FXShader.h"
#include "device/dx9/GDX9Light.h"
#include "device/dx9/GDX9FragmentShader.h"
#include "device/dx9/GDX9RenderState.h"
#include "device/dx9/GDX9Texture.h"
#include "device/dx9/GDX9VertexShader.h"
#include "device/opengl/GglShader.h"
#include "device/opengl/GglShaderProgram.h"
#include "device/opengl/GOpenGLCalls.h"

#include "platform/d3d9/D3DX9.h"
#include "platform/wgl/Wgl.h"
#include "traversal/GTextureHandle.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

void markShaderDetached(GShader* shader)
{
    if (auto* program = dynamic_cast<GDX9ShaderProgram*>(shader))
        program->detached = true;
    else if (auto* effect = dynamic_cast<GDX9FXShader*>(shader))
        effect->detached = true;
    else if (auto* glslShader = dynamic_cast<GglShader*>(shader))
        glslShader->detached = true;
    else if (auto* glslProgram = dynamic_cast<GglShaderProgram*>(shader))
        glslProgram->detached = true;
}

// Lets go of every entry after drop took its device objects: the list's reference goes, and what others
// still hold is deleted with their last reference.
template <class Drop>
void releaseShaderList(GShader*& head, Drop drop)
{
    while (head != nullptr) {
        GShader* shader = head;
        shader->unlinkFrom(head);
        drop(shader);
        if (shader->refCount > 1) {
            markShaderDetached(shader);
            --shader->refCount;
        } else {
            std::unique_ptr<GShader>{shader}.reset();
        }
    }
}

// Deletes the entries only the list holds, except keep.
template <class Drop>
void purgeShaderList(GShader*& head, const GShader* keep, Drop drop)
{
    GShader* shader = head;
    while (shader != nullptr) {
        GShader* next = shader->next;
        if (shader->refCount <= 1 && shader != keep) {
            shader->unlinkFrom(head);
            drop(shader);
            std::unique_ptr<GShader>{shader}.reset();
        }
        shader = next;
    }
}

}  // namespace

void GDX9RenderState::addShader(GShader* shader)
{
    if (shader != nullptr)
        shader->linkInto(shaderList_);
}

void GDX9RenderState::addEffect(GDX9FXShader* effect)
{
    if (effect != nullptr)
        effect->linkInto(effectList_);
}

GDX9FXShader* GDX9RenderState::findEffect(const wchar_t* name) const
{
    if (name == nullptr || *name == L'\0')
        return nullptr;
    for (GShader* effect = effectList_; effect != nullptr; effect = effect->next)
        if (effect->name == name)
            return static_cast<GDX9FXShader*>(effect);
    return nullptr;
}

void GDX9RenderState::setCurrentEffect(GDX9FXShader* effect)
{
    unbindVertexShader();
    unbindPixelShader();
    currentEffect_ = effect;
    if (effect != nullptr)
        effect->lastUsedFrame = frameNumber;
}

void GDX9RenderState::clearCurrentEffect()
{
    if (currentEffect_ != nullptr) {
        unbindVertexShader();
        unbindPixelShader();
    }
    currentEffect_ = nullptr;
}

bool GDX9RenderState::useVertexShader(GDX9VertexShader* shader)
{
    if (d3dDevice_ == nullptr)
        return false;
    if (overrideProgram_ != nullptr)
        shader = overrideProgram_;
    if (boundVertexShader_ == shader)
        return true;
    boundVertexShader_ = shader;
    if (shader != nullptr)
        shader->lastUsedFrame = frameNumber;
    return SUCCEEDED(d3dDevice_->SetVertexShader(shader != nullptr ? shader->d3dShader() : nullptr));
}

bool GDX9RenderState::usePixelShader(GDX9FragmentShader* shader)
{
    if (d3dDevice_ == nullptr)
        return false;
    if (boundPixelShader_ == shader)
        return true;
    boundPixelShader_ = shader;
    if (shader != nullptr)
        shader->lastUsedFrame = frameNumber;
    return SUCCEEDED(d3dDevice_->SetPixelShader(shader != nullptr ? shader->d3dShader() : nullptr));
}

void GDX9RenderState::unbindShaders()
{
    unbindVertexShader();
    unbindPixelShader();
    unbindGlslProgram();
    currentEffect_ = nullptr;
}

void GDX9RenderState::clearShaders()
{
    overrideProgram_ = nullptr;
    unbindShaders();
}

bool GDX9RenderState::setOverrideProgram(GShader* program)
{
    if (program == nullptr) {
        if (overrideProgram_ != nullptr) {
            overrideProgram_ = nullptr;
            unbindVertexShader();
        }
        return true;
    }
    auto* vertex = dynamic_cast<GDX9VertexShader*>(program);
    if (vertex == nullptr || !vertex->isValid())
        return false;
    overrideProgram_ = nullptr;
    if (!useVertexShader(vertex))
        return false;
    overrideProgram_ = vertex;
    return true;
}

void GDX9RenderState::unbindVertexShader()
{
    if (overrideProgram_ != nullptr) {
        useVertexShader(overrideProgram_);
        return;
    }
    if (d3dDevice_ != nullptr)
        d3dDevice_->SetVertexShader(nullptr);
    boundVertexShader_ = nullptr;
}

void GDX9RenderState::unbindPixelShader()
{
    if (d3dDevice_ != nullptr)
        d3dDevice_->SetPixelShader(nullptr);
    boundPixelShader_ = nullptr;
}

void GDX9RenderState::dropDeviceObjects(GShader* shader)
{
    if (auto* program = dynamic_cast<GDX9ShaderProgram*>(shader)) {
        program->releaseDeviceObjects();
        return;
    }
    if (auto* effect = dynamic_cast<GDX9FXShader*>(shader)) {
        effect->releaseDeviceObjects();
        return;
    }
    if (shader == boundGlslProgram_)
        unbindGlslProgram();
    // Without the context the GL objects go with it; the entry forgets them either way.
    const bool current = glsl_ != nullptr && d3dDevice_ != nullptr && d3d9MakeGlCurrent(d3dDevice_);
    const GOpenGLCalls none;
    const GOpenGLCalls& calls = current ? *glsl_ : none;
    if (auto* glslShader = dynamic_cast<GglShader*>(shader))
        glslShader->deleteObject(calls);
    else if (auto* glslProgram = dynamic_cast<GglShaderProgram*>(shader))
        glslProgram->deleteObject(calls);
}

void GDX9RenderState::purgeShaders()
{
    const auto drop = [this](GShader* shader) { dropDeviceObjects(shader); };
    purgeShaderList(shaderList_, nullptr, drop);
    if (boundVertexShader_ != nullptr || boundPixelShader_ != nullptr) {
        // A bound program the purge took is forgotten.
        bool vertexKept = false;
        bool pixelKept = false;
        for (GShader* shader = shaderList_; shader != nullptr; shader = shader->next) {
            vertexKept = vertexKept || shader == boundVertexShader_;
            pixelKept = pixelKept || shader == boundPixelShader_;
        }
        if (!vertexKept) {
            boundVertexShader_ = nullptr;
            overrideProgram_ = nullptr;
        }
        if (!pixelKept)
            boundPixelShader_ = nullptr;
    }
    purgeShaderList(effectList_, currentEffect_, drop);
}

void GDX9RenderState::releaseShaders(bool forget)
{
    boundVertexShader_ = boundPixelShader_ = nullptr;
    overrideProgram_ = nullptr;
    unbindGlslProgram();
    if (forget) {
        currentEffect_ = nullptr;
        const auto drop = [this](GShader* shader) { dropDeviceObjects(shader); };
        releaseShaderList(shaderList_, drop);
        releaseShaderList(effectList_, drop);
        return;
    }
    for (GShader* list : {shaderList_, effectList_})
        for (GShader* shader = list; shader != nullptr; shader = shader->next)
            dropDeviceObjects(shader);
}

GShader* GDX9RenderState::compileHlslProgram(bool pixel, int32_t languageCode, const wchar_t* fileName,
                                             const char* text, uint32_t length,
                                             const GShaderParameterSemantic* mapper, GReporter* reporter)
{
    if (d3dDevice_ == nullptr)
        return nullptr;
    std::unique_ptr<GDX9ShaderProgram> program;
    if (pixel)
        program = std::make_unique<GDX9FragmentShader>();
    else
        program = std::make_unique<GDX9VertexShader>();
    if (FAILED(program->compile(*this, languageCode, fileName, text, length, mapper, reporter)) ||
        !program->isValid())
        return nullptr;
    if (fileName != nullptr && length == 0)
        program->name = fileName;
    GDX9ShaderProgram* made = program.release();
    addShader(made);
    return made;
}

GShader* GDX9RenderState::compileEffect(const wchar_t* fileName, const char* text, uint32_t length,
                                        const GShaderParameterSemantic* mapper,
                                        GReporter* reporter, bool debug)
{
    if (d3dDevice_ == nullptr)
        return nullptr;
    const bool fromFile = text == nullptr || length == 0;
    GDX9FXShader* shared = fromFile ? findEffect(fileName) : nullptr;
    if (shared != nullptr && shared->isValid())
        return shared;
    if (shared != nullptr) {
        const HRESULT result = shared->compile(*this, fileName, nullptr, 0, mapper, reporter, debug);
        return SUCCEEDED(result) && shared->isValid() ? shared : nullptr;
    }
    auto effect = std::make_unique<GDX9FXShader>();
    const HRESULT result = effect->compile(*this, fromFile ? fileName : nullptr, fromFile ? nullptr : text,
                                           fromFile ? 0 : length, mapper, reporter, debug);
    if (FAILED(result) || !effect->isValid())
        return nullptr;
    GDX9FXShader* made = effect.release();
    addEffect(made);
    return made;
}

GShaderParameters* GDX9RenderState::programParameters(GShader* program)
{
    if (auto* hlsl = dynamic_cast<GDX9ShaderProgram*>(program))
        return hlsl;
    if (auto* glsl = dynamic_cast<GglShaderProgram*>(program))
        return glsl;
    return dynamic_cast<GDX9FXShader*>(program);
}

bool GDX9RenderState::useHlslProgram(GShader* program, GSetStateParameter& setter)
{
    auto* hlsl = dynamic_cast<GDX9ShaderProgram*>(program);
    if (hlsl == nullptr || !hlsl->isValid())
        return false;
    clearCurrentEffect();
    auto* vertex = dynamic_cast<GDX9VertexShader*>(hlsl);
    // The override's constants stay as it was installed with.
    if (vertex != nullptr && overrideProgram_ != nullptr)
        return vertex == overrideProgram_;
    const bool bound = vertex != nullptr ? useVertexShader(vertex)
                                         : usePixelShader(static_cast<GDX9FragmentShader*>(hlsl));
    if (bound) {
        hlsl->bindParameters(setter);
        // The parameters took the plain projection; programs take it moved (programMatrix).
        hlsl->writeStateMatrices(*this, kMatrixWorldViewProjection, kMatrixViewProjection + 4);
    }
    return bound;
}

int32_t GDX9RenderState::useEffect(GShader* shader, const wchar_t* technique, GSetStateParameter& setter,
                                   GReporter* reporter)
{
    auto* effect = dynamic_cast<GDX9FXShader*>(shader);
    if (effect == nullptr || !effect->isValid() || d3dDevice_ == nullptr)
        return 0;
    // A deferred geometry pass runs its own technique: a shape's choice is only noted for later.
    if (technique != nullptr && *technique != L'\0') {
        if (effectFlag())
            effect->requestedTechnique = technique;
        else
            effect->setTechnique(reporter, technique);
    } else if (!effect->requestedTechnique.empty() && effect->requestedTechnique != effect->techniqueName()) {
        effect->setTechnique(reporter, effect->requestedTechnique.c_str());
    }
    setTextureWrap(true, true);
    setCurrentEffect(effect);
    effect->applyStandardParameters(*this, setter);
    // The lights the fixed stages would use, each into its light record; records past them are off.
    const size_t records = effect->lights().size();
    for (size_t i = 0; i < records; ++i) {
        const GDX9Light* light = i < activeLights_.size() ? activeLights_[i] : nullptr;
        if (light != nullptr && light->enabled)
            effect->setLight(0, static_cast<int32_t>(i), true, light->shaderLight(), viewMatrix);
        else
            effect->setLight(0, static_cast<int32_t>(i), false, GShaderLight{}, viewMatrix);
    }
    if (effectLightPending_)
        handNearestLight(*effect);
    int32_t flags = 4;
    if (effect->materialParameter() != nullptr)
        flags |= 16;
    if (effect->defaultTextureParameter() != nullptr)
        flags |= 32;
    return flags;
}

uint32_t GDX9RenderState::effectGeneration(const GShader* shader) const
{
    const auto* effect = dynamic_cast<const GDX9FXShader*>(shader);
    return effect != nullptr ? effect->compileCount : 0;
}

int32_t GDX9RenderState::drawThroughEffect(const std::function<int32_t()>& draw)
{
    GDX9FXShader* effect = currentEffect_;
    if (effect != nullptr && effect->isValid() && effect->defaultTextureParameter() != nullptr) {
        // The shape's texture, bound on the first unit by its appearance, goes to the effect's texture.
        auto* shapeTexture = dynamic_cast<GDX9Texture*>(boundTextures_[0]);
        effect->d3dxEffect()->SetTexture(effect->defaultTextureParameter(),
                                         shapeTexture != nullptr ? shapeTexture->deviceTexture() : nullptr);
    }
    uint32_t passes = 0;
    if (effect == nullptr || !effect->isValid() || FAILED(effect->begin(passes, 0)) || passes == 0)
        return draw();
    int32_t result = 0;
    for (uint32_t pass = 0; pass < passes; ++pass) {
        if (FAILED(effect->beginPass(pass)))
            continue;
        effect->commitChanges();
        result = draw();
        effect->endPass();
    }
    effect->end();
    return result;
}

bool GDX9RenderState::selectEffectTechnique(GShader* shader, const wchar_t* technique, GReporter* reporter)
{
    auto* effect = dynamic_cast<GDX9FXShader*>(shader);
    return effect != nullptr && effect->isValid() && effect->setTechnique(reporter, technique);
}

const wchar_t* GDX9RenderState::effectBaseTechnique(GShader* shader)
{
    auto* effect = dynamic_cast<GDX9FXShader*>(shader);
    return effect != nullptr && effect->isValid() && !effect->baseTechniqueName().empty()
               ? effect->baseTechniqueName().c_str()
               : nullptr;
}

int32_t GDX9RenderState::beginEffect(GShader* shader)
{
    auto* effect = dynamic_cast<GDX9FXShader*>(shader);
    uint32_t passes = 0;
    if (effect == nullptr || !effect->isValid() || d3dDevice_ == nullptr || FAILED(effect->begin(passes, 0)))
        return 0;
    return static_cast<int32_t>(std::min<uint32_t>(passes, 0x7FFFFFFF));
}

bool GDX9RenderState::beginEffectPass(GShader* shader, int32_t pass)
{
    auto* effect = dynamic_cast<GDX9FXShader*>(shader);
    if (effect == nullptr || !effect->isValid() || pass < 0 || FAILED(effect->beginPass(static_cast<uint32_t>(pass))))
        return false;
    effect->commitChanges();
    return true;
}

void GDX9RenderState::endEffectPass(GShader* shader)
{
    if (auto* effect = dynamic_cast<GDX9FXShader*>(shader); effect != nullptr && effect->isValid())
        effect->endPass();
}

void GDX9RenderState::endEffect(GShader* shader)
{
    if (auto* effect = dynamic_cast<GDX9FXShader*>(shader); effect != nullptr && effect->isValid())
        effect->end();
}

// GLSL programs.

bool GDX9RenderState::runsShaderLanguage(std::wstring_view language)
{
    if (language == L"HLSL" || language == L"FX")
        return true;
    return language == L"GLSL" && glslReady();
}

bool GDX9RenderState::glslReady()
{
    if (d3dDevice_ == nullptr || glslState_ < 0 || !d3d9MakeGlCurrent(d3dDevice_))
        return false;
    if (glslState_ == 0) {
        // Extension entry points resolve through the context just made current.
        auto calls = std::make_unique<GOpenGLCalls>();
        calls->wglGetProcAddress = &wglGetProcAddress;
        const bool loaded = calls->loadExtension("GL_ARB_shader_objects");
        calls->loadExtension("GL_ARB_vertex_shader");
        glslState_ = loaded ? 1 : -1;
        if (loaded)
            glsl_ = std::move(calls);
    }
    return glslState_ > 0;
}

GShader* GDX9RenderState::createGlslShader(uint32_t type, const wchar_t* source, const wchar_t* name,
                                           GReporter* reporter)
{
    if (!glslReady())
        return nullptr;
    auto shader = std::make_unique<GglShader>(type);
    shader->name = name;
    shader->build(*glsl_, source, reporter);
    GglShader* made = shader.release();  // the shader list holds it from here
    addShader(made);
    return made;
}

GShader* GDX9RenderState::createVertexShader(const wchar_t* source, const wchar_t* name, GReporter* reporter)
{
    return createGlslShader(GL_VERTEX_SHADER_ARB, source, name, reporter);
}

GShader* GDX9RenderState::createFragmentShader(const wchar_t* source, const wchar_t* name, GReporter* reporter)
{
    return createGlslShader(GL_FRAGMENT_SHADER_ARB, source, name, reporter);
}

GShader* GDX9RenderState::createLinkedProgram(GShader* const* shaders, int32_t count, const wchar_t* name,
                                              GReporter* reporter)
{
    if (!glslReady())
        return nullptr;
    auto program = std::make_unique<GglShaderProgram>();
    program->name = name != nullptr ? name : L"";
    program->calls = glsl_.get();
    if (glsl_->glCreateProgramObjectARB != nullptr)
        program->handle = glsl_->glCreateProgramObjectARB();
    program->linkShaders(*glsl_, shaders, count, reporter);
    GglShaderProgram* made = program.release();  // the shader list holds it from here
    addShader(made);
    return made;
}

bool GDX9RenderState::useLinkedProgram(GShader* shader)
{
    auto* program = dynamic_cast<GglShaderProgram*>(shader);
    // A failed link leaves no executable worth drawing with.
    if (program == nullptr || program->handle == 0 || program->hasFailed() || !glslReady()) {
        unbindGlslProgram();
        return false;
    }
    // Bound Direct3D programs and effects would come before it on the layer.
    clearCurrentEffect();
    unbindVertexShader();
    unbindPixelShader();
    boundGlslProgram_ = program;
    program->inUse = true;
    program->lastUsedFrame = frameNumber;
    d3d9SetGlProgram(d3dDevice_, program->handle);
    for (const GglShaderProgram::ParameterBinding& binding : program->parameterBindings)
        program->applyStateParameter(*this, binding);
    return true;
}

bool GDX9RenderState::programDeclaresTransparent(GShader* shader)
{
    const auto* program = dynamic_cast<GglShaderProgram*>(shader);
    return program != nullptr && program->declaresTransparent;
}

void GDX9RenderState::unbindGlslProgram()
{
    if (boundGlslProgram_ == nullptr)
        return;
    boundGlslProgram_ = nullptr;
    if (d3dDevice_ != nullptr)
        d3d9SetGlProgram(d3dDevice_, 0);
}
