#pragma once

// The ViewpointGroup node: offers its viewpoints (and nested groups' viewpoints) to the browser's viewpoint
// list only while the viewer is inside its box (always when the box has no size). Entering and leaving
// change "displayed" and have the browser rebuild its list, which then collects the group's viewpoints.

#include <cstdint>
#include <unordered_set>

#include "traversal/GvSceneInfoNode.h"
#include "vrml/GvAbstractNodes.h"
#include "vrml/GvBoolEnumFields.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvStringFields.h"
#include "vrml/GvVectorFields.h"

struct GPathLink;

class GvViewpointGroup : public GvChildNode, public GvSceneInfoNode {
    RT_DECLARE_TYPE(GvViewpointGroup);
    GV_DECLARE_FIELD_TABLE();

    // entryState values.
    static constexpr int32_t kNoEntry = 0;
    static constexpr int32_t kEntered = 1;
    static constexpr int32_t kLeft = 2;

    GvViewpointGroup();

    Kind sceneInfoKind() const override { return Kind::kViewpointGroup; }
    void addOwnViewpoints(GvSceneInfo& info, GPathTraversal& traversal) override;
    // Viewpoints and ViewpointGroups join the children, metadata goes to the metadata field; others are
    // refused.
    bool addChild(GvNode* child) override;
    // center - size / 2 to center + size / 2; false when empty.
    bool getBBox(BBox& box) override;
    int32_t fieldChanged(GvField* field) override;
    // Follows the viewer in and out of the box and renders the children on entry, on leaving, and on
    // every visit without a size. 1; 0 when the traversal senses no proximity.
    int32_t doRender(GTraversal& traversal) override;
    // Path walks (finding a viewpoint's path) reach the children.
    int32_t doPath(GTraversal& traversal) override;
    // The scene information does not list the children itself (the group offers them on entry); they and
    // nested groups' children are only given the browser.
    int32_t doSceneInfo(GTraversal& traversal) override;

    // While displayed, and right after an entry: the children's viewpoints into the scene information's
    // list, with the traversal's matrix and path.
    void collectViewpoints(GPathTraversal& traversal, GvSceneInfo& info);

    GvSFVec3f center;
    GvSFVec3f size;
    GvMFNode children;
    GvSFString description;
    GvSFBool displayed;
    GvSFBool retainUserOffsets;

    // -1 not yet computed, 0 finite, 1 infinite.
    int32_t infiniteSize = -1;
    bool visited = false;
    bool inside = false;
    double lastVisitTime = 0.0;
    int32_t entryState = kNoEntry;

private:
    void collectViewpoints(GPathTraversal& traversal, GvSceneInfo& info, GPathLink* parent,
                           std::unordered_set<const GvViewpointGroup*>& seen);
    void markListChanged();
    int32_t renderChildren(GTraversal& traversal);
    void display(bool on, GTraversal& traversal);
};
