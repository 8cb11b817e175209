#include "geometry/opcode/Model.h"

#include <algorithm>

#include "base/GStopCheck.h"

namespace Opcode {

bool Model::build(const uint32_t* triangles, uint32_t triangleCount, const Point3<float>* positions,
                  uint32_t vertexCount, const std::atomic<bool>* stop)
{
    GStopCheck check(stop);
    nodes_.clear();
    triangles_ = triangles;
    positions_ = positions;
    triangleCount_ = 0;
    vertexCount_ = vertexCount;
    // Node indexes are 32-bit and a tree holds 2n - 1 nodes.
    if (triangles == nullptr || positions == nullptr || triangleCount == 0 || triangleCount > 0x7fffffffu)
        return false;
    for (size_t i = 0; i < size_t(triangleCount) * 3; ++i) {
        if (triangles[i] >= vertexCount)
            return false;
    }
    triangleCount_ = triangleCount;

    order_.resize(triangleCount);
    centres_.resize(triangleCount);
    for (uint32_t t = 0; t < triangleCount; ++t) {
        order_[t] = t;
        Point3<float> p0, p1, p2;
        vertices(t, p0, p1, p2);
        centres_[t] = (p0 + p1 + p2) * (1.0f / 3.0f);
    }

    // A binary tree with one triangle per leaf has exactly 2n - 1 nodes; children come in adjacent pairs.
    nodes_.resize(size_t(triangleCount) * 2 - 1);
    uint32_t used = 1;
    stack_.clear();
    stack_.push_back({0, 0, triangleCount});
    while (!stack_.empty()) {
        const Range r = stack_.back();
        stack_.pop_back();
        if (check.step(r.end - r.begin)) {
            nodes_.clear();
            triangleCount_ = 0;
            return false;
        }
        TreeNode& node = nodes_[r.node];
        if (r.end - r.begin == 1) {
            node.leaf = 1;
            node.data = order_[r.begin];
            continue;
        }
        // Split at the mean of the centres across their widest axis; a split that leaves one side
        // empty (equal or non-finite centres) halves the range instead: any split gives the same answers.
        BBox cbox;
        Point3<float> mean{0.0f, 0.0f, 0.0f};
        for (uint32_t i = r.begin; i < r.end; ++i) {
            cbox.extendByPoint(centres_[order_[i]]);
            mean += centres_[order_[i]];
        }
        mean *= 1.0f / float(r.end - r.begin);
        const Point3<float> size = cbox.maximum - cbox.minimum;
        const int axis = size.x >= size.y && size.x >= size.z ? 0 : (size.y >= size.z ? 1 : 2);
        const float at = mean[axis];
        auto* first = order_.data() + r.begin;
        auto* last = order_.data() + r.end;
        auto* mid = std::partition(first, last, [&](uint32_t t) { return centres_[t][axis] < at; });
        if (mid == first || mid == last)
            mid = first + (r.end - r.begin) / 2;
        const uint32_t split = uint32_t(mid - order_.data());
        node.leaf = 0;
        node.data = used;
        stack_.push_back({used, r.begin, split});
        stack_.push_back({used + 1, split, r.end});
        used += 2;
    }
    refit();
    return true;
}

void Model::refit()
{
    // Children always follow their parent, so one backward pass sees every child before its parent.
    for (size_t i = nodes_.size(); i-- > 0;) {
        TreeNode& node = nodes_[i];
        if (node.leaf) {
            Point3<float> p0, p1, p2;
            vertices(node.data, p0, p1, p2);
            node.box.setToPoint(p0);
            node.box.extendByPoint(p1);
            node.box.extendByPoint(p2);
        } else {
            node.box = nodes_[node.data].box;
            node.box.extendByBox(nodes_[node.data + 1].box);
        }
    }
}

}  // namespace Opcode
