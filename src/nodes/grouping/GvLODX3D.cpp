#include "nodes/grouping/GvLODX3D.h"

#include "nodes/grouping/GvInline.h"
#include "nodes/grouping/GvInlineRegistry.h"
#include "nodes/grouping/GvLOD.h"
#include "traversal/GGeometryTraversal.h"
#include "traversal/GRaySelectTraversal.h"
#include "vrml/GTraversal.h"
#include "vrml/GvBrowserServices.h"
#include "vrml/GvFieldTable.h"

RT_DEFINE_TYPE(GvLODX3D, GvGroup)
GV_DEFINE_FIELD_TABLE(GvLODX3D)

GvLODX3D::GvLODX3D()
{
    setFlag(kChoosesChild | kDynamic);
    levelChanged.clearFlag(GvField::kStreamable);
    levelChanged.setFlag(GvField::kReserved);
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    table.addField(L"bboxSize", bboxSize, kExposed, nullptr, GvFieldEntry::kX3dField);
    table.addField(L"bboxCenter", bboxCenter, kExposed, nullptr, GvFieldEntry::kX3dField);
    table.addField(L"metadata", metadata, kExposed);
    table.addField(L"center", center, kExposed);
    table.addField(L"range", range, kExposed);
    table.addField(L"forceTransitions", forceTransitions, kExposed, nullptr, GvFieldEntry::kX3dField);
    table.addField(L"level", levelChanged, GvFieldEntry::kEventOut);
    table.addField(L"dynamicLoad", dynamicLoad, kExposed);
    table.addField(L"children", children, kExposed);
    addChildrenEvents(table);
}

int32_t GvLODX3D::doEvents(GTraversal& traversal)
{
    return gvLodLoadWalk(traversal, children, current_, dynamicLoad.getValue());
}

int32_t GvLODX3D::doRaySelect(GTraversal& traversal)
{
    if ((groupFlags() & kHasDeclaredBox) != 0) {
        auto* picker = rtCast<GRaySelectTraversal>(&traversal);
        if (picker != nullptr && !picker->rayHitsBBox(bboxCenter.getValue(), bboxSize.getValue()))
            return kCulled;
    }
    if (traversal.searchAll)
        return doGeneric(traversal);
    if (children.getCount() == 0)
        return 0;
    auto* geometry = rtCast<GGeometryTraversal>(&traversal);
    int32_t index = 0;
    if (range.getCount() > 0) {
        index = geometry != nullptr && geometry->viewCamera != nullptr
                    ? gvLodChooseLevel(traversal, range, center.getValue(), children.getCount(),
                                       !forceTransitions.getValue())
                    : current_;
    }
    return gvLodPick(*this, traversal, children, index);
}

int32_t GvLODX3D::doRender(GTraversal& traversal)
{
    if (children.getCount() == 0)
        return 0;
    if (const int32_t refused = renderRefusal(traversal); refused != 0)
        return refused;
    GvBrowserServices* browser = traversal.browser != nullptr ? traversal.browser : getBrowser();
    GvInlineRegistry* registry = browser != nullptr ? browser->getInlineRegistry() : nullptr;
    const int32_t chosen =
        gvLodChooseLevel(traversal, range, center.getValue(), children.getCount(), !forceTransitions.getValue());
    int32_t accepted = -1;
    int32_t result = 0;
    // A level that cannot be drawn yet hands the frame to the next coarser one.
    for (int32_t i = chosen; i < children.getCount(); ++i) {
        GvNode* node = children.get1Value(i);
        if (node == nullptr || node->getEffectiveNode(false) == nullptr)
            break;
        if (i != levelChanged.getValue())
            levelChanged.setValue(i);
        GvInline* inlineNode = gvLodInline(node);
        result = node->traverse(traversal);
        if (forceTransitions.getValue() || inlineNode == nullptr) {
            if (!gvLodIsImageTexture(node->getEffectiveNode(false)) || (result != -2 && result != -5)) {
                accepted = i;
                break;
            }
            continue;
        }
        if (registry != nullptr) {
            registry->markShown(inlineNode);
            registry->markKept(inlineNode);
        }
        if (inlineNode->fileState() == GvInline::kStateRead) {
            accepted = i;
            break;
        }
    }
    if (dynamicLoad.getValue() && accepted >= 0 && current_ >= 0 && current_ != accepted &&
        current_ < children.getCount()) {
        GvInline* left = gvLodInline(children.get1Value(current_));
        if (left != nullptr && left->fileState() == GvInline::kStateRead)
            left->unload();
    }
    if (accepted >= 0)
        current_ = accepted;
    return result;
}

int32_t GvLODX3D::doGeneric(GTraversal& traversal)
{
    return gvLodDefault(traversal, children);
}

GvNode* GvLODX3D::getEffectiveNode(bool self)
{
    if (self)
        return this;
    return current_ >= 0 && current_ < children.getCount() ? children.get1Value(current_) : nullptr;
}

int32_t GvLODX3D::fieldChanged(GvField* field)
{
    if (field == &levelChanged)
        return 0;
    return GvGroup::fieldChanged(field);
}
