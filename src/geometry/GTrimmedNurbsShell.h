#pragma once

// The shell of a trimmed NURBS surface: it holds the untrimmed surface's shell and keeps those of its
// triangles whose centre lies inside the trimming contours (even-odd over all of them, in the surface's
// parameter plane). Without contours the whole surface is kept. It also keeps the average scale of the
// model transformation for the owning node's trimming tolerance.

#include <cstdint>
#include <vector>

#include "base/GPoint.h"
#include "geometry/GShell.h"
#include "vrml/GvNode.h"

class GNurbsShell;

class GTrimmedNurbsShell : public GShell {
    RT_DECLARE_TYPE(GTrimmedNurbsShell);

    using Contour = std::vector<Point2d<float>>;

    GTrimmedNurbsShell();

    // Takes a reference on shell (a GNurbsShell, else none is held); whether one is held now.
    bool setSource(GShell* shell);
    GNurbsShell* getSource() const;
    // Contours in (u, v) parameter space, each closed implicitly; the trimmed grid is rebuilt on next use.
    void setContours(std::vector<Contour> contours);
    const std::vector<Contour>& getContours() const { return contours_; }
    // Evaluates the source when needed and keeps the triangles inside the contours. False without a
    // source or an evaluated grid.
    bool rebuild();

    int32_t markChanged() override;
    // Nothing without a source; re-estimates the scale while dirty or asked to, then draws the trimmed grid.
    int32_t render(GGeometryTraversal& traversal, GRenderState& renderState) override;
    // The source's box.
    void computeUsedBBox(BBox& box) override;

    bool dirty = true;
    bool rescale = false;
    float scale = 1.0f;
    float tolerance = 0.0025f;
    float minTolerance = 0.0001f;
    int32_t maxDepth = 7;

protected:
    ~GTrimmedNurbsShell() override;

private:
    void estimateScale(GGeometryTraversal& traversal);

    GvNodeHandle source_;
    std::vector<Contour> contours_;
    bool trimmed_ = false;
};
