#pragma once

// The CADLayer node: a Group whose "visible" list hides children by index. A child at or past the end of
// the list is shown. Walks that follow every node reference still reach the hidden children.

#include <cstdint>
#include <vector>

#include "nodes/grouping/GvGroup.h"
#include "vrml/GvBoolEnumFields.h"
#include "vrml/GvStringFields.h"

struct GPathLink;

class GvCADLayer : public GvGroup {
    RT_DECLARE_TYPE(GvCADLayer);
    GV_DECLARE_FIELD_TABLE();

    GvCADLayer();

    int32_t doRaySelect(GTraversal& traversal) override;
    // The shown children of the kinds asked for (all of them for a walk that follows every reference); the
    // last child's answer, kCulled when none is shown.
    using GvGroup::traverseChildren;
    int32_t traverseChildren(GTraversal& traversal, ChildKinds kinds) override;
    int32_t traverseChildrenPath(GTraversal& traversal) override;

    bool isChildVisible(int32_t index) const;

    GvSFString name;
    GvMFBool visible;

private:
    // The indexes of the children the walk reaches.
    const std::vector<int32_t>& walkedChildren(const GTraversal& traversal);
    // The children the walk reaches, each named on link with its index.
    int32_t walkShownLinked(GTraversal& traversal, GPathLink& link);

    std::vector<int32_t> walked_;
};
