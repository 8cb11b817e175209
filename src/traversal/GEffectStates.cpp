/*
 * Lets a caller run its whole effect sequence on a state without effects: loading and compiling
 * give null, binding and selecting give false, and the paired begin, end, register and unregister
 * calls have no effect. Nothing is stored between calls, so currentEffectShader() is still null
 * after useEffect().
 */
#include "traversal/GEffectStates.h"

#include "traversal/GEffect.h"
#include "traversal/GShaderParameters.h"

std::unique_ptr<GEffect> GEffectStates::loadEffect(const wchar_t*, GReporter*)
{
    return nullptr;
}

void GEffectStates::registerEffect(GEffect&) {}

void GEffectStates::unregisterEffect(GEffect&) {}

bool GEffectStates::setOverrideProgram(GShader*)
{
    return false;
}

void GEffectStates::unbindVertexShader() {}

GShader* GEffectStates::currentVertexShader()
{
    return nullptr;
}

void GEffectStates::unbindPixelShader() {}

GShader* GEffectStates::currentPixelShader()
{
    return nullptr;
}

GShader* GEffectStates::compileHlslProgram(bool, int32_t, const wchar_t*, const char*, uint32_t,
                                           const GShaderParameterSemantic*, GReporter*)
{
    // The reporter is not told, so this null comes without a message.
    return nullptr;
}

GShader* GEffectStates::compileEffect(const wchar_t*, const char*, uint32_t,
                                      const GShaderParameterSemantic*, GReporter*, bool)
{
    return nullptr;
}

bool GEffectStates::useHlslProgram(GShader*, GSetStateParameter&)
{
    return false;
}

int32_t GEffectStates::useEffect(GShader*, const wchar_t*, GSetStateParameter&, GReporter*)
{
    // No flag is set and setter is not called, so no state parameter is written.
    return 0;
}

void GEffectStates::clearCurrentEffect() {}

GShader* GEffectStates::currentEffectShader() const
{
    return nullptr;
}

void GEffectStates::restoreCurrentEffect(GShader*) {}

void GEffectStates::lightEffectAt(const Point3<float>&) {}

void GEffectStates::endLightEffect() {}

uint32_t GEffectStates::effectGeneration(const GShader*) const
{
    return 0;
}

void GEffectStates::beginLightCollection() {}

void GEffectStates::endLightCollection() {}

std::span<const GShaderLight> GEffectStates::collectedLights() const
{
    // An empty span even after beginLightCollection(), so a loop over the lights runs zero times.
    return {};
}

bool GEffectStates::selectEffectTechnique(GShader*, const wchar_t*, GReporter*)
{
    return false;
}

const wchar_t* GEffectStates::effectBaseTechnique(GShader*)
{
    return nullptr;
}

int32_t GEffectStates::beginEffect(GShader*)
{
    // With zero passes, a loop counting up to this result does not reach beginEffectPass().
    return 0;
}

bool GEffectStates::beginEffectPass(GShader*, int32_t)
{
    return false;
}

void GEffectStates::endEffectPass(GShader*) {}

void GEffectStates::endEffect(GShader*) {}
