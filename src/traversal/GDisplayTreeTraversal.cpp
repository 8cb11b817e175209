/*
 * Sends each visited node to doDisplayTree and carries one map, owned or borrowed.
 */
#include "traversal/GDisplayTreeTraversal.h"

#include "vrml/GvNode.h"
#include "vrml/PointerHashMap.h"

RT_DEFINE_TYPE(GDisplayTreeTraversal, GGeometryTraversal)

GDisplayTreeTraversal::GDisplayTreeTraversal()
    : ownMap_(std::make_unique<PointerHashMap>()), map_(ownMap_.get())
{
    searchAll = true;
}

GDisplayTreeTraversal::~GDisplayTreeTraversal() = default;

int32_t GDisplayTreeTraversal::visit(GNode& node)
{
    return node.doDisplayTree(*this);
}

void GDisplayTreeTraversal::borrowMap(PointerHashMap* map)
{
    // Destroys the own map, so pointers from an earlier displayMap() call end here.
    ownMap_.reset();
    map_ = map;
}
