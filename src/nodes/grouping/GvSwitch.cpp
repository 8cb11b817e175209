/*
 * Walks only the chosen entry of a node list, or all entries when asked. The free functions hold
 * the logic and take the list and index as arguments, so that a class with a differently named
 * list can share them. GvSwitch passes choice and whichChoice; its render, box and geometry walks
 * go through doGeneric(), while doPath() also records the way to the visited node.
 */
#include "nodes/grouping/GvSwitch.h"

#include <string_view>

#include "vrml/GTraversal.h"
#include "vrml/GvFieldTable.h"
#include "vrml/GvMetadataObject.h"

RT_DEFINE_TYPE(GvSwitch, GvChildNode)
GV_DEFINE_FIELD_TABLE(GvSwitch)

namespace {

// Rejects negative indexes and those past the end: with 2 nodes, 0 and 1 pass while -1 and 2 do
// not. kAllChoices fails here too, so callers test for it first.
bool isChoice(const GvMFNode& list, int32_t which)
{
    return which >= 0 && which < list.getCount();
}

}  // namespace

int32_t gvSwitchTraverse(GTraversal& traversal, GvMFNode& list, int32_t which)
{
    if (traversal.depth >= traversal.maxDepth)
        return -1;
    // searchAll overrides whichChoice, so such a walk also reaches nodes that are not shown. The
    // result is that of the last non-null node, 0 when there is none.
    if (traversal.searchAll || which == GvSwitch::kAllChoices) {
        int32_t result = 0;
        for (int32_t i = 0; i < list.getCount(); ++i) {
            if (GvNode* child = list.get1Value(i))
                result = child->traverse(traversal);
        }
        return result;
    }
    GvNode* chosen = isChoice(list, which) ? list.get1Value(which) : nullptr;
    return chosen != nullptr ? chosen->traverse(traversal) : 0;
}

int32_t gvSwitchPath(GvNode& node, GTraversal& traversal, GvMFNode& list, int32_t which)
{
    if (traversal.depth >= traversal.maxDepth)
        return -1;
    // The entry lives on this function's stack, so pathTop has to be set back to its parent before
    // returning, or it would point to a dead object.
    GPathLink link;
    link.node = &node;
    link.parent = traversal.pathTop;
    traversal.pathTop = &link;
    int32_t result = 0;
    if (traversal.searchAll || which == GvSwitch::kAllChoices) {
        link.field = &list;
        for (int32_t i = 0; i < list.getCount() && traversal.stop == 0; ++i) {
            // The index is set before the child is traversed, because code below the child may
            // read the path.
            link.index = i;
            if (GvNode* child = list.get1Value(i))
                result = child->traverse(traversal);
        }
    } else if (GvNode* chosen = isChoice(list, which) ? list.get1Value(which) : nullptr) {
        link.field = &list;
        link.index = which;
        result = chosen->traverse(traversal);
    }
    traversal.pathTop = link.parent;
    return result;
}

GvNode* gvSwitchChoice(GvNode& node, GvMFNode& list, int32_t which, bool self)
{
    if (self || which == GvSwitch::kAllChoices)
        return &node;
    return isChoice(list, which) ? list.get1Value(which) : nullptr;
}

GvSwitch::GvSwitch()
{
    setFlag(kGrouping | kChoosesChild);
    // Nothing is chosen until whichChoice says otherwise.
    whichChoice.setValue(-1);
    whichChoice.setDefault(true);
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kNodeTag, 2, 2, 2, 0);
    table.addFieldWithCodes(L"choice", choice, kExposed, 0, 0, 0, 0, -1);
    table.addFieldWithCodes(L"whichChoice", whichChoice, kExposed, 0, 1, 1, 1, -1, 13, 0, -1, -1, -1.0f, 1022.0f);
    table.addFieldWithCodes(L"metadata", metadata, kExposed, GvFieldEntry::kX3dField, -1, -1, -1, -1);
    table.completeCoding();
}

int32_t GvSwitch::doPath(GTraversal& traversal)
{
    return gvSwitchPath(*this, traversal, choice, whichChoice.getValue());
}

// Render and box walks see exactly what the default walk visits.
int32_t GvSwitch::doRender(GTraversal& traversal) { return doGeneric(traversal); }
int32_t GvSwitch::doBBox(GTraversal& traversal) { return doGeneric(traversal); }
int32_t GvSwitch::doGeometry(GTraversal& traversal) { return doGeneric(traversal); }

int32_t GvSwitch::doGeneric(GTraversal& traversal)
{
    return gvSwitchTraverse(traversal, choice, whichChoice.getValue());
}

GvField* GvSwitch::getFieldByName(const wchar_t* name) const
{
    // Registered names win; the alias is tried only after the table lookup fails. The null test
    // must precede the wstring_view, which cannot be built from a null pointer.
    if (GvField* field = GvChildNode::getFieldByName(name))
        return field;
    return name != nullptr && std::wstring_view(name) == L"children" ? const_cast<GvMFNode*>(&choice) : nullptr;
}

bool GvSwitch::addChild(GvNode* child)
{
    if (rtCast<GvMetadataObject>(child) != nullptr)
        return GvChildNode::addChild(child);
    choice.append(child);
    choice.touch();
    return true;
}

GvNode* GvSwitch::getEffectiveNode(bool self)
{
    return gvSwitchChoice(*this, choice, whichChoice.getValue(), self);
}

// Any field may alter what is shown, so the changed field is not looked at.
int32_t GvSwitch::fieldChanged(GvField*)
{
    setFlag(kInvalid);
    setRedraw();
    return setChanged();
}
