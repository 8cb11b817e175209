#include "traversal/GFindNodeLoopsTraversal.h"

#include "vrml/GvNode.h"
#include "vrml/GvNodeFields.h"

// Made only with a loop list.
RT_DEFINE_ABSTRACT_TYPE(GFindNodeLoopsTraversal, GPathTraversal)

GFindNodeLoopsTraversal::GFindNodeLoopsTraversal(GvMFNode& loops)
    : loopList(loops), ownVisitedMap_(std::make_unique<PointerHashMap>())
{
    searchAll = true;
    visitGeometry = false;
    registerScripts = false;
    loadLevel[kLoadPrototypes] = 0;
    loadLevel[kLoadScripts] = 0;
    visitedMap = ownVisitedMap_.get();
}

GFindNodeLoopsTraversal::~GFindNodeLoopsTraversal()
{
    visitedMap = nullptr;
}

int32_t GFindNodeLoopsTraversal::visit(GNode& node)
{
    auto* gvNode = rtCast<GvNode>(&node);
    if (gvNode == nullptr)
        return 0;
    switch (walked_.state(&node)) {
    case GWalkedNodes::State::kOnPath:
        // Walking it again would only go round the loop until the nesting limit. The node is not flagged
        // 0x200: that flag moves a node to the front of the child lists that hold it.
        addLoop(*gvNode);
        return 2;
    case GWalkedNodes::State::kDone:
        // Every cycle through it was met while it was on the path.
        return 2;
    case GWalkedNodes::State::kNew:
        break;
    }
    walked_.enter(&node);
    const int32_t result = node.doPath(*this);
    walked_.leave(&node);
    return result;
}

void GFindNodeLoopsTraversal::initStacks()
{
    registerWWWElements();
    createStacks();
}

void GFindNodeLoopsTraversal::addLoop(GvNode& node)
{
    if (!listedLoaded_) {
        listedLoaded_ = true;
        for (int32_t i = 0; i < loopList.getCount(); ++i)
            listed_.set(loopList.get1Value(i), nullptr);
    }
    if (listed_.set(&node, nullptr))
        loopList.append(&node);
}
