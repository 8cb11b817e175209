#include "nodes/shaders/GvDeferredNode.h"

#include "io/GReporter.h"
#include "nodes/shaders/GvPackagedShader.h"
#include "traversal/GglRenderTraversal.h"

RT_DEFINE_TYPE(GvDeferredNode, GvGroup)
GV_DEFINE_FIELD_TABLE(GvDeferredNode)

namespace {

// Load states of the effect that end in failure: an entry failed, or every entry was given up.
constexpr int32_t kEffectEntryFailed = 2;

}  // namespace

GvDeferredNode::GvDeferredNode()
{
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    table.addField(L"bboxCenter", bboxCenter, kExposed);
    table.addField(L"bboxSize", bboxSize, kExposed);
    table.addField(L"children", children, kExposed);
    addChildrenEvents(table);
    table.addField(L"globalShader", globalShader, kExposed);
    table.addField(L"lightShader", lightShader, kExposed);
    table.addField(L"renderTargets", renderTargets, kExposed);
    table.addField(L"lightRenderTarget", lightRenderTarget, kExposed);
    table.addField(L"combinePostProcess", combinePostProcess, kExposed);
    table.addField(L"metadata", metadata, kExposed, nullptr, GvFieldEntry::kX3dField);
}

int32_t GvDeferredNode::doRender(GTraversal& traversal)
{
    auto* render = rtCast<GglRenderTraversal>(&traversal);
    if (render == nullptr || render->renderState == nullptr)
        return GvGroup::doRender(traversal);
    GvNode* shader = globalShader.getValue();
    auto* effect = rtCast<GvPackagedShader>(shader != nullptr ? shader->getEffectiveNode(false) : nullptr);
    traversal.appearanceApplied = 0;
    if (effect == nullptr) {
        if (globalState_ != -1) {
            reportError(traversal.getReporter(), L"DeferredNode: No PackagedShader node defined.");
            globalState_ = -1;
        }
        return kNoGlobalEffect;
    }
    if (globalState_ == -1) {
        GvGroup::doRender(traversal);
        return 0;
    }
    const int32_t applied = effect->apply(*render);
    const int32_t state = effect->loadState();
    if (state == kEffectEntryFailed || state == GvShaderNode::kStateGivenUp) {
        reportError(traversal.getReporter(), L"DeferredNode: Can not load global shader.");
        globalState_ = -1;
        GvGroup::doRender(traversal);
        return applied;
    }
    // The geometry, light and composition passes run on Direct3D 9 effects, which no back end here
    // compiles: a loaded effect shows the children as a Group.
    if (state == GvShaderNode::kStateCompiled)
        return GvGroup::doRender(traversal);
    return 0;
}
