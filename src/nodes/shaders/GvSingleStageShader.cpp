/*
 * Compiles the source of one shader stage and puts the result to use while drawing. What is made
 * goes into one of three holders: a GLSL shader object, an HLSL program or an effect, chosen from
 * the source's language and what the render state runs. Applying a node loads it on first use, so
 * the choice between GLSL and HLSL is known only after an apply. In an appearance, a GLSL node
 * also looks for a partner of the other stage, and the two run as one linked program.
 */
#include "nodes/shaders/GvSingleStageShader.h"

#include <algorithm>
#include <memory>
#include <string>

#include "nodes/shaders/GvLinkedStages.h"
#include "platform/win32/CodePage.h"
#include "traversal/GRenderState.h"
#include "traversal/GSetStateParameter.h"
#include "traversal/GShader.h"
#include "traversal/GglRenderTraversal.h"
#include "vrml/GvNodeFields.h"

RT_DEFINE_ABSTRACT_TYPE(GvSingleStageShader, GvShaderNode)

GvSingleStageShader::~GvSingleStageShader()
{
    refRelease(glShader_);
    refRelease(hlslProgram_);
    refRelease(effect_);
}

void GvSingleStageShader::releaseShaders()
{
    refRelease(glShader_);
    refRelease(hlslProgram_);
    refRelease(effect_);
}

int32_t GvSingleStageShader::applyInAppearance(GglRenderTraversal& traversal, GvMFNode& shaders, int32_t index,
                                               std::unique_ptr<GvAppearanceShaderState>& kept, const wchar_t* name)
{
    // The node is applied before the pair test, because on a state that runs HLSL too the test
    // looks at glShader_, which is set only once the source has been loaded.
    const int32_t answer = apply(traversal);
    if (answer <= 0 || !pairLinksGlsl(traversal.renderState, this, nullptr))
        return answer;
    // Takes the first later entry of the other stage, passing over nulls and nodes of the same
    // stage. With vertex, vertex, fragment and index 0 the partner is entry 2; entries before
    // index are not looked at.
    GvSingleStageShader* partner = nullptr;
    for (int32_t i = index + 1; i < shaders.getCount() && partner == nullptr; ++i) {
        GvNode* held = shaders.get1Value(i);
        auto* other = rtCast<GvSingleStageShader>(held != nullptr ? held->getEffectiveNode(false) : nullptr);
        if (other != nullptr && other->stage() != stage())
            partner = other;
    }
    // The partner is loaded by its own apply, then the test is repeated with both. If it turns out
    // to hold HLSL, no GLSL pair is made and this node's own answer stands.
    const int32_t partnerAnswer = partner != nullptr ? partner->apply(traversal) : 0;
    if (!pairLinksGlsl(traversal.renderState, this, partner))
        return answer;
    // An empty slot, or one holding another kind of state, is filled with a new GvLinkedStages;
    // one that already fits is used again on later calls.
    auto* pair = dynamic_cast<GvLinkedStages*>(kept.get());
    if (pair == nullptr) {
        kept = std::make_unique<GvLinkedStages>();
        pair = static_cast<GvLinkedStages*>(kept.get());
    }
    // The vertex stage goes first in the argument list whichever of the two nodes came first in
    // shaders.
    const bool used = stage() == Stage::Vertex ? pair->use(traversal, this, answer, partner, partnerAnswer, name)
                                               : pair->use(traversal, partner, partnerAnswer, this, answer, name);
    // A vertex answer of 1 and a fragment answer of 2 give 3. A negative partner answer counts as
    // 0, since its sign bit would make the combined answer negative.
    return used ? answer | (partnerAnswer > 0 ? partnerAnswer : 0) : 0;
}

bool GvSingleStageShader::pairLinksGlsl(GRenderState* state, const GvSingleStageShader* vertex,
                                        const GvSingleStageShader* pixel)
{
    if (!runsGlsl(state))
        return false;
    if (!runsHlsl(state))
        return true;
    // Where HLSL runs too, a GLSL stage beside an HLSL one leaves the HLSL program to draw.
    const bool vertexGlsl = vertex != nullptr && vertex->glShader_ != nullptr;
    const bool pixelGlsl = pixel != nullptr && pixel->glShader_ != nullptr;
    // A GLSL vertex node alone passes, the same node beside an HLSL pixel node fails, and two
    // nulls fail.
    return (vertexGlsl || pixelGlsl) && (vertex == nullptr || vertexGlsl) && (pixel == nullptr || pixelGlsl);
}

int32_t GvSingleStageShader::apply(GglRenderTraversal& traversal)
{
    // Where HLSL runs the text decides: loading it may make a GLSL shader instead.
    if (runsHlsl(traversal.renderState) && glShader_ == nullptr) {
        // When loading made a GLSL shader instead, control falls through to the GLSL path below,
        // and later calls skip this branch because glShader_ is then set.
        const int32_t answer = applyHlsl(traversal);
        if (glShader_ == nullptr)
            return answer;
    }
    return applyGlslStage(traversal, glShader_, stage_ == Stage::Fragment ? 2 : 1);
}

int32_t GvSingleStageShader::applyHlsl(GglRenderTraversal& traversal)
{
    GRenderState& state = *traversal.renderState;
    auto* setter = dynamic_cast<GSetStateParameter*>(&traversal);
    int32_t loaded = 0;
    // An already compiled node leaves loaded at 0, so the answer at the end is then just the stage
    // bit.
    if (!isCompiled()) {
        loaded = loadSource(traversal);
        if (loaded < 1)
            return loaded;
    }
    if (effect_ != nullptr && !effect_->isValid()) {
        // The device went: the effect is made again at once.
        releaseShaders();
        restartLoad();
        loaded = loadSource(traversal);
        // A load that reports success without leaving a valid effect answers 0, so the code below
        // does not use a dead effect.
        if (loaded < 1 || !refIsValid(effect_))
            return loaded < 1 ? loaded : 0;
    }
    if (effect_ != nullptr) {
        GShaderParameters* parameters = state.programParameters(effect_);
        if (parameters == nullptr || setter == nullptr)
            return 0;
        // A differing count means the effect was compiled again since the parameters were bound,
        // so they are bound anew before any value is set.
        if (state.effects().effectGeneration(effect_) != effectGeneration_) {
            bindParameters(traversal, *parameters, true);
            effectGeneration_ = state.effects().effectGeneration(effect_);
        }
        const int32_t flags = state.effects().useEffect(effect_, nullptr, *setter, traversal.getReporter());
        if (flags > 0)
            setParameterValues(traversal, *parameters);
        return flags;
    }
    // A plain program is about to be used, so no effect may stay recorded as the current one.
    state.effects().clearCurrentEffect();
    if (hlslProgram_ == nullptr)
        return 0;
    GShaderParameters* parameters = state.programParameters(hlslProgram_);
    // Unlike a lost effect, a lost program is not loaded again in this call: it is dropped, the
    // load is reset, and the next apply starts over.
    if (!hlslProgram_->isValid() || parameters == nullptr || setter == nullptr) {
        releaseShaders();
        restartLoad();
        return 0;
    }
    state.effects().useHlslProgram(hlslProgram_, *setter);
    setParameterValues(traversal, *parameters);
    // A fragment node just loaded with 1 answers 3, and 2 on later calls.
    return loaded | (stage_ == Stage::Fragment ? 2 : 1);
}

int32_t GvSingleStageShader::holdHlsl(GglRenderTraversal& traversal, GShader* made, bool isEffect)
{
    const int32_t held = holdCompiled(traversal, made, isEffect ? effect_ : hlslProgram_, isEffect);
    // Holding the effect has just bound the parameters, so its count is noted here; otherwise the
    // next applyHlsl would bind them a second time.
    if (held > 0 && isEffect)
        effectGeneration_ = traversal.renderState->effects().effectGeneration(made);
    return held;
}

int32_t GvSingleStageShader::compileFromText(GglRenderTraversal& traversal, int32_t languageCode,
                                             const wchar_t* text, int32_t length, GvBrowserServices*,
                                             const wchar_t*)
{
    GRenderState* state = traversal.renderState;
    if (languageCode == kLanguageGlsl && runsGlsl(state))
        return compileGlsl(traversal, stage_, text, L"", glShader_);
    if (!runsHlsl(state) || languageCode == kLanguageGlsl || text == nullptr)
        return -1;
    // Whatever was held goes before compiling, so a program and an effect are not held side by
    // side and a failed compile leaves none of the old ones.
    releaseShaders();
    // The compiler takes narrow text. A negative length is raised to 0 first, because cast to
    // size_t it would become a huge count.
    const std::string source = wideToCodePage(CP_ACP, std::wstring_view(text, size_t(std::max(length, 0))));
    if (stage_ == Stage::Vertex && languageCode == kLanguageEffect) {
        return holdHlsl(traversal,
                        state->effects().compileEffect(nullptr, source.data(), uint32_t(source.size()), this,
                                                       traversal.getReporter(), false),
                        true);
    }
    return holdHlsl(traversal,
                    state->effects().compileHlslProgram(stage_ == Stage::Fragment, languageCode, nullptr, source.data(),
                                                        uint32_t(source.size()), this, traversal.getReporter()),
                    false);
}

int32_t GvSingleStageShader::compileFromFile(GglRenderTraversal& traversal, const wchar_t* localPath,
                                             int32_t fileType, GvBrowserServices*)
{
    GRenderState* state = traversal.renderState;
    const int32_t languageCode = languageOfFileType(fileType, stage_);
    if (languageCode == kLanguageGlsl && runsGlsl(state))
        return compileGlslFile(traversal, stage_, localPath, glShader_);
    if (!runsHlsl(state) || languageCode == kLanguageGlsl || localPath == nullptr)
        return -1;
    releaseShaders();
    // A file of unknown language is tried as an effect in a vertex node, while inline text must
    // carry the effect language itself. A fragment node goes to the HLSL program compiler in both
    // cases.
    if (stage_ == Stage::Vertex && (languageCode == kLanguageEffect || languageCode == kLanguageUnknown)) {
        return holdHlsl(traversal,
                        state->effects().compileEffect(localPath, nullptr, 0, this, traversal.getReporter(), false),
                        true);
    }
    return holdHlsl(traversal,
                    state->effects().compileHlslProgram(stage_ == Stage::Fragment, languageCode, localPath, nullptr, 0,
                                                        this, traversal.getReporter()),
                    false);
}
