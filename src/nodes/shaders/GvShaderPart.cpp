#include "nodes/shaders/GvShaderPart.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "platform/win32/CodePage.h"
#include "traversal/GRenderState.h"
#include "traversal/GShader.h"
#include "traversal/GglRenderTraversal.h"

RT_DEFINE_TYPE(GvShaderPart, GvShaderNode)
GV_DEFINE_FIELD_TABLE(GvShaderPart)

GvShaderPart::GvShaderPart()
{
    type.setValue(L"VERTEX");
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addMetadataField(table, metadata);
    table.addField(L"type", type, GvFieldEntry::kExposedField);
    table.addField(L"url", url, GvFieldEntry::kExposedField);
}

GvShaderPart::~GvShaderPart()
{
    refRelease(shader_);
}

void GvShaderPart::releaseShaders()
{
    refRelease(shader_);
    ready = false;
}

bool GvShaderPart::stageOfType(Stage& stage) const
{
    // A geometry stage has no shader object here; any other word is no stage at all.
    const std::wstring_view word(type.getValue().text());
    stage = word == L"FRAGMENT" ? Stage::Fragment : Stage::Vertex;
    return word == L"VERTEX" || word == L"FRAGMENT";
}

int32_t GvShaderPart::compileFromText(GglRenderTraversal& traversal, int32_t languageCode, const wchar_t* text,
                                      int32_t length, GvBrowserServices*, const wchar_t*)
{
    Stage stage = Stage::Vertex;
    // GLSL goes to the GLSL programs wherever the back end runs them; other text to HLSL where it runs.
    if (languageCode != kLanguageGlsl && runsHlsl(traversal.renderState)) {
        if (text == nullptr || !stageOfType(stage))
            return -1;
        const std::string source = wideToCodePage(CP_ACP, std::wstring_view(text, size_t(std::max(length, 0))));
        GShader* made = traversal.renderState->effects().compileHlslProgram(
            stage == Stage::Fragment, languageCode, nullptr, source.data(), uint32_t(source.size()), this,
            traversal.getReporter());
        return holdCompiled(traversal, made, shader_, false);
    }
    if (languageCode != kLanguageGlsl || !stageOfType(stage))
        return -1;
    const GString source(text, length);
    return compileGlsl(traversal, stage, source.text(), L"", shader_) > 0 ? kCompiledNow : -1;
}

int32_t GvShaderPart::compileFromFile(GglRenderTraversal& traversal, const wchar_t* localPath, int32_t fileType,
                                      GvBrowserServices*)
{
    Stage stage = Stage::Vertex;
    const int32_t languageCode = languageOfFileType(fileType, Stage::Vertex);
    if (languageCode != kLanguageGlsl && runsHlsl(traversal.renderState)) {
        if (localPath == nullptr || !stageOfType(stage))
            return -1;
        GShader* made = traversal.renderState->effects().compileHlslProgram(
            stage == Stage::Fragment, languageCode, localPath, nullptr, 0, this, traversal.getReporter());
        return holdCompiled(traversal, made, shader_, false);
    }
    if (languageCode != kLanguageGlsl || !stageOfType(stage))
        return -1;
    return compileGlslFile(traversal, stage, localPath, shader_);
}

int32_t GvShaderPart::ensureCompiled(GglRenderTraversal& traversal)
{
    int32_t result = 0;
    if (!isCompiled()) {
        result = loadSource(traversal);
        if (result < 1)
            return result;
    }
    GRenderState* state = traversal.renderState;
    ready = runsGlsl(state);
    return ready ? (result | 1) : 0;
}

bool GvShaderPart::appendSourceKey(GString& text) const
{
    const bool any = GvShaderNode::appendSourceKey(text);
    text.appendString(type.getValue());
    return any;
}
