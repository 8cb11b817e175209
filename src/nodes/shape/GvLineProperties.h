#pragma once

// Line styling of 2D shapes and line sets: pattern code and width scale, applied by the shapes that draw
// lines.

#include <cstdint>

#include "vrml/GvAbstractNodes.h"
#include "vrml/GvBoolEnumFields.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvScalarFields.h"

class GglRenderTraversal;

class GvLineProperties : public GvAttribute {
    RT_DECLARE_TYPE(GvLineProperties);
    GV_DECLARE_FIELD_TABLE();

    GvLineProperties();

    // The line pattern this node stands for: ("linetype", scale + 1) when applied, else (0, 1).
    int32_t lineType() const;
    float lineWidth() const;
    // Sends the pattern to the render state's line style and becomes the traversal's current, applied line
    // properties; 0.
    int32_t apply(GglRenderTraversal& traversal);

    GvSFBool applied;
    GvSFInt32 linetype;
    GvSFFloat linewidthScaleFactor;
};
