/*
 * Visits three subtrees around a splitting plane, either in stored order or in an order worked out
 * from the viewer's side of the plane. Render and event walks take the view order when the
 * traversal is a geometry traversal with a nonzero bspOrderMode; picking keeps the stored order
 * but skips a side that the ray or volume cannot touch. An answer of -10 from a subtree ends a
 * view-ordered walk and is passed up, so nested trees stop as well.
 */
#include "nodes/spatial/GvBspTree.h"

#include "nodes/spatial/GTraversalLevel.h"
#include "traversal/GGeometryTraversal.h"
#include "traversal/GLoadInlinesTraversal.h"
#include "traversal/GRaySelectTraversal.h"
#include "vrml/GTraversal.h"

RT_DEFINE_TYPE(GvBspTree, GvNodeMetadata)
GV_DEFINE_FIELD_TABLE(GvBspTree)

namespace {

// Loads still on their way past which a load walk stops descending.
constexpr int32_t kMaxPendingLoads = 5;

}  // namespace

GvBspTree::GvBspTree()
{
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    table.addField(L"plane", plane, GvFieldEntry::kExposedField);
    table.addField(L"front", front, GvFieldEntry::kExposedField);
    table.addField(L"overlap", overlap, GvFieldEntry::kExposedField);
    table.addField(L"back", back, GvFieldEntry::kExposedField);
    addMetadataField(table, metadata);
}

Plane GvBspTree::splittingPlane() const
{
    const Rotation& value = plane.getValue();
    // The field's angle is used as the plane's constant term, not as an angle: the value 1 0 0 -5
    // gives the plane x = 5, with front where x < 5.
    return Plane{{value.x, value.y, value.z}, value.angle};
}

// Example: with the eye at distance -3, on front's side, the order is back, overlap, front,
// farthest first. In mode 2 the distance becomes 3 and the order is front, overlap, back, nearest
// first. If the view volume also lies wholly on the negative side, back is left out and the count
// is 2.
int32_t GvBspTree::viewOrder(GGeometryTraversal& traversal, bool testVolume, GvSFNode* order[3])
{
    const Plane splitter = splittingPlane();
    float e = splitter.distance(traversal.localEyePoint());
    int side = kSideCrossing;
    if (testVolume) {
        if (GMatrixStack* element = traversal.getMatrixElement()) {
            if ((element->cacheBits & GMatrixStack::kLocalFrustumPointsValid) == 0)
                traversal.cacheLocalFrustumPoints(*element);
            const int volumeSide = element->localFrustumPoints.planeSide(splitter);
            // Only a view volume wholly on the viewer's side lets the other side go.
            if ((volumeSide == kSideFront && e >= 0.0f) || (volumeSide == kSideBehind && e <= 0.0f))
                side = volumeSide;
        }
    }
    // Flipping the sign reverses the order only. It has to follow the volume test above, which
    // needs the eye's true side.
    if (traversal.bspOrderMode == 2)
        e = -e;
    int32_t count = 0;
    auto put = [&](GvSFNode& field) { order[count++] = &field; };
    if (e <= 0.0f) {
        // kSideBehind is the negative side, where front lies, so it is back that drops out;
        // kSideFront drops front. overlap is put in every case because it may reach both sides.
        if (side != kSideBehind)
            put(back);
        put(overlap);
        if (side != kSideFront)
            put(front);
    } else {
        if (side != kSideFront)
            put(front);
        put(overlap);
        if (side != kSideBehind)
            put(back);
    }
    return count;
}

int32_t GvBspTree::visitAll(GTraversal& traversal)
{
    if (traversal.depth >= traversal.maxDepth)
        return -1;
    GTraversalLevel level(traversal);
    int32_t result = 0;
    // Each subtree overwrites the answer, and a null back makes it 0. A -10 does not stop this
    // loop, unlike the one in visitInViewOrder.
    for (GvSFNode* field : {&front, &overlap, &back})
        result = field->getValue() != nullptr ? field->getValue()->traverse(traversal) : 0;
    return result;
}

int32_t GvBspTree::visitInViewOrder(GGeometryTraversal& traversal, bool testVolume)
{
    GTraversalLevel level(traversal);
    GvSFNode* order[3] = {};
    const int32_t count = viewOrder(traversal, testVolume, order);
    int32_t result = 0;
    for (int32_t i = 0; i < count; ++i) {
        GvNode* node = order[i]->getValue();
        result = node != nullptr ? node->traverse(traversal) : 0;
        if (result == kStopWalk)
            return kStopWalk;
    }
    return result;
}

int32_t GvBspTree::doRender(GTraversal& traversal)
{
    auto* geometry = rtCast<GGeometryTraversal>(&traversal);
    if (geometry == nullptr || geometry->bspOrderMode == 0) {
        // Stored order; the answer is back's.
        return visitAll(traversal);
    }
    // visitInViewOrder has no depth test of its own, so its callers make it first; visitAll tests
    // for itself.
    if (traversal.depth >= traversal.maxDepth)
        return -1;
    return visitInViewOrder(*geometry, geometry->viewCulling);
}

int32_t GvBspTree::doEvents(GTraversal& traversal)
{
    // Six loads on their way are enough to stop. The answer is the stop value, so view-ordered
    // trees above give up their remaining subtrees too.
    if (traversal.pendingLoads > kMaxPendingLoads)
        return kStopWalk;
    auto* geometry = rtCast<GGeometryTraversal>(&traversal);
    if (geometry == nullptr || geometry->bspOrderMode == 0)
        return visitAll(traversal);
    if (traversal.depth >= traversal.maxDepth)
        return -1;
    // The view volume is tested here whatever viewCulling says, while doRender follows that flag.
    return visitInViewOrder(*geometry, true);
}

int32_t GvBspTree::doRaySelect(GTraversal& traversal)
{
    if (traversal.depth >= traversal.maxDepth)
        return -1;
    auto* picker = rtCast<GRaySelectTraversal>(&traversal);
    const Plane splitter = splittingPlane();
    int side = kSideCrossing;
    if (picker != nullptr && picker->pickMode < GRaySelectTraversal::kPickVolume) {
        Point3<float> start{};
        Point3<float> direction{};
        picker->localRay(start, direction);
        // Only the stretch between rayNear and rayFar counts, so a ray that would cross the plane
        // beyond rayFar still lies on one side and lets the other subtree be skipped.
        const Point3<float> ends[2] = {start + direction * picker->rayNear, start + direction * picker->rayFar};
        side = pointsPlaneSide(2, ends, splitter);
    } else if (picker != nullptr && picker->volume != nullptr) {
        if (const Matrix* inverse = picker->getInverseMatrix()) {
            Plane placed{};
            // The splitter is local, so it is carried into the volume's space rather than moving
            // the volume. Without an inverse matrix, side stays kSideCrossing and all three
            // subtrees are tried.
            transformVec4(*inverse, splitter, placed);
            side = boxPlaneSide(*picker->volume, placed);
        }
    }
    GTraversalLevel level(traversal);
    GPathLinkScope path(traversal, this);
    int32_t result = 0;
    for (GvSFNode* field : {&front, &overlap, &back}) {
        if ((field == &back && side == kSideBehind) || (field == &front && side == kSideFront))
            continue;
        if (GvNode* node = field->getValue()) {
            // Set before each descent, so that a path recorded below names the subtree field it
            // went through.
            path.link.field = field;
            result = node->traverse(traversal);
        }
    }
    return result;
}

int32_t GvBspTree::doPath(GTraversal& traversal)
{
    if (traversal.depth >= traversal.maxDepth)
        return -1;
    GPathLinkScope path(traversal, this);
    int32_t result = 0;
    for (GvSFNode* field : {&front, &overlap, &back}) {
        if (GvNode* node = field->getValue()) {
            path.link.field = field;
            result = node->traverse(traversal);
        }
    }
    return result;
}

int32_t GvBspTree::doBBox(GTraversal& traversal)
{
    return visitAll(traversal);
}

int32_t GvBspTree::doGeneric(GTraversal& traversal)
{
    return visitAll(traversal);
}
