#include "traversal/GvAppearanceApply.h"

#include "vrml/GvNode.h"

GvAppearanceApply* appearanceApplyOf(GvNode* node)
{
    return dynamic_cast<GvAppearanceApply*>(node);
}
