#pragma once

// Where a ray-select traversal meets shells: triangles through the shell's collision model, polyline
// segments within a tolerance that grows with the viewing distance, and point sets by their box.

#include <cstdint>

#include "base/GPoint.h"

class GShell;
class PlaneSet;
class GRaySelectTraversal;
struct GRayHit;

// The ray-select hook of a shell: with precision 0 only its box is hit, else its triangles (or segments).
// Hits go to the traversal with the shell as node. The last intersection's answer; 0 for a miss.
int32_t raySelectShell(GShell& shell, GRaySelectTraversal& traversal);

// Intersects the local ray with the shell's triangles (or segments) and adds a hit per intersection, from
// record (which holds the matrix pair); the number of hits found.
int32_t intersectShellRay(GShell& shell, GRaySelectTraversal& traversal, const Point3<float>& start,
                          const Point3<float>& direction, GRayHit& record);

// The texture coordinates of a triangle hit whose traversal deferred them (deferTexCoords); the shell must
// be unchanged since the pick.
void completeHitTexCoords(GRayHit& hit);

// The ray start + t direction against the infinite cylinder of radius around the axis through axisPoint
// along axisDirection (unit); t0 and t1 bound the part of the ray inside. A ray parallel to the axis gets
// minus and plus the largest float.
bool rayCylinderIntersect(const Point3<float>& start, const Point3<float>& direction, const Point3<float>& axisPoint,
                          const Point3<float>& axisDirection, float radius, float& t0, float& t1);

// The shell against a convex volume: 2 when it lies outside, 1 when every vertex is inside, 3 when the plane
// of a face that is not outside one of the volume's planes cuts the volume (face receives its index among
// the outer faces); 2 also for a shell without faces.
int32_t classifyShellVolume(GShell& shell, const PlaneSet& volume, int32_t& face);
