#pragma once

// What the render traversal asks of an appearance node when a shape is about to be drawn: make its
// material, texture and texture transform current. The appearance node classes implement it.

#include <cstdint>

class GglRenderTraversal;
class GvNode;

class GvAppearanceApply {
public:
    virtual int32_t applyAppearance(GglRenderTraversal& traversal) = 0;

protected:
    ~GvAppearanceApply() = default;
};

// The node's apply operation, null when it is not an appearance.
GvAppearanceApply* appearanceApplyOf(GvNode* node);
