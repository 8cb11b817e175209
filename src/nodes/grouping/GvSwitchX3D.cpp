/*
 * Applies the shared Switch walks to a group's children and puts a declared-box test in front of
 * rendering and picking. doRender() continues into doGeneric() and doRaySelect() into doPath(),
 * each of which hands children and whichChoice to the functions from GvSwitch.h.
 */
#include "nodes/grouping/GvSwitchX3D.h"

#include "nodes/grouping/GvSwitch.h"
#include "traversal/GRaySelectTraversal.h"
#include "vrml/GTraversal.h"

RT_DEFINE_TYPE(GvSwitchX3D, GvGroup)
GV_DEFINE_FIELD_TABLE(GvSwitchX3D)

GvSwitchX3D::GvSwitchX3D()
{
    setFlag(kChoosesChild);
    // With -1 no child is chosen until the field is set.
    whichChoice.setValue(-1);
    whichChoice.setDefault(true);
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    table.addField(L"bboxSize", bboxSize, kExposed, nullptr, GvFieldEntry::kX3dField);
    table.addField(L"bboxCenter", bboxCenter, kExposed, nullptr, GvFieldEntry::kX3dField);
    table.addField(L"metadata", metadata, kExposed);
    table.addField(L"whichChoice", whichChoice, kExposed);
    table.addField(L"children", children, kExposed);
    addChildrenEvents(table);
}

int32_t GvSwitchX3D::doRaySelect(GTraversal& traversal)
{
    // Picking goes on when no box is declared or the traversal is not a GRaySelectTraversal; only
    // a proven miss skips the children.
    if ((groupFlags() & kHasDeclaredBox) != 0) {
        auto* picker = rtCast<GRaySelectTraversal>(&traversal);
        if (picker != nullptr && !picker->rayHitsBBox(bboxCenter.getValue(), bboxSize.getValue()))
            return kCulled;
    }
    return doPath(traversal);
}

int32_t GvSwitchX3D::doPath(GTraversal& traversal)
{
    return gvSwitchPath(*this, traversal, children, whichChoice.getValue());
}

int32_t GvSwitchX3D::doRender(GTraversal& traversal)
{
    // The scope opens before the box test and lasts until the chosen child is rendered, so it
    // covers both.
    CullingScope culling(traversal);
    if (isCulledByDeclaredBox(traversal))
        return kCulled;
    return doGeneric(traversal);
}

int32_t GvSwitchX3D::doGeneric(GTraversal& traversal)
{
    return gvSwitchTraverse(traversal, children, whichChoice.getValue());
}

GvNode* GvSwitchX3D::getEffectiveNode(bool self)
{
    return gvSwitchChoice(*this, children, whichChoice.getValue(), self);
}

int32_t GvSwitchX3D::fieldChanged(GvField* field)
{
    // Invalidation and redraw are requested here for any field, then the group does its own
    // handling.
    setFlag(kInvalid);
    setRedraw();
    return GvGroup::fieldChanged(field);
}
