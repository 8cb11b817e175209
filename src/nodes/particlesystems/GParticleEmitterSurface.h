#pragma once

// The surface a Particles node emits from: the triangles of a geometry node's shell, sampled at random
// points with their interpolated normals.

#include <cstdint>

#include "base/Array.h"
#include "base/GPoint.h"
#include "nodes/particlesystems/GParticleRandom.h"
#include "vrml/GvNode.h"

class GShell;

class GParticleEmitterSurface {
public:
    static constexpr uint32_t kSeed = 12329926;

    // Takes the shell with its normals and triangles; false (no surface) for a shell without triangles.
    bool setShell(GShell* shell);
    // A random point on a random triangle and the normal there (not normalised), in the shell's
    // coordinates; false when the shell changed under the surface and the triangle no longer fits it.
    bool sample(Point3<float>& point, Point3<float>& normal);

    int32_t triangleCount() const { return triangleCount_; }
    // The triangle a generator value r (0 to slightly above 1) picks: trunc(r (n - 1) + 0.5), kept within
    // the list so that r above 1 cannot read past it.
    static int32_t triangleIndex(float r, int32_t triangles);

    GParticleRandom random{kSeed};

private:
    GvNodeHandle shell_;
    int32_t vertexCount_ = 0;
    // Per triangle: 3 and its three vertex indices, and the shell face it came from.
    Array<int32_t> triangles_;
    Array<int32_t> faceIndices_;
    int32_t triangleCount_ = 0;
};
