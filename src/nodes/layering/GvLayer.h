#pragma once

// The X3D Layer node: it holds its children and viewport but draws, picks and bounds nothing of its own.

#include "nodes/layering/GvLayerNode.h"

class GvLayer : public GvLayerNode {
    RT_DECLARE_TYPE(GvLayer);
    GV_DECLARE_FIELD_TABLE();

    GvLayer();

    // A viewport node into viewport, a metadata node to the base, anything else appended to children.
    bool addChild(GvNode* child) override;

    GvMFNode children;
};
