#pragma once

// Faces, then their edges on top, in two passes; or with the hidden-line flag a line image whose hidden
// lines the faces, drawn in the background colour behind them, cover.

#include <cstdint>

#include "traversal/GRenderMethod.h"
#include "traversal/GRenderModeSettings.h"

class GRenderMethodSolidEdges : public GRenderMethod {
    RT_DECLARE_TYPE(GRenderMethodSolidEdges);

    static constexpr int32_t kCompareLessEqual = 4;

    GRenderMethodSolidEdges() = default;

    int32_t passCount() override;
    // Saves the colour write mask, depth compare function and the pass styles the passes change.
    int32_t beginFrame(GglRenderTraversal& traversal) override;
    // Sets them back and switches polygon offset off for fills and lines.
    int32_t endFrame(GglRenderTraversal& traversal) override;
    int32_t beginPass(GglRenderTraversal& traversal, int32_t pass) override;

    bool hiddenLine = false;
    // With hiddenLine: silhouettes instead of all edges.
    bool silhouette = false;
    uint32_t savedColorWriteMask = 15;
    int32_t savedDepthFunc = 0;

private:
    void solidEdgesPass(GRenderState& state, int32_t pass);
    void hiddenLinePass(GglRenderTraversal& traversal, GRenderState& state, int32_t pass);

    bool saved_ = false;
    GPassStyle savedFaces;
    GPassStyle savedEdges;
    GPassStyle savedSilhouette;
};
