#pragma once

// What Layer2D and Layer3D share as groups: the rectangle and background fields, the layer camera and base
// URL, the layer's place in a render or pick walk, its pass (viewport, camera, background and fog), the
// pick inside its rectangle and the ray of a drag that began in it. Not a node class of its own: the two
// layers keep GvGroup as their run-time base.

#include <cstdint>

#include "base/GRect.h"
#include "nodes/grouping/GvGroup.h"
#include "nodes/navigation/GvLayerPlacement.h"
#include "traversal/GCamera.h"
#include "vrml/GvStringFields.h"
#include "vrml/GvVectorFields.h"

class GglRenderTraversal;

class GvLayerGroup : public GvGroup {
public:
    // Render and pick results besides the children's.
    static constexpr int32_t kDeferred = -3;

    int32_t doRender(GTraversal& traversal) override;
    int32_t doRaySelect(GTraversal& traversal) override;
    int32_t doPath(GTraversal& traversal) override;
    int32_t doBBox(GTraversal& traversal) override;
    int32_t doGeneric(GTraversal& traversal) override;

    // The rectangle in parent; 1.
    int32_t computeRect(const GRect& parent, bool pixelMode, GRect& out) const;
    // The ray through a pointer point given in -1..1 on both axes, through this layer's camera; true.
    bool getPickRay(float x, float y, Point3<float>& from, Point3<float>& to);

    GvSFVec2f size;
    GvSFNode background;
    GvSFVec2f translation;
    GvSFString aspectMode;

    GCamera camera;

protected:
    explicit GvLayerGroup(const wchar_t* defaultAspectMode);

    // A 3D layer tests and clears depth, needs the view camera to draw, and a pick whose rectangle lies
    // outside its parent's answers 0; a 2D layer draws without depth and such a pick answers kCulled.
    virtual bool inDepth() const = 0;
    virtual bool pixelMode(const GGeometryTraversal& traversal) const;
    // The sort key of the layer's deferred entries.
    virtual float sortKey() const { return 0.0f; }
    // The layer camera for rect, in a render walk or a pick.
    virtual void setUpCamera(GTraversal& traversal, const GRect& rect, bool pixelMode, bool rendering) = 0;
    // The fog applied inside the layer (none: fog off).
    virtual GvNode* layerFog() { return nullptr; }
    // Layers walked after the children, with a path entry of their own.
    virtual GvMFNode* furtherLayers() { return nullptr; }
    // The children drawn inside the layer's pass; the last child's result.
    virtual int32_t renderContent(GglRenderTraversal& render) = 0;

    GvLayerBaseUrl baseUrl_;
};
