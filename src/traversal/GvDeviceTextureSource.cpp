#include "traversal/GvDeviceTextureSource.h"

#include "vrml/GvNode.h"

GvDeviceTextureSource* deviceTextureSourceOf(GvNode* node)
{
    return dynamic_cast<GvDeviceTextureSource*>(node);
}
