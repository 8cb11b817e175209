#include "nodes/cad/GvCADLayer.h"

#include "traversal/GRaySelectTraversal.h"
#include "vrml/GTraversal.h"

RT_DEFINE_TYPE(GvCADLayer, GvGroup)
GV_DEFINE_FIELD_TABLE(GvCADLayer)

GvCADLayer::GvCADLayer()
{
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addBoxFields(table);
    table.addField(L"name", name, kExposed);
    table.addField(L"visible", visible, kExposed);
    table.addField(L"children", children, kExposed);
    addChildrenEvents(table);
}

bool GvCADLayer::isChildVisible(int32_t index) const
{
    return index >= visible.getCount() || visible[index] != 0;
}

const std::vector<int32_t>& GvCADLayer::walkedChildren(const GTraversal& traversal)
{
    walked_.clear();
    for (int32_t i = 0; i < children.getCount(); ++i) {
        if (traversal.searchAll || isChildVisible(i))
            walked_.push_back(i);
    }
    return walked_;
}

int32_t GvCADLayer::traverseChildren(GTraversal& traversal, ChildKinds kinds)
{
    // The index list is taken first: a child's walk may reach this layer again through USE.
    const std::vector<int32_t> shown = walkedChildren(traversal);
    int32_t result = traversal.searchAll ? 0 : kCulled;
    for (const int32_t index : shown) {
        GvNode* child = children.get1Value(index);
        if (child != nullptr && isOfKinds(*child, kinds))
            result = child->traverse(traversal);
    }
    return result;
}

int32_t GvCADLayer::traverseChildrenPath(GTraversal& traversal)
{
    GPathLinkScope path(traversal, this);
    return walkShownLinked(traversal, path.link);
}

int32_t GvCADLayer::walkShownLinked(GTraversal& traversal, GPathLink& link)
{
    const std::vector<int32_t> shown = walkedChildren(traversal);
    const int32_t start = traversal.searchAll ? 0 : kCulled;
    if (shown.empty())
        return start;
    return traverseLinkedNodes(traversal, link, children, start, shown.data(), static_cast<int32_t>(shown.size()));
}

int32_t GvCADLayer::doRaySelect(GTraversal& traversal)
{
    if (traversal.depth >= traversal.maxDepth)
        return kDepthLimit;
    auto* picker = rtCast<GRaySelectTraversal>(&traversal);
    const bool declaredBox = (groupFlags() & kHasDeclaredBox) != 0;
    if (declaredBox && picker != nullptr && !picker->rayHitsBBox(bboxCenter.getValue(), bboxSize.getValue()))
        return kCulled;
    ++traversal.depth;
    int32_t result = 0;
    {
        GPathLinkScope path(traversal, this);
        if (declaredBox && picker != nullptr && picker->pickMode == GRaySelectTraversal::kPickDeclaredBoxes) {
            // The declared box stands for the whole layer.
            float entry = 0.0f;
            picker->rayHitsBBox(bboxCenter.getValue(), bboxSize.getValue(), &entry);
            picker->addHit(this, entry);
        } else {
            pushSensorsForPointer(traversal);
            result = walkShownLinked(traversal, path.link);
        }
    }
    traversal.popAttributes();
    return result;
}
