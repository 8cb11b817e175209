#include "nodes/lighting/GvSpotLight.h"


#include <algorithm>
#include <bit>

#include "traversal/GShaderParameters.h"

RT_DEFINE_TYPE(GvSpotLight, GvLightNode)
GV_DEFINE_FIELD_TABLE(GvSpotLight)

GvSpotLight::GvSpotLight()
{
    global.setValue(true);
    global.setDefault(true);
    direction.setValue(Point3<float>{0.0f, 0.0f, -1.0f});
    direction.setDefault(true);
    cutOffAngle.setValue(0.785398f);
    cutOffAngle.setDefault(true);
    beamWidth.setValue(1.570796f);
    beamWidth.setDefault(true);
    radius.setValue(100.0f);
    radius.setDefault(true);
    const float maxAngle = std::bit_cast<float>(0x3FC90FF9u);
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kNodeTag, 10, 10, 10, 9);
    addCoded(table, L"ambientIntensity", ambientIntensity, {0, 0, 0, 0, 4, 8, 0.0f, 1.0f});
    addCoded(table, L"attenuation", attenuation, {1, 1, 1, 1, 11, 1, 0.0f, kFloatMax});
    addCoded(table, L"beamWidth", beamWidth, {2, 2, 2, 2, 6, 8, 0.0f, maxAngle});
    addCoded(table, L"color", color, {3, 3, 3, 3, 4, 4, 0.0f, 1.0f});
    addCoded(table, L"cutOffAngle", cutOffAngle, {4, 4, 4, 4, 6, 8, 0.0f, maxAngle});
    addCoded(table, L"direction", direction, {5, 5, 5, 5, 9, 9});
    addCoded(table, L"intensity", intensity, {6, 6, 6, 6, 4, 8, 0.0f, 1.0f});
    addCoded(table, L"location", location, {7, 7, 7, 7, 1, 1});
    addCoded(table, L"on", on, {8, 8, 8, -1, -1, -1});
    addCoded(table, L"radius", radius, {9, 9, 9, 8, 11, 7, 0.0f, kFloatMax});
    addPlainEntries(table);
    table.completeCoding();
}

int32_t GvSpotLight::doRender(GTraversal& traversal)
{
    return renderPositional(traversal);
}

int32_t GvSpotLight::doBBox(GTraversal& traversal)
{
    return addLitVolume(traversal, location.getValue(), radius.getValue());
}

bool GvSpotLight::checkDynamic(PointerHashMap& visited)
{
    setFlag(kDynamic);
    return GvLightNode::checkDynamic(visited);
}

int32_t GvSpotLight::apply(GRenderState& renderState, int32_t index, int32_t, const Matrix& matrix,
                           bool untransformed)
{
    const float cutOff = cutOffAngle.getValue();
    return applyPositional(renderState, index, matrix, untransformed,
                           Positional{location.getValue(), &direction.getValue(), radius.getValue(),
                                      std::min(beamWidth.getValue(), cutOff), cutOff},
                           lastLocation, lastDirection);
}

void GvSpotLight::describeLight(GShaderLight& light) const
{
    GvLightNode::describeLight(light);
    light.kind = GShaderLight::kSpot;
    light.position = location.getValue();
    light.direction = direction.getValue();
    light.range = radius.getValue();
    // Cone angles, full where the fields give half of them.
    light.theta = 2.0f * beamWidth.getValue();
    light.phi = 2.0f * cutOffAngle.getValue();
}
