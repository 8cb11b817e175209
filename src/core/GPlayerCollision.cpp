// Collision and ground queries of the avatar: the navigation controller asks whether a move hits something
// and where the ground below the avatar lies.

#include <cwchar>
#include <vector>

#include "core/GPlayer.h"
#include "traversal/GRaySelectTraversal.h"
#include "vrml/GvBoolEnumFields.h"
#include "vrml/GvTimeFields.h"

namespace {

bool isCollisionNode(const GvNode& node)
{
    const wchar_t* type = node.typeName();
    return type != nullptr && (std::wcscmp(type, L"Collision") == 0 || std::wcscmp(type, L"CollisionX3D") == 0);
}

// A touched output sends its event also when the value stays the same.
template <class Field, class Value>
void setTouched(Field& field, Value value)
{
    if (field.getValue() != value)
        field.setValue(value);
    else
        field.touch();
}

// The normal carried into world space by the hit's matrix, made unit and turned towards viewer.
Point3<float> worldNormalFacing(const GRayHit& hit, const Point3<float>& viewer)
{
    Point3<float> normal;
    hit.matrix.transformVector(hit.normal, normal);
    normal.normalize();
    if (normal.dot(viewer) - normal.dot(hit.point) < 0.0f)
        normal = -normal;
    return normal;
}

}  // namespace

const GRayHit* GPlayer::collisionPick(GRaySelectTraversal& traversal, const Point3<float>& from,
                                      const Point3<float>& to)
{
    if (!scene_)
        return nullptr;
    traversal.pickMode = GRaySelectTraversal::kPickCollision;
    // The normal of a triangle hit comes with its details.
    traversal.detailedHits = true;
    setUpPick(traversal);
    traversal.setRay(from, to);
    traverseSceneWithoutAvatar(traversal);
    traversal.pickLayerEntries(0);
    const GRayHit* hit = traversal.nearestHit();
    if (hit != nullptr)
        markCollisionNodes(*hit);
    return hit;
}

void GPlayer::markCollisionNodes(const GRayHit& hit)
{
    std::vector<GvNode*> nodes = hit.path;
    if (hit.node != nullptr)
        nodes.push_back(hit.node);
    // The stamps fire events, whose handlers may drop nodes of the path: hold them meanwhile.
    std::vector<GvNodeHandle> held(nodes.begin(), nodes.end());
    for (GvNode* node : nodes) {
        if (node == nullptr || !isCollisionNode(*node))
            continue;
        if (auto* collideTime = rtCast<GvSFTime>(node->getFieldByName(L"collideTime")))
            setTouched(*collideTime, browserTime);
        if (auto* active = rtCast<GvSFBool>(node->getFieldByName(L"isActive")))
            setTouched(*active, true);
    }
}

bool GPlayer::collideMove(const Point3<float>& from, const Point3<float>& to, Point3<float>& hitPoint,
                          Point3<float>& hitNormal)
{
    const float keep = binding_.collisionDistance;
    if (keep == 0.0f)
        return false;
    const GMatrixPair& pair = binding_.matrixPair;
    Point3<float> start = from;
    Point3<float> end = to;
    if (!pair.viewpointMatrixIdentity) {
        pair.viewpointMatrix.transformPoint(from, start);
        pair.viewpointMatrix.transformPoint(to, end);
    }
    const Point3<float> direction = end - start;
    const float length = direction.length();
    if (!(length > 0.0f))
        return false;
    // The ray reaches the collision distance beyond the move.
    const Point3<float> reach = start + direction * ((length + keep) / length);
    GRaySelectTraversal traversal;
    const GRayHit* hit = collisionPick(traversal, start, reach);
    if (hit == nullptr)
        return false;

    Point3<float> normal = worldNormalFacing(*hit, start);
    // The avatar stops the collision distance short of the hit.
    const Point3<float> offset = hit->point - start;
    const float distance = offset.length();
    Point3<float> point = start;
    if (distance > 0.0f)
        point = start + offset * ((distance - keep) / distance);
    if (!pair.viewpointMatrixIdentity) {
        const Point3<float> worldPoint = point;
        const Point3<float> worldNormal = normal;
        pair.viewpointMatrixInverse.transformPoint(worldPoint, point);
        pair.viewpointMatrixInverse.transformVector(worldNormal, normal);
    }
    hitPoint = point;
    hitNormal = normal;
    return true;
}

int32_t GPlayer::findGround(const Point3<float>& position, Point3<float>& newPosition, Point3<float>& groundPoint,
                            Point3<float>& groundNormal)
{
    if (binding_.avatarHeight == 0.0f)
        return 0;
    const GMatrixPair& pair = binding_.matrixPair;
    Point3<float> p = position;
    if (!pair.viewpointMatrixIdentity)
        pair.viewpointMatrix.transformPoint(position, p);
    const Point3<float> down = binding_.gravityDirection;
    // From the knee down through the feet and far beyond.
    const Point3<float> knee = p + down * (binding_.avatarHeight - binding_.stepHeight);
    GRaySelectTraversal traversal;
    const GRayHit* hit = collisionPick(traversal, knee, knee + down * kGroundReach);
    if (hit == nullptr)
        return 0;

    groundPoint = hit->point;
    groundNormal = worldNormalFacing(*hit, p);
    const Point3<float> v = groundPoint - p;
    const float d = v.length();
    // The height in world scale, from the navigation info's own value.
    binding_.scaleNavigationInfo();
    const float height = binding_.avatarHeight;
    // The eye is placed the avatar's height above the ground along the ray.
    const Point3<float> correction = d == 0.0f ? -down * height : -(v * (1.0f / d)) * (height - d);
    Point3<float> placed = p + correction;
    if (!pair.viewpointMatrixIdentity) {
        const Point3<float> world = placed;
        pair.viewpointMatrixInverse.transformPoint(world, placed);
    }
    newPosition = placed;
    return height >= d ? 1 : 2;
}
