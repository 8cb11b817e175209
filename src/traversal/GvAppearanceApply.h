#pragma once

// What the render traversal asks of an appearance node when a shape is about to be drawn: make its
// material, texture and texture transform current. The appearance node classes implement it.

#include <cstdint>

class GglRenderTraversal;
class GvNode;

class GvAppearanceApply {
public:
    // Material flag in the answer: the material is so transparent that nothing is drawn.
    static constexpr int32_t kInvisible = 0x08;

    virtual int32_t applyAppearance(GglRenderTraversal& traversal) = 0;

protected:
    ~GvAppearanceApply() = default;
};

// The node's apply operation, null when it is not an appearance.
GvAppearanceApply* appearanceApplyOf(GvNode* node);
