#include "nodes/hanim/GvJoint.h"

#include <algorithm>
#include <unordered_map>

#include "nodes/hanim/GvDisplacer.h"
#include "traversal/GBBoxTraversal.h"
#include "traversal/GGeometryTraversal.h"
#include "traversal/GSkinMatrixStack.h"
#include "vrml/GTraversal.h"

RT_DEFINE_TYPE(GvJoint, GvTransform)
GV_DEFINE_FIELD_TABLE(GvJoint)

GvJoint::GvJoint()
{
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, -1, 13, 13, 13, 5);
    table.addField(L"center", center, kExposed);
    table.addField(L"children", children, kExposed);
    table.addField(L"llimit", llimit, kExposed);
    table.addField(L"limitOrientation", limitOrientation, kExposed);
    table.addField(L"name", name, kExposed);
    table.addField(L"rotation", rotation, kExposed);
    table.addField(L"scale", scale, kExposed);
    table.addField(L"scaleOrientation", scaleOrientation, kExposed);
    table.addField(L"skinCoordIndex", skinCoordIndex, kExposed);
    table.addField(L"skinCoordWeight", skinCoordWeight, kExposed);
    table.addField(L"stiffness", stiffness, kExposed);
    table.addField(L"translation", translation, kExposed);
    table.addField(L"ulimit", ulimit, kExposed);
    addChildrenEvents(table);
    table.addField(L"displacers", displacers, kExposed);
    table.addField(L"metadata", metadata, kExposed, nullptr, GvFieldEntry::kX3dField);
    table.completeCoding();
}

GvJoint::~GvJoint() = default;

bool GvJoint::addChild(GvNode* child)
{
    if (rtCast<GvDisplacer>(child) != nullptr) {
        displacers.append(child);
        return true;
    }
    return GvGroup::addChild(child);
}

void GvJoint::skinStep(GTraversal& traversal)
{
    auto* geometry = rtCast<GGeometryTraversal>(&traversal);
    if (geometry == nullptr)
        return;
    const Matrix& local = getMatrix();
    if (children.getCount() > 0)
        geometry->pushMatrix(local);
    GSkinMatrixStack* outer = geometry->skinElement();
    if (outer == nullptr)
        return;
    // Popped with the level the caller opened.
    if (const GSkinMatrixStack* element = geometry->pushSkinMatrix(local, outer))
        addSkinShare(geometry->skin, element->matrix);
}

void GvJoint::addSkinShare(GSkinArrays& skin, const Matrix& matrix) const
{
    const int32_t indexCount = skinCoordIndex.getCount();
    if (indexCount == 0 || skin.sourceCoords == nullptr || skin.targetCoords == nullptr)
        return;
    const int32_t weightCount = skinCoordWeight.getCount();
    const auto weightAt = [&](int32_t k) { return k < weightCount ? skinCoordWeight[k] : 1.0f; };

    const PointArray& rest = *skin.sourceCoords;
    const int32_t n = std::min(rest.getCount(), skin.targetCoords->getCount());
    // The displaced points, by index: only the points the joint lists are read, so a skin of many points
    // is not copied for each joint.
    std::unordered_map<int32_t, Point3<float>> displaced;
    for (int32_t d = 0; d < displacers.getCount(); ++d) {
        GvNode* node = displacers.get1Value(d);
        const auto* displacer = rtCast<GvDisplacer>(node != nullptr ? node->getEffectiveNode(true) : nullptr);
        if (displacer == nullptr || displacer->weight.getValue() == 0.0f)
            continue;
        const float weight = displacer->weight.getValue();
        const int32_t count = std::min(displacer->coordIndex.getCount(), displacer->displacements.getCount());
        // Each starts from the undisplaced pose: of two moving one point the later one's move stays.
        for (int32_t k = 0; k < count; ++k) {
            const int32_t i = displacer->coordIndex[k];
            if (i >= 0 && i < n)
                displaced.insert_or_assign(i, rest[i] + displacer->displacements[k] * weight);
        }
    }

    // Each listed index adds its weighted share; a point listed twice adds twice. Normals are not displaced.
    const auto addShares = [&](const PointArray& from, PointArray& to, int32_t count, auto carry, bool moved) {
        Point3<float>* target = to.writableData();
        for (int32_t k = 0; k < indexCount; ++k) {
            const int32_t i = skinCoordIndex[k];
            if (i < 0 || i >= count)
                continue;
            const auto found = moved ? displaced.find(i) : displaced.end();
            Point3<float> p{};
            (matrix.*carry)(found != displaced.end() ? found->second : from[i], p);
            target[i] += p * weightAt(k);
        }
    };
    addShares(rest, *skin.targetCoords, n, &Matrix::transformPoint, !displaced.empty());
    if (skin.sourceNormals != nullptr && skin.targetNormals != nullptr) {
        const int32_t m = std::min(skin.sourceNormals->getCount(), skin.targetNormals->getCount());
        addShares(*skin.sourceNormals, *skin.targetNormals, m, &Matrix::transformVector, false);
    }
}

int32_t GvJoint::walkSkinned(GTraversal& traversal, Walk walk)
{
    // A joint among its own descendants ends at the level limit.
    if (traversal.depth >= traversal.maxDepth)
        return kDepthLimit;
    ++traversal.depth;
    auto* boxes = walk == Walk::box ? rtCast<GBBoxTraversal>(&traversal) : nullptr;
    if (boxes != nullptr)
        boxes->pushBBoxElement();
    skinStep(traversal);
    int32_t result = 0;
    if (walk == Walk::pick) {
        GPathLinkScope path(traversal, this);
        result = traverseLinkedNodes(traversal, path.link, children);
    } else {
        result = traverseChildren(traversal);
    }
    if (boxes != nullptr) {
        boxes->mergeBBoxIntoParentTransformed(getMatrix(), hasFlag(kInvalid));
        clearFlag(kInvalid);
    }
    traversal.popAttributes();
    return result;
}

int32_t GvJoint::doRender(GTraversal& traversal)
{
    return walkSkinned(traversal, Walk::render);
}

int32_t GvJoint::doRaySelect(GTraversal& traversal)
{
    return walkSkinned(traversal, Walk::pick);
}

int32_t GvJoint::doBBox(GTraversal& traversal)
{
    return walkSkinned(traversal, Walk::box);
}
