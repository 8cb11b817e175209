#pragma once

// The Layer3D node: its children drawn in 3D into a rectangle of the window with a perspective camera of its
// own (placed by the layer's viewpoint when it has one), with its own background and fog, and the layers of
// childrenLayer drawn on top in depth order.

#include <cstdint>

#include "base/BBox.h"
#include "nodes/layering/GvLayerGroup.h"
#include "vrml/GvScalarFields.h"

class GvLayer3D : public GvLayerGroup {
    RT_DECLARE_TYPE(GvLayer3D);
    GV_DECLARE_FIELD_TABLE();

    static constexpr int32_t kNodeTag = 54;

    GvLayer3D();

    int32_t fieldChanged(GvField* field) override;
    int32_t childChanged(GvNode* child) override;

    // Handlers of addChildrenLayer and removeChildrenLayer; an empty event is ignored.
    int32_t addChildrenLayerHandler(GvField* value);
    int32_t removeChildrenLayerHandler(GvField* value);

    GvSFNode fog;
    GvSFNode navigationInfo;
    GvSFNode viewpoint;
    GvMFNode childrenLayer;
    GvSFInt32 depth;

protected:
    bool inDepth() const override { return true; }
    float sortKey() const override { return static_cast<float>(depth.getValue()); }
    // With a viewpoint the camera is placed by it over the children's box, measured again in a render walk
    // or when the cached box is empty; in a render walk it is then carried by the matrix of the path the
    // browser lists for the viewpoint.
    void setUpCamera(GTraversal& traversal, const GRect& rect, bool pixelMode, bool rendering) override;
    GvNode* layerFog() override { return fog.getValue(); }
    GvMFNode* furtherLayers() override { return &childrenLayer; }
    int32_t renderContent(GglRenderTraversal& render) override;

private:
    BBox childrenBox_;
};
