#pragma once

// One kind of bindable node as the browser keeps it: the bound node, the nodes a later binding pushed
// aside (last one on top) and the bound node's path.
// The bound node and the stack are the Browser node's fields ("boundFog", "boundFogStack", ...) when the
// browser hands them in, else fields of the group's own.

#include "vrml/GvNodeFields.h"
#include "vrml/GvPath.h"

class GBindableGroup {
public:
    GBindableGroup() = default;
    GBindableGroup(const GBindableGroup&) = delete;
    GBindableGroup& operator=(const GBindableGroup&) = delete;

    // Null keeps the group's own field.
    void useFields(GvSFNode* bound, GvMFNode* stack);

    GvSFNode& bound() const { return *bound_; }
    GvMFNode& stack() const { return *stack_; }

    GvPath path;

private:
    GvSFNode ownBound_;
    GvMFNode ownStack_;
    GvSFNode* bound_ = &ownBound_;
    GvMFNode* stack_ = &ownStack_;
};
