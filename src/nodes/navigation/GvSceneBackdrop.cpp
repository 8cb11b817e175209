/*
 * Resolves a node to its effective node and casts that to the interface; null at either step gives
 * null.
 */
#include "nodes/navigation/GvSceneBackdrop.h"

#include "vrml/GvNode.h"

GvBackdrop* backdropOf(GvNode* node)
{
    return dynamic_cast<GvBackdrop*>(node != nullptr ? node->getEffectiveNode(false) : nullptr);
}

GvFogSource* fogOf(GvNode* node)
{
    return dynamic_cast<GvFogSource*>(node != nullptr ? node->getEffectiveNode(false) : nullptr);
}
