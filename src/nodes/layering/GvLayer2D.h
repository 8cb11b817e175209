#pragma once

// The Layer2D node: its children drawn into a rectangle of the window with an orthographic camera of its
// own, in normalised or pixel units, over an optional background and without depth testing. The main pass
// defers it as a layer entry and draws it after the scene; it also picks inside its rectangle.

#include <cstdint>

#include "nodes/layering/GvLayerGroup.h"
#include "vrml/GvBoolEnumFields.h"

class GvLayer2D : public GvLayerGroup {
    RT_DECLARE_TYPE(GvLayer2D);
    GV_DECLARE_FIELD_TABLE();

    static constexpr int32_t kNodeTag = 53;

    GvLayer2D();

    GvSFNode viewport;
    GvSFBool pixelMetric;

protected:
    bool inDepth() const override { return false; }
    bool pixelMode(const GGeometryTraversal& traversal) const override;
    void setUpCamera(GTraversal& traversal, const GRect& rect, bool pixelMode, bool rendering) override;
    int32_t renderContent(GglRenderTraversal& render) override;
};
