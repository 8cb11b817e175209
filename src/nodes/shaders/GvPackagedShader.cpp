/*
 * Compiles a Direct3D 9 effect from inline text or from a file, keeps it in effect_ and makes it
 * current for the shapes that follow. apply() loads the source when nothing is compiled, binds the
 * parameters again when the effect's generation has moved, then selects the technique and uploads
 * the values. Both compile methods drop the old effect first and pass the new one to holdEffect(),
 * which notes the generation that apply() later compares with.
 */
#include "nodes/shaders/GvPackagedShader.h"

#include "platform/win32/CodePage.h"
#include "traversal/GRenderState.h"
#include "traversal/GSetStateParameter.h"
#include "traversal/GShader.h"
#include "traversal/GglRenderTraversal.h"

#include <algorithm>
#include <string>
#include "vrml/GvFieldTable.h"

RT_DEFINE_TYPE(GvPackagedShader, GvX3DShaderNode)

GvFieldTable* GvPackagedShader::fieldTable = nullptr;
int32_t GvPackagedShader::firstInstance = 1;
void GvPackagedShader::destroyFieldTable() { gvDestroyFieldTable(fieldTable, firstInstance); }
// The node answers with its own interface: the class's fields, then the ones its body declares.
GvFieldTable* GvPackagedShader::getFieldTable() const { return interfaceOr(fieldTable); }

GvPackagedShader::GvPackagedShader()
{
    {
        GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
        addMetadataField(table, metadata);
        table.addField(L"language", language, GvFieldEntry::kExposedField);
        table.addField(L"url", url, GvFieldEntry::kExposedField);
        // activate has no field behind it; the event goes straight to the handler.
        table.addEventIn(L"activate", GvSFBool::rtTypeInfo, GvFieldTypeId::SFBool,
                         static_cast<GvEventHandler>(&GvPackagedShader::activateHandler));
        table.addField(L"isSelected", isSelected, GvFieldEntry::kEventOut);
        table.addField(L"isValid", isValid, GvFieldEntry::kEventOut);
        table.addField(L"technique", technique, GvFieldEntry::kExposedField);
        table.addField(L"debug", debug, GvFieldEntry::kExposedField);
    }
    // Called after the builder's scope has closed, so the node's own interface starts from a class
    // table that has its fields registered.
    makeInterface(*fieldTable);
}

GvPackagedShader::~GvPackagedShader()
{
    refRelease(effect_);
}

void GvPackagedShader::releaseShaders()
{
    refRelease(effect_);
}

int32_t GvPackagedShader::apply(GglRenderTraversal& traversal)
{
    int32_t loaded = 0;
    if (!isCompiled()) {
        loaded = loadSource(traversal);
        // Only an answer of 1 or more goes on. Anything lower is handed back unchanged, before the
        // effect state is touched.
        if (loaded < 1)
            return loaded;
    }
    GRenderState* state = traversal.renderState;
    if (!runsHlsl(state))
        return runsGlsl(state) ? 0 : -1;
    if (effect_ != nullptr && !effect_->isValid()) {
        // The device went: the effect is made again at once.
        releaseShaders();
        restartLoad();
        loaded = loadSource(traversal);
        if (loaded < 1)
            return loaded;
    }
    auto* setter = dynamic_cast<GSetStateParameter*>(&traversal);
    GShaderParameters* parameters = effect_ != nullptr ? state->programParameters(effect_) : nullptr;
    // Clearing the current effect keeps one from an earlier shape from drawing this shape; the 0
    // tells the caller that no effect runs.
    if (parameters == nullptr || setter == nullptr || !effect_->isValid()) {
        state->effects().clearCurrentEffect();
        return 0;
    }
    // A moved generation means the bindings belong to an earlier state of the effect, even though
    // the pointer is the same. They are made again once and the new number is noted, so later
    // calls skip this step.
    if (state->effects().effectGeneration(effect_) != effectGeneration_) {
        bindParameters(traversal, *parameters, true);
        effectGeneration_ = state->effects().effectGeneration(effect_);
    }
    const int32_t flags =
        state->effects().useEffect(effect_, technique.getValue().text(), *setter, traversal.getReporter());
    if (flags > 0)
        setParameterValues(traversal, *parameters);
    return flags;
}

// Notes the generation together with the effect, so that apply() binds the parameters again only
// if the generation moves after this point.
int32_t GvPackagedShader::holdEffect(GglRenderTraversal& traversal, GShader* made)
{
    const int32_t held = holdCompiled(traversal, made, effect_, true);
    if (held > 0)
        effectGeneration_ = traversal.renderState->effects().effectGeneration(made);
    return held;
}

int32_t GvPackagedShader::compileFromText(GglRenderTraversal& traversal, int32_t languageCode, const wchar_t* text,
                                          int32_t length, GvBrowserServices*, const wchar_t*)
{
    // The old effect goes before the checks, so a refused text leaves the node with no effect
    // instead of the previous one.
    releaseShaders();
    GRenderState* state = traversal.renderState;
    if (!runsHlsl(state) || languageCode != kLanguageEffect || text == nullptr)
        return -1;
    // A negative length counts as 0. The compiler gets bytes in the system's ANSI code page, so
    // the size passed on is that of the converted string, which can differ from length.
    const std::string source = wideToCodePage(CP_ACP, std::wstring_view(text, size_t(std::max(length, 0))));
    const int32_t result =
        holdEffect(traversal, state->effects().compileEffect(nullptr, source.data(), uint32_t(source.size()), this,
                                                             traversal.getReporter(), false));
    if (result > 0)
        send(isSelected, true);
    // Sent for success and failure alike once a compile was tried, while isSelected is sent only
    // on success; the early return above sends neither.
    send(isValid, result > 0);
    return result;
}

int32_t GvPackagedShader::compileFromFile(GglRenderTraversal& traversal, const wchar_t* localPath,
                                          int32_t fileType, GvBrowserServices*)
{
    releaseShaders();
    GRenderState* state = traversal.renderState;
    const int32_t languageCode = languageOfFileType(fileType, Stage::Packaged);
    if (!runsHlsl(state) || localPath == nullptr ||
        (languageCode != kLanguageEffect && languageCode != kLanguageUnknown))
        return -1;
    // debug holds for this compile only.
    return holdEffect(traversal, state->effects().compileEffect(localPath, nullptr, 0, this, traversal.getReporter(),
                                                                debug.getValue() != 0));
}
