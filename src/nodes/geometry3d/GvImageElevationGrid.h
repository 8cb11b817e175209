#pragma once

// A height field whose heights (and optionally colours) come from images: the first byte of each pixel of
// heightImage, scaled by heightScale / 255, fills the inherited grid fields, which then build as an
// ElevationGrid's. Made through its type record only.

#include <cstdint>

#include "nodes/geometry3d/GvElevationGrid.h"

class GvSFImage;

class GvImageElevationGrid : public GvElevationGrid {
    RT_DECLARE_TYPE(GvImageElevationGrid);
    GV_DECLARE_FIELD_TABLE();

    GvImageElevationGrid();
    ~GvImageElevationGrid() override;

    // -1 without an Image in heightImage, 0 while it has no picture; else the grid's build.
    int32_t buildShell(GTraversal& traversal) override;
    // Lets the images update themselves for this frame first.
    int32_t doRender(GTraversal& traversal) override;
    // colorImage's pixels per grid vertex; a one-row or one-column grid samples the first row or column.
    int32_t getImageColors(GTraversal& traversal, PointArray& colors) override;

    GvSFFloat heightScale;
    GvSFNode heightImage;
    GvSFNode colorImage;
    // Declared; not used.
    GvSFBool colorPerHeight;

private:
    // The picture of the Image node a field holds, or null.
    static const GvSFImage* pictureOf(const GvSFNode& field, GTraversal& traversal);
};
