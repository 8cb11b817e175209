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
int32_t collideShellWithAvatar(GShell& shell, GRaySelectTraversal& traversal);
