#include "nodes/hanim/GvHumanoid.h"

#include <cstring>

#include "nodes/geometry/GvCoordinate.h"
#include "nodes/geometry/GvNormal.h"
#include "nodes/hanim/GvJoint.h"
#include "nodes/hanim/GvSegment.h"
#include "nodes/hanim/GvSite.h"
#include "nodes/navigation/GvViewpointNode.h"
#include "traversal/GBBoxTraversal.h"
#include "traversal/GGeometryTraversal.h"
#include "traversal/GSkinMatrixStack.h"
#include "vrml/GTraversal.h"
#include "vrml/GvMetadataObject.h"

RT_DEFINE_TYPE(GvHumanoid, GvTransform)
GV_DEFINE_FIELD_TABLE(GvHumanoid)

namespace {

// The node a field holds, through PROTO instances.
template <class Node>
Node* realNode(const GvSFNode& field)
{
    GvNode* node = field.getValue();
    return rtCast<Node>(node != nullptr ? node->getEffectiveNode(true) : nullptr);
}

// The rest pose of a skin field: captured once, from values.
void captureOnce(PointArray& rest, const GvMFVec3f& values)
{
    if (rest.getCount() == 0)
        rest.copyFrom(values.storage());
}

// target becomes rest's count of zero points.
void zeroLike(PointArray& target, const PointArray& rest)
{
    target.resize(rest.getCount());
    if (rest.getCount() > 0)
        std::memset(static_cast<void*>(target.writableData()), 0, sizeof(Point3<float>) * rest.getCount());
}

}  // namespace

GvHumanoid::GvHumanoid()
{
    version.setValue(L"2.0");
    speed.setValue(1.0f);
    stepSize.setValue(0.75f);
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, -1, 19, 19, 15, 4);
    table.addEventIn(L"set_fraction", GvSFFloat::rtTypeInfo, GvFieldTypeId::SFFloat,
                     static_cast<GvEventHandler>(&GvHumanoid::setFraction));
    table.addEventIn(L"set_joints", GvMFNode::rtTypeInfo, GvFieldTypeId::MFNode,
                     static_cast<GvEventHandler>(&GvHumanoid::setJoints));
    table.addEventIn(L"set_skeleton", GvMFNode::rtTypeInfo, GvFieldTypeId::MFNode,
                     static_cast<GvEventHandler>(&GvHumanoid::setSkeleton));
    table.addEventIn(L"set_skinCoord", GvSFNode::rtTypeInfo, GvFieldTypeId::SFNode,
                     static_cast<GvEventHandler>(&GvHumanoid::setSkinCoord));
    table.addField(L"bboxCenter", bboxCenter, GvFieldEntry::kField);
    table.addField(L"bboxSize", bboxSize, GvFieldEntry::kField);
    table.addField(L"center", center, kExposed);
    table.addField(L"skeleton", children, kExposed);
    table.addField(L"info", info, kExposed);
    table.addField(L"joints", joints, kExposed);
    table.addField(L"name", name, kExposed);
    table.addField(L"rotation", rotation, kExposed);
    table.addField(L"scale", scale, kExposed);
    table.addField(L"scaleOrientation", scaleOrientation, kExposed);
    table.addField(L"segments", segments, kExposed);
    table.addField(L"sites", sites, kExposed);
    table.addField(L"skin", skin, kExposed);
    table.addField(L"skinCoord", skinCoord, kExposed);
    table.addEventIn(L"set_skinNormal", GvSFNode::rtTypeInfo, GvFieldTypeId::SFNode,
                     static_cast<GvEventHandler>(&GvHumanoid::setSkinNormal));
    table.addField(L"skinNormal", skinNormal, kExposed);
    table.addField(L"translation", translation, kExposed);
    table.addField(L"version", version, kExposed);
    table.addField(L"viewpoints", viewpoints, kExposed);
    table.addField(L"metadata", metadata, kExposed, nullptr, GvFieldEntry::kX3dField);
    table.addField(L"isAutoWalk", isAutoWalk, kExposed);
    table.addField(L"pinterpolator", pinterpolator, kExposed);
    table.addField(L"environment", environment, kExposed);
    table.addField(L"turn", turn, kExposed);
    table.addField(L"speed", speed, kExposed);
    table.addField(L"stepSize", stepSize, kExposed);
    table.addField(L"showEndEffectors", showEndEffectors, kExposed);
    table.addField(L"heightCorrection", heightCorrection, kExposed);
    table.completeCoding();
    version.setDefault(true);
    speed.setDefault(true);
    stepSize.setDefault(true);
}

GvHumanoid::~GvHumanoid()
{
    unlinkJoints();
}

void GvHumanoid::unlinkJoints()
{
    for (const GvNodeHandle& held : linkedJoints_) {
        auto* joint = static_cast<GvJoint*>(held.get());
        if (joint->humanoid() == this)
            joint->setHumanoid(nullptr);
    }
    linkedJoints_.clear();
}

int32_t GvHumanoid::setFraction(GvField* /*value*/)
{
    return 0;
}

namespace {

// An eventIn that sets an exposed field: the value copied, marked set and sent on.
int32_t setFromEvent(GvField& field, const GvField* value)
{
    if (value == nullptr)
        return 0;
    field.copyFrom(*value);
    field.setDefault(false);
    field.touch();
    return 1;
}

}  // namespace

int32_t GvHumanoid::setJoints(GvField* value)
{
    return setFromEvent(joints, value);
}

int32_t GvHumanoid::setSkeleton(GvField* value)
{
    return setFromEvent(children, value);
}

int32_t GvHumanoid::setSkinCoord(GvField* value)
{
    return setFromEvent(skinCoord, value);
}

int32_t GvHumanoid::setSkinNormal(GvField* value)
{
    return setFromEvent(skinNormal, value);
}

bool GvHumanoid::addChild(GvNode* child)
{
    if (child == nullptr)
        return false;
    if (rtCast<GvSegment>(child) != nullptr)
        segments.append(child);
    else if (rtCast<GvSite>(child) != nullptr)
        sites.append(child);
    else if (rtCast<GvJoint>(child) != nullptr)
        children.append(child);
    else if (rtCast<GvViewpointNode>(child) != nullptr)
        viewpoints.append(child);
    else if (rtCast<GvCoordinate>(child) != nullptr)
        skinCoord.setValue(child);
    else if (rtCast<GvNormal>(child) != nullptr)
        skinNormal.setValue(child);
    else if (rtCast<GvMetadataObject>(child) != nullptr)
        return GvGroup::addChild(child);
    else if (rtCast<GvChildNode>(child) != nullptr)
        skin.append(child);
    else
        return false;
    return true;
}

int32_t GvHumanoid::fieldChanged(GvField* field)
{
    if (field == &skinCoord || field == &skinNormal) {
        (field == &skinCoord ? restCoords_ : restNormals_).resize(0);
        invalidate();
    }
    return GvGroup::fieldChanged(field);
}

int32_t GvHumanoid::childChanged(GvNode* child)
{
    skinnedThisFrame_ = false;
    return GvTransform::childChanged(child);
}

int32_t GvHumanoid::tick(double /*time*/)
{
    setRedraw();
    return 1;
}

int32_t GvHumanoid::walkList(GTraversal& traversal, GvMFNode& list, bool path)
{
    // Path walks run inside the Humanoid's own link, which names the list.
    if (path && traversal.pathTop != nullptr) {
        traversal.pathTop->field = &list;
        return traverseLinkedNodes(traversal, *traversal.pathTop, list);
    }
    int32_t result = 0;
    for (int32_t i = 0; i < list.getCount(); ++i) {
        if (GvNode* node = list.get1Value(i))
            result = node->traverse(traversal);
    }
    return result;
}

int32_t GvHumanoid::walkSkeletonAndSkin(GTraversal& traversal)
{
    walkList(traversal, skeleton, false);
    return walkList(traversal, skin, false);
}

void GvHumanoid::skinAndTraverse(GTraversal& traversal)
{
    auto* geometry = rtCast<GGeometryTraversal>(&traversal);
    if (geometry == nullptr) {
        walkSkeletonAndSkin(traversal);
        return;
    }
    // The joints accumulate their matrices in the Humanoid's own coordinates, at a level of its own.
    const GSkinArrays saved = geometry->skin;
    ++traversal.depth;
    geometry->pushSkinMatrix(Matrix(), nullptr);
    auto* coordinate = realNode<GvCoordinate>(skinCoord);
    if (coordinate != nullptr) {
        captureOnce(restCoords_, coordinate->point);
        zeroLike(deformedCoords_, restCoords_);
        geometry->skin = GSkinArrays{&restCoords_, &deformedCoords_, nullptr, nullptr};
        auto* normal = realNode<GvNormal>(skinNormal);
        if (normal != nullptr) {
            captureOnce(restNormals_, normal->vector);
            zeroLike(deformedNormals_, restNormals_);
            geometry->skin.sourceNormals = &restNormals_;
            geometry->skin.targetNormals = &deformedNormals_;
        }
        walkList(traversal, skeleton, false);
        geometry->skin = saved;
        coordinate->point.setValues(deformedCoords_.getCount(), deformedCoords_.data());
        if (normal != nullptr)
            normal->vector.setValues(deformedNormals_.getCount(), deformedNormals_.data());
        walkList(traversal, skin, false);
    } else {
        // Without a skin to deform, skeleton and skin are drawn as they stand.
        geometry->skin = GSkinArrays{};
        walkSkeletonAndSkin(traversal);
        geometry->skin = saved;
    }
    traversal.popAttributes();

    if (walkingState_ == kWalking) {
        walkStep();
    } else if (walkingState_ == kNotStarted && initialised_) {
        walkingState_ = kWalking;
        setUpWalking();
    }
}

int32_t GvHumanoid::doRender(GTraversal& traversal)
{
    initWalking();
    if (traversal.depth >= traversal.maxDepth)
        return kDepthLimit;
    ++traversal.depth;
    auto* geometry = rtCast<GGeometryTraversal>(&traversal);
    if (geometry != nullptr)
        geometry->pushMatrix(getMatrix());
    int32_t result = 0;
    if ((groupFlags() & kHasDeclaredBox) != 0 && !isBBoxInFrustum(traversal, false)) {
        result = kCulled;
    } else if (skinnedThisFrame_) {
        result = walkSkeletonAndSkin(traversal);
    } else {
        if (geometry != nullptr && geometry->getMatrix() != nullptr)
            renderMatrix_ = *geometry->getMatrix();
        skinAndTraverse(traversal);
    }
    traversal.popAttributes();
    skinnedThisFrame_ = false;
    return result;
}

int32_t GvHumanoid::doBBox(GTraversal& traversal)
{
    auto* boxes = rtCast<GBBoxTraversal>(&traversal);
    if (boxes == nullptr)
        return doGeneric(traversal);
    initWalking();
    if (traversal.depth >= traversal.maxDepth)
        return kDepthLimit;
    ++traversal.depth;
    boxes->pushBBoxElement();
    boxes->pushMatrix(getMatrix());
    if (bboxSize.getValue().x < 0.0f || !boxes->useDeclaredBoxes) {
        if (const Matrix* current = boxes->getMatrix())
            renderMatrix_ = *current;
        skinAndTraverse(traversal);
        skinnedThisFrame_ = true;
    } else {
        boxes->addCenterSizeBox(bboxCenter.getValue(), bboxSize.getValue());
    }
    boxes->mergeBBoxIntoParentTransformed(getMatrix(), hasFlag(kInvalid));
    clearFlag(kInvalid);
    traversal.popAttributes();
    return 1;
}

int32_t GvHumanoid::doRaySelect(GTraversal& traversal)
{
    if (traversal.depth >= traversal.maxDepth)
        return kDepthLimit;
    groupFlags();
    ++traversal.depth;
    int32_t result = kCulled;
    {
        GPathLinkScope path(traversal, this);
        if (auto* geometry = rtCast<GGeometryTraversal>(&traversal))
            geometry->pushMatrix(getMatrix());
        if ((groupFlags() & kHasDeclaredBox) == 0 || rayMayHitDeclaredBox(*this, traversal)) {
            pushSensorsForPointer(traversal);
            result = walkList(traversal, skeleton, true);
            if (traversal.stop == 0)
                result = walkList(traversal, skin, true);
        }
    }
    traversal.popAttributes();
    return result;
}

int32_t GvHumanoid::doPath(GTraversal& traversal)
{
    if (traversal.depth >= traversal.maxDepth)
        return kDepthLimit;
    ++traversal.depth;
    int32_t result = 0;
    {
        GPathLinkScope path(traversal, this);
        if (auto* geometry = rtCast<GGeometryTraversal>(&traversal))
            geometry->pushMatrix(getMatrix());
        for (GvMFNode* list : {&skeleton, &skin, &viewpoints}) {
            if (traversal.stop != 0)
                break;
            result = walkList(traversal, *list, true);
        }
    }
    traversal.popAttributes();
    return result;
}

int32_t GvHumanoid::doGeneric(GTraversal& traversal)
{
    if (traversal.depth >= traversal.maxDepth)
        return kDepthLimit;
    ++traversal.depth;
    int32_t result = 0;
    for (GvMFNode* list : {&skeleton, &skin, &viewpoints})
        result = walkList(traversal, *list, false);
    if (traversal.searchAll) {
        for (GvMFNode* list : {&joints, &segments, &sites})
            walkList(traversal, *list, false);
        for (GvSFNode* field : {&skinCoord, &skinNormal}) {
            if (GvNode* node = field->getValue())
                node->traverse(traversal);
        }
    }
    traversal.popAttributes();
    return result;
}
