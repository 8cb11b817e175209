#pragma once

// The base of the light nodes: the fields every light shares, the device light it keeps, and how a light
// is scoped (pushed as a light element for the rest of its group) and sent to the render state.

#include <cstdint>

#include "base/GPoint.h"
#include "traversal/GRenderStateTypes.h"
#include "traversal/GvLightSource.h"
#include "vrml/GvAbstractNodes.h"
#include "vrml/GvBoolEnumFields.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvVectorFields.h"

class BBox;
class GRenderState;
class GTraversal;
class GglRenderTraversal;
class Matrix;
struct GShaderLight;

class GvLightNode : public GvChildNode, public GvLightSource {
    RT_DECLARE_TYPE(GvLightNode);
    GV_DECLARE_FIELD_TABLE();

    ~GvLightNode() override;

    // Pushes a light element one index above the element below it; nothing outside a render traversal
    // with a light kind.
    int32_t pushLight(GTraversal& traversal);
    int32_t fieldChanged(GvField* field) override;
    // fieldChanged asks for a frame only for the changes that show.
    bool framesFollowFields() const override { return false; }
    // Sends the light at index with matrix as the model matrix; 0 when the index is out of range, else 1.
    // The base has no light to send and answers 0.
    virtual int32_t apply(GRenderState& renderState, int32_t index, int32_t context, const Matrix& matrix,
                          bool untransformed);
    int32_t applyWithTraversal(int32_t index, GglRenderTraversal& traversal);
    bool setLight(GRenderState& renderState, int32_t index, const Matrix& matrix) override;
    // Sets the light into the traversal's light parameter as light index, and marks it used by a shader;
    // false without a light parameter, or when the program declares no such light.
    bool setIntoShader(GglRenderTraversal& traversal, int32_t index) override;
    // The light as a shader takes it: the base gives the colours and the attenuation, the kinds their
    // place and aim.
    virtual void describeLight(GShaderLight& light) const;

    GvSFBool on;
    GvSFFloat ambientIntensity;
    GvSFFloat intensity;
    GvSFColor color;
    GvSFVec3f attenuation;
    GvSFBool global;
    // Set by a field change; the next apply sends every value again.
    uint32_t changed = 0;
    GLightHandle deviceLight;
    // The render state's number of the last send of this light's values.
    uint64_t sentToSlot = 0;
    // Set once the light went into a shader.
    bool usedByShader = false;

protected:
    GvLightNode();

    // Point and spot lights: an attenuation of 0 0 0 becomes 1 0 0, and the field reports it.
    void repairAttenuation();
    // The entry flag of the plain entries that follow the coded ones.
    static constexpr uint32_t kPlainEntryFlags = 2;

    static constexpr float kNeverSent = -1e30f;
    static constexpr float kFloatMax = 3.4028235e38f;

    // One coded entry: DEF, IN, OUT and DYN codes, quantisation and animation categories, limits.
    struct Codes {
        int32_t def, in, out, dyn, quantisation, animation;
        float minimum = -kFloatMax;
        float maximum = kFloatMax;
    };
    static void addCoded(GvFieldTableBuilder& table, const wchar_t* name, GvField& field, const Codes& codes);
    // The plain entries after the coded ones: global and metadata.
    void addPlainEntries(GvFieldTableBuilder& table);
    // What a point or spot light sends; a point light has no direction.
    struct Positional {
        const Point3<float>& location;
        const Point3<float>* direction;
        float radius;
        float beamWidth;
        float cutOffAngle;
    };
    // The render hook of point and spot lights.
    int32_t renderPositional(GTraversal& traversal);
    // apply of point and spot lights; last holds the location and direction last sent.
    int32_t applyPositional(GRenderState& renderState, int32_t index, const Matrix& matrix, bool untransformed,
                            const Positional& light, Point3<float>& lastLocation, Point3<float>& lastDirection);
    // The bounding-box hook of point and spot lights: the box from location - radius / 2 to
    // location + radius / 2 when the traversal includes lights and the light is on.
    int32_t addLitVolume(GTraversal& traversal, const Point3<float>& location, float radius);
    // The device light is missing or lost on the device.
    bool deviceLightLost() const;
};
