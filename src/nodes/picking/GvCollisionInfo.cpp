#include "nodes/picking/GvCollisionInfo.h"

#include <algorithm>
#include <cmath>

#include "geometry/GShell.h"
#include "geometry/GShellCollision.h"
#include "geometry/opcode/TreeCollider.h"
#include "nodes/geometry/GvGeometryNode.h"
#include "nodes/shape/GvShape.h"
#include "traversal/GAvatarCollision.h"
#include "traversal/GRaySelectTraversal.h"
#include "vrml/GvBrowserServices.h"

RT_DEFINE_TYPE(GvCollisionInfo, GvNodeMetadata)
GV_DEFINE_FIELD_TABLE(GvCollisionInfo)

namespace {

// A local normal carried to world space by the point matrix whose inverse is given (the inverse
// transposed), made unit.
Point3<float> worldNormal(const Matrix& inverse, const Point3<float>& n)
{
    Point3<float> out;
    for (int column = 0; column < 3; ++column)
        out[column] = inverse(column, 0) * n.x + inverse(column, 1) * n.y + inverse(column, 2) * n.z;
    const float length = std::sqrt(out.dot(out));
    return length > 0.0f ? out * (1.0f / length) : out;
}

}  // namespace

GvCollisionInfo::GvCollisionInfo()
{
    clearFlag(kGrouping);
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    table.addField(L"hitPath", hitPath, kExposed);
    table.addField(L"hitNormal", hitNormal, kExposed);
    table.addField(L"hitPoint", hitPoint, kExposed);
    table.addField(L"hitTexCoord", hitTexCoord, kExposed);
    table.addField(L"hitNormalLocal", hitNormalLocal, kExposed);
    table.addField(L"hitPointLocal", hitPointLocal, kExposed);
    table.addField(L"hitMatrix", hitMatrix, kExposed);
    table.addField(L"hitInfo", hitInfo, kExposed);
    addMetadataField(table, metadata);
    table.addField(L"isColliding", isColliding, GvFieldEntry::kEventOut);
    table.addField(L"collisionPoint", collisionPoint, GvFieldEntry::kEventOut);
    table.addField(L"collisionNormal", collisionNormal, GvFieldEntry::kEventOut);
    table.addField(L"freeDistance", freeDistance, GvFieldEntry::kEventOut);
    table.addField(L"collisionPath", collisionPath, GvFieldEntry::kEventOut);
}

GShell* GvCollisionInfo::shellOf(GvNode* node, GTraversal& traversal)
{
    GvNode* effective = node != nullptr ? node->getEffectiveNode(false) : nullptr;
    if (auto* shell = rtCast<GShell>(effective))
        return shell;
    if (auto* shape = rtCast<GvShape>(effective)) {
        GvNode* geometry = shape->geometry.getValue();
        effective = geometry != nullptr ? geometry->getEffectiveNode(false) : nullptr;
    }
    auto* geometry = rtCast<GvGeometryNode>(effective);
    if (geometry == nullptr)
        return nullptr;
    if (geometry->getShell() == nullptr)
        geometry->buildShell(traversal);
    return geometry->getShell();
}

bool GvCollisionInfo::collide(GvBrowserServices& browser, GvNode* node, const Matrix* placement, GvNode* root,
                              const Matrix* rootMatrix)
{
    GRaySelectTraversal traversal;
    traversal.pickMode = GRaySelectTraversal::kPickVolume;
    traversal.nearestOnly = true;
    traversal.detailedHits = true;
    browser.preparePick(traversal);

    // The shell and its model stay held for the walk, which may run events that drop the node.
    GvNodeHandle held(shellOf(node, traversal));
    auto* shell = static_cast<GShell*>(held.get());
    if (shell == nullptr)
        return false;
    shell->update();
    const std::atomic<bool>* stop = browser.scriptStopFlag();
    if (!shell->collisionModel || (shell->pending & GShell::kPendingCollision) != 0)
        shell->buildCollisionModel(stop);
    if (!shell->collisionModel || shell->collisionModel->model.empty())
        return false;

    Opcode::TreeCollider collider;
    collider.setStopRequest(stop);
    GAvatarCollision avatar;
    avatar.collider = &collider;
    avatar.model = &shell->collisionModel->model;
    avatar.shell = shell;
    if (placement != nullptr)
        avatar.matrix = *placement;
    // Shells whose boxes miss the placed test box are not tested.
    const BBox& local = shell->boundingBox();
    Point3<float> corners[8];
    for (int32_t i = 0; i < 8; ++i) {
        const Point3<float> corner{(i & 1) ? local.maximum.x : local.minimum.x,
                                   (i & 2) ? local.maximum.y : local.minimum.y,
                                   (i & 4) ? local.maximum.z : local.minimum.z};
        avatar.matrix.transformPoint(corner, corners[i]);
    }
    BBox volume;
    volume.setFromPoints(8, corners);
    traversal.volume = &volume;
    traversal.avatar = &avatar;
    if (rootMatrix != nullptr)
        traversal.loadMatrix(*rootMatrix);
    if (!browser.walkPick(traversal, root))
        return false;
    const GRayHit* hit = traversal.nearestHit();
    if (hit == nullptr || !avatar.found)
        return false;

    hitNormal.setValue(hit->normal);
    hitTexCoord.setValue(hit->texCoords[0].x, hit->texCoords[0].y);
    hitPoint.setValue(hit->point);
    hitPointLocal.setValue(hit->localPoint);
    hitNormalLocal.setValue(hit->normal);
    hitMatrix.setValue(hit->matrix);
    hitInfo.setValues(4, hit->hitInfo);
    hitPath.removeAll();
    for (GvNode* entry : hit->path)
        hitPath.append(entry);
    hitPath.setDefault(false);
    hitPath.touch();
    return true;
}

bool GvCollisionInfo::compute(const Point3<float>& position, const Point3<float>& motion, float distance,
                              GvNode* root)
{
    GvBrowserServices* browser = getBrowser();
    const float length = std::sqrt(motion.dot(motion));
    if (browser == nullptr || !(length > 0.0f))
        return false;
    // The ray runs the motion and the kept distance beyond it; a hit within that range stops the move.
    const float keep = std::max(0.0f, distance);
    const float reach = length + keep;
    GRaySelectTraversal traversal;
    traversal.pickMode = GRaySelectTraversal::kPickPlain;
    traversal.detailedHits = true;
    browser->preparePick(traversal);
    traversal.setRay(position, position + motion * (reach / length));
    const GRayHit* hit = browser->walkPick(traversal, root) ? traversal.nearestHit() : nullptr;
    isColliding.setValue(hit != nullptr);
    if (hit == nullptr) {
        freeDistance.setValue(length);
        return true;
    }
    collisionPoint.setValue(hit->point);
    collisionNormal.setValue(worldNormal(hit->inverse, hit->normal));
    collisionPath.removeAll();
    for (GvNode* entry : hit->path)
        collisionPath.append(entry);
    collisionPath.touch();
    freeDistance.setValue(std::clamp(hit->distance * reach - keep, 0.0f, length));
    return true;
}
