#include "geometry/opcode/TreeCollider.h"

#include "base/GStopCheck.h"

#include "geometry/opcode/Model.h"
#include "geometry/opcode/TriangleTests.h"

#include <cmath>

namespace Opcode {

namespace {

// Box overlap widened a little so that rounding in the placed boxes never drops a touching pair.
bool boxesMeet(const BBox& a, const BBox& b)
{
    for (int k = 0; k < 3; ++k) {
        const float slack = 1e-5f * (std::fabs(a.minimum[k]) + std::fabs(a.maximum[k]) + std::fabs(b.minimum[k]) +
                                     std::fabs(b.maximum[k])) + 1e-30f;
        if (!(a.minimum[k] <= b.maximum[k] + slack && b.minimum[k] <= a.maximum[k] + slack))
            return false;
    }
    return true;
}

}  // namespace

bool TreeCollider::collide(const Model& model0, const Matrix* world0, const Model& model1, const Matrix* world1)
{
    pairs_.clear();
    if (model0.empty() || model1.empty())
        return false;
    // Model 1 is brought into model 0's local space: p0 = p1 x world1 x inverse(world0).
    toModel0_.setIdentity();
    if (world1 != nullptr)
        toModel0_ = *world1;
    if (world0 != nullptr) {
        if (!inverse_.setInverse(*world0))
            return false;
        toModel0_.postMultiply(inverse_);
    }
    const auto nodes0 = model0.nodes();
    const auto nodes1 = model1.nodes();
    const bool firstContact = (flags_ & kFirstContact) != 0;
    GStopCheck check(stop_);
    stack_.clear();
    stack_.push_back({0, 0});
    while (!stack_.empty()) {
        const NodePair np = stack_.back();
        stack_.pop_back();
        if (check.step()) {
            pairs_.clear();
            return false;
        }
        const TreeNode& a = nodes0[np.n0];
        const TreeNode& b = nodes1[np.n1];
        BBox placed;
        placed.setTransformed(b.box, toModel0_);
        if (!boxesMeet(a.box, placed))
            continue;
        if (a.leaf && b.leaf) {
            Point3<float> ta[3], tb[3];
            model0.vertices(a.data, ta[0], ta[1], ta[2]);
            model1.vertices(b.data, tb[0], tb[1], tb[2]);
            for (auto& p : tb)
                toModel0_.transformPoint(p, p);
            if (trianglesTouch(ta, tb)) {
                pairs_.push_back({a.data, b.data});
                if (firstContact)
                    break;
            }
            continue;
        }
        // Descend the side with the larger box (or the only internal one).
        const Point3<float> sa = a.box.maximum - a.box.minimum;
        const Point3<float> sb = placed.maximum - placed.minimum;
        const bool splitA = b.leaf || (!a.leaf && sa.lengthSquared() >= sb.lengthSquared());
        if (splitA) {
            stack_.push_back({a.data + 1, np.n1});
            stack_.push_back({a.data, np.n1});
        } else {
            stack_.push_back({np.n0, b.data + 1});
            stack_.push_back({np.n0, b.data});
        }
    }
    return true;
}

}  // namespace Opcode
