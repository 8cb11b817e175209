#pragma once

// The base of the traversals that walk geometry: the matrix and texture-matrix stacks, and the traversal
// that walks freshly read Inline content so that nested Inlines start loading.

#include <cstdint>
#include <vector>

#include "base/Matrix.h"
#include "traversal/GTraversal.h"

class GGeometryTraversal : public GTraversal {
    RT_DECLARE_TYPE(GGeometryTraversal);

    GGeometryTraversal();
    ~GGeometryTraversal() override;

    // Geometry traversals hand nodes to their geometry hook.
    int32_t visit(GNode& node) override;
    // Each stack starts with the identity.
    void createStacks();

    std::vector<Matrix> matrixStack;
    std::vector<Matrix> textureMatrixStack;
};

// Walks nodes above load level 1, which makes the Inlines and EXTERNPROTOs it meets start loading.
class GLoadInlinesTraversal : public GGeometryTraversal {
    RT_DECLARE_TYPE(GLoadInlinesTraversal);

    explicit GLoadInlinesTraversal(GvBrowserServices* player = nullptr);
    ~GLoadInlinesTraversal() override;

    int32_t inlineCount = 0;
    int32_t loadCount = 0;
};
