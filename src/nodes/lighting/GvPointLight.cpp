/*
 * Builds the point light on the shared light code: its render, box and apply hooks hand its
 * location and radius to the positional helpers of the base, and it keeps only the location last
 * sent.
 */
#include "nodes/lighting/GvPointLight.h"


#include <numbers>

#include "traversal/GShaderParameters.h"

RT_DEFINE_TYPE(GvPointLight, GvLightNode)
GV_DEFINE_FIELD_TABLE(GvPointLight)

GvPointLight::GvPointLight()
{
    global.setValue(true);
    global.setDefault(true);
    radius.setValue(100.0f);
    radius.setDefault(true);
    // The four numbers match the codes given out below: seven each for DEF, IN and OUT, but six
    // for DYN, because on has none (-1) and radius therefore takes DYN code 5. A new coded field
    // must change both.
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kNodeTag, 7, 7, 7, 6);
    addCoded(table, L"ambientIntensity", ambientIntensity, {0, 0, 0, 0, 4, 8, 0.0f, 1.0f});
    addCoded(table, L"attenuation", attenuation, {1, 1, 1, 1, 11, 1, 0.0f, kFloatMax});
    addCoded(table, L"color", color, {2, 2, 2, 2, 4, 4, 0.0f, 1.0f});
    addCoded(table, L"intensity", intensity, {3, 3, 3, 3, 4, 8, 0.0f, 1.0f});
    addCoded(table, L"location", location, {4, 4, 4, 4, 1, 1});
    addCoded(table, L"on", on, {5, 5, 5, -1, -1, -1});
    addCoded(table, L"radius", radius, {6, 6, 6, 5, 11, 7, 0.0f, kFloatMax});
    addPlainEntries(table);
    table.completeCoding();
}

int32_t GvPointLight::doRender(GTraversal& traversal)
{
    return renderPositional(traversal);
}

int32_t GvPointLight::doBBox(GTraversal& traversal)
{
    return addLitVolume(traversal, location.getValue(), radius.getValue());
}

bool GvPointLight::checkDynamic(PointerHashMap& visited)
{
    setFlag(kDynamic);
    return GvLightNode::checkDynamic(visited);
}

int32_t GvPointLight::apply(GRenderState& renderState, int32_t index, int32_t, const Matrix& matrix,
                            bool untransformed)
{
    constexpr auto pi = std::numbers::pi_v<float>;
    // A local zero is enough: without a direction both sides of the comparison stay zero, so only
    // the location can force a send. The angle pi spans all directions.
    Point3<float> lastDirection{0.0f, 0.0f, 0.0f};
    return applyPositional(renderState, index, matrix, untransformed,
                           Positional{location.getValue(), nullptr, radius.getValue(), pi, pi}, lastLocation,
                           lastDirection);
}

void GvPointLight::describeLight(GShaderLight& light) const
{
    GvLightNode::describeLight(light);
    light.kind = GShaderLight::kPoint;
    light.position = location.getValue();
    light.range = radius.getValue();
}
