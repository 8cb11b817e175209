#include "geometry/GShellAvatarCollision.h"

#include <algorithm>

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

    // The sweep's motion, else the avatar shell's first two corners, give the direction of travel.
    const bool sweep = (traversal.pickMode == 5 || traversal.pickMode == 6) &&
                       (avatar->motion.x != 0.0f || avatar->motion.y != 0.0f || avatar->motion.z != 0.0f);
    Point3<float> motion{0.0f, 0.0f, 0.0f};
    if (sweep) {
        motion = avatar->motion.normalized();
    } else if (avatar->shell != nullptr && avatar->shell->vertices.getCount() >= 2) {
        Point3<float> first;
        Point3<float> second;
        avatar->matrix.transformPoint(avatar->shell->vertices[0], first);
        avatar->matrix.transformPoint(avatar->shell->vertices[1], second);
        motion = (second - first).normalized();
    }

    const Matrix* current = traversal.getMatrix();
    const Matrix placement = current != nullptr ? *current : Matrix();
    const Opcode::Model& model = shell.collisionModel->model;
    // Whether the avatar at part of its sweep touches the shell; the collider keeps the pairs. A sphere is
    // moved along the motion; a box keeps its start and reaches part of the way.
    const auto touchesAt = [&](float part) {
        Matrix moved = avatar->matrix;
        if (sweep && traversal.sweptSphere) {
            Matrix shift;
            shift.initTranslation(avatar->motion * part);
            moved.postMultiply(shift);
        } else if (sweep && part != 1.0f) {
            Matrix stretch;
            const float k = part - 1.0f;
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c)
                    stretch(r, c) += k * motion[r] * motion[c];
            const Point3<float> shift = motion * (-k * motion.dot(avatar->sweepStart));
            stretch(3, 0) = shift.x;
            stretch(3, 1) = shift.y;
            stretch(3, 2) = shift.z;
            stretch.kind = Matrix::kGeneral;
            moved.postMultiply(stretch);
        }
        return avatar->collider->collide(*avatar->model, &moved, model, &placement) &&
               avatar->collider->contactFound();
    };
    float free = 0.0f;
    if (!sweep) {
        if (!touchesAt(0.0f))
            return 0;
    } else {
        float blocked = -1.0f;
        bool lastTouched = false;
        if (traversal.sweptSphere) {
            // Bisection of the motion to a tenth; the free part stays a twentieth short of the last free test.
            float lower = 0.0f;
            float upper = 1.0f;
            while (upper - lower >= 0.1f) {
                const float middle = 0.5f * (lower + upper);
                lastTouched = touchesAt(middle);
                if (lastTouched) {
                    upper = middle;
                    blocked = middle;
                } else {
                    lower = middle;
                }
            }
            free = std::max(0.0f, lower - 0.05f);
        } else {
            // Ten halving steps from the whole reach, back on a touch and forward when free.
            float part = 1.0f;
            float step = 1.0f;
            for (int32_t i = 0; i < 10; ++i) {
                lastTouched = touchesAt(part);
                step *= 0.5f;
                if (lastTouched) {
                    blocked = part;
                    part -= step;
                } else {
                    free = part;
                    if (part >= 1.0f)
                        break;
                    part += step;
                }
            }
        }
        if (blocked < 0.0f)
            return 0;
        // The pairs of the first blocked place tell the normal.
        if (!lastTouched && !touchesAt(blocked))
            return 0;
    }

    // Of the touching pairs, the shell's triangle that faces the motion most; a swept sphere takes its own
    // triangle that faces along the motion most.
    const bool sphereSide = sweep && traversal.sweptSphere;
    const Opcode::Model& sideModel = sphereSide ? *avatar->model : model;
    // A translation turns no normal: the sphere's triangles are taken at its placement.
    const Matrix& sideMatrix = sphereSide ? avatar->matrix : placement;
    float best = 0.0f;
    const Opcode::CollisionPair* chosen = nullptr;
    Point3<float> chosenNormal{0.0f, 0.0f, 0.0f};
    for (const Opcode::CollisionPair& pair : avatar->collider->pairs()) {
        const uint32_t id = sphereSide ? pair.id0 : pair.id1;
        if (id >= sideModel.triangleCount())
            continue;
        Point3<float> p0;
        Point3<float> p1;
        Point3<float> p2;
        sideModel.vertices(id, p0, p1, p2);
        Point3<float> w0;
        Point3<float> w1;
        Point3<float> w2;
        sideMatrix.transformPoint(p0, w0);
        sideMatrix.transformPoint(p1, w1);
        sideMatrix.transformPoint(p2, w2);
        const Point3<float> normal = (w1 - w0).cross(w2 - w0).normalized();
        const float facing = sphereSide ? -normal.dot(motion) : normal.dot(motion);
        if (chosen == nullptr || facing < best) {
            best = facing;
            chosen = &pair;
            chosenNormal = normal;
        }
    }
    if (chosen == nullptr)
        return 0;
    GRayHit hit;
    hit.node = &shell;
    hit.normal = chosenNormal;
    hit.faceNormal = chosenNormal;
    if (sweep) {
        const Point3<float> freeMotion = avatar->motion * free;
        hit.localPoint = avatar->offset + freeMotion;
        hit.point = hit.localPoint;
        hit.distance = freeMotion.length() + avatar->offset.length();
    } else {
        Point3<float> p0;
        Point3<float> p1;
        Point3<float> p2;
        model.vertices(chosen->id1, p0, p1, p2);
        hit.barycentric[0] = static_cast<float>(chosen->id0);
        hit.barycentric[1] = static_cast<float>(chosen->id1);
        hit.localPoint = (p0 + p1 + p2) * (1.0f / 3.0f);
        placement.transformPoint(hit.localPoint, hit.point);
        hit.distance = avatar->offset.length();
    }
    hit.matrix = placement;
    hit.inverse = avatar->matrix;
    traversal.addHit(hit);
    avatar->found = true;
    return 0;
}
