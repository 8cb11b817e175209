/*
 * Sorts the triangles of transparent shapes into a tree of planes and draws them from far to near.
 * Insertion brings the vertices into world space, sends each valid triangle down from the root,
 * and stores index copies in batches tagged with their shape. Drawing picks the order at each node
 * from the eye's side of the plane and joins neighbouring batches of one shape. Removal drops
 * batches by the shape's address but leaves nodes and planes standing, so emptiness is judged by
 * batches and not by nodes.
 */
#include "traversal/GBspSortTree.h"

#include <cmath>
#include <utility>

#include "base/Matrix.h"
#include "traversal/GGvglRenderTraversal.h"
#include "traversal/GRenderState.h"
#include "traversal/GTransparentElement.h"
#include "traversal/GvTransparentGeometry.h"

namespace {

constexpr size_t kBatchGrowthLimit = 1024;

// Doubling up to the limit, then by the limit.
void reserveFor(std::vector<int32_t>& list, size_t extra)
{
    const size_t needed = list.size() + extra;
    if (needed <= list.capacity())
        return;
    // An empty list that needs 3 entries asks for 16; a full one of 1024 asks for 2048, then 3072,
    // so large lists grow by a fixed step instead of doubling their memory.
    size_t capacity = list.capacity() == 0 ? 16 : list.capacity();
    while (capacity < needed)
        capacity = capacity < kBatchGrowthLimit ? capacity * 2 : capacity + kBatchGrowthLimit;
    list.reserve(capacity);
}

}  // namespace

Point3<float> transformHomogeneous(const Matrix& matrix, const Point3<float>& p)
{
    // Points are row vectors: the translation sits in row 3 and w comes from column 3.
    const auto& m = matrix.m;
    Point3<float> out{p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0] + m[3][0],
                      p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1] + m[3][1],
                      p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2] + m[3][2]};
    const float w = p.x * m[0][3] + p.y * m[1][3] + p.z * m[2][3] + m[3][3];
    if (w != 0.0f && w != 1.0f)
        out = out * (1.0f / w);
    return out;
}

GBspSortTree::~GBspSortTree()
{
    // Children are taken apart one node at a time instead of through nested destructors.
    std::vector<std::unique_ptr<GBspSortTree>> pending;
    if (positive)
        pending.push_back(std::move(positive));
    if (negative)
        pending.push_back(std::move(negative));
    while (!pending.empty()) {
        // The node leaves the list before its children are pushed. By the time it is destroyed
        // both its child pointers are null, so its own destructor finds nothing to descend into.
        std::unique_ptr<GBspSortTree> node = std::move(pending.back());
        pending.pop_back();
        if (node->positive)
            pending.push_back(std::move(node->positive));
        if (node->negative)
            pending.push_back(std::move(node->negative));
    }
}

int32_t GBspSortTree::side(const Point3<float>& point) const
{
    // With a unit normal this is the signed distance in world units, summed in double. For the
    // plane z = 0 with its normal along +z, a point at z = 0.0005 counts as on the plane and one
    // at z = 0.002 as positive.
    const double s = static_cast<double>(plane[0]) * point.x + static_cast<double>(plane[1]) * point.y +
                     static_cast<double>(plane[2]) * point.z + static_cast<double>(plane[3]);
    if (s > kPlaneTolerance)
        return kPositive;
    if (s < -kPlaneTolerance)
        return kNegative;
    return kOnPlane;
}

int32_t GBspSortTree::classify(const Point3<float> corners[3]) const
{
    int32_t sides[3] = {side(corners[0]), side(corners[1]), side(corners[2])};
    // A corner on the plane takes the side of the next corner off it.
    int32_t start = kOnPlane;
    // Corners (on, positive, on) give positive, while (on, positive, negative) start as positive
    // and then meet the negative corner, which makes the triangle spanning.
    for (int32_t i = 0; i < 3 && start == kOnPlane; ++i)
        start = sides[i];
    if (start == kOnPlane)
        return kOnPlane;
    for (int32_t s : sides) {
        if (s != kOnPlane && s != start)
            return kSpanning;
    }
    return start;
}

void GBspSortTree::setPlaneFrom(const Point3<float>& p, const Point3<float>& q, const Point3<float>& r)
{
    // The corner order decides which side is positive. A zero normal is left unscaled and gives
    // four zero plane values, which hasPlane reads as no plane yet.
    Point3<float> normal = (q - p).cross(r - p);
    const float length = normal.length();
    if (length > 0.0f)
        normal = normal * (1.0f / length);
    plane[0] = normal.x;
    plane[1] = normal.y;
    plane[2] = normal.z;
    plane[3] = -normal.dot(p);
}

GBspSortTree::Batch& GBspSortTree::newBatch(const GTransparentElement& element)
{
    // Appending to a deque leaves references to its elements valid, so the returned batch can
    // still be filled after others are added.
    Batch& batch = batches.emplace_back();
    batch.geometry = element.geometry;
    batch.appearance = element.appearance;
    // The address is the shape's identity: remove and draw compare it, so the element must stay
    // alive and in place while its batches exist.
    batch.element = &element;
    return batch;
}

void GBspSortTree::insert(const GvShellTriangles& triangles, const GTransparentElement& element)
{
    if (triangles.vertices == nullptr || triangles.indices == nullptr || triangles.triangleCount <= 0)
        return;
    // The number of indices per triangle. The first three give the corners for sorting; the whole
    // group is copied into the batch.
    const int32_t stride = triangles.indicesPerTriangle();
    // World positions once per shape; triangles with an index outside the vertices are left out.
    std::vector<Point3<float>> world(static_cast<size_t>(triangles.vertexCount));
    for (int32_t i = 0; i < triangles.vertexCount; ++i)
        world[static_cast<size_t>(i)] = transformHomogeneous(element.matrix, triangles.vertices[i]);
    auto valid = [&](int32_t t) {
        const int32_t* tri = triangles.indices + static_cast<size_t>(t) * stride;
        for (int32_t k = 0; k < 3; ++k) {
            if (tri[k] < 0 || tri[k] >= triangles.vertexCount)
                return false;
        }
        return true;
    };

    struct Work {
        GBspSortTree* node;
        std::vector<int32_t> list;  // triangle numbers
        int32_t depth;
    };
    // A stack of pending nodes replaces recursion. The node pointers stay good while the tree
    // grows, because each child is held by its own unique_ptr.
    std::vector<Work> work;
    Work first{this, {}, 0};
    first.list.reserve(static_cast<size_t>(triangles.triangleCount));
    for (int32_t t = 0; t < triangles.triangleCount; ++t) {
        if (valid(t))
            first.list.push_back(t);
    }
    if (first.list.empty())
        return;
    work.push_back(std::move(first));

    while (!work.empty()) {
        Work item = std::move(work.back());
        work.pop_back();
        GBspSortTree& node = *item.node;
        // Created with the first triangle kept here, so a node that merely passes triangles on
        // gets no empty batch, which isEmpty would count as content.
        Batch* batch = nullptr;
        std::vector<int32_t> positives;
        std::vector<int32_t> negatives;
        auto keep = [&](int32_t t) {
            if (batch == nullptr) {
                batch = &node.newBatch(element);
                batch->stride = stride;
            }
            const int32_t* tri = triangles.indices + static_cast<size_t>(t) * stride;
            reserveFor(batch->indices, static_cast<size_t>(stride));
            batch->indices.insert(batch->indices.end(), tri, tri + stride);
        };
        size_t begin = 0;
        // The list is never empty here, since empty ones are not pushed. The triangle that defines
        // the plane is kept without classifying it, so rounding cannot send it to a child.
        if (!node.hasPlane()) {
            const int32_t t = item.list[0];
            const int32_t* tri = triangles.indices + static_cast<size_t>(t) * stride;
            node.setPlaneFrom(world[static_cast<size_t>(tri[0])], world[static_cast<size_t>(tri[1])],
                              world[static_cast<size_t>(tri[2])]);
            keep(t);
            begin = 1;
        }
        // At the depth limit the node keeps the rest, drawn in insertion order.
        const bool atLimit = item.depth >= kMaxDepth;
        for (size_t i = begin; i < item.list.size(); ++i) {
            const int32_t t = item.list[i];
            if (atLimit) {
                keep(t);
                continue;
            }
            const int32_t* tri = triangles.indices + static_cast<size_t>(t) * stride;
            const Point3<float> corners[3] = {world[static_cast<size_t>(tri[0])], world[static_cast<size_t>(tri[1])],
                                              world[static_cast<size_t>(tri[2])]};
            switch (node.classify(corners)) {
            case kPositive: positives.push_back(t); break;
            case kNegative: negatives.push_back(t); break;
            // Spanning and coplanar triangles both stay at the node.
            default: keep(t); break;
            }
        }
        if (!positives.empty()) {
            if (!node.positive)
                node.positive = std::make_unique<GBspSortTree>();
            // The list is moved into the child's work item, so each triangle number is in one list
            // at a time. For 10 triangles with 1 kept, 6 positive and 3 negative, the children
            // receive 6 and 3.
            work.push_back({node.positive.get(), std::move(positives), item.depth + 1});
        }
        if (!negatives.empty()) {
            if (!node.negative)
                node.negative = std::make_unique<GBspSortTree>();
            work.push_back({node.negative.get(), std::move(negatives), item.depth + 1});
        }
    }
}

void GBspSortTree::remove(const GTransparentElement& element)
{
    std::vector<GBspSortTree*> nodes{this};
    while (!nodes.empty()) {
        GBspSortTree* node = nodes.back();
        nodes.pop_back();
        // Planes and children remain, so the triangles of other shapes keep their places and later
        // insertions still sort against the old planes.
        std::erase_if(node->batches, [&](const Batch& batch) { return batch.element == &element; });
        if (node->positive)
            nodes.push_back(node->positive.get());
        if (node->negative)
            nodes.push_back(node->negative.get());
    }
}

bool GBspSortTree::isEmpty() const
{
    std::vector<const GBspSortTree*> nodes{this};
    while (!nodes.empty()) {
        const GBspSortTree* node = nodes.back();
        nodes.pop_back();
        if (!node->batches.empty())
            return false;
        if (node->positive)
            nodes.push_back(node->positive.get());
        if (node->negative)
            nodes.push_back(node->negative.get());
    }
    return true;
}

int32_t GBspSortTree::nodeCount() const
{
    int32_t count = 0;
    std::vector<const GBspSortTree*> nodes{this};
    while (!nodes.empty()) {
        const GBspSortTree* node = nodes.back();
        nodes.pop_back();
        ++count;
        if (node->positive)
            nodes.push_back(node->positive.get());
        if (node->negative)
            nodes.push_back(node->negative.get());
    }
    return count;
}

int32_t GBspSortTree::triangleCount() const
{
    int32_t count = 0;
    std::vector<const GBspSortTree*> nodes{this};
    while (!nodes.empty()) {
        const GBspSortTree* node = nodes.back();
        nodes.pop_back();
        for (const Batch& batch : node->batches) {
            // Counts a two-sided triangle once, because the stride covers its back-face indices
            // too: 12 indices at stride 6 are 2 triangles.
            count += static_cast<int32_t>(batch.indices.size()) / batch.stride;
        }
        if (node->positive)
            nodes.push_back(node->positive.get());
        if (node->negative)
            nodes.push_back(node->negative.get());
    }
    return count;
}

int32_t GBspSortTree::draw(GGvglRenderTraversal& traversal, const Point3<float>& eye)
{
    // The pending draw: consecutive batches of one shape.
    const GTransparentElement* pendingElement = nullptr;
    std::vector<int32_t>& pending = traversal.bspIndexScratch();
    // The buffer belongs to the traversal and may still hold the indices of an earlier draw.
    pending.clear();
    const Matrix* lastMatrix = nullptr;
    int32_t result = 0;
    auto flush = [&]() {
        if (pendingElement != nullptr && !pending.empty())
            result = traversal.drawBspTriangles(*pendingElement, pending, lastMatrix);
        pending.clear();
        pendingElement = nullptr;
    };

    struct Step {
        const GBspSortTree* node;
        bool batchesOnly;
    };
    // A node can come up twice: first to order its children around it, then, as batchesOnly, to
    // emit its own triangles.
    std::vector<Step> steps{{this, false}};
    while (!steps.empty()) {
        const Step step = steps.back();
        steps.pop_back();
        const GBspSortTree& node = *step.node;
        if (step.batchesOnly) {
            for (const Batch& batch : node.batches) {
                // A change of shape draws what has gathered so far. Shapes met in the order A, A,
                // B, A therefore take three draws; joining the last A to the first two would break
                // the depth order.
                if (batch.element != pendingElement)
                    flush();
                pendingElement = batch.element;
                pending.insert(pending.end(), batch.indices.begin(), batch.indices.end());
            }
            continue;
        }
        // Far side first: pushed in reverse of the drawing order.
        const Step self{&node, true};
        const Step positiveStep{node.positive.get(), false};
        const Step negativeStep{node.negative.get(), false};
        Step order[3];
        // With the eye on the positive side the negative child is farthest, so the order is
        // negative, own, positive. With the eye on the plane neither child hides the other, and
        // the node's own triangles come last.
        switch (node.side(eye)) {
        case kNegative: order[0] = positiveStep; order[1] = self; order[2] = negativeStep; break;
        case kPositive: order[0] = negativeStep; order[1] = self; order[2] = positiveStep; break;
        default: order[0] = positiveStep; order[1] = negativeStep; order[2] = self; break;
        }
        // The stack returns the last push first, so order[0] is pushed last. Missing children are
        // skipped here, which keeps step.node non-null above.
        for (int32_t i = 2; i >= 0; --i) {
            if (order[i].node != nullptr)
                steps.push_back(order[i]);
        }
    }
    // The last shape has no successor to trigger its draw.
    flush();
    return result;
}
