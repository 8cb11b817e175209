#include "nodes/shaders/GvSingleStageShader.h"

#include <memory>

#include "nodes/shaders/GvLinkedStages.h"
#include "traversal/GShader.h"
#include "traversal/GglRenderTraversal.h"
#include "vrml/GvNodeFields.h"

RT_DEFINE_ABSTRACT_TYPE(GvSingleStageShader, GvShaderNode)

GvSingleStageShader::~GvSingleStageShader()
{
    refRelease(glShader_);
}

void GvSingleStageShader::releaseShaders()
{
    refRelease(glShader_);
}

int32_t GvSingleStageShader::applyInAppearance(GglRenderTraversal& traversal, GvMFNode& shaders, int32_t index,
                                               std::unique_ptr<GvAppearanceShaderState>& kept, const wchar_t* name)
{
    const int32_t answer = apply(traversal);
    if (answer <= 0 || !runsGlsl(traversal.renderState))
        return answer;
    GvSingleStageShader* partner = nullptr;
    for (int32_t i = index + 1; i < shaders.getCount() && partner == nullptr; ++i) {
        GvNode* held = shaders.get1Value(i);
        auto* other = rtCast<GvSingleStageShader>(held != nullptr ? held->getEffectiveNode(false) : nullptr);
        if (other != nullptr && other->stage() != stage())
            partner = other;
    }
    const int32_t partnerAnswer = partner != nullptr ? partner->apply(traversal) : 0;
    auto* pair = dynamic_cast<GvLinkedStages*>(kept.get());
    if (pair == nullptr) {
        kept = std::make_unique<GvLinkedStages>();
        pair = static_cast<GvLinkedStages*>(kept.get());
    }
    const bool used = stage() == Stage::Vertex ? pair->use(traversal, this, answer, partner, partnerAnswer, name)
                                               : pair->use(traversal, partner, partnerAnswer, this, answer, name);
    return used ? answer | (partnerAnswer > 0 ? partnerAnswer : 0) : 0;
}

int32_t GvSingleStageShader::apply(GglRenderTraversal& traversal)
{
    return applyGlslStage(traversal, glShader_, stage_ == Stage::Fragment ? 2 : 1);
}

int32_t GvSingleStageShader::compileFromText(GglRenderTraversal& traversal, int32_t languageCode,
                                             const wchar_t* text, int32_t, GvBrowserServices*, const wchar_t*)
{
    return languageCode == kLanguageGlsl ? compileGlsl(traversal, stage_, text, L"", glShader_) : -1;
}

int32_t GvSingleStageShader::compileFromFile(GglRenderTraversal& traversal, const wchar_t* localPath,
                                             int32_t fileType, GvBrowserServices*)
{
    if (languageOfFileType(fileType, stage_) != kLanguageGlsl)
        return -1;
    return compileGlslFile(traversal, stage_, localPath, glShader_);
}
