/*
 * Draws a group as x-z quadrants by handing it to renderCellTree with two axes, while added and
 * removed children take the plain group events.
 */
#include "nodes/spatial/GvQuadTree.h"

#include "nodes/spatial/GSpatialCells.h"

RT_DEFINE_TYPE(GvQuadTree, GvGroup)
GV_DEFINE_FIELD_TABLE(GvQuadTree)

GvQuadTree::GvQuadTree()
{
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addBoxFields(table);
    table.addField(L"children", children, GvFieldEntry::kExposedField);
    addChildrenEvents(table);
}

int32_t GvQuadTree::doRender(GTraversal& traversal)
{
    return renderCellTree(*this, traversal, 2);
}
