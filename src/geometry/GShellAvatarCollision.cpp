#include "geometry/GShellAvatarCollision.h"

#include "geometry/GShell.h"
#include "geometry/GShellCollision.h"
#include "geometry/opcode/TreeCollider.h"
#include "traversal/GAvatarCollision.h"
#include "traversal/GRaySelectTraversal.h"

int32_t collideShellWithAvatar(GShell& shell, GRaySelectTraversal& traversal)
{
    GAvatarCollision* avatar = traversal.avatar;
    if (avatar == nullptr || avatar->collider == nullptr || avatar->model == nullptr || avatar->model->empty())
        return 0;
    // The shell's box, carried through the current matrix, against the avatar's volume.
    if (!traversal.rayHitsBox(shell.boundingBox()))
        return 0;
    if (shell.faces.isEmpty())
        return 0;
    if (!shell.collisionModel || (shell.pending & GShell::kPendingCollision) != 0)
        shell.buildCollisionModel(traversal.stopRequest());
    if (!shell.collisionModel || shell.collisionModel->model.empty())
        return 0;
    ++avatar->tests;
    // The first test of a walk starts the hit list afresh.
    if (avatar->tests == 1)
        traversal.hits.clear();

    // The avatar shell's first two corners give its motion.
    Point3<float> motion{0.0f, 0.0f, 0.0f};
    if (avatar->shell != nullptr && avatar->shell->vertices.getCount() >= 2) {
        Point3<float> first;
        Point3<float> second;
        avatar->matrix.transformPoint(avatar->shell->vertices[0], first);
        avatar->matrix.transformPoint(avatar->shell->vertices[1], second);
        motion = (second - first).normalized();
    }

    const Matrix* current = traversal.getMatrix();
    const Matrix placement = current != nullptr ? *current : Matrix();
    const Opcode::Model& model = shell.collisionModel->model;
    if (!avatar->collider->collide(*avatar->model, &avatar->matrix, model, &placement) ||
        !avatar->collider->contactFound())
        return 0;

    // Of the touching pairs, the shell's triangle that faces the motion most.
    float best = 2.0f;
    const Opcode::CollisionPair* chosen = nullptr;
    Point3<float> chosenNormal{0.0f, 0.0f, 0.0f};
    for (const Opcode::CollisionPair& pair : avatar->collider->pairs()) {
        if (pair.id1 >= model.triangleCount())
            continue;
        Point3<float> p0;
        Point3<float> p1;
        Point3<float> p2;
        model.vertices(pair.id1, p0, p1, p2);
        Point3<float> w0;
        Point3<float> w1;
        Point3<float> w2;
        placement.transformPoint(p0, w0);
        placement.transformPoint(p1, w1);
        placement.transformPoint(p2, w2);
        const Point3<float> normal = (w1 - w0).cross(w2 - w0).normalized();
        const float facing = normal.dot(motion);
        if (chosen == nullptr || facing < best) {
            best = facing;
            chosen = &pair;
            chosenNormal = normal;
        }
    }
    if (chosen == nullptr)
        return 0;
    Point3<float> p0;
    Point3<float> p1;
    Point3<float> p2;
    model.vertices(chosen->id1, p0, p1, p2);
    GRayHit hit;
    hit.node = &shell;
    hit.normal = chosenNormal;
    hit.faceNormal = chosenNormal;
    hit.barycentric[0] = static_cast<float>(chosen->id0);
    hit.barycentric[1] = static_cast<float>(chosen->id1);
    hit.localPoint = (p0 + p1 + p2) * (1.0f / 3.0f);
    placement.transformPoint(hit.localPoint, hit.point);
    hit.distance = avatar->offset.length();
    hit.matrix = placement;
    hit.inverse = avatar->matrix;
    traversal.addHit(hit);
    avatar->found = true;
    return 0;
}
