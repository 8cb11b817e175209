#pragma once

// One queued transparent shape: drawn after the opaque scene, back to front, under the lights that were on
// where it was met.

#include <cstdint>
#include <memory>
#include <vector>

#include "base/BBox.h"
#include "base/GPoint.h"
#include "base/Matrix.h"
#include "base/RTRoot.h"
#include "vrml/GvNode.h"

class GGvglRenderTraversal;

class GTransparentElement : public RTRoot {
    RT_DECLARE_TYPE(GTransparentElement);

    GTransparentElement() = default;
    // box is the geometry's own box; the element keeps its centre and the box in world space.
    GTransparentElement(GvNode* appearance, GvNode* geometry, const BBox& box, const Matrix& matrix,
                        float globalAlpha);
    ~GTransparentElement() override = default;
    GTransparentElement(const GTransparentElement&) = delete;
    GTransparentElement& operator=(const GTransparentElement&) = delete;

    // Draws the appearance, then the geometry, under the captured lights, matrix and global alpha; the
    // geometry's result.
    virtual int32_t draw(GGvglRenderTraversal& traversal);

    // The global alpha in force when the shape was queued.
    float sequenceValue = 1.0f;
    // Larger is farther from the eye; set when queued.
    float key = 0.0f;
    Point3<float> centre{0.0f, 0.0f, 0.0f};
    // Identity of the placed shape: matrix, appearance and geometry.
    uint32_t hash = 0;
    BBox worldBox;
    Matrix matrix;
    GvNodeHandle appearance;
    GvNodeHandle geometry;
    // Slots of the traversal's light table that were on when the shape was queued.
    std::vector<int32_t> lights;
    std::unique_ptr<uint8_t[]> auxBuffer;
};
