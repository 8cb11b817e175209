/*
 * Puts a directional light into a device slot and avoids sending it again when nothing has
 * changed. doRender pushes the light onto the traversal, and apply turns its direction by the
 * matrix given and sends or merely enables it. The changed flag, lastDirection and sentToSlot
 * carry the state from one apply to the next.
 */
#include "nodes/lighting/GvDirectionalLight.h"

#include "base/Matrix.h"
#include "traversal/GRenderState.h"
#include "traversal/GShaderParameters.h"

RT_DEFINE_TYPE(GvDirectionalLight, GvLightNode)
GV_DEFINE_FIELD_TABLE(GvDirectionalLight)

GvDirectionalLight::GvDirectionalLight()
{
    direction.setValue(Point3<float>{0.0f, 0.0f, -1.0f});
    direction.setDefault(true);
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kNodeTag, 5, 5, 5, 4);
    addCoded(table, L"ambientIntensity", ambientIntensity, {0, 0, 0, 0, 4, 8, 0.0f, 1.0f});
    addCoded(table, L"color", color, {1, 1, 1, 1, 4, 4, 0.0f, 1.0f});
    addCoded(table, L"direction", direction, {2, 2, 2, 2, 9, 9});
    addCoded(table, L"intensity", intensity, {3, 3, 3, 3, 4, 8, 0.0f, 1.0f});
    addCoded(table, L"on", on, {4, 4, 4, -1, -1, -1});
    addPlainEntries(table);
    table.completeCoding();
}

int32_t GvDirectionalLight::doRender(GTraversal& traversal)
{
    if (on.getValue() == 0 || global.getValue() != 0)
        return 0;
    pushLight(traversal);
    return 1;
}

int32_t GvDirectionalLight::apply(GRenderState& renderState, int32_t index, int32_t, const Matrix& matrix, bool)
{
    if (index >= renderState.maxLights)
        return 0;
    if (deviceLightLost())
        changed = 1;
    Point3<float> sent{};
    matrix.transformVector(direction.getValue(), sent);
    // The comparison is made on the transformed, normalized direction, so a turned parent forces a
    // new send even if the field is untouched.
    sent = sent.normalized();
    if (sent.x != lastDirection.x || sent.y != lastDirection.y || sent.z != lastDirection.z)
        changed = 1;
    renderState.noteLightReach(index, {}, -1.0f);
    // An unchanged light must still be sent again when its slot no longer holds what it sent
    // there. Color and intensities are not compared here, so their changes have to arrive through
    // the changed flag.
    if (changed != 0 || !renderState.lightSlotHolds(index, sentToSlot)) {
        renderState.setDirectionalLight(deviceLight, index, ambientIntensity.getValue(), intensity.getValue(),
                                        color.getValue(), sent);
        sentToSlot = renderState.noteLightSent(index);
        changed = 0;
        lastDirection = sent;
    } else {
        renderState.enableLight(index, deviceLight);
    }
    return 1;
}

void GvDirectionalLight::describeLight(GShaderLight& light) const
{
    GvLightNode::describeLight(light);
    light.kind = GShaderLight::kDirectional;
    // This is the direction as the field holds it, without the matrix that apply uses.
    light.direction = direction.getValue();
}
