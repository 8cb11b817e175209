#include "traversal/GvTransparentGeometry.h"

#include "vrml/GvNode.h"

GvTransparentGeometry* transparentGeometryOf(GvNode* node)
{
    return dynamic_cast<GvTransparentGeometry*>(node);
}
