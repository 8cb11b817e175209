#include "traversal/GGvSceneInfoTraversal.h"

#include "vrml/GvNode.h"

RT_DEFINE_TYPE(GGvSceneInfoTraversal, GPathTraversal)

GGvSceneInfoTraversal::GGvSceneInfoTraversal(GvSceneInfo* target) : info_(target != nullptr ? target : &own_)
{
    visitGeometry = false;
    registerScripts = true;
    loadLevel[kLoadPrototypes] = 2;
    loadLevel[kLoadScripts] = 2;
}

GGvSceneInfoTraversal::~GGvSceneInfoTraversal()
{
    info_->endCollection();
    // The scene lives on: its own record lets go of the loops it found without breaking them.
    if (info_ == &own_)
        own_.clear(false);
}

int32_t GGvSceneInfoTraversal::visit(GNode& node)
{
    const auto* gvNode = rtCast<GvNode>(&node);
    const bool loop = gvNode != nullptr && isOnPathChain(pathTop, gvNode);
    if (!info_->collect(*this, node))
        return -1;
    return loop ? 2 : node.doSceneInfo(*this);
}

void GGvSceneInfoTraversal::initStacks()
{
    registerWWWElements();
    createStacks();
    info_->beginCollection();
}
