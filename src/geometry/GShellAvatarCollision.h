#pragma once

// The avatar collision test of one shell in a ray-select walk: the avatar's shell, placed by its matrix, is
// tested against the shell's triangles with the walk's tree collider.

#include <cstdint>

class GShell;
class GRaySelectTraversal;

// One tree-collider test of the traversal's avatar against shell at the current matrix. On contact a hit
// with the shell as node: the world normal of the shell's touching triangle that faces the avatar's motion
// most, the triangle pair in barycentric, the triangle's centroid as local point, the current matrix and
// the avatar's matrix as inverse; the avatar's found flag is set. Always 0, as the collision modes answer.
// Modes 5 and 6 with a motion sweep the avatar along it: a swept sphere moves, bisected to a tenth of the
// motion; a box reaching along the motion from its start is shortened and lengthened in ten halving steps.
// The hit's local point is the avatar's offset plus the free part of the motion, its distance that part's
// length plus the offset's, and a swept sphere gives the normal of its own triangle.
int32_t collideShellWithAvatar(GShell& shell, GRaySelectTraversal& traversal);
