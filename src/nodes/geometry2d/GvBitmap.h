#pragma once

// The Bitmap node: a screen-aligned quad the size of its texture's image (in pixels, or as aspect by 1),
// drawn and picked facing the viewer.

#include <cstdint>

#include "nodes/geometry2d/GvGeometryNode2D.h"
#include "vrml/GvBoolEnumFields.h"
#include "vrml/GvVectorFields.h"

class GGeometryTraversal;
class GglRenderTraversal;
struct GTextureTiling;
class GvTexture;

class GvBitmap : public GvGeometryNode2D {
    RT_DECLARE_TYPE(GvBitmap);
    GV_DECLARE_FIELD_TABLE();

    static constexpr int32_t kNodeTag = 13;

    GvBitmap();

    int32_t buildShell(GTraversal& traversal) override;
    int32_t doRender(GTraversal& traversal) override;
    int32_t doRaySelect(GTraversal& traversal) override;
    int32_t doBBox(GTraversal& traversal) override;

    // The size from the image of the traversal's current texture, when known; a new size drops the shell.
    void updateSize(const GTraversal& traversal);
    float width() const { return width_; }
    float height() const { return height_; }

    GvSFVec2f scale;
    GvSFBool pixelMetric;

private:
    // Bitmaps clamp unless the world set repetition on their texture.
    static void clampDefaultRepeat(GTraversal& traversal);
    // One traversal level with the frame whose axes are the camera's side and up vectors.
    static void pushScreenAligned(GGeometryTraversal& traversal);
    // One textured quad per tile of a texture the back end holds as a grid, each where its pixels lie in
    // the bitmap; answers 0.
    int32_t drawTiles(GglRenderTraversal& render, GvTexture& texture, const GTextureTiling& tiling);

    float width_ = -1.0f;
    float height_ = -1.0f;
};
