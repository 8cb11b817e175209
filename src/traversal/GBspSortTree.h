#pragma once

// A binary space partition of the triangles of transparent shapes, drawn back to front from an eye point.
// Triangles are never split: a triangle that spans a node's plane stays at that node. Every walk over the
// tree keeps its own stack, so a deep tree cannot exhaust the thread's stack.

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "base/GPoint.h"
#include "vrml/GvNode.h"

class GGvglRenderTraversal;
class GTransparentElement;
class Matrix;
struct GvShellTriangles;

class GBspSortTree {
public:
    static constexpr int32_t kPositive = 1;
    static constexpr int32_t kNegative = 2;
    static constexpr int32_t kOnPlane = 3;
    static constexpr int32_t kSpanning = 4;
    static constexpr double kPlaneTolerance = 0.001;
    // Without splitting, a convex shape makes a chain one triangle per node: insertion would take time
    // quadratic in its triangles. Below this depth a node keeps every triangle that reaches it.
    static constexpr int32_t kMaxDepth = 256;

    // The triangles of one shape kept at one node.
    struct Batch {
        // Index triples into the shape's vertices (with their back-face triples for two-sided shapes).
        std::vector<int32_t> indices;
        int32_t stride = 3;
        GvNodeHandle geometry;
        GvNodeHandle appearance;
        const GTransparentElement* element = nullptr;  // owned by the cluster
    };

    GBspSortTree() = default;
    ~GBspSortTree();
    GBspSortTree(const GBspSortTree&) = delete;
    GBspSortTree& operator=(const GBspSortTree&) = delete;

    // Adds the shape's triangles below this node; the node takes the plane of the first triangle when it
    // has none yet.
    void insert(const GvShellTriangles& triangles, const GTransparentElement& element);
    // Removes the shape's batches from every node.
    void remove(const GTransparentElement& element);
    // Draws the batches back to front as seen from eye, gathering batches of one shape into one draw;
    // the last draw's result (0 when nothing was drawn).
    int32_t draw(GGvglRenderTraversal& traversal, const Point3<float>& eye);
    // The triangle's side of the plane: kPositive, kNegative, kOnPlane or kSpanning.
    int32_t classify(const Point3<float> corners[3]) const;
    // Side of one point: kPositive, kNegative or kOnPlane.
    int32_t side(const Point3<float>& point) const;
    // No batch anywhere in the tree.
    bool isEmpty() const;
    // Nodes and triangles below and at this node.
    int32_t nodeCount() const;
    int32_t triangleCount() const;

    float plane[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    std::unique_ptr<GBspSortTree> positive;
    std::unique_ptr<GBspSortTree> negative;
    std::deque<Batch> batches;

private:
    bool hasPlane() const { return plane[0] != 0.0f || plane[1] != 0.0f || plane[2] != 0.0f || plane[3] != 0.0f; }
    void setPlaneFrom(const Point3<float>& p, const Point3<float>& q, const Point3<float>& r);
    Batch& newBatch(const GTransparentElement& element);
};

// The point as the matrix places it, divided by w when w is neither 0 nor 1.
Point3<float> transformHomogeneous(const Matrix& matrix, const Point3<float>& point);
