#include "nodes/geometry/GvGeometryNode.h"

#include "base/BBox.h"
#include "geometry/GBuildShellTraversal.h"
#include "geometry/GShell.h"
#include "geometry/GShellI.h"
#include "traversal/GBBoxTraversal.h"
#include "traversal/GRaySelectTraversal.h"
#include "traversal/GglRenderTraversal.h"
#include "traversal/GTraversal.h"
#include "traversal/GvAppearanceApply.h"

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

// Ray parameter of the hit with triangle a b c, negative when the ray misses it.
float rayTriangle(const Point3<float>& start, const Point3<float>& direction, const Point3<float>& a,
                  const Point3<float>& b, const Point3<float>& c)
{
    const Point3<float> e1{b.x - a.x, b.y - a.y, b.z - a.z};
    const Point3<float> e2{c.x - a.x, c.y - a.y, c.z - a.z};
    const Point3<float> p = direction.cross(e2);
    const float det = e1.dot(p);
    if (det == 0.0f)
        return -1.0f;
    const Point3<float> s{start.x - a.x, start.y - a.y, start.z - a.z};
    const float u = s.dot(p) / det;
    if (u < 0.0f || u > 1.0f)
        return -1.0f;
    const Point3<float> q = s.cross(e1);
    const float v = direction.dot(q) / det;
    if (v < 0.0f || u + v > 1.0f)
        return -1.0f;
    return e2.dot(q) / det;
}

// The nearest ray parameter within the traversal's range over the shell's faces (fanned), -1 for none.
float pickShell(GRaySelectTraversal& traversal, const GShell& shell)
{
    Point3<float> start;
    Point3<float> direction;
    traversal.localRay(start, direction);
    const int32_t* list = shell.faces.data();
    const int32_t length = shell.faces.getCount();
    // Face entries of an indexed shell number its tuples, which lead to the positions.
    const auto* indexed = rtCast<GShellI>(&shell);
    const int32_t vertexCount = shell.getVertexCount();
    const Point3<float>* points = shell.vertices.data();
    const auto position = [&](int32_t i) -> const Point3<float>* {
        return indexed != nullptr ? indexed->tuplePosition(i) : points + i;
    };
    float nearest = -1.0f;
    int32_t at = 0;
    while (at < length) {
        const int32_t count = list[at] < 0 ? -list[at] : list[at];
        const bool hole = list[at] < 0;
        ++at;
        // A count running past the list ends the walk; indexes come from outside.
        if (count > length - at)
            break;
        for (int32_t k = 2; !hole && k < count; ++k) {
            const int32_t i0 = list[at];
            const int32_t i1 = list[at + k - 1];
            const int32_t i2 = list[at + k];
            if (i0 < 0 || i1 < 0 || i2 < 0 || i0 >= vertexCount || i1 >= vertexCount || i2 >= vertexCount)
                continue;
            const Point3<float>* p0 = position(i0);
            const Point3<float>* p1 = position(i1);
            const Point3<float>* p2 = position(i2);
            if (p0 == nullptr || p1 == nullptr || p2 == nullptr)
                continue;
            const float t = rayTriangle(start, direction, *p0, *p1, *p2);
            if (t >= traversal.rayNear && t <= traversal.rayFar && (nearest < 0.0f || t < nearest))
                nearest = t;
        }
        at += count;
    }
    return nearest;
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

int32_t GvGeometryNode::doRaySelect(GTraversal& traversal)
{
    GPathLink link;
    link.node = this;
    link.parent = traversal.pathTop;
    traversal.pathTop = &link;
    int32_t result = 0;
    auto* picker = rtCast<GRaySelectTraversal>(&traversal);
    if (GShell* shell = getShell(); shell != nullptr && picker != nullptr) {
        if (picker->rayHitsBox(shell->boundingBox())) {
            const float t = pickShell(*picker, *shell);
            if (t >= 0.0f) {
                picker->addHit(this, t);
                result = 1;
            }
        }
    } else {
        result = doPath(traversal);
    }
    traversal.pathTop = link.parent;
    return result;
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
    if ((render->applyAppearance(shell, solid.getValue() == 0) & GvAppearanceApply::kInvisible) != 0)
        return -4;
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
