#include "nodes/cad/GvCADFace.h"

#include "vrml/GTraversal.h"
#include "vrml/GvMetadataObject.h"

RT_DEFINE_TYPE(GvCADFace, GvNodeMetadata)
GV_DEFINE_FIELD_TABLE(GvCADFace)

namespace {

constexpr int32_t kFaceDepthLimit = -1;

}  // namespace

GvCADFace::GvCADFace()
{
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addMetadataField(table, metadata);
    table.addField(L"name", name, kExposed);
    table.addField(L"shape", shape, kExposed);
}

bool GvCADFace::addChild(GvNode* child)
{
    if (child == nullptr)
        return false;
    if (rtCast<GvMetadataObject>(child) != nullptr)
        return GvNodeMetadata::addChild(child);
    shape.setValue(child);
    return true;
}

int32_t GvCADFace::forward(GTraversal& traversal)
{
    GvNode* held = shape.getValue();
    if (held == nullptr)
        return 0;
    if (traversal.depth >= traversal.maxDepth)
        return kFaceDepthLimit;
    ++traversal.depth;
    const int32_t result = held->traverse(traversal);
    traversal.popAttributes();
    return result;
}

int32_t GvCADFace::doGeneric(GTraversal& traversal)
{
    return forward(traversal);
}

int32_t GvCADFace::doPath(GTraversal& traversal)
{
    if (shape.getValue() == nullptr)
        return 0;
    GPathLinkScope path(traversal, this);
    path.link.field = &shape;
    return forward(traversal);
}

bool GvCADFace::getBBox(BBox& box)
{
    GvNode* held = shape.getValue();
    // A shape that holds this face through USE would ask it again without end.
    if (held == nullptr || measuring_)
        return false;
    measuring_ = true;
    const bool found = held->getBBox(box);
    measuring_ = false;
    return found;
}
