#include "nodes/geometry2d/GvGeometryNode2D.h"

#include "geometry/GShell.h"
#include "nodes/geometry2d/GvCoordinate2D.h"
#include "nodes/geometry/GvFaceHelpers.h"
#include "nodes/geometry/GvColor.h"
#include "nodes/shape/GvAppearance.h"
#include "nodes/shape/GvLineProperties.h"
#include "nodes/shape/GvMaterial2D.h"
#include "traversal/GBBoxTraversal.h"
#include "traversal/GRenderState.h"
#include "traversal/GglRenderTraversal.h"
#include "traversal/GvAppearanceApply.h"
#include "vrml/GTraversal.h"
#include "vrml/GvFieldTable.h"
#include "vrml/GvNodeFields.h"

namespace {

GvNode* effective(GvNode* node)
{
    if (node == nullptr || node == GTraversal::reapplyMarker())
        return nullptr;
    return node->getEffectiveNode(false);
}

void setDrawn(GPassStyle& style, bool drawn)
{
    style.flags = drawn ? (style.flags | GRenderModeSettings::kStyleDrawn)
                        : (style.flags & ~GRenderModeSettings::kStyleDrawn);
}

}  // namespace

GvGeometryNode2D::Look GvGeometryNode2D::lookOf(const GTraversal& traversal)
{
    Look look;
    // The shape's own appearance names its material before the material is applied for this shape.
    GvNode* current = nullptr;
    if (auto* appearance = rtCast<GvAppearance>(effective(traversal.currentAppearance)))
        current = appearance->material.getValue();
    else if (traversal.currentMaterial != GTraversal::reapplyMarker())
        current = traversal.currentMaterial;
    if (auto* material = rtCast<GvMaterial2D>(effective(current))) {
        look.filled = material->filled.getValue() != 0;
        look.lineProperties = rtCast<GvLineProperties>(effective(material->lineProps.getValue()));
    }
    return look;
}

void GvGeometryNode2D::addMetadataEntry(GvFieldTableBuilder& table, GvField& metadata)
{
    table.addField(L"metadata", metadata, GvFieldEntry::kExposedField, nullptr, GvFieldEntry::kX3dField);
}

GvGeometryNode2D::BuildInput GvGeometryNode2D::startBuild(const GvSFNode& coord, const GvSFNode& color)
{
    setShell(nullptr);
    BuildInput input;
    if (auto* coordinates = rtCast<GvCoordinate2D>(gvface::resolved(coord.getValue())))
        coordinates->point.toPointArray(input.points);
    auto* colors = rtCast<GvColor>(gvface::resolved(color.getValue()));
    input.colors = colors != nullptr && colors->color.getCount() > 0 ? colors : nullptr;
    return input;
}

int32_t GvGeometryNode2D::takeIndexList(GvMFInt32& target, GvField* value)
{
    if (auto* list = rtCast<GvMFInt32>(value))
        target.copyFrom(*list);
    target.setDefault(false);
    return fieldChanged(&target);
}

int32_t GvGeometryNode2D::doRender(GTraversal& traversal)
{
    if (getShell() == nullptr)
        buildShell(traversal);
    GShell* shell = getShell();
    // A node that builds nothing (PointSet2D) draws nothing.
    if (shell == nullptr)
        return 0;
    return renderShell2D(traversal, *shell);
}

int32_t GvGeometryNode2D::renderShell2D(GTraversal& traversal, GShell& shell)
{
    auto* render = rtCast<GglRenderTraversal>(&traversal);
    if (render == nullptr || render->renderState == nullptr)
        return 0;
    if (!render->isShellVisible(shell.boundingBox()))
        return -4;
    const int32_t marks =
        render->applyAppearance(&shell, true) | static_cast<int32_t>(render->materialFlags);
    if ((marks & GvAppearanceApply::kInvisible) != 0)
        return -4;
    if (queueIfTransparent(*render, shell))
        return kQueuedTransparent;

    const Look look = lookOf(traversal);
    GRenderState& state = *render->renderState;
    GPassStyle& edges = state.style(GDrawPass::edges);
    GPassStyle& faces = state.style(GDrawPass::faces);
    const GPassStyle savedEdges = edges;
    const Point4<float> savedEdgeColor = state.color(GDrawPass::edges);
    const uint32_t savedFaces = faces.flags;
    int32_t result = 0;
    if (look.filled) {
        setDrawn(edges, false);
        setDrawn(faces, true);
        state.setCulling(false, false);
        result = shell.render(*render, state);
    }
    if (!look.filled || look.lineProperties != nullptr) {
        if (look.lineProperties != nullptr)
            look.lineProperties->apply(*render);
        else if (auto* fallback = rtCast<GvLineProperties>(effective(render->defaultLineProperties)))
            fallback->apply(*render);
        setDrawn(faces, false);
        // The outline keeps the material's colour.
        edges.flags |= GRenderModeSettings::kStyleDrawn | GRenderModeSettings::kStyleKeepColors;
        result = shell.render(*render, state);
        // The next shape applies its appearance and material afresh.
        render->currentMaterial = GTraversal::reapplyMarker();
        render->appearanceApplied = 0;
    }
    edges = savedEdges;
    state.color(GDrawPass::edges) = savedEdgeColor;
    faces.flags = savedFaces;
    return result;
}

int32_t GvGeometryNode2D::listSetBBox(GTraversal& traversal, const GvSFNode& coordinates)
{
    if (GShell* shell = getShell()) {
        if (auto* boxes = rtCast<GBBoxTraversal>(&traversal)) {
            boxes->addBox(shell->boundingBox(), false);
            return 0;
        }
        return 0;
    }
    if (GvNode* node = effective(coordinates.getValue()))
        return node->doBBox(traversal);
    return 0;
}
