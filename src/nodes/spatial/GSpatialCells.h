#pragma once

// Cell numbers of the octree and quadtree nodes and the walk that draws their cells from the viewer's
// outwards. A point's octant has bit 0 set when the centre's x is greater than the point's, bit 1 likewise
// for y and bit 2 for z; a quadrant takes bit 0 from x and bit 1 from z.

#include <cstdint>

#include "base/BBox.h"

class GTraversal;
class GvGroup;

// dimension 3: octants, 2: x-z quadrants.
int32_t pointCell(const Point3<float>& point, const Point3<float>& centre, int32_t dimension);
// The cell holding both corners of box, or -1 when it straddles the centre.
int32_t boxCell(const BBox& box, const Point3<float>& centre, int32_t dimension);

// The render walk of an OctTree (dimension 3) or QuadTree (2): declared-box culling, the occlusion query,
// then the children after the cells, then the cells nearest the viewer first. A -10 from a child ends the
// walk with -10; otherwise the last answer.
int32_t renderCellTree(GvGroup& group, GTraversal& traversal, int32_t dimension);
