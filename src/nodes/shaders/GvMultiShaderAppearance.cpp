/*
 * Hands an apply call to the first entry of shaderAppearance and lays the transparent field over
 * what that entry set. When the entry is missing or is no appearance node, the plain GvAppearance
 * behaviour takes over.
 */
#include "nodes/shaders/GvMultiShaderAppearance.h"

#include "traversal/GRenderState.h"
#include "traversal/GglRenderTraversal.h"

RT_DEFINE_TYPE(GvMultiShaderAppearance, GvAppearance)
GV_DEFINE_FIELD_TABLE(GvMultiShaderAppearance)

GvMultiShaderAppearance::GvMultiShaderAppearance()
{
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addMetadataField(table, metadata);
    table.addField(L"material", material, GvFieldEntry::kExposedField);
    table.addField(L"shaderAppearance", shaderAppearance, GvFieldEntry::kExposedField);
    table.addField(L"shaderOp", shaderOp, GvFieldEntry::kExposedField);
    table.addField(L"texture", texture, GvFieldEntry::kExposedField);
    table.addField(L"textureTransform", textureTransform, GvFieldEntry::kExposedField);
    table.addField(L"transparent", transparent, GvFieldEntry::kExposedField);
}

int32_t GvMultiShaderAppearance::apply(GTraversal& traversal)
{
    GvNode* entry = shaderAppearance.get1Value(0);
    auto* first = rtCast<GvAppearanceNode>(entry != nullptr ? entry->getEffectiveNode(false) : nullptr);
    if (first == nullptr || applying_)
        return GvAppearance::apply(traversal);
    applying_ = true;
    const int32_t result = first->apply(traversal);
    applying_ = false;
    auto* render = rtCast<GglRenderTraversal>(&traversal);
    // Added after the nested apply, and on this path only: the fallback above returns before
    // transparent is read.
    if (transparent.getValue() && render != nullptr && render->renderState != nullptr) {
        render->materialFlags |= GRenderTraversal::kTransparentMark;
        render->renderState->setBlending(true);
    }
    return result;
}

// Answers the traversal's material flags, which by then hold the transparent mark if apply() set
// it, instead of apply()'s own result; a negative result becomes 0.
int32_t GvMultiShaderAppearance::applyAppearance(GglRenderTraversal& traversal)
{
    return apply(traversal) < 0 ? 0 : static_cast<int32_t>(traversal.materialFlags);
}
