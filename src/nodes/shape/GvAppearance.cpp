#include "nodes/shape/GvAppearance.h"

#include "nodes/shape/GvMaterial.h"
#include "nodes/shape/GvMaterial2D.h"
#include "traversal/GglRenderTraversal.h"

RT_DEFINE_TYPE(GvAppearance, GvAppearanceNode)
GV_DEFINE_FIELD_TABLE(GvAppearance)

GvAppearance::GvAppearance()
{
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    table.addField(L"material", material, GvFieldEntry::kExposedField);
    table.addField(L"texture", texture, GvFieldEntry::kExposedField);
    table.addField(L"textureTransform", textureTransform, GvFieldEntry::kExposedField);
    table.addField(L"fillProperties", fillProperties, GvFieldEntry::kExposedField, nullptr, GvFieldEntry::kX3dField);
    table.addField(L"lineProperties", lineProperties, GvFieldEntry::kExposedField, nullptr, GvFieldEntry::kX3dField);
    table.addField(L"shaders", shaders, GvFieldEntry::kExposedField, nullptr, GvFieldEntry::kX3dField);
    addMetadataField(table, metadata);
}

int32_t GvAppearance::applyAppearance(GglRenderTraversal& traversal)
{
    traversal.appearanceApplied = 1;
    GvNode* held = material.getValue();
    // A material given through a prototype instance is its effective node.
    auto* applied = rtCast<GvMaterial>(held != nullptr ? held->getEffectiveNode(false) : nullptr);
    traversal.currentMaterial = applied;
    if (applied == nullptr || traversal.renderState == nullptr)
        return 0;
    if (auto* flat = rtCast<GvMaterial2D>(applied))
        return flat->apply(traversal, 0, 0);
    return applied->apply(*traversal.renderState, 0);
}
