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
    const double clear = transparency.getValue();
    if (clear > 0.0) {
        marks |= kTransparent;
        if (clear >= 0.999)
            return marks | kInvisible;
    }
    const Point3<float>& colour = diffuseColor.getValue();
    renderState.setColor(colour.x, colour.y, colour.z, 1.0f - transparency.getValue());
    return marks;
}
