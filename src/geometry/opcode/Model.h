#pragma once

// A triangle model as an AABB tree with one triangle per leaf. The model refers to the caller's index
// triples and positions and copies neither: they must stay in place while the model lives.

#include "base/BBox.h"
#include "base/GPoint.h"

#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

namespace Opcode {

struct TreeNode {
    BBox box;
    // Internal node: index of the first of its two adjacent children; leaf: the triangle index.
    uint32_t data = 0;
    uint32_t leaf = 0;
};

class Model {
public:
    // False (and an empty model) when an index lies outside the positions, there are no triangles or more
    // than 2^31 - 1, or when stop is set during the build.
    // Storage of an earlier build is reused, so rebuilding costs no allocation once grown.
    bool build(const uint32_t* triangles, uint32_t triangleCount, const Point3<float>* positions,
               uint32_t vertexCount, const std::atomic<bool>* stop = nullptr);
    // Recomputes the boxes bottom-up after the caller moved vertices; the tree shape is kept.
    void refit();

    uint32_t triangleCount() const { return triangleCount_; }
    uint32_t vertexCount() const { return vertexCount_; }
    const uint32_t* triangles() const { return triangles_; }
    const Point3<float>* positions() const { return positions_; }
    std::span<const TreeNode> nodes() const { return nodes_; }
    bool empty() const { return nodes_.empty(); }

    void vertices(uint32_t triangle, Point3<float>& p0, Point3<float>& p1, Point3<float>& p2) const
    {
        const uint32_t* t = triangles_ + size_t(triangle) * 3;
        p0 = positions_[t[0]];
        p1 = positions_[t[1]];
        p2 = positions_[t[2]];
    }

private:
    struct Range {
        uint32_t node, begin, end;
    };

    const uint32_t* triangles_ = nullptr;
    const Point3<float>* positions_ = nullptr;
    uint32_t triangleCount_ = 0;
    uint32_t vertexCount_ = 0;
    std::vector<TreeNode> nodes_;
    std::vector<uint32_t> order_;
    std::vector<Point3<float>> centres_;
    std::vector<Range> stack_;
};

}  // namespace Opcode
