// Collision and ground queries of the avatar: the navigation controller asks whether a move hits something
// and where the ground below the avatar lies.

#include "core/GFrameRenderer.h"
#include "core/GPicker.h"

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <memory>
#include <vector>

#include "core/GPlayer.h"
#include "core/GViewpointBinding.h"
#include "geometry/GShell.h"
#include "geometry/GShellCollision.h"
#include "geometry/opcode/TreeCollider.h"
#include "traversal/GAvatarCollision.h"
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

const GRayHit* GPicker::collisionPick(GRaySelectTraversal& traversal, const Point3<float>& from,
                                      const Point3<float>& to)
{
    if (player_.getScene() == nullptr)
        return nullptr;
    traversal.pickMode = GRaySelectTraversal::kPickCollision;
    // The normal of a triangle hit comes with its details.
    traversal.detailedHits = true;
    setUpPick(traversal);
    traversal.setRay(from, to);
    player_.frameRenderer().traverseSceneWithoutAvatar(traversal);
    traversal.pickLayerEntries(0);
    const GRayHit* hit = traversal.nearestHit();
    if (hit != nullptr)
        markCollisionNodes(*hit);
    return hit;
}

void GPicker::markCollisionNodes(const GRayHit& hit)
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
            setTouched(*collideTime, player_.getTime());
        if (auto* active = rtCast<GvSFBool>(node->getFieldByName(L"isActive")))
            setTouched(*active, true);
    }
}

bool GPicker::collideMove(const Point3<float>& from, const Point3<float>& to, Point3<float>& hitPoint,
                          Point3<float>& hitNormal)
{
    GViewpointBinding& binding = player_.binding();
    const float keep = binding.collisionDistance;
    if (keep == 0.0f)
        return false;
    const GMatrixPair& pair = binding.matrixPair;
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

int32_t GPicker::findGround(const Point3<float>& position, Point3<float>& newPosition, Point3<float>& groundPoint,
                            Point3<float>& groundNormal)
{
    GViewpointBinding& binding = player_.binding();
    if (binding.avatarHeight == 0.0f)
        return 0;
    const GMatrixPair& pair = binding.matrixPair;
    Point3<float> p = position;
    if (!pair.viewpointMatrixIdentity)
        pair.viewpointMatrix.transformPoint(position, p);
    const Point3<float> down = binding.gravityDirection;
    // From the knee down through the feet and far beyond.
    const Point3<float> knee = p + down * (binding.avatarHeight - binding.stepHeight);
    GRaySelectTraversal traversal;
    const GRayHit* hit = collisionPick(traversal, knee, knee + down * kGroundReach);
    if (hit == nullptr)
        return 0;

    groundPoint = hit->point;
    groundNormal = worldNormalFacing(*hit, p);
    const Point3<float> v = groundPoint - p;
    const float d = v.length();
    // The height in world scale, from the navigation info's own value.
    binding.scaleNavigationInfo();
    const float height = binding.avatarHeight;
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

namespace {

// The face planes of shell, each turned so that reference lies behind it (or on it).
void orientedFacePlanes(GShell& shell, const Point3<float>& reference, std::vector<Plane>& planes)
{
    planes.clear();
    const PointArray& normals = shell.getFaceNormals();
    const int32_t* list = shell.faces.data();
    const int32_t length = shell.faces.getCount();
    int32_t face = 0;
    for (int32_t i = 0; i < length;) {
        const int32_t n = list[i];
        const int32_t count = n < 0 ? -n : n;
        if (count == 0 || i + count >= length)
            break;
        if (n > 0) {
            const int32_t first = list[i + 1];
            if (face < normals.getCount() && first >= 0 && first < shell.vertices.getCount()) {
                Plane plane;
                plane.normal = normals[face].normalized();
                plane.d = -plane.normal.dot(shell.vertices[first]);
                if (plane.distance(reference) > 0.0f) {
                    plane.normal = -plane.normal;
                    plane.d = -plane.d;
                }
                planes.push_back(plane);
            }
            ++face;
        }
        i += count + 1;
    }
}

}  // namespace

bool GPicker::walkAvatar(int32_t mode, const Matrix& placement, const Point3<float>& reference,
                         const Point3<float>& size, GShell* avatarShell, int32_t touchKind, int32_t option,
                         const Point3<float>& motion, bool sphere, GRaySelectTraversal& traversal,
                         GAvatarCollision& avatar)
{
    if (player_.getScene() == nullptr || avatarShell == nullptr)
        return false;
    if (!avatarCollider_)
        avatarCollider_ = std::make_shared<Opcode::TreeCollider>();
    uint32_t flags = avatarCollider_->flags();
    if (touchKind == 1)
        flags &= ~Opcode::TreeCollider::kFirstContact;
    else if (touchKind == 2)
        flags |= Opcode::TreeCollider::kFirstContact;
    flags &= ~(Opcode::TreeCollider::kTemporalCoherence | Opcode::TreeCollider::kKeepCache);
    avatarCollider_->setFlags(flags);
    avatarCollider_->setStopRequest(player_.scriptStopFlag());

    // The browser's own copy: its model refers to the copy's vertices, which the caller cannot move
    // during the walk.
    if (!avatarShellCopy_)
        avatarShellCopy_.set(avatarShell->copyGeometry(nullptr));
    else if (avatarShellCopy_.get() != avatarShell)
        avatarShell->copyGeometry(static_cast<GShell*>(avatarShellCopy_.get()));
    auto* shell = static_cast<GShell*>(avatarShellCopy_.get());
    if (shell == nullptr)
        return false;
    shell->update();

    avatar.collider = avatarCollider_.get();
    avatar.shell = shell;
    avatar.matrix = placement;
    avatar.option = option;
    avatar.size = size;
    avatar.motion = motion;
    orientedFacePlanes(*shell, reference, avatar.planes);
    if (shell->buildCollisionModel(player_.scriptStopFlag()) <= 0 || !shell->collisionModel)
        return false;
    avatar.model = &shell->collisionModel->model;

    // Shells whose boxes miss the avatar's world box, over the whole sweep, are not tested.
    Point3<float> corners[16];
    const BBox& local = shell->boundingBox();
    for (int32_t i = 0; i < 8; ++i) {
        const Point3<float> corner{(i & 1) ? local.maximum.x : local.minimum.x,
                                   (i & 2) ? local.maximum.y : local.minimum.y,
                                   (i & 4) ? local.maximum.z : local.minimum.z};
        placement.transformPoint(corner, corners[i]);
        // A swept sphere leaves its place; a swept box already reaches over its sweep.
        corners[i + 8] = sphere ? corners[i] + motion : corners[i];
    }
    BBox volume;
    volume.setFromPoints(16, corners);

    // The avatar modes; the area mode above them selects shells for the pointer instead.
    traversal.pickMode = std::clamp(mode, GRaySelectTraversal::kPickVolume, GRaySelectTraversal::kPickArea - 1);
    traversal.nearestOnly = false;
    traversal.sweptSphere = sphere;
    traversal.volume = &volume;
    traversal.avatar = &avatar;
    setUpPick(traversal);
    player_.frameRenderer().traverseSceneWithoutAvatar(traversal);
    traversal.pickLayerEntries(0);
    traversal.volume = nullptr;
    if (!avatar.found || traversal.hits.empty())
        return false;
    for (const GRayHit& hit : traversal.hits)
        markCollisionNodes(hit);
    return true;
}

bool GPicker::collideShape(int32_t mode, const Matrix& placement, const Point3<float>& origin,
                           const Point3<float>& reference, const Point3<float>& size, GShell* avatarShell,
                           Point3<float>& touchPoint, Point3<float>& touchNormal, int32_t touchKind, int32_t option)
{
    GRaySelectTraversal traversal;
    GAvatarCollision avatar;
    if (!walkAvatar(mode, placement, reference, size, avatarShell, touchKind, option, {}, false, traversal, avatar))
        return false;
    Point3<float> sum{0.0f, 0.0f, 0.0f};
    for (const GRayHit& hit : traversal.hits)
        sum += hit.normal;
    touchPoint = origin + avatar.offset;
    touchNormal = sum.normalized();
    return true;
}

bool GPicker::collisionQuery(int32_t kind, const Matrix& placement, const Point3<float>& start,
                             const Point3<float>& end, GShell* probe, Point3<float>& touch, Point3<float>& normal,
                             int32_t flags)
{
    const Point3<float> motion = end - start;
    if (!std::isfinite(motion.x) || !std::isfinite(motion.y) || !std::isfinite(motion.z))
        return false;
    GRaySelectTraversal traversal;
    GAvatarCollision avatar;
    avatar.sweepStart = start;
    if (!walkAvatar(kind, placement, start, {}, probe, 1, 0, motion, (flags & kSweepSphere) != 0, traversal,
                    avatar))
        return false;
    // The shell met first stops the sweep.
    const GRayHit* first = &traversal.hits.front();
    for (const GRayHit& hit : traversal.hits)
        if (hit.distance < first->distance)
            first = &hit;
    touch = start + (first->localPoint - avatar.offset);
    normal = first->normal;
    return true;
}
