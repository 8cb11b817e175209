#pragma once

// Anti-aliasing as a composition: the same view rendered into several targets with sub-pixel offsets of
// the projection window, then added up, each weighted by its blend colour.

#include <cstdint>

#include "base/GPoint.h"
#include "traversal/GRenderMethodStereo.h"

class GRenderMethodAntiAlias : public GRenderMethodStereo {
    RT_DECLARE_TYPE(GRenderMethodAntiAlias);

    static constexpr int32_t kMode = 29;
    static constexpr int32_t kBlendColors = 36;

    GRenderMethodAntiAlias();

    // Sub-passes from the resolution factors, each weighted 1 / sub-passes; the number of sub-passes.
    int32_t createMasks(GRenderState* state, int32_t count, int32_t patternWidth, int32_t patternHeight) override;
    // The first sub-pass clears to opaque black; every sub-pass adds its target weighted by its colour.
    void drawViewOpenGL(GRenderState& state, int32_t view, int32_t width, int32_t height) override;
    void drawViewDirect3D(GRenderState& state, int32_t view, int32_t width, int32_t height) override;
    // The view camera with its window moved by the sub-pass's fraction of a pixel.
    int32_t setupCamera(GglRenderTraversal& traversal, GCamera& camera) override;
    // "blendFactor", "flipx", "flipy", "format", "pathes" and "resolution"; false for any other name or a
    // value that does not parse; "pathes" above the view targets is refused, a finer "resolution" grid is
    // narrowed to fit them.
    bool setOption(const wchar_t* name, const wchar_t* value) override;

    int32_t subPasses = 1;
    float resolution[2] = {1.0f, 1.0f};
    Point4<float> blendColors[kBlendColors];
    bool flipX = false;
    bool flipY = false;

private:
    struct Grid {
        int32_t across;
        int32_t down;
    };
    // The grid of sub-pixel positions the sub-passes take, at most kMaxViews cells.
    Grid grid() const;
    // Additive blending for the sub-pass, over one clear before the first; false for an index out of range.
    bool beginSubPass(GRenderState& state, int32_t index);
};
