#include "nodes/shape/GvMultiAppearance.h"

#include "traversal/GglRenderTraversal.h"
#include "vrml/GvMetadataObject.h"

RT_DEFINE_TYPE(GvMultiAppearance, GvAppearanceNode)
GV_DEFINE_FIELD_TABLE(GvMultiAppearance)

GvMultiAppearance::GvMultiAppearance()
{
    clearFlag(kGrouping);
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addMetadataField(table, metadata);
    table.addField(L"path", path, GvFieldEntry::kExposedField);
    table.addField(L"appearances", appearances, GvFieldEntry::kExposedField);
}

GvAppearanceNode* GvMultiAppearance::select(GTraversal& traversal)
{
    int32_t index = 0;
    if (auto* render = rtCast<GglRenderTraversal>(&traversal)) {
        for (int32_t i = 0; i < path.getCount(); ++i) {
            if (path[i] == render->renderPath) {
                index = i;
                break;
            }
        }
    }
    GvNode* entry = appearances.get1Value(index);
    return rtCast<GvAppearanceNode>(entry != nullptr ? entry->getEffectiveNode(false) : nullptr);
}

int32_t GvMultiAppearance::apply(GTraversal& traversal)
{
    GvAppearanceNode* chosen = select(traversal);
    if (chosen == nullptr)
        return -1;
    traversal.currentAppearance = chosen;
    return chosen->apply(traversal);
}

int32_t GvMultiAppearance::applyAppearance(GglRenderTraversal& traversal)
{
    return apply(traversal) < 0 ? 0 : static_cast<int32_t>(traversal.materialFlags);
}

void GvMultiAppearance::appendKey(GString& key)
{
    // Only a render traversal knows the path; the key of the first appearance stands otherwise.
    GvNode* entry = appearances.get1Value(0);
    if (auto* first = rtCast<GvAppearanceNode>(entry != nullptr ? entry->getEffectiveNode(false) : nullptr))
        first->appendKey(key);
}

int32_t GvMultiAppearance::doGeneric(GTraversal& traversal)
{
    GvAppearanceNode::doGeneric(traversal);
    const int32_t count = traversal.visitFieldValues ? appearances.getCount() : 1;
    int32_t result = 0;
    for (int32_t i = 0; i < count && i < appearances.getCount(); ++i) {
        if (GvNode* entry = appearances.get1Value(i))
            result = entry->traverse(traversal);
    }
    return result;
}

bool GvMultiAppearance::addChild(GvNode* child)
{
    if (child == nullptr)
        return false;
    if (rtCast<GvMetadataObject>(child) != nullptr)
        return GvAppearanceNode::addChild(child);
    appearances.append(child);
    return true;
}
