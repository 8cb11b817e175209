#pragma once

// The ColorRGBA node: colours with alpha; geometry that uses it draws through the transparency queue.

#include "nodes/geometry/GvColorNode.h"
#include "vrml/GvVectorFields.h"

class GvColorRGBA : public GvColorNode {
    RT_DECLARE_TYPE(GvColorRGBA);
    GV_DECLARE_FIELD_TABLE();

    GvColorRGBA();

    GvMFColorRGBA color;
};
