#include "traversal/GGeometryTraversal.h"

#include "vrml/GvNode.h"

RT_DEFINE_TYPE(GGeometryTraversal, GTraversal)
RT_DEFINE_TYPE(GLoadInlinesTraversal, GGeometryTraversal)

GGeometryTraversal::GGeometryTraversal() = default;

GGeometryTraversal::~GGeometryTraversal() = default;

int32_t GGeometryTraversal::visit(GNode& node)
{
    return node.doGeometry(*this);
}

void GGeometryTraversal::createStacks()
{
    matrixStack.assign(1, Matrix());
    textureMatrixStack.assign(1, Matrix());
}

GLoadInlinesTraversal::GLoadInlinesTraversal(GvBrowserServices* player)
{
    browser = player;
    loadLevel = 2;
    registerWWWElements();
    registerKind(kAttributeScene);
    createStacks();
}

GLoadInlinesTraversal::~GLoadInlinesTraversal() = default;
