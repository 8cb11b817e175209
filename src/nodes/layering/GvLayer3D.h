#pragma once

// The Layer3D node: its children drawn in 3D into a rectangle of the window with a perspective camera of its
// own (placed by the layer's viewpoint when it has one), with its own background and fog, and the layers of
// childrenLayer drawn on top in depth order.

#include <cstdint>

#include "base/BBox.h"
#include "base/GRect.h"
#include "nodes/grouping/GvGroup.h"
#include "nodes/layering/GvLayerPlacement.h"
#include "traversal/GCamera.h"
#include "vrml/GvScalarFields.h"
#include "vrml/GvStringFields.h"
#include "vrml/GvVectorFields.h"

class GvLayer3D : public GvGroup {
    RT_DECLARE_TYPE(GvLayer3D);
    GV_DECLARE_FIELD_TABLE();

    static constexpr int32_t kNodeTag = 54;
    static constexpr int32_t kDeferred = -3;

    GvLayer3D();

    int32_t doRender(GTraversal& traversal) override;
    int32_t doRaySelect(GTraversal& traversal) override;
    int32_t doPath(GTraversal& traversal) override;
    int32_t doBBox(GTraversal& traversal) override;
    int32_t doGeneric(GTraversal& traversal) override;
    int32_t fieldChanged(GvField* field) override;
    int32_t childChanged(GvNode* child) override;

    int32_t computeRect(const GRect& parent, bool pixelMode, GRect& out) const;
    bool getPickRay(float x, float y, Point3<float>& from, Point3<float>& to);

    // Handlers of addChildrenLayer and removeChildrenLayer; an empty event is ignored.
    int32_t addChildrenLayerHandler(GvField* value);
    int32_t removeChildrenLayerHandler(GvField* value);

    GvSFVec2f size;
    GvSFNode background;
    GvSFNode fog;
    GvSFNode navigationInfo;
    GvSFNode viewpoint;
    GvMFNode childrenLayer;
    GvSFVec2f translation;
    GvSFInt32 depth;
    GvSFString aspectMode;

    GCamera camera;

private:
    // The layer camera for rect; with a viewpoint placed by it over the children's box, measured again when
    // remeasure is set or the cached box is empty.
    void setUpCamera(GTraversal& traversal, const GRect& rect, bool pixelMode, bool remeasure);

    BBox childrenBox_;
    GvLayerBaseUrl baseUrl_;
};
