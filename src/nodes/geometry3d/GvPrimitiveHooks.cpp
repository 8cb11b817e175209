#include "nodes/geometry3d/GvPrimitiveHooks.h"

#include "geometry/GBuildShellTraversal.h"
#include "geometry/GShellI.h"
#include "nodes/geometry/GvGeometryNode.h"
#include "traversal/GBBoxTraversal.h"
#include "traversal/GRenderState.h"
#include "traversal/GglRenderTraversal.h"
#include "vrml/GTraversal.h"
#include "traversal/GvAppearanceApply.h"
#include "vrml/GvFieldTable.h"

namespace GvPrimitiveHooks {

namespace {

void setCullingState(GvGeometryNode& node, GTraversal& traversal)
{
    traversal.solid = node.solid.getValue() != 0 ? 1 : 0;
    traversal.clockwise = 0;
}

GShell* shellOf(GvGeometryNode& node, GTraversal& traversal)
{
    if (node.getShell() == nullptr)
        node.buildShell(traversal);
    return node.getShell();
}

}  // namespace

void addBaseEntries(GvFieldTableBuilder& table, GvGeometryNode& node)
{
    table.addField(L"solid", node.solid, GvFieldEntry::kExposedField, nullptr, GvFieldEntry::kX3dField);
    table.addField(L"useTransparentQuality", node.useTransparentQuality, GvFieldEntry::kExposedField);
    table.addField(L"metadata", node.metadata, GvFieldEntry::kExposedField, nullptr, GvFieldEntry::kX3dField);
}

void addCodedField(GvFieldTableBuilder& table, const wchar_t* name, GvField& field, int32_t defCode,
                   int32_t quantisation, float minimum)
{
    table.addFieldWithCodes(name, field, GvFieldEntry::kField, 0, defCode, -1, -1, -1, quantisation, 0, -1, -1,
                            minimum);
}

int32_t installShell(GvGeometryNode& node, const GvNodeHandle& indexed)
{
    auto* shell = rtCast<GShellI>(indexed.get());
    if (shell == nullptr)
        return -1;
    shell->update();
    shell->getNormals();
    GvNodeHandle plain(shell->convertToShell(nullptr, true));
    auto* converted = rtCast<GShell>(plain.get());
    if (converted == nullptr)
        return -1;
    node.setShell(converted);
    converted->update();
    return 0;
}

int32_t render(GvGeometryNode& node, GTraversal& traversal, int32_t invisibleResult)
{
    GShell* shell = shellOf(node, traversal);
    if (shell == nullptr)
        return -1;
    auto* renderer = rtCast<GglRenderTraversal>(&traversal);
    if (renderer == nullptr || renderer->renderState == nullptr)
        return 0;
    if (!renderer->isShellVisible(shell->boundingBox()))
        return -4;
    const bool solid = node.solid.getValue() != 0;
    if ((renderer->applyAppearance(shell, !solid) & GvAppearanceApply::kInvisible) != 0)
        return invisibleResult;
    if (node.queueIfTransparent(*renderer, *shell))
        return GvGeometryNode::kQueuedTransparent;
    setCullingState(node, traversal);
    renderer->renderState->setCulling(solid, false);
    return shell->render(*renderer, *renderer->renderState);
}

int32_t traverseGeometry(GvGeometryNode& node, GTraversal& traversal)
{
    if (!traversal.isOfType(GBuildShellTraversal::rtTypeInfo))
        return 0;
    setCullingState(node, traversal);
    if (shellOf(node, traversal) == nullptr)
        return 0;
    return node.doBuildShell(traversal);
}

int32_t pick(GvGeometryNode& node, GTraversal& traversal)
{
    if (shellOf(node, traversal) == nullptr)
        return 0;
    setCullingState(node, traversal);
    return node.GvGeometryNode::doRaySelect(traversal);
}

int32_t addBox(GTraversal& traversal, const BBox& box)
{
    if (auto* boxes = rtCast<GBBoxTraversal>(&traversal))
        boxes->addBox(box, false);
    return 0;
}

}  // namespace GvPrimitiveHooks
