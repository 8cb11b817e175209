#pragma once

// The collision data a shell owns: the triangle model and the mesh it is built over. The model refers to
// the mesh's triangles and positions without copying them, so both live as long as the model.

#include <cstdint>
#include <vector>

#include "base/GPoint.h"
#include "geometry/opcode/Model.h"

class GCollisionModel {
public:
    Opcode::Model model;
};

class GCollisionMesh {
public:
    uint32_t triangleCount = 0;
    uint32_t vertexCount = 0;
    const uint32_t* triangles = nullptr;
    const Point3<float>* positions = nullptr;
    // Positions read back from a device buffer; the shell's own vertices are used otherwise.
    std::vector<Point3<float>> bufferPositions;
};

// A picked point on a buffered shell: u, v in, the rest filled from the buffer. colour.x -1 means no colour.
struct GBufferHit {
    float u = 0.0f;
    float v = 0.0f;
    Point3<float> normal{};
    Point3<float> colour{};
    uint32_t texCoordSetCount = 0;
};
