#pragma once

// What a ray-select walk in an avatar collision mode carries to the shells it meets: the avatar's shell and
// triangle model placed by its matrix, the tree collider that tests them against each shell, and what the
// shells report back. The browser owns it for the length of one walk.

#include <cstdint>
#include <vector>

#include "base/BBox.h"
#include "base/GPoint.h"
#include "base/Matrix.h"

class GShell;
namespace Opcode {
class Model;
class TreeCollider;
}  // namespace Opcode

struct GAvatarCollision {
    // Not owned.
    Opcode::TreeCollider* collider = nullptr;
    // The avatar's model, in the avatar shell's coordinates (not owned).
    const Opcode::Model* model = nullptr;
    // The avatar's shell (not owned).
    GShell* shell = nullptr;
    // Avatar shell to world.
    Matrix matrix;
    // From the avatar's origin to its shell's placement.
    Point3<float> offset{0.0f, 0.0f, 0.0f};
    // The sweep modes (5 and 6): a swept sphere moves from its placement along this world vector; a box,
    // placed reaching from sweepStart to sweepStart + motion, is shortened along it towards sweepStart.
    // Zero: one test.
    Point3<float> motion{0.0f, 0.0f, 0.0f};
    Point3<float> sweepStart{0.0f, 0.0f, 0.0f};
    // The avatar's face planes, all facing away from its reference point, and its size.
    std::vector<Plane> planes;
    Point3<float> size{0.0f, 0.0f, 0.0f};
    int32_t option = 0;
    // Shells tested in the walk.
    int32_t tests = 0;
    // Set by a shell that the avatar touches.
    bool found = false;
};
