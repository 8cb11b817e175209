#pragma once

// The X3D Viewport node: its children drawn as a Group; clipBoundary is kept but does not clip.

#include "nodes/layering/GvViewportNode.h"
#include "vrml/GvNumericFields.h"

class GvViewport : public GvViewportNode {
    RT_DECLARE_TYPE(GvViewport);
    GV_DECLARE_FIELD_TABLE();

    GvViewport();

    GvMFFloat clipBoundary;
};
