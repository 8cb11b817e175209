/*
 * Casts a ray into the sensor's own children and copies the nearest hit to the output fields. A
 * change of ray or enabled arrives in fieldChanged, which calls castRay at once; that sets up a
 * pick traversal, runs it over the children and reads the result back. The traversal lives for one
 * cast, so nothing but the fields carries over to the next.
 */
#include "nodes/pointingdevicesensor/GvRayHitSensor.h"

#include <algorithm>

#include "traversal/GRaySelectTraversal.h"
#include "vrml/GvBrowserServices.h"

RT_DEFINE_TYPE(GvRayHitSensor, GvSensor)
GV_DEFINE_FIELD_TABLE(GvRayHitSensor)

namespace {

// The cast ray has no end of its own.
constexpr float kRayLength = 1e30f;

}  // namespace

GvRayHitSensor::GvRayHitSensor()
{
    markOutput(hitNormal);
    markOutput(hitPoint);
    markOutput(hitTexCoord);
    markOutput(touchTime);
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    constexpr int32_t kOut = GvFieldEntry::kEventOut;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    table.addField(L"enabled", enabled, kExposed);
    table.addField(L"ray", ray, kExposed);
    table.addField(L"children", children, kExposed);
    table.addField(L"hitNormal", hitNormal, kOut);
    table.addField(L"hitPoint", hitPoint, kOut);
    table.addField(L"hitColor", hitColor, kExposed);
    table.addField(L"hitTexCoord", hitTexCoord, kOut);
    table.addField(L"hitMultiTexCoord", hitMultiTexCoord, kExposed);
    table.addField(L"isActive", isActive, kOut);
    table.addField(L"touchTime", touchTime, kOut);
    addMetadataField(table, metadata);
}

// A change of ray or enabled is finished here and returns 0 without reaching the base class. Other
// fields, children among them, go to GvSensor and start no cast here.
int32_t GvRayHitSensor::fieldChanged(GvField* field)
{
    if (field == &ray || field == &enabled) {
        castRay();
        return 0;
    }
    return GvSensor::fieldChanged(field);
}

void GvRayHitSensor::castRay()
{
    if (!enabled.getValue()) {
        setActive(false);
        return;
    }
    if (ray.getCount() < 2)
        return;
    const Point3<float> origin = ray[0];
    const Point3<float> toward = ray[1] - origin;
    // Two equal points give no direction to normalise. For (0, 0, 5) and (0, 0, 0) the difference
    // is (0, 0, -5) and the direction (0, 0, -1).
    if (toward.length() <= 0.0f)
        return;

    GRaySelectTraversal traversal;
    traversal.pickMode = GRaySelectTraversal::kPickPlain;
    traversal.nearestOnly = true;
    traversal.detailedHits = true;
    // The traversal needs its stacks before it meets a child; without a browser to prepare it,
    // that is done by hand.
    if (GvBrowserServices* browser = getBrowser())
        browser->preparePick(traversal);
    else {
        traversal.initStacks();
        traversal.registerWWWElements();
    }
    traversal.rayStart = origin;
    traversal.rayDirection = toward.normalized();
    traversal.rayNear = 0.0f;
    traversal.rayFar = kRayLength;
    ++traversal.depth;
    // Null children are skipped, and a traversal that sets stop ends the loop early.
    for (int32_t i = 0; i < children.getCount() && traversal.stop == 0; ++i) {
        if (GvNode* child = children.get1Value(i))
            child->traverse(traversal);
    }
    traversal.popAttributes();

    const GRayHit* hit = traversal.nearestHit();
    if (hit == nullptr)
        return;
    // A hit without a usable normal leaves hitNormal at its previous value, while the other
    // outputs are still sent.
    if (hit->normal.length() > 0.0f)
        hitNormal.setValue(hit->normal);
    hitColor.setValue(hit->colour);
    hitTexCoord.setValue(hit->texCoords[0].x, hit->texCoords[0].y);
    // The count is held to the size of the hit's coordinate array, so setValues cannot read past
    // it; a negative count becomes 0.
    const int32_t units = std::clamp(hit->texCoordSetCount, 0, GRayHit::kMaxTexCoordSets);
    hitMultiTexCoord.setValues(units, hit->texCoords);
    hitPoint.setValue(hit->point);
    // isActive and touchTime come after the hit fields, so whoever reacts to them finds the values
    // of this hit.
    setActive(true);
    touchTime.setValue(getTime());
}
