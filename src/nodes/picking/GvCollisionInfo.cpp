#include "nodes/picking/GvCollisionInfo.h"

#include <algorithm>
#include <cmath>

#include "nodes/picking/GvRayHitInfo.h"
#include "vrml/GvBrowserServices.h"

RT_DEFINE_TYPE(GvCollisionInfo, GvNode)
GV_DEFINE_FIELD_TABLE(GvCollisionInfo)

GvCollisionInfo::GvCollisionInfo()
{
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    table.addField(L"isColliding", isColliding, GvFieldEntry::kEventOut);
    table.addField(L"collisionPoint", collisionPoint, GvFieldEntry::kEventOut);
    table.addField(L"collisionNormal", collisionNormal, GvFieldEntry::kEventOut);
    table.addField(L"freeDistance", freeDistance, GvFieldEntry::kEventOut);
    table.addField(L"collisionPath", collisionPath, GvFieldEntry::kEventOut);
}

bool GvCollisionInfo::compute(const Point3<float>& position, const Point3<float>& motion, float distance,
                              GvNode* root)
{
    GvBrowserServices* browser = getBrowser();
    const float length = std::sqrt(motion.dot(motion));
    if (browser == nullptr || !(length > 0.0f))
        return false;
    // The ray runs the motion and the kept distance beyond it; a hit within that range stops the move.
    const float reach = length + std::max(0.0f, distance);
    const Point3<float> end = position + motion * (reach / length);
    GvNodeHandle hold(new GvRayHitInfo);
    auto& hit = static_cast<GvRayHitInfo&>(*hold);
    hit.setBrowser(browser);
    const bool colliding = browser->fillRayHitAlong(position, end, root, hit);
    isColliding.setValue(colliding);
    if (!colliding) {
        freeDistance.setValue(length);
        return true;
    }
    collisionPoint.setValue(hit.hitPoint.getValue());
    collisionNormal.setValue(hit.hitNormal.getValue());
    collisionPath.removeAll();
    collisionPath.addNodes(hit.hitPath);
    collisionPath.touch();
    freeDistance.setValue(std::clamp(hit.hitDistance.getValue() * reach - std::max(0.0f, distance), 0.0f, length));
    return true;
}
