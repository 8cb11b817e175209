/*
 * Offers its child viewpoints to the browser's list while the viewer is inside a box, or without
 * condition when the size is zero. doRender compares the viewer with the box and, on a crossing,
 * records it in displayed and entryState and marks the list changed. The later rebuild calls
 * collectViewpoints, which reads those two fields, walks nested groups and appends viewpoints with
 * their matrices and paths. doSceneInfo separately hands the browser down to the children. Groups
 * may contain each other or themselves, so both walks keep a set of those already seen.
 */
#include "nodes/navigation/GvViewpointGroup.h"

#include <cmath>
#include <unordered_set>
#include <vector>

#include "base/BBox.h"
#include "base/Matrix.h"
#include "traversal/GPathTraversal.h"
#include "traversal/GRenderTraversal.h"
#include "traversal/GvSceneInfo.h"
#include "vrml/GvBrowserServices.h"
#include "vrml/GvMetadataObject.h"
#include "vrml/GvPath.h"

RT_DEFINE_TYPE(GvViewpointGroup, GvChildNode)
GV_DEFINE_FIELD_TABLE(GvViewpointGroup)

namespace {

// Groups beyond this many in one collection offer no viewpoints: a world cannot make the collection recurse
// without bound.
constexpr size_t kMaxNesting = 256;

// Goes by the kind the node reports, not by its class, so any viewpoint class can be a child.
bool isViewpointKind(GvNode* node)
{
    const auto* member = dynamic_cast<const GvSceneInfoNode*>(node);
    return member != nullptr && member->sceneInfoKind() == GvSceneInfoNode::Kind::kViewpoint;
}

// Looks the field up by name, as a child's class is not known here; a node without such a string
// field counts as undescribed.
bool hasDescription(const GvNode& node)
{
    const auto* field = rtCast<GvSFString>(node.getFieldByName(L"description"));
    return field != nullptr && !field->getValue().isEmpty();
}

}  // namespace

GvViewpointGroup::GvViewpointGroup()
{
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    table.addField(L"center", center, GvFieldEntry::kExposedField);
    table.addField(L"size", size, GvFieldEntry::kExposedField);
    table.addField(L"children", children, GvFieldEntry::kExposedField);
    table.addField(L"description", description, GvFieldEntry::kExposedField);
    table.addField(L"displayed", displayed, GvFieldEntry::kExposedField);
    table.addField(L"retainUserOffsets", retainUserOffsets, GvFieldEntry::kExposedField);
    addMetadataField(table, metadata);
}

// Viewpoints and nested groups go into children, metadata is left to the base class, and null or
// any other node is refused with false.
bool GvViewpointGroup::addChild(GvNode* child)
{
    if (child == nullptr)
        return false;
    if (isViewpointKind(child) || rtCast<GvViewpointGroup>(child) != nullptr) {
        children.append(child);
        return true;
    }
    if (rtCast<GvMetadataObject>(child) != nullptr)
        return GvChildNode::addChild(child);
    return false;
}

// Size is the full side length: (4, 2, 6) around the origin gives (-2, -1, -3) to (2, 1, 3).
bool GvViewpointGroup::getBBox(BBox& box)
{
    const Point3<float>& c = center.getValue();
    const Point3<float> half = size.getValue() * 0.5f;
    box.minimum = c - half;
    box.maximum = c + half;
    return !box.isEmpty();
}

int32_t GvViewpointGroup::fieldChanged(GvField* field)
{
    if (field == &center || field == &size) {
        setRedraw();
        // Drops the cached answer, so that the next doRender tests the new size again.
        infiniteSize = -1;
    }
    return GvChildNode::fieldChanged(field);
}

int32_t GvViewpointGroup::renderChildren(GTraversal& traversal)
{
    for (int32_t i = 0; i < children.getCount(); ++i) {
        if (GvNode* child = children.get1Value(i))
            child->traverse(traversal);
    }
    return 1;
}

void GvViewpointGroup::markListChanged()
{
    if (GvBrowserServices* browser = getBrowser())
        browser->viewpointListChanged();
    setRedraw();
}

void GvViewpointGroup::display(bool on, GTraversal& traversal)
{
    // Both states are set before the list is marked changed, because collectViewpoints decides
    // from them whether this group is offered.
    displayed.setValue(on);
    entryState = on ? kEntered : kLeft;
    markListChanged();
    renderChildren(traversal);
}

int32_t GvViewpointGroup::doRender(GTraversal& traversal)
{
    visited = true;
    auto* render = rtCast<GRenderTraversal>(&traversal);
    // Other traversals, and render passes that do not update proximity sensors, leave the inside
    // state alone, so an extra pass cannot count as entering or leaving.
    if (render == nullptr || !render->updateProximitySensors)
        return 0;
    const Point3<float>& extent = size.getValue();
    if (extent.x != 0.0f || extent.y != 0.0f || extent.z != 0.0f) {
        // Tested once per size and cached. All three sides must reach 1e30; such a box holds the
        // viewer wherever it is, and the position test is skipped.
        if (infiniteSize < 0)
            infiniteSize = extent.x >= 1e30f && extent.y >= 1e30f && extent.z >= 1e30f ? 1 : 0;
        bool within = infiniteSize == 1;
        if (!within) {
            // The box is in the group's own coordinates, so the viewer is carried there by the
            // inverse matrix; without one the position is used as it is.
            Point3<float> eye = render->viewerPosition();
            if (const Matrix* inverse = render->getInverseMatrix())
                inverse->transformPoint(render->viewerPosition(), eye);
            const Point3<float> offset = eye - center.getValue();
            // The faces belong to the box: with a side of 4, an offset of 2 is inside and 2.1
            // outside.
            within = std::fabs(offset.x) <= extent.x * 0.5f && std::fabs(offset.y) <= extent.y * 0.5f &&
                     std::fabs(offset.z) <= extent.z * 0.5f;
        }
        inside = within;
        // Acts on a crossing alone. While the viewer stays on one side, displayed already agrees,
        // and the list is not rebuilt frame after frame.
        if (within && displayed.getValue() == 0)
            display(true, traversal);
        else if (!within && displayed.getValue() != 0)
            display(false, traversal);
    } else {
        // A zero size means no box: the group is entered on the first visit and stays so, and its
        // children are rendered on each visit.
        if (displayed.getValue() == 0) {
            displayed.setValue(true);
            entryState = kEntered;
            markListChanged();
        }
        renderChildren(traversal);
    }
    lastVisitTime = getTime();
    return 1;
}

int32_t GvViewpointGroup::doPath(GTraversal& traversal)
{
    return traversal.walksPath() ? traverseChildrenPath(traversal) : traverseChildren(traversal);
}

int32_t GvViewpointGroup::doSceneInfo(GTraversal& traversal)
{
    GvBrowserServices* browser = traversal.browser;
    if (browser == nullptr)
        return 0;
    // A work list rather than recursion: nesting depth and groups that hold themselves are the world's.
    std::vector<GvViewpointGroup*> pending{this};
    std::unordered_set<const GvViewpointGroup*> seen{this};
    while (!pending.empty()) {
        GvViewpointGroup* group = pending.back();
        pending.pop_back();
        for (int32_t i = 0; i < group->children.getCount(); ++i) {
            GvNode* child = group->children.get1Value(i);
            if (child == nullptr)
                continue;
            child->setBrowser(browser);
            // insert reports false for a group met before, which ends cycles and keeps a shared
            // group from being walked twice.
            if (auto* nested = rtCast<GvViewpointGroup>(child); nested != nullptr && seen.insert(nested).second)
                pending.push_back(nested);
        }
    }
    return 0;
}

void GvViewpointGroup::addOwnViewpoints(GvSceneInfo& info, GPathTraversal& traversal)
{
    collectViewpoints(traversal, info);
}

void GvViewpointGroup::collectViewpoints(GPathTraversal& traversal, GvSceneInfo& info)
{
    std::unordered_set<const GvViewpointGroup*> seen;
    // The set starts empty for each collection, so a group can be offered again in the next one.
    collectViewpoints(traversal, info, traversal.pathTop, seen);
}

void GvViewpointGroup::collectViewpoints(GPathTraversal& traversal, GvSceneInfo& info, GPathLink* parent,
                                         std::unordered_set<const GvViewpointGroup*>& seen)
{
    // Offered while the viewer is inside, and by a group just entered: a later rebuild of the list for
    // other reasons keeps them. A group that holds itself is collected once.
    const bool offered = entryState == kEntered || displayed.getValue() != 0;
    // The entry mark is used up here, even if the group is then turned away below; from now on
    // displayed alone decides.
    if (entryState == kEntered)
        entryState = kNoEntry;
    // The size counts the groups taken so far in this collection, siblings included, not just the
    // current depth. insert comes last, so a group that is not offered is not marked as seen.
    if (!offered || seen.size() > kMaxNesting || !seen.insert(this).second)
        return;
    // These links live on the stack and point up to the caller's, so a path has to be built from
    // them before this call returns.
    GPathLink own;
    own.node = this;
    own.parent = parent;
    own.field = &children;
    for (int32_t i = 0; i < children.getCount(); ++i) {
        GvNode* child = children.get1Value(i);
        if (child == nullptr)
            continue;
        // Set before descending, since nested groups and leaf paths reach this link through their
        // parent pointer.
        own.index = i;
        if (auto* group = rtCast<GvViewpointGroup>(child)) {
            group->collectViewpoints(traversal, info, &own, seen);
            continue;
        }
        if (!isViewpointKind(child))
            continue;
        // Marked even if it is skipped below, so that GvViewpoint::doRender does not announce the
        // list again for it.
        child->setFlag(GvNode::kRegistered);
        // The first viewpoint is taken even without a name or description, so that there is one to
        // start from; later ones need either to be listed.
        if (info.firstViewpoint && !child->hasName() && !hasDescription(*child))
            continue;
        GPathLink leaf;
        leaf.node = child;
        leaf.parent = &own;
        GvPath path;
        path.setFromParentChain(&leaf);
        const bool cut = path.findSubSceneRoot() > 0;
        // The three lists run in parallel: one index names a viewpoint, its matrix and its path,
        // so each must grow by one here. The group adds no transform, so its viewpoints share the
        // traversal's matrix.
        info.viewpoints.emplace_back(child);
        const Matrix* matrix = traversal.getMatrix();
        info.viewpointMatrices.push_back(matrix != nullptr ? *matrix : Matrix());
        info.viewpointPaths.push_back(std::move(path));
        // A viewpoint whose path is cut by a sub-scene root is listed but does not become the
        // first one.
        if (!cut && !info.firstViewpoint)
            info.firstViewpoint.set(child);
    }
}
