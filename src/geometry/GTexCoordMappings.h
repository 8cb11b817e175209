#pragma once

// Texture coordinates for shells whose node gives none, from the shell's own bounding box: the VRML97
// default mapping of IndexedFaceSet and a projection onto the box face that each vertex normal points at.
// Coordinates are written as 3-float points. The indexed forms work on the vertex tuples of an indexed shell;
// tuples whose indexes fall outside the arrays they name are skipped.

#include "base/Array.h"
#include "base/BBox.h"
#include "base/GPoint.h"
#include "geometry/GShellRecords.h"

// s runs along the box's longest extent, t along the longer of the other two (ties to x, then y), both
// from the box minimum and divided by the longest extent (1 when it is 0); the third component is 0.
// texCoords grows to the point count when shorter; entry i belongs to point i.
void computeDefaultTexCoords(const BBox& box, const PointArray& points, PointArray& texCoords);
// The same for each tuple's position, written at the tuple's texture index; texCoords is never resized.
void computeDefaultTexCoordsIndexed(const BBox& box, const Array<ShellVertexIndexRecord>& tuples,
                                    const PointArray& positions, PointArray& texCoords);

// The point's place in the box (0..1 per axis, 0 along an axis of no extent), ordered as the box face the
// normal's dominant axis picks: (y, z, x) for x, (x, z, y) for y, (x, y, z) for z; ties go to x, then y.
// Entry i belongs to point i and normal i; texCoords is not resized.
void computeBoxMappingTexCoords(const BBox& box, const PointArray& points, const PointArray& normals,
                                PointArray& texCoords);
// The same for each tuple's position and normal, written at the tuple's normal index.
void computeBoxMappingTexCoordsIndexed(const BBox& box, const Array<ShellVertexIndexRecord>& tuples,
                                       const PointArray& positions, const PointArray& normals,
                                       PointArray& texCoords);
