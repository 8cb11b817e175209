#include "nodes/shape/GvMaterial.h"

#include "traversal/GRenderState.h"

RT_DEFINE_TYPE(GvMaterial, GvAttribute)
GV_DEFINE_FIELD_TABLE(GvMaterial)

GvMaterial::GvMaterial()
{
    ambientIntensity.setValue(0.2f);
    diffuseColor.setValue(0.8f, 0.8f, 0.8f);
    shininess.setValue(0.2f);
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    table.addField(L"ambientIntensity", ambientIntensity, GvFieldEntry::kExposedField);
    table.addField(L"diffuseColor", diffuseColor, GvFieldEntry::kExposedField);
    table.addField(L"emissiveColor", emissiveColor, GvFieldEntry::kExposedField);
    table.addField(L"shininess", shininess, GvFieldEntry::kExposedField);
    table.addField(L"specularColor", specularColor, GvFieldEntry::kExposedField);
    table.addField(L"transparency", transparency, GvFieldEntry::kExposedField);
    addMetadataField(table, metadata);
}

int32_t GvMaterial::apply(GRenderState& renderState, int32_t marks)
{
    const Point3<float>& colour = diffuseColor.getValue();
    const float opacity = 1.0f - transparency.getValue();
    renderState.setColor(colour.x, colour.y, colour.z, opacity);
    return transparency.getValue() > 0.0f ? (marks | kTransparent) : marks;
}
