/*
 * Walks a scene and hands each visited node to a scene-info record, whose collection opens in
 * initStacks and closes in the destructor. The nodes whose visit is under way are kept in a set,
 * so a cycle is recorded and cut short.
 */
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
    const bool loop = entered_.contains(&node);
    if (!info_->collect(*this, node, loop))
        return -1;
    if (loop)
        return 2;
    entered_.insert(&node);
    const int32_t result = node.doSceneInfo(*this);
    // Erased on the way out, so a node shared by two sibling branches is walked twice rather than
    // taken for a loop.
    entered_.erase(&node);
    return result;
}

void GGvSceneInfoTraversal::initStacks()
{
    registerWWWElements();
    createStacks();
    info_->beginCollection();
}
