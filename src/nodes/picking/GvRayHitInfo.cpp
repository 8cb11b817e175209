#include "nodes/picking/GvRayHitInfo.h"

#include <algorithm>

#include "traversal/GRaySelectTraversal.h"
#include "vrml/GvBrowserServices.h"
#include "vrml/GvScene.h"

RT_DEFINE_TYPE(GvRayHitInfo, GvNodeMetadata)
GV_DEFINE_FIELD_TABLE(GvRayHitInfo)

GvRayHitInfo::GvRayHitInfo()
{
    clearFlag(kGrouping);
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    table.addField(L"hitPath", hitPath, kExposed);
    table.addField(L"hitNormal", hitNormal, kExposed);
    table.addField(L"hitPoint", hitPoint, kExposed);
    table.addField(L"hitPointGDC", hitPointGDC, kExposed);
    table.addField(L"hitPointGCC", hitPointGCC, kExposed);
    table.addField(L"hitColor", hitColor, kExposed);
    table.addField(L"hitTexCoord", hitTexCoord, kExposed);
    table.addField(L"hitMultiTexCoord", hitMultiTexCoord, kExposed);
    table.addField(L"hitNormalLocal", hitNormalLocal, kExposed);
    table.addField(L"hitPointLocal", hitPointLocal, kExposed);
    table.addField(L"hitFaceNormalLocal", hitFaceNormalLocal, kExposed);
    table.addField(L"hitMatrix", hitMatrix, kExposed);
    table.addField(L"hitInfo", hitInfo, kExposed);
    table.addField(L"indexGI", indexGI, kExposed);
    addMetadataField(table, metadata);
}

bool GvRayHitInfo::setFromPickRecord(const GRayHit& hit)
{
    fill(hit, false);
    return true;
}

void GvRayHitInfo::fill(const GRayHit& hit, bool wholePath)
{
    hitNormal.setValue(hit.normal);
    hitColor.setValue(hit.colour);
    hitTexCoord.setValue(hit.texCoords[0].x, hit.texCoords[0].y);
    const int32_t units = std::clamp(hit.texCoordSetCount, 0, GRayHit::kMaxTexCoordSets);
    hitMultiTexCoord.setValues(units, hit.texCoords);
    hitPoint.setValue(hit.point);
    hitPointLocal.setValue(hit.localPoint);
    hitNormalLocal.setValue(hit.normal);
    hitFaceNormalLocal.setValue(hit.faceNormal);
    hitMatrix.setValue(hit.matrix);
    hitInfo.setValues(4, hit.hitInfo);

    auto first = hit.path.begin();
    if (!wholePath && first != hit.path.end() && rtCast<GvScene>(*first) != nullptr)
        ++first;
    hitPath.removeAll();
    for (auto node = first; node != hit.path.end(); ++node)
        hitPath.append(*node);
    hitPath.setDefault(false);
    hitPath.touch();

    // Stored without an event: the propagation flag held off around the store silences the touch.
    const bool propagating = indexGI.hasFlag(GvField::kPropagate);
    indexGI.clearFlag(GvField::kPropagate);
    indexGI.setValue(hit.instanceIndex);
    if (propagating)
        indexGI.setFlag(GvField::kPropagate);
}

void GvRayHitInfo::prepareNearestPick(GvBrowserServices& browser, GRaySelectTraversal& traversal)
{
    traversal.pickMode = GRaySelectTraversal::kPickPlain;
    traversal.nearestOnly = true;
    traversal.detailedHits = true;
    browser.preparePick(traversal);
}

bool GvRayHitInfo::pickBetween(GvBrowserServices& browser, const Point3<float>& from, const Point3<float>& to,
                               GvNode* root)
{
    // Without a direction there is no ray; geometry around the point must not answer as if crossed.
    if (!from.differs(to))
        return false;
    GRaySelectTraversal traversal;
    prepareNearestPick(browser, traversal);
    traversal.setRay(from, to);
    if (!browser.walkPick(traversal, root))
        return false;
    const GRayHit* hit = traversal.nearestHit();
    if (hit == nullptr)
        return false;
    return setFromPickRecord(*hit);
}

bool GvRayHitInfo::pickAt(GvBrowserServices& browser, const Point3<float>& position, bool sensorHandling)
{
    if (sensorHandling) {
        const GRayHit* hit = browser.pickWithSensors(position.x, position.y);
        if (hit == nullptr)
            return false;
        fill(*hit, true);
        return true;
    }
    Point3<float> from;
    Point3<float> to;
    if (!browser.pickRayAt(position, from, to))
        return false;
    GRaySelectTraversal traversal;
    prepareNearestPick(browser, traversal);
    traversal.setRay(from, to);
    if (!browser.walkPick(traversal, nullptr))
        return false;
    const GRayHit* hit = traversal.nearestHit();
    if (hit == nullptr)
        return false;
    fill(*hit, true);
    return true;
}
