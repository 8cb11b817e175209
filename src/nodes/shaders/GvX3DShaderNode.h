#pragma once

// The base of the X3D programmable shader nodes: a shader node with a language and the selection and
// validity events. An appearance takes it only on the back end its language is written for.

#include <cstdint>

#include "nodes/shaders/GvShaderNode.h"
#include "vrml/GvBoolEnumFields.h"
#include "vrml/GvStringFields.h"

class GvX3DShaderNode : public GvShaderNode {
    RT_DECLARE_TYPE(GvX3DShaderNode);
    GV_DECLARE_FIELD_TABLE();

    // The language the render state runs (runsShaderLanguage), compared exactly.
    bool acceptsRenderState(GRenderState& state) const override;

    GvSFBool isSelected;
    GvSFBool isValid;
    GvSFString language;

protected:
    GvX3DShaderNode();

    // Sets the event's value and sends it even when the value stays.
    static void send(GvSFBool& event, bool value);
    int32_t activateHandler(GvField* value);
};
