#include "traversal/GRenderMethodSolidEdges.h"

#include "traversal/GRenderState.h"
#include "traversal/GglRenderTraversal.h"

RT_DEFINE_TYPE(GRenderMethodSolidEdges, GRenderMethod)

namespace {

constexpr uint32_t kDrawn = GRenderModeSettings::kStyleDrawn;
constexpr uint32_t kKeepColors = GRenderModeSettings::kStyleKeepColors;

void setDrawn(GPassStyle& style, bool drawn)
{
    style.flags = drawn ? style.flags | kDrawn : style.flags & ~kDrawn;
}

// Drawn in the pass colour rather than the geometry's own colours.
void drawWithPassColor(GPassStyle& style)
{
    style.flags = (style.flags | kDrawn) & ~kKeepColors;
}

}  // namespace

int32_t GRenderMethodSolidEdges::passCount()
{
    return 2;
}

int32_t GRenderMethodSolidEdges::beginFrame(GglRenderTraversal& traversal)
{
    GRenderState* state = traversal.renderState;
    if (state == nullptr)
        return 0;
    savedColorWriteMask = state->colorWriteMask;
    savedDepthFunc = state->depthFunc;
    // The passes rewrite the styles; the next frame of another method must find them as they were.
    savedFaces = state->style(GDrawPass::faces);
    savedEdges = state->style(GDrawPass::edges);
    savedSilhouette = state->style(GDrawPass::silhouette);
    saved_ = true;
    return 0;
}

int32_t GRenderMethodSolidEdges::endFrame(GglRenderTraversal& traversal)
{
    GRenderState* state = traversal.renderState;
    if (state == nullptr)
        return 0;
    if (saved_) {
        state->setColorWriteMask(savedColorWriteMask);
        state->setDepthFunc(savedDepthFunc);
        state->style(GDrawPass::faces) = savedFaces;
        state->style(GDrawPass::edges) = savedEdges;
        state->style(GDrawPass::silhouette) = savedSilhouette;
        saved_ = false;
    }
    state->enablePolygonOffsetFill(false);
    state->enablePolygonOffsetLine(false);
    return 0;
}

int32_t GRenderMethodSolidEdges::beginPass(GglRenderTraversal& traversal, int32_t pass)
{
    GRenderState* state = traversal.renderState;
    if (state == nullptr || pass < 0 || pass > 1)
        return 0;
    if (hiddenLine)
        hiddenLinePass(traversal, *state, pass);
    else
        solidEdgesPass(*state, pass);
    return 0;
}

void GRenderMethodSolidEdges::solidEdgesPass(GRenderState& state, int32_t pass)
{
    GPassStyle& faces = state.style(GDrawPass::faces);
    GPassStyle& edges = state.style(GDrawPass::edges);
    if (pass == 0) {
        state.setPolygonOffset(1.0f, 1.0f);
        state.enablePolygonOffsetFill(true);
        faces.flags |= kDrawn | kKeepColors;
        setDrawn(edges, false);
    } else {
        state.enablePolygonOffsetFill(false);
        state.setPolygonOffset(-2.0f, -1.0f);
        state.enablePolygonOffsetLine(true);
        state.setDepthFunc(kCompareLessEqual);
        setDrawn(faces, false);
        drawWithPassColor(edges);
    }
}

void GRenderMethodSolidEdges::hiddenLinePass(GglRenderTraversal& traversal, GRenderState& state, int32_t pass)
{
    GPassStyle& faces = state.style(GDrawPass::faces);
    GPassStyle& edges = state.style(GDrawPass::edges);
    GPassStyle& outline = state.style(GDrawPass::silhouette);
    if (pass == 0) {
        state.setDepthTest(true);
        state.setDepthFunc(kCompareLessEqual);
        state.setFillMode(GRenderState::kFillLines);
        setDrawn(faces, false);
        if (silhouette) {
            setDrawn(edges, false);
            drawWithPassColor(outline);
        } else {
            drawWithPassColor(edges);
            setDrawn(outline, false);
        }
    } else {
        state.setFillMode(GRenderState::kFillSolid);
        state.setColorRGBA(state.clearColor);
        state.setPolygonOffset(1.0f, 1.0f);
        state.enablePolygonOffsetFill(true);
        state.setDepthFunc(GRenderState::kCompareLess);
        setDrawn(faces, true);
        setDrawn(edges, false);
        setDrawn(outline, false);
    }
    traversal.setFlag(false);
}
