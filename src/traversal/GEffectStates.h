#pragma once
// The HLSL programs, effects and effect files a render state runs for shader nodes, deferred shading and
// the post-processing passes (the Direct3D 9 back end runs them). A state reaches it through
// GRenderState::effects(); the bodies here are the answers of a state that runs none.

#include <cstdint>
#include <memory>
#include <span>

#include "base/GPoint.h"

class GEffect;
class GReporter;
class GSetStateParameter;
class GShader;
class GShaderParameterSemantic;
struct GShaderLight;

class GEffectStates {
public:
    GEffectStates() = default;
    GEffectStates(const GEffectStates&) = delete;
    GEffectStates& operator=(const GEffectStates&) = delete;
    virtual ~GEffectStates() = default;

    // The effect of an effect file; null where no effect runs or the file fails to load (told to reporter).
    virtual std::unique_ptr<GEffect> loadEffect(const wchar_t* fileName, GReporter* reporter);
    // The state tells registered effects of device loss; an effect is unregistered before it goes.
    virtual void registerEffect(GEffect& effect);
    virtual void unregisterEffect(GEffect& effect);

    // Keeps program bound for every shape until it is removed (null); shapes' own programs give way to it.
    // False where the state keeps no override, or for a program it cannot bind.
    virtual bool setOverrideProgram(GShader* program);
    virtual void unbindVertexShader();
    virtual GShader* currentVertexShader();
    virtual void unbindPixelShader();
    virtual GShader* currentPixelShader();

    // A vertex (pixel when pixel) program compiled from text (length > 0) or the file by language code, in
    // the state's shader list; null, with the reason told to reporter, when it does not compile.
    virtual GShader* compileHlslProgram(bool pixel, int32_t languageCode, const wchar_t* fileName, const char* text,
                                        uint32_t length, const GShaderParameterSemantic* mapper, GReporter* reporter);
    // An effect of the text, or of the file (a valid effect of that file in the state's list is shared, an
    // invalid one compiled again); null when it does not compile. An effect file's includes resolve beside it,
    // below the allowed roots; text includes none. debug compiles without optimising.
    virtual GShader* compileEffect(const wchar_t* fileName, const char* text, uint32_t length,
                                   const GShaderParameterSemantic* mapper, GReporter* reporter, bool debug);
    // Binds a program compileHlslProgram made and lets setter write its state parameters; false for none.
    virtual bool useHlslProgram(GShader* program, GSetStateParameter& setter);
    // Makes the effect current for the shapes that follow, with the technique when it is not empty, and
    // lets setter write its state parameters: 4, plus 16 with a material and 32 with a texture parameter;
    // 0 when it cannot run.
    virtual int32_t useEffect(GShader* effect, const wchar_t* technique, GSetStateParameter& setter,
                              GReporter* reporter);
    virtual void clearCurrentEffect();
    // The effect current now (null for none, and where no effect runs), and making it current again: a
    // sub-scene drawn while a shape's effect runs leaves that effect as it found it.
    virtual GShader* currentEffectShader() const;
    virtual void restoreCurrentEffect(GShader* effect);
    // The shape drawn next stands at point (world space): the lit light nearest to it goes to the first light
    // record of the effect current now or made current until endLightEffect, or none when no light reaches
    // it (a point or spot light whose range falls short is passed over; the search ends at the first
    // directional light). Nothing where no effect runs.
    virtual void lightEffectAt(const Point3<float>& point);
    virtual void endLightEffect();
    // How often the effect was compiled; parameters bound before another compile are bound again.
    virtual uint32_t effectGeneration(const GShader* effect) const;

    // Deferred shading. Between beginning and ending a collection the state records every light it sets up,
    // once per light and description, in the order met; a state without effects records none.
    virtual void beginLightCollection();
    virtual void endLightCollection();
    virtual std::span<const GShaderLight> collectedLights() const;
    // An effect's passes for a caller that draws them itself. Selecting answers false, told to reporter
    // when there is one, for a technique the effect lacks; begin answers the pass count (0 where no effect
    // runs); a pass begun has the effect's changes committed.
    virtual bool selectEffectTechnique(GShader* effect, const wchar_t* technique, GReporter* reporter);
    // The technique the effect chose when it compiled, which an appearance's variants extend; null without one.
    virtual const wchar_t* effectBaseTechnique(GShader* effect);
    virtual int32_t beginEffect(GShader* effect);
    virtual bool beginEffectPass(GShader* effect, int32_t pass);
    virtual void endEffectPass(GShader* effect);
    virtual void endEffect(GShader* effect);
};
