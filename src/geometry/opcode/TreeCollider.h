#pragma once

// Finds the touching triangle pairs of two models, each placed in the world by its own matrix. The pair
// buffer and traversal stack belong to the collider and are reused by every query.

#include "base/Matrix.h"

#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

namespace Opcode {

class Model;

struct CollisionPair {
    uint32_t id0;  // triangle of the first model
    uint32_t id1;  // triangle of the second model
};

class TreeCollider {
public:
    static constexpr uint32_t kFirstContact = 0x1;  // stop at the first touching pair
    // Callers clear these two; they are kept in the word and change no answer here.
    static constexpr uint32_t kTemporalCoherence = 0x2;
    static constexpr uint32_t kKeepCache = 0x10;

    uint32_t flags() const { return flags_; }
    void setFlags(uint32_t flags) { flags_ = flags; }
    // A set stop request ends a query early with no pairs and false.
    void setStopRequest(const std::atomic<bool>* stop) { stop_ = stop; }

    // False when a model is empty or a matrix cannot be inverted; touching pairs are in pairs().
    bool collide(const Model& model0, const Matrix* world0, const Model& model1, const Matrix* world1);

    std::span<const CollisionPair> pairs() const { return pairs_; }
    bool contactFound() const { return !pairs_.empty(); }

private:
    struct NodePair {
        uint32_t n0, n1;
    };

    uint32_t flags_ = 0;
    const std::atomic<bool>* stop_ = nullptr;
    Matrix toModel0_;  // model 1's local space to model 0's
    Matrix inverse_;
    std::vector<CollisionPair> pairs_;
    std::vector<NodePair> stack_;
};

}  // namespace Opcode
