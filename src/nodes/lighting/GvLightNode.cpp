/*
 * Gives the light kinds their shared defaults, their place in a group's scope and their way to the
 * device or a shader. While rendering, renderPositional has pushLight put an element on the light
 * stack, which fixes the light's index; values are sent through the virtual apply, called directly
 * or by way of setLight or applyWithTraversal. For point and spot lights applyPositional does the
 * sending, and skips it while the slot still holds what was last sent. The changed flag links both
 * ends: fieldChanged sets it and a send clears it.
 */
#include "nodes/lighting/GvLightNode.h"

#include <algorithm>

#include "base/BBox.h"
#include "base/Matrix.h"
#include "traversal/GBBoxTraversal.h"
#include "traversal/GCamera.h"
#include "traversal/GRefCnt.h"
#include "traversal/GRenderState.h"
#include "traversal/GShaderParameters.h"
#include "traversal/GglRenderTraversal.h"
#include "traversal/GvglLightElement.h"

namespace {

// The back end takes the radius as an integer; a world's radius may lie beyond that range.
int32_t radiusAsInteger(float radius)
{
    // The largest float below 2^31. Converting a float of 2^31 or more to int32_t is undefined, so
    // larger radii, infinity included, stop here.
    constexpr float kLimit = 2147483520.0f;
    // Written as a negation so that NaN also gives 0. Fractions are cut off below: 12.9 becomes 12
    // and 0.7 becomes 0.
    if (!(radius > 0.0f))
        return 0;
    return radius >= kLimit ? static_cast<int32_t>(kLimit) : static_cast<int32_t>(radius);
}

}  // namespace

RT_DEFINE_ABSTRACT_TYPE(GvLightNode, GvChildNode)
GV_DEFINE_FIELD_TABLE(GvLightNode)

GvLightNode::GvLightNode()
{
    setFlag(kLight | kListedFirst);
    on.setValue(true);
    on.setDefault(true);
    intensity.setValue(1.0f);
    intensity.setDefault(true);
    color.setValue(Point3<float>{1.0f, 1.0f, 1.0f});
    color.setDefault(true);
    attenuation.setValue(Point3<float>{1.0f, 0.0f, 0.0f});
    attenuation.setDefault(true);
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    table.addField(L"metadata", metadata, GvFieldEntry::kExposedField, nullptr, kPlainEntryFlags);
    table.addField(L"on", on, GvFieldEntry::kExposedField);
    table.addField(L"ambientIntensity", ambientIntensity, GvFieldEntry::kExposedField);
    table.addField(L"intensity", intensity, GvFieldEntry::kExposedField);
    table.addField(L"color", color, GvFieldEntry::kExposedField);
    table.addField(L"attenuation", attenuation, GvFieldEntry::kExposedField);
}

GvLightNode::~GvLightNode()
{
    refReleaseObject(deviceLight.object);
    deviceLight.object = nullptr;
}

int32_t GvLightNode::pushLight(GTraversal& traversal)
{
    auto* render = rtCast<GglRenderTraversal>(&traversal);
    if (render == nullptr)
        return 0;
    // A null node marks the base element. If the base holds -1 and lastLightIndex is 0, the first
    // light pushed gets index 1 and one pushed above it gets 2, because from then on only the
    // element below counts.
    const auto* below = rtCast<GvLightElement>(render->currentElement(GvLightElement::stackIndex()));
    if (below == nullptr)
        return 0;
    // Above the base element the lights the frame placed itself (the headlight) keep their indices.
    const int32_t belowIndex =
        below->node != nullptr ? below->lightIndex : std::max(below->lightIndex, render->lastLightIndex);
    auto* element = render->allocateElement<GvLightElement>();
    if (element == nullptr)
        return 0;
    element->node = this;
    element->lightIndex = belowIndex + 1;
    render->pushAttribute(GvLightElement::stackIndex(), element);
    return 1;
}

int32_t GvLightNode::fieldChanged(GvField* field)
{
    // Set even while the light is off, so edits made then are sent when it is next applied. The
    // test for the on field itself makes switching off ask for a frame too.
    changed = 1;
    if (field == &on || on.getValue() != 0)
        setRedraw();
    return GvNode::setChanged();
}

int32_t GvLightNode::apply(GRenderState&, int32_t, int32_t, const Matrix&, bool)
{
    return 0;
}

int32_t GvLightNode::applyWithTraversal(int32_t index, GglRenderTraversal& traversal)
{
    if (traversal.renderState == nullptr)
        return 0;
    const Matrix* current = traversal.getMatrix();
    const Matrix identity;
    return apply(*traversal.renderState, index, 0, current != nullptr ? *current : identity, false);
}

bool GvLightNode::setLight(GRenderState& renderState, int32_t index, const Matrix& matrix)
{
    return apply(renderState, index, 0, matrix, false) != 0;
}

bool GvLightNode::setIntoShader(GglRenderTraversal& traversal, int32_t index)
{
    if (traversal.lightParameters == nullptr || traversal.lightParameterLocation == -1)
        return false;
    GShaderLight light;
    describeLight(light);
    // The view camera goes before the frustum camera; with neither, the identity stands in for the
    // view matrix.
    const GCamera* camera = traversal.viewCamera != nullptr ? traversal.viewCamera : traversal.frustumCamera;
    const Matrix identity;
    // Set before the parameter call, so the mark does not depend on its result.
    usedByShader = true;
    return traversal.lightParameters->setLight(traversal.lightParameterLocation, index, on.getValue() != 0, light,
                                               camera != nullptr ? camera->viewMatrix : identity);
}

void GvLightNode::describeLight(GShaderLight& light) const
{
    const Point3<float>& rgb = color.getValue();
    // Intensity scales the diffuse and specular colour but not the ambient one: colour (1, 0.5,
    // 0), intensity 0.5 and ambientIntensity 0.2 give (0.5, 0.25, 0) and (0.2, 0.1, 0).
    light.diffuseColor = rgb * intensity.getValue();
    light.specularColor = light.diffuseColor;
    light.ambientColor = rgb * ambientIntensity.getValue();
    const Point3<float>& a = attenuation.getValue();
    light.attenuation[0] = a.x;
    light.attenuation[1] = a.y;
    light.attenuation[2] = a.z;
}

void GvLightNode::repairAttenuation()
{
    const Point3<float>& a = attenuation.getValue();
    // Attenuation divides the light by x + y * d + z * d * d, which would be 0 at every distance d
    // with all three at 0; 1 0 0 means no falloff.
    if (a.x == 0.0f && a.y == 0.0f && a.z == 0.0f)
        attenuation.setValue(Point3<float>{1.0f, 0.0f, 0.0f});
}

void GvLightNode::addCoded(GvFieldTableBuilder& table, const wchar_t* name, GvField& field, const Codes& codes)
{
    table.addFieldWithCodes(name, field, GvFieldEntry::kExposedField, 0, codes.def, codes.in, codes.out, codes.dyn,
                            codes.quantisation, codes.animation, -1, -1, codes.minimum, codes.maximum);
}

void GvLightNode::addPlainEntries(GvFieldTableBuilder& table)
{
    table.addField(L"global", global, GvFieldEntry::kExposedField, nullptr, kPlainEntryFlags);
    table.addField(L"metadata", metadata, GvFieldEntry::kExposedField, nullptr, kPlainEntryFlags);
}

bool GvLightNode::deviceLightLost() const
{
    return !refIsValid(deviceLight.object);
}

int32_t GvLightNode::renderPositional(GTraversal& traversal)
{
    if (on.getValue() == 0)
        return 0;
    // The frame placed the global lights already.
    if (traversal.globalLights && global.getValue() != 0)
        return 0;
    pushLight(traversal);
    return 1;
}

int32_t GvLightNode::applyPositional(GRenderState& renderState, int32_t index, const Matrix& matrix,
                                     bool untransformed, const Positional& light, Point3<float>& lastLocation,
                                     Point3<float>& lastDirection)
{
    // An untransformed light skips the index check and the matrix, and a lost device light forces
    // a full send.
    if (untransformed) {
        if (deviceLightLost())
            changed = 1;
    } else if (index >= renderState.maxLights) {
        return 0;
    }
    Point3<float> location = light.location;
    Point3<float> direction{0.0f, 0.0f, 0.0f};
    if (light.direction != nullptr)
        direction = *light.direction;
    if (!untransformed) {
        matrix.transformPoint(light.location, location);
        if (light.direction != nullptr)
            matrix.transformVector(*light.direction, direction);
    }
    if (light.direction != nullptr)
        direction = direction.normalized();
    // The comparison uses transformed values, so a moved matrix causes a send even when no field
    // changed. A direction was normalized first, so a change of its length alone does not count.
    if (location.x != lastLocation.x || location.y != lastLocation.y || location.z != lastLocation.z ||
        direction.x != lastDirection.x || direction.y != lastDirection.y || direction.z != lastDirection.z)
        changed = 1;
    repairAttenuation();
    // The radius reaches as far as the light's own coordinates scale it.
    float reach = -1.0f;
    if (light.radius > 0.0f) {
        // The length of the transformed x axis gives the scale: radius 100 under a uniform scale
        // of 2 reaches 200. A radius that is not positive leaves -1.
        Point3<float> scaled{light.radius, 0.0f, 0.0f};
        if (!untransformed)
            matrix.transformVector(Point3<float>{light.radius, 0.0f, 0.0f}, scaled);
        reach = scaled.length();
    }
    renderState.noteLightReach(index, location, reach);
    // Another light may have taken the slot since the last send, so unchanged values alone are not
    // enough to skip it; when the slot still holds them, enabling the light will do.
    if (changed != 0 || !renderState.lightSlotHolds(index, sentToSlot)) {
        renderState.setPointLight(deviceLight, index, ambientIntensity.getValue(), intensity.getValue(),
                                  color.getValue(), location, direction, radiusAsInteger(light.radius),
                                  attenuation.getValue(), light.beamWidth, light.cutOffAngle);
        // The slot number, the flag and the last place and aim are updated only with a send, so
        // later calls compare with what the slot was given.
        sentToSlot = renderState.noteLightSent(index);
        changed = 0;
        lastLocation = location;
        lastDirection = direction;
    } else {
        renderState.enableLight(index, deviceLight);
    }
    return 1;
}

int32_t GvLightNode::addLitVolume(GTraversal& traversal, const Point3<float>& location, float radius)
{
    auto* boxes = rtCast<GBBoxTraversal>(&traversal);
    const float half = radius / 2.0f;
    // The negated test also turns away a NaN radius. Radius 100 at the origin gives a box from -50
    // to 50 on each axis.
    if (boxes == nullptr || !boxes->includeLights || on.getValue() == 0 || !(half >= 0.0f))
        return 0;
    BBox box;
    box.setEmpty();
    box.extendByPoint(Point3<float>{location.x - half, location.y - half, location.z - half});
    box.extendByPoint(Point3<float>{location.x + half, location.y + half, location.z + half});
    if (!box.isEmpty())
        boxes->addBox(box, false);
    return 0;
}
