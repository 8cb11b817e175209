#pragma once

// A node that holds other nodes in plain fields, as a Script does, and walks them on path walks; with the
// group stand-in of TraversalTestNodes.h it builds small scenes for the search traversals.

#include <initializer_list>

#include "TraversalTestNodes.h"
#include "vrml/GvFieldTable.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvNumericFields.h"

class HolderNode : public GvNode {
    RT_DECLARE_TYPE(HolderNode);
    GV_DECLARE_FIELD_TABLE();

    HolderNode()
    {
        GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
        table.addField(L"node", node, GvFieldEntry::kField);
        table.addField(L"nodes", nodes, GvFieldEntry::kField);
        table.addField(L"size", size, GvFieldEntry::kField);
    }

    int32_t doPath(GTraversal& traversal) override
    {
        ++traversal.depth;
        const int32_t result = traverseChildrenPath(traversal);
        traversal.popAttributes();
        return result;
    }

    GvSFNode node;
    GvMFNode nodes;
    GvSFFloat size;
};

inline TestGroupNode* groupOf(std::initializer_list<GvNode*> children)
{
    auto* group = new TestGroupNode;
    for (GvNode* child : children)
        group->children.append(child);
    return group;
}
