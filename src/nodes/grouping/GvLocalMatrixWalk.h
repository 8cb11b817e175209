#pragma once

// The walks that Transform-like groups share: their children one level deeper, with or without their
// local matrix pushed, and their box gathered in their own coordinates and merged through the matrix.
// Every walk answers -1 at the traversal's level limit, so that a USE cycle ends.

#include <cstdint>

class BBox;
class GTraversal;
class GvGroupingNode;
class Matrix;

// The children with local pushed on a geometric traversal; the last child's result.
int32_t gvWalkWithLocalMatrix(GvGroupingNode& group, GTraversal& traversal, const Matrix& local);
// Path walk: a path entry through children, then each child with its index, the local matrix pushed;
// ends early when the traversal's stop flag is set.
int32_t gvWalkPath(GvGroupingNode& group, GTraversal& traversal, const Matrix& local);
// The children without the matrix; the last child's result.
int32_t gvWalkChildren(GvGroupingNode& group, GTraversal& traversal);
// Bounding-box walk: the declared box when useDeclared is set and the traversal takes declared boxes,
// else the children; then merged through local into the enclosing box with changing as the mark.
int32_t gvWalkBBox(GvGroupingNode& group, GTraversal& traversal, const Matrix& local, bool useDeclared,
                   bool changing);
// The declared box (center ± size / 2) carried through local: the axis-aligned box around it.
bool gvDeclaredBoxThrough(const GvGroupingNode& group, const Matrix& local, BBox& box);
