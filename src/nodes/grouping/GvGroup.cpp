/*
 * Carries a traversal from a grouping node into its children and skips the subtree where the
 * declared box allows it. Each hook first checks the level limit, and the ones that push state
 * raise depth before and call popAttributes after, so nothing pushed leaks to siblings. What the
 * children contain is summed up in groupFlags_, scanned on demand and reset by fieldChanged, which
 * lets a walk skip the sensor and light steps when there are none. The static box tests and the
 * walks with a matrix serve other grouping classes too.
 */
#include "nodes/grouping/GvGroup.h"

#include "base/BBox.h"
#include "nodes/grouping/GvAnchor.h"
#include "nodes/grouping/GvTransform.h"
#include "nodes/pointingdevicesensor/GvGeometrySensor.h"
#include "traversal/GBBoxStack.h"
#include "traversal/GBBoxTraversal.h"
#include "traversal/GRaySelectTraversal.h"
#include "traversal/GRenderTraversal.h"
#include "vrml/GTraversal.h"
#include "vrml/GvField.h"
#include "vrml/GvMetadataObject.h"
#include "vrml/GvProto.h"

RT_DEFINE_TYPE(GvGroup, GvGroupingNode)
GV_DEFINE_FIELD_TABLE(GvGroup)

GvGroup::CullingScope::CullingScope(GTraversal& traversal)
    : traversal_(rtCast<GGeometryTraversal>(&traversal)), saved_(traversal_ != nullptr && traversal_->viewCulling)
{
}

// Runs on each way out, including an early kCulled, so a sibling drawn next is tested with the
// culling switch its parent had.
GvGroup::CullingScope::~CullingScope()
{
    // A traversal that is not a geometry one has no such switch, and the scope then does nothing.
    if (traversal_ != nullptr)
        traversal_->viewCulling = saved_;
}

GvGroup::GvGroup()
{
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kNodeTag, 1, 3, 1, 0);
    addMpeg4GroupingFields(table);
    table.addFieldWithCodes(L"bboxSize", bboxSize, GvFieldEntry::kExposedField, 0, -1, -1, -1, -1);
    table.addFieldWithCodes(L"bboxCenter", bboxCenter, GvFieldEntry::kExposedField, 0, -1, -1, -1, -1);
    table.addFieldWithCodes(L"metadata", metadata, GvFieldEntry::kExposedField, GvFieldEntry::kX3dField, -1, -1, -1,
                            -1);
    // Follows the last field, since it closes the coding of the table built above.
    table.completeCoding();
}

GvGroup::~GvGroup() = default;

void GvGroup::addChildrenEvents(GvFieldTableBuilder& table)
{
    table.addEventIn(L"addChildren", GvMFNode::rtTypeInfo, GvFieldTypeId::MFNode,
                     static_cast<GvEventHandler>(&GvGroupingNode::addChildrenHandler));
    table.addEventIn(L"removeChildren", GvMFNode::rtTypeInfo, GvFieldTypeId::MFNode,
                     static_cast<GvEventHandler>(&GvGroupingNode::removeChildrenHandler));
}

void GvGroup::addMpeg4GroupingFields(GvFieldTableBuilder& table)
{
    table.addEventIn(L"addChildren", GvMFNode::rtTypeInfo, GvFieldTypeId::MFNode,
                     static_cast<GvEventHandler>(&GvGroupingNode::addChildrenHandler), 0, 0);
    table.addEventIn(L"removeChildren", GvMFNode::rtTypeInfo, GvFieldTypeId::MFNode,
                     static_cast<GvEventHandler>(&GvGroupingNode::removeChildrenHandler), 0, 1);
    table.addFieldWithCodes(L"children", children, GvFieldEntry::kExposedField, 0, 0, 2, 0, -1);
}

void GvGroup::addBoxFields(GvFieldTableBuilder& table)
{
    table.addField(L"bboxSize", bboxSize, GvFieldEntry::kExposedField);
    table.addField(L"bboxCenter", bboxCenter, GvFieldEntry::kExposedField);
    table.addField(L"metadata", metadata, GvFieldEntry::kExposedField, nullptr, GvFieldEntry::kX3dField);
}

bool GvGroup::isOfKinds(GvNode& child, ChildKinds kinds)
{
    if (kinds == ChildKinds::all)
        return true;
    // Through PROTO instances only: what a Switch or LOD shows may change while the group is drawn, and a
    // child must fall in the same kind in both walks of renderChildren.
    const GvNode* effective = child.getEffectiveNode(true);
    const bool light = effective != nullptr && effective->hasFlag(kLight);
    // The two kinds are exact complements, so two walks visit each child once. A child with no
    // effective node counts as not a light.
    return light == (kinds == ChildKinds::lights);
}

int32_t GvGroup::renderChildren(GTraversal& traversal)
{
    // Without a light one walk in the stored order is enough. With one, the result is that of the
    // second walk, so the lights' own results are dropped.
    if ((groupFlags() & kHasLight) == 0)
        return traverseChildren(traversal);
    traverseChildren(traversal, ChildKinds::lights);
    return traverseChildren(traversal, ChildKinds::others);
}

void GvGroup::scanChildren()
{
    // Starts from an empty byte, so bits of removed children vanish; the new value is stored only
    // once the scan is done.
    uint8_t flags = kScanned;
    if (declaresExtent(*this))
        flags |= kHasDeclaredBox;
    for (int32_t i = 0; i < children.getCount(); ++i) {
        GvNode* child = children.get1Value(i);
        if (child == nullptr)
            continue;
        GvNode* effective = child->getEffectiveNode(false);
        if (effective == nullptr)
            continue;
        // A child sets one bit at most. An unexpanded instance is caught before the light test,
        // because its flags say nothing yet about what it will become.
        if (rtCast<GvGeometrySensor>(effective) != nullptr)
            flags |= kHasSensor;
        else if (const auto* instance = rtCast<GvProtoInstance>(effective); instance && !instance->isExpanded())
            flags |= kHasPendingInstance;
        else if (effective->hasFlag(kLight))
            flags |= kHasLight;
    }
    groupFlags_ = flags;
}

uint8_t GvGroup::groupFlags()
{
    // A pending instance forces a scan on each call until it is expanded, after which the byte is
    // settled until the children change.
    if ((groupFlags_ & kScanned) == 0 || (groupFlags_ & kHasPendingInstance) != 0)
        scanChildren();
    return groupFlags_;
}

namespace {

bool boxInFrustum(GvGroupingNode& group, GTraversal& traversal, bool mayClearCulling)
{
    auto* render = rtCast<GRenderTraversal>(&traversal);
    // Walks that do not render, and renders with culling off, count every box as in view.
    if (render == nullptr || !render->viewCulling)
        return true;
    return render->isCenterSizeBoxVisible(group.bboxCenter.getValue(), group.bboxSize.getValue(), mayClearCulling);
}

}  // namespace

bool GvGroup::isBBoxInFrustum(GTraversal& traversal, bool mayClearCulling)
{
    return boxInFrustum(*this, traversal, mayClearCulling);
}

bool GvGroup::declaresExtent(const GvGroupingNode& group)
{
    const Point3<float>& size = group.bboxSize.getValue();
    // One positive side is enough, so a flat box of size (2,0,2) still culls. Both (0,0,0) and the
    // VRML default (-1,-1,-1) declare nothing here.
    return size.x > 0.0f || size.y > 0.0f || size.z > 0.0f;
}

bool GvGroup::declaredBoxCulled(GvGroupingNode& group, GTraversal& traversal)
{
    // Has to come before the occlusion query: this test may switch culling off, and the query
    // reads that switch to learn whether the box is wholly in view. The caller needs a
    // CullingScope around the call.
    if (!boxInFrustum(group, traversal, true))
        return true;
    auto* render = rtCast<GRenderTraversal>(&traversal);
    // A box wholly in view (culling now off) cannot reach through the near plane: front faces suffice.
    return render != nullptr && render->occlusionCulling &&
           render->isBoxOccluded(group.bboxCenter.getValue(), group.bboxSize.getValue(), !render->viewCulling);
}

bool GvGroup::rayMayHitDeclaredBox(GvGroupingNode& group, GTraversal& traversal)
{
    auto* picker = rtCast<GRaySelectTraversal>(&traversal);
    return picker == nullptr || picker->rayHitsBBox(group.bboxCenter.getValue(), group.bboxSize.getValue());
}

bool GvGroup::picksDeclaredBoxes(GTraversal& traversal)
{
    auto* picker = rtCast<GRaySelectTraversal>(&traversal);
    return picker != nullptr && picker->pickMode == GRaySelectTraversal::kPickDeclaredBoxes;
}

void GvGroup::addDeclaredBoxHit(GvGroupingNode& group, GTraversal& traversal)
{
    auto* picker = rtCast<GRaySelectTraversal>(&traversal);
    if (picker == nullptr)
        return;
    float entry = 0.0f;
    // The answer is not looked at, so the caller must have found already that the ray meets the
    // box, as doRaySelect does through pickMayHit. Only the entry distance is wanted here, to
    // place the hit.
    picker->rayHitsBBox(group.bboxCenter.getValue(), group.bboxSize.getValue(), &entry);
    picker->addHit(&group, entry);
}

int32_t GvGroup::traverseChildren(GTraversal& traversal, ChildKinds kinds)
{
    int32_t result = 0;
    for (int32_t i = 0; i < children.getCount(); ++i) {
        GvNode* child = children.get1Value(i);
        // Skipped children leave the result alone, so it is that of the last child visited, not of
        // the last in the list.
        if (child != nullptr && isOfKinds(*child, kinds))
            result = child->traverse(traversal);
    }
    return result;
}

int32_t GvGroup::traverseChildrenPath(GTraversal& traversal)
{
    // The link stays on the path for as long as the scope lives, so the children are walked inside
    // it.
    GPathLinkScope path(traversal, this);
    return traverseLinkedNodes(traversal, path.link, children);
}

int32_t GvGroup::pushSensors(GTraversal& traversal)
{
    if ((groupFlags() & kHasSensor) == 0)
        return 0;
    int32_t result = 0;
    for (int32_t i = 0; i < children.getCount(); ++i) {
        GvNode* child = children.get1Value(i);
        // Looks through to the effective node just as scanChildren does, so the sensors found here
        // are those that set kHasSensor.
        GvNode* effective = child != nullptr ? child->getEffectiveNode(false) : nullptr;
        if (auto* sensor = rtCast<GvGeometrySensor>(effective))
            result = sensor->pushSensor(traversal, *this);
    }
    return result;
}

bool GvGroup::isCulledByDeclaredBox(GTraversal& traversal)
{
    // The flag keeps a group without an extent from being tested against a box it never declared.
    return (groupFlags() & kHasDeclaredBox) != 0 && declaredBoxCulled(*this, traversal);
}

int32_t GvGroup::renderRefusal(GTraversal& traversal)
{
    if (traversal.depth >= traversal.maxDepth)
        return kDepthLimit;
    // Passes false so the culling switch is left alone; callers therefore need no CullingScope for
    // this check.
    if ((groupFlags() & kHasDeclaredBox) != 0 && !isBBoxInFrustum(traversal, false))
        return kCulled;
    return 0;
}

void GvGroup::pushSensorsForPointer(GTraversal& traversal)
{
    auto* picker = rtCast<GRaySelectTraversal>(&traversal);
    // A traversal that is not a ray pick counts as pointer picking here, so it also gets the
    // sensors.
    const int32_t mode = picker != nullptr ? picker->pickMode : GRaySelectTraversal::kPickPointer;
    if (mode == GRaySelectTraversal::kPickPointer && traversal.noSensorPush == 0 && (groupFlags() & kHasSensor) != 0)
        pushSensors(traversal);
}

int32_t GvGroup::renderChildrenInView(GTraversal& traversal)
{
    // Opened before the box test, which may turn culling off for the children, and closed once
    // they are drawn.
    CullingScope culling(traversal);
    if (isCulledByDeclaredBox(traversal))
        return kCulled;
    return renderChildren(traversal);
}

int32_t GvGroup::doRender(GTraversal& traversal)
{
    // Reference loops through USE end at the level limit.
    if (traversal.depth >= traversal.maxDepth)
        return kDepthLimit;
    // A level is spent only when there is light state to confine.
    if ((groupFlags() & kHasLight) == 0)
        return renderChildrenInView(traversal);
    // A scoped light's state is pushed at this level, so popping it keeps the light inside the group.
    ++traversal.depth;
    const int32_t result = renderChildrenInView(traversal);
    traversal.popAttributes();
    return result;
}

int32_t GvGroup::renderWithMatrix(GTraversal& traversal, const Matrix& local)
{
    if (traversal.depth >= traversal.maxDepth)
        return kDepthLimit;
    // Always a level of its own, so scoped light state ends with the group as well.
    ++traversal.depth;
    // Pushed after the level is raised, so popAttributes removes the matrix, and before the box
    // test, because the declared box is given in the coordinates the matrix sets up.
    if (auto* geometry = rtCast<GGeometryTraversal>(&traversal))
        geometry->pushMatrix(local);
    const int32_t result = renderChildrenInView(traversal);
    traversal.popAttributes();
    return result;
}

bool GvGroup::pickMayHit(GTraversal& traversal)
{
    return (groupFlags() & kHasDeclaredBox) == 0 || rayMayHitDeclaredBox(*this, traversal);
}

int32_t GvGroup::doRaySelect(GTraversal& traversal)
{
    if (traversal.depth >= traversal.maxDepth)
        return kDepthLimit;
    // Asked before a level or path entry exists, so a miss can return directly.
    if (!pickMayHit(traversal))
        return kCulled;
    const uint8_t flags = groupFlags();
    ++traversal.depth;
    int32_t result = 0;
    {
        GPathLinkScope path(traversal, this);
        // A declared box answers for the whole subtree in this mode and the result stays 0. Groups
        // without an extent are still entered, so that boxes deeper down can be found.
        if ((flags & kHasDeclaredBox) != 0 && picksDeclaredBoxes(traversal)) {
            addDeclaredBoxHit(*this, traversal);
        } else {
            pushSensorsForPointer(traversal);
            result = traverseLinkedNodes(traversal, path.link, children);
        }
    }
    // The inner block has ended the path entry by now; the level with its sensors goes last.
    traversal.popAttributes();
    return result;
}

int32_t GvGroup::pickWithMatrix(GTraversal& traversal, const Matrix& local)
{
    if (traversal.depth >= traversal.maxDepth)
        return kDepthLimit;
    ++traversal.depth;
    // Remains the answer when the ray misses. The box can be tested only after the matrix is
    // pushed, so a miss here must still run down to popAttributes instead of returning early.
    int32_t result = kCulled;
    {
        GPathLinkScope path(traversal, this);
        if (auto* geometry = rtCast<GGeometryTraversal>(&traversal))
            geometry->pushMatrix(local);
        // The declared box is tested in the group's own coordinates.
        if (pickMayHit(traversal)) {
            pushSensorsForPointer(traversal);
            result = traverseLinkedNodes(traversal, path.link, children);
        }
    }
    traversal.popAttributes();
    return result;
}

int32_t GvGroup::doPath(GTraversal& traversal)
{
    if (traversal.depth >= traversal.maxDepth)
        return kDepthLimit;
    return traverseChildrenPath(traversal);
}

int32_t GvGroup::doBBox(GTraversal& traversal)
{
    auto* boxes = rtCast<GBBoxTraversal>(&traversal);
    if (boxes == nullptr)
        return doGeneric(traversal);
    const Point3<float>& size = bboxSize.getValue();
    // A zero size counts as a declared box here, though declaresExtent does not take it for
    // culling. With a declared box the children are not visited and kInvalid stays set.
    if (size.x >= 0.0f && boxes->useDeclaredBoxes) {
        boxes->addCenterSizeBox(bboxCenter.getValue(), size);
        return 1;
    }
    return mergeChildrenBox(*boxes, nullptr);
}

int32_t GvGroup::mergeChildrenBox(GBBoxTraversal& boxes, std::optional<BBox>* measured)
{
    if (boxes.depth >= boxes.maxDepth)
        return kDepthLimit;
    ++boxes.depth;
    // The element gathers the children's boxes apart from those of the enclosing group.
    GBBoxStack* element = boxes.pushBBoxElement();
    const int32_t result = traverseChildren(boxes);
    // Copied before the merge and the pop, while the element is still this group's own. With no
    // element the caller's optional stays as it was.
    if (measured != nullptr && element != nullptr)
        *measured = element->box;
    // A changed group tells the enclosing boxes that theirs changed too.
    boxes.mergeBBoxIntoParent(hasFlag(kInvalid));
    boxes.popAttributes();
    // Cleared only after the merge has read it, so the change is reported upwards once.
    clearFlag(kInvalid);
    return result;
}

int32_t GvGroup::doGeneric(GTraversal& traversal)
{
    if (traversal.depth >= traversal.maxDepth)
        return kDepthLimit;
    return traverseChildren(traversal);
}

bool GvGroup::getBBox(BBox& box)
{
    const Point3<float>& size = bboxSize.getValue();
    // A negative x alone marks the box as undeclared; the measured box of the base class is used
    // then.
    if (size.x < 0.0f)
        return GvNode::getBBox(box);
    const Point3<float>& center = bboxCenter.getValue();
    // Half the size goes to each side: center (1,0,0) with size (4,2,2) gives (-1,-1,-1) to
    // (3,1,1).
    box.minimum = Point3<float>{center.x - size.x * 0.5f, center.y - size.y * 0.5f, center.z - size.z * 0.5f};
    box.maximum = Point3<float>{center.x + size.x * 0.5f, center.y + size.y * 0.5f, center.z + size.z * 0.5f};
    return true;
}

int32_t GvGroup::fieldChanged(GvField* field)
{
    // New children only drop the scanned bit, leaving the scan to the next groupFlags call. A new
    // size refreshes an existing scan at once; without one, the later scan reads the size anyway.
    if (field == &children)
        groupFlags_ = static_cast<uint8_t>(groupFlags_ & ~kScanned);
    else if (field == &bboxSize && (groupFlags_ & kScanned) != 0)
        scanChildren();
    // Kept until the next box walk of the children, where mergeChildrenBox tells the enclosing
    // boxes.
    setFlag(kInvalid);
    setRedraw();
    return setChanged();
}

bool GvGroup::addChild(GvNode* child)
{
    if (rtCast<GvMetadataObject>(child) != nullptr)
        return GvChildNode::addChild(child);
    return GvGroupingNode::addChild(child);
}

GvNode* GvGroup::asType(RTType type, bool convert)
{
    if (getType() == type)
        return this;
    // Unreferenced: the caller takes the new node into a handle of its own.
    GvGroup* made = nullptr;
    if (type == GvAnchor::classType())
        made = new GvAnchor;
    else if (type == GvTransform::classType())
        made = new GvTransform;
    else
        return GvNode::asType(type, convert);
    // The new node refers to the same child nodes, in the same order. Only children is carried
    // over, so the box and metadata of this group are not.
    for (int32_t i = 0; i < children.getCount(); ++i)
        made->children.append(children.get1Value(i));
    return made;
}
