#include "nodes/shaders/GvSingleStageShader.h"

#include "traversal/GShader.h"

RT_DEFINE_ABSTRACT_TYPE(GvSingleStageShader, GvShaderNode)

GvSingleStageShader::~GvSingleStageShader()
{
    refRelease(glShader_);
}

void GvSingleStageShader::releaseShaders()
{
    refRelease(glShader_);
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
