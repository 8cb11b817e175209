#include "nodes/texturing/GvMultiTextureTransform.h"

#include <algorithm>

#include "traversal/GRenderState.h"

RT_DEFINE_TYPE(GvMultiTextureTransform, GvTextureTransformNode)
GV_DEFINE_FIELD_TABLE(GvMultiTextureTransform)

GvMultiTextureTransform::GvMultiTextureTransform()
{
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    table.addField(L"textureTransform", textureTransform, GvFieldEntry::kExposedField);
    addMetadataField(table, metadata);
}

int32_t GvMultiTextureTransform::applyCombined(GTraversal&, const Matrix&)
{
    return 0;
}

int32_t GvMultiTextureTransform::apply(GTraversal& traversal)
{
    GRenderState* state = renderStateOf(traversal);
    if (state == nullptr)
        return 0;
    const int32_t units = std::clamp(state->textureUnitCount(), 0, GRenderState::kMaxTextureUnits);
    const int32_t entries = std::min(textureTransform.getCount(), units);
    for (int32_t unit = 0; unit < entries; ++unit) {
        state->setTextureUnit(unit);
        GvNode* entry = textureTransform.get1Value(unit);
        GvNode* node = entry != nullptr ? entry->getActiveChild(traversal) : nullptr;
        auto* transform = rtCast<GvTextureTransformNode>(node);
        // A nested multi-unit transform (this node itself included) has no matrix for one unit, and
        // applying it would start the unit loop again.
        if (transform != nullptr && rtCast<GvMultiTextureTransform>(transform) == nullptr)
            transform->apply(traversal);
        else
            state->resetTextureMatrix();
    }
    const int32_t inUse = std::min(state->textureUnitsInUse, units);
    for (int32_t unit = entries; unit < inUse; ++unit) {
        state->setTextureUnit(unit);
        state->resetTextureMatrix();
    }
    state->setTextureUnit(0);
    return 1;
}

const Matrix* GvMultiTextureTransform::getTextureMatrix()
{
    return nullptr;
}

int32_t GvMultiTextureTransform::doRender(GTraversal&)
{
    return 0;
}

int32_t GvMultiTextureTransform::doGeneric(GTraversal&)
{
    return 0;
}

bool GvMultiTextureTransform::addChild(GvNode* child)
{
    if (child == nullptr || child == this)
        return false;
    if (rtCast<GvTextureTransformNode>(child) == nullptr)
        return GvTextureTransformNode::addChild(child);
    textureTransform.append(child);
    textureTransform.touch();
    return true;
}
