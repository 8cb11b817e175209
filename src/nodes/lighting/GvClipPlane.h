#pragma once

// The ClipPlane node: a plane equation with an enable switch, scoped like a light. It keeps its fields and
// asks for a redraw when switched; the render state's user clip planes are not driven by it, so nothing is
// clipped.

#include <cstdint>

#include "vrml/GvAbstractNodes.h"
#include "vrml/GvBoolEnumFields.h"
#include "vrml/GvVectorFields.h"

class GvClipPlane : public GvChildNode {
    RT_DECLARE_TYPE(GvClipPlane);
    GV_DECLARE_FIELD_TABLE();

    GvClipPlane();

    // Pushes nothing: 1.
    int32_t doRender(GTraversal& traversal) override;
    // A redraw when enabled changes or while the plane is enabled.
    int32_t fieldChanged(GvField* field) override;
    // fieldChanged asks for a frame only for the changes that show.
    bool framesFollowFields() const override { return false; }

    GvSFBool enabled;
    GvSFVec4f plane;
    GvSFBool global;
};
