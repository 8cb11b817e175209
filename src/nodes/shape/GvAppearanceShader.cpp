#include "nodes/shape/GvAppearanceShader.h"

#include "vrml/GvNode.h"

GvAppearanceShader* appearanceShaderOf(GvNode* node)
{
    return dynamic_cast<GvAppearanceShader*>(node != nullptr ? node->getEffectiveNode(false) : nullptr);
}
