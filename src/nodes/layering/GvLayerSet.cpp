/*
 * Walks a set's layers through one loop, visitLayers, for four kinds of traversal. Render and pick
 * follow the order field, while path and generic walks follow the layers list. Pick and path walks
 * also link the set into the traversal's path and end early once the stop flag is set.
 */
#include "nodes/layering/GvLayerSet.h"

#include "nodes/layering/GvLayer.h"
#include "vrml/GTraversal.h"

RT_DEFINE_TYPE(GvLayerSet, GvNodeMetadata)
GV_DEFINE_FIELD_TABLE(GvLayerSet)

GvLayerSet::GvLayerSet()
{
    // With order starting as {0}, render and pick visit the first layer alone until order is given
    // more entries.
    const int32_t first = 0;
    order.setValues(1, &first);
    order.setDefault(false);
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addMetadataField(table, metadata);
    table.addField(L"activeLayer", activeLayer, GvFieldEntry::kExposedField);
    table.addField(L"order", order, GvFieldEntry::kExposedField);
    table.addField(L"layers", layers, GvFieldEntry::kExposedField);
}

bool GvLayerSet::addChild(GvNode* child)
{
    if (rtCast<GvLayer>(child) != nullptr) {
        layers.append(child);
        layers.touch();
        return true;
    }
    return GvNodeMetadata::addChild(child);
}

int32_t GvLayerSet::visitLayers(GTraversal& traversal, bool inOrder, bool withPath)
{
    // A set among its own layers ends at the level limit.
    if (traversal.depth >= traversal.maxDepth)
        return -1;
    ++traversal.depth;
    // The link lives on this stack frame, so pathTop must be put back to its parent before the
    // method returns.
    GPathLink link;
    link.node = this;
    link.parent = traversal.pathTop;
    link.field = &layers;
    if (withPath)
        traversal.pathTop = &link;
    int32_t result = 0;
    const int32_t count = inOrder ? order.getCount() : layers.getCount();
    for (int32_t i = 0; i < count && (!withPath || traversal.stop == 0); ++i) {
        // With order {2, 0} and three layers, layers[2] is visited, then layers[0], and layers[1]
        // is left out. The last layer visited gives the result.
        link.index = inOrder ? order[i] : i;
        if (GvNode* layer = layers.get1Value(link.index))
            result = layer->traverse(traversal);
    }
    if (withPath)
        traversal.pathTop = link.parent;
    traversal.popAttributes();
    return result;
}

int32_t GvLayerSet::doRender(GTraversal& traversal)
{
    return visitLayers(traversal, true, false);
}

int32_t GvLayerSet::doRaySelect(GTraversal& traversal)
{
    return visitLayers(traversal, true, true);
}

int32_t GvLayerSet::doGeneric(GTraversal& traversal)
{
    return visitLayers(traversal, false, false);
}

int32_t GvLayerSet::doPath(GTraversal& traversal)
{
    return visitLayers(traversal, false, true);
}
