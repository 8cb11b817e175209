#pragma once

// The Layer2D node: its children drawn into a rectangle of the window with an orthographic camera of its
// own, in normalised or pixel units, over an optional background and without depth testing. The main pass
// defers it as a layer entry and draws it after the scene; it also picks inside its rectangle.

#include <cstdint>

#include "base/GRect.h"
#include "nodes/grouping/GvGroup.h"
#include "nodes/layering/GvLayerPlacement.h"
#include "traversal/GCamera.h"
#include "vrml/GvBoolEnumFields.h"
#include "vrml/GvStringFields.h"
#include "vrml/GvVectorFields.h"


class GvLayer2D : public GvGroup {
    RT_DECLARE_TYPE(GvLayer2D);
    GV_DECLARE_FIELD_TABLE();

    static constexpr int32_t kNodeTag = 53;
    // Render and pick results besides the children's.
    static constexpr int32_t kDeferred = -3;

    GvLayer2D();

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
    GvSFNode viewport;
    GvSFVec2f translation;
    GvSFBool pixelMetric;
    GvSFString aspectMode;

    GCamera camera;

private:
    bool pixelMode(const GTraversal& traversal) const;

    GvLayerBaseUrl baseUrl_;
};
