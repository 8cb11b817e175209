#include "nodes/picking/GvRayHitInfo.h"

#include <cmath>

#include "traversal/GRaySelectTraversal.h"
#include "vrml/GvBrowserServices.h"

RT_DEFINE_TYPE(GvRayHitInfo, GvNode)
GV_DEFINE_FIELD_TABLE(GvRayHitInfo)

GvRayHitInfo::GvRayHitInfo()
{
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    table.addField(L"hitPath", hitPath, GvFieldEntry::kEventOut);
    table.addField(L"hitPoint", hitPoint, GvFieldEntry::kEventOut);
    table.addField(L"hitNormal", hitNormal, GvFieldEntry::kEventOut);
    table.addField(L"hitTexCoord", hitTexCoord, GvFieldEntry::kEventOut);
    table.addField(L"hitDistance", hitDistance, GvFieldEntry::kEventOut);
}

bool GvRayHitInfo::pickAt(float x, float y)
{
    GvBrowserServices* browser = getBrowser();
    return browser != nullptr && browser->fillRayHitAt(x, y, *this);
}

bool GvRayHitInfo::pickAlong(const Point3<float>& from, const Point3<float>& to, GvNode* root)
{
    GvBrowserServices* browser = getBrowser();
    return browser != nullptr && browser->fillRayHitAlong(from, to, root, *this);
}

void GvRayHitInfo::setFromPickRecord(const GRayHit& hit)
{
    hitPath.removeAll();
    for (GvNode* node : hit.path)
        hitPath.append(node);
    hitPath.touch();
    hitPoint.setValue(hit.point);
    // Normals are local: carried to world space by the inverse transpose, that is the inverse's columns.
    Point3<float> normal{0.0f, 0.0f, 0.0f};
    for (int column = 0; column < 3; ++column) {
        normal[column] = hit.inverse(column, 0) * hit.normal.x + hit.inverse(column, 1) * hit.normal.y +
                         hit.inverse(column, 2) * hit.normal.z;
    }
    const float length = std::sqrt(normal.dot(normal));
    if (length > 0.0f)
        normal *= 1.0f / length;
    hitNormal.setValue(normal);
    hitTexCoord.setValue(hit.texCoords[0].x, hit.texCoords[0].y);
    hitDistance.setValue(hit.distance);
}
