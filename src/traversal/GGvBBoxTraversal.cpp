#include "traversal/GGvBBoxTraversal.h"

#include "vrml/GvNode.h"
#include "vrml/GvNodeFields.h"

RT_DEFINE_TYPE(GGvBBoxTraversal, GBBoxTraversal)

void GGvBBoxTraversal::initStacks()
{
    registerWWWElements();
    GBBoxTraversal::initStacks();
}

bool GGvBBoxTraversal::nodeBBox(GvNode& node, GvBrowserServices* browser, GCamera* viewCamera,
                                GCamera* frustumCamera, BBox& box)
{
    GGvBBoxTraversal traversal;
    traversal.browser = browser;
    if (viewCamera != nullptr)
        traversal.setViewContext(viewCamera);
    if (frustumCamera != nullptr)
        traversal.setViewFrustum(frustumCamera, 0);
    traversal.useDeclaredBoxes = false;
    traversal.viewCulling = false;
    traversal.searchAll = true;
    traversal.skipAttributes = true;
    traversal.initStacks();
    node.traverse(traversal);
    box = traversal.worldBox;
    return !box.isEmpty();
}

bool GGvBBoxTraversal::declaredBBox(GvNode& node, GvBrowserServices* browser, BBox& box)
{
    GGvBBoxTraversal traversal;
    traversal.browser = browser;
    traversal.useDeclaredBoxes = true;
    traversal.viewCulling = false;
    traversal.searchAll = false;
    traversal.skipAttributes = true;
    traversal.initStacks();
    node.traverse(traversal);
    box = traversal.worldBox;
    return !box.isEmpty();
}

bool GGvBBoxTraversal::listBBox(const GvMFNode& nodes, GvBrowserServices* browser, BBox& box)
{
    GGvBBoxTraversal traversal;
    traversal.browser = browser;
    traversal.searchAll = true;
    traversal.skipAttributes = true;
    traversal.initStacks();
    for (int32_t i = 0; i < nodes.getCount(); ++i) {
        if (GvNode* node = nodes.get1Value(i))
            node->traverse(traversal);
    }
    box = traversal.worldBox;
    return !box.isEmpty();
}
