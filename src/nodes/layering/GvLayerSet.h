#pragma once

// The X3D LayerSet node: its layers visited in the order that order gives (entries outside layers skipped).

#include <cstdint>

#include "vrml/GvAbstractNodes.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvScalarFields.h"

class GvLayerSet : public GvNodeMetadata {
    RT_DECLARE_TYPE(GvLayerSet);
    GV_DECLARE_FIELD_TABLE();

    GvLayerSet();

    // A Layer is appended to layers; anything else goes to the base (metadata only).
    bool addChild(GvNode* child) override;
    int32_t doRender(GTraversal& traversal) override;
    int32_t doRaySelect(GTraversal& traversal) override;
    int32_t doPath(GTraversal& traversal) override;
    int32_t doGeneric(GTraversal& traversal) override;

    GvSFInt32 activeLayer;
    GvMFInt32 order;
    GvMFNode layers;

private:
    // The layers in order's order (entries outside layers skipped), else in list order; with path links
    // when withPath is set, ending early on the stop flag.
    int32_t visitLayers(GTraversal& traversal, bool inOrder, bool withPath);
};
