#include "nodes/geometry/GvGeometryNode.h"

#include "base/BBox.h"
#include "geometry/GBuildShellTraversal.h"
#include "geometry/GShell.h"
#include "traversal/GBBoxTraversal.h"
#include "traversal/GglRenderTraversal.h"
#include "traversal/GTraversal.h"

RT_DEFINE_TYPE(GvGeometryNode, GvChildNode)
GV_DEFINE_FIELD_TABLE(GvGeometryNode)

namespace {

// Build-shell traversals are the only ones for which shells are built in geometry and default hooks.
bool buildsShells(const GTraversal& traversal)
{
    return traversal.isOfType(GBuildShellTraversal::rtTypeInfo);
}

bool preloads(const GTraversal& traversal)
{
    return traversal.preloadInlines;
}

}  // namespace

GvGeometryNode::GvGeometryNode()
{
    setFlag(kGrouping);
    solid.setValue(true);
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addMetadataField(table, metadata);
}

GvGeometryNode::~GvGeometryNode() = default;

GShell* GvGeometryNode::getShell() const
{
    return static_cast<GShell*>(shell_.get());
}

void GvGeometryNode::setShell(GShell* shell)
{
    shell_.set(shell);
}

int32_t GvGeometryNode::buildShell(GTraversal&)
{
    return 0;
}

int32_t GvGeometryNode::doBuildShell(GTraversal& traversal)
{
    if (!shell_)
        buildShell(traversal);
    if (GShell* shell = getShell()) {
        if (auto* builder = rtCast<GBuildShellTraversal>(&traversal))
            return builder->mergeShell(shell) ? 0 : -1;
        return 0;
    }
    return GvChildNode::doBuildShell(traversal);
}

int32_t GvGeometryNode::doAction(GTraversal&)
{
    setShell(nullptr);
    return 1;
}

int32_t GvGeometryNode::doRender(GTraversal& traversal)
{
    if (!shell_)
        buildShell(traversal);
    int32_t result = 0;
    bool anyShape = false;
    for (int32_t i = 0; i < faceColorShapes.getCount(); ++i) {
        if (GvNode* shape = faceColorShapes.get1Value(i)) {
            anyShape = true;
            result = shape->doRender(traversal);
        }
    }
    if (faceColorShapes.getCount() > 0)
        return anyShape ? result : 0;
    GShell* shell = getShell();
    if (shell == nullptr)
        return doGeneric(traversal);
    auto* render = rtCast<GglRenderTraversal>(&traversal);
    if (render == nullptr || render->renderState == nullptr)
        return 0;
    if (!render->isShellVisible(shell->boundingBox()))
        return -4;
    render->applyAppearance(shell, solid.getValue() == 0);
    return shell->render(*render, *render->renderState);
}

int32_t GvGeometryNode::doBBox(GTraversal& traversal)
{
    if (!shell_ && preloads(traversal))
        buildShell(traversal);
    if (GShell* shell = getShell()) {
        if (auto* boxes = rtCast<GBBoxTraversal>(&traversal)) {
            boxes->addBox(shell->boundingBox(), false);
            return 0;
        }
    }
    return doGeometry(traversal);
}

int32_t GvGeometryNode::doGeometry(GTraversal& traversal)
{
    if (!buildsShells(traversal))
        return 0;
    return doBuildShell(traversal);
}

int32_t GvGeometryNode::doGeneric(GTraversal& traversal)
{
    if (buildsShells(traversal))
        return doBuildShell(traversal);
    return -1;
}

bool GvGeometryNode::getBBox(BBox& box)
{
    if (GShell* shell = getShell()) {
        box = shell->boundingBox();
        return true;
    }
    return GvChildNode::getBBox(box);
}

int32_t GvGeometryNode::fieldChanged(GvField* field)
{
    if (field == &metadata)
        return 0;
    invalidate();
    if (field == &useTransparentQuality)
        return 0;
    setShell(nullptr);
    return setChanged();
}

GvNode* GvGeometryNode::asType(RTType, bool)
{
    return nullptr;
}

bool GvGeometryNode::isOutside(const Point3<float>& point)
{
    GShell* shell = getShell();
    if (shell == nullptr)
        return false;
    const BBox& box = shell->boundingBox();
    return point.x < box.minimum.x || point.y < box.minimum.y || point.z < box.minimum.z ||
           point.x > box.maximum.x || point.y > box.maximum.y || point.z > box.maximum.z;
}

bool GvGeometryNode::isPlanar()
{
    GShell* shell = getShell();
    return shell != nullptr && (shell->attributes & GShell::kAttributePlanar) != 0;
}

bool GvGeometryNode::isSolid()
{
    return false;
}

bool GvGeometryNode::isPrimitiveShell()
{
    GShell* shell = getShell();
    return shell != nullptr && (shell->attributes & (GShell::kAttributeBox1 | GShell::kAttributeBox2)) != 0;
}

bool GvGeometryNode::isCcw()
{
    return true;
}
