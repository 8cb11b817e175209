#pragma once

// The Fog node: distant geometry fades into a colour. The bound Fog is put on the browser's render state;
// layers and composite textures put a Fog on the render state they draw with.

#include <cstdint>

#include "nodes/navigation/GvBindableNode.h"
#include "nodes/navigation/GvSceneBackdrop.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvStringFields.h"
#include "vrml/GvVectorFields.h"

class GRenderState;
class GTraversal;
class Matrix;

// The length of (d, 0, 0) carried through the matrix's upper 3 x 3 part, divided by the homogeneous
// coordinate when that is neither 0 nor 1.
float scaledLength(const Matrix& matrix, float d);

class GvFog : public GvBindableNode, public GvFogSource {
    RT_DECLARE_TYPE(GvFog);
    GV_DECLARE_FIELD_TABLE();

    static constexpr int32_t kNodeTag = 42;

    GvFog();

    Kind sceneInfoKind() const override { return Kind::kFog; }
    void onSetBind(GvField* value) override;
    // A change while bound (but of isBound) asks for a frame.
    int32_t fieldChanged(GvField* field) override;

    // Puts the fog on the traversal's render state and makes it the traversal's current fog. 1.
    int32_t apply(GTraversal& traversal) override;
    // Puts the fog on the browser's render state; start and range are scaled by the bound viewpoint's
    // matrix unless that is null (the identity). 1.
    int32_t applyToPlayer(GRenderState* state, const Matrix* viewpointMatrix);

    GvSFColor color;
    GvSFString fogType;
    GvSFFloat visibilityRange;

protected:
    // Where the fog begins and whether its distance is radial; Fog2 has fields for both.
    virtual float fogStart() const { return 0.0f; }
    virtual bool fogRadial() const { return false; }

private:
    void applyTo(GRenderState& state, const Matrix* viewpointMatrix);
};
