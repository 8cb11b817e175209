#pragma once

// The light kind as the render traversal keeps it: the light, its index, the matrix where it was switched
// on and a stamp of that moment, so that a shape drawn later can switch the same light on again.

#include <cstdint>

#include "base/Matrix.h"
#include "traversal/GvLightElement.h"

class GglRenderTraversal;

class GvglLightElement : public GvLightElement {
    RT_DECLARE_TYPE(GvglLightElement);

    GvglLightElement() = default;

    GStackableAttribute* allocate(GStackableAttribute*& freeList) override;
    // Switches the light on when its index is not below the lights in use, else cuts the lights in use
    // back to the index. Nothing without a render state.
    void apply(GTraversal& traversal) override;
    // As apply with the given matrix; the element's matrix and stamp stay.
    void reapply(GglRenderTraversal& traversal, const Matrix& atMatrix) const;

    Matrix matrix;
    int32_t sequence = 0;
};
