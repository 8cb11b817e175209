#include "nodes/shape/GvMaterial2D.h"

#include "traversal/GRenderState.h"

RT_DEFINE_TYPE(GvMaterial2D, GvMaterial)
GV_DEFINE_FIELD_TABLE(GvMaterial2D)

GvMaterial2D::GvMaterial2D()
{
    diffuseColor.setValue(0.0f, 0.0f, 0.0f);
    emissiveColor.setValue(0.8f, 0.8f, 0.8f);
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addMetadataField(table, metadata);
    table.addField(L"emissiveColor", emissiveColor, GvFieldEntry::kExposedField);
    table.addField(L"filled", filled, GvFieldEntry::kExposedField);
    table.addField(L"lineProps", lineProps, GvFieldEntry::kExposedField);
    table.addField(L"transparency", transparency, GvFieldEntry::kExposedField);
}

int32_t GvMaterial2D::apply(GRenderState& renderState, int32_t marks)
{
    float alpha = 1.0f;
    if (transparency.getValue() > 0.0f) {
        alpha = 1.0f - transparency.getValue();
        marks |= kTransparent;
        if (alpha <= 0.001f)
            return marks | kTransparent | kInvisible;
    }
    const Point3<float>& colour = emissiveColor.getValue();
    renderState.setColor(colour.x, colour.y, colour.z, alpha);
    return marks;
}

GvNode* GvMaterial2D::getLineProperties() const
{
    GvNode* held = lineProps.getValue();
    return held != nullptr ? held->getEffectiveNode(false) : nullptr;
}
