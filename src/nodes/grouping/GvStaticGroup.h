#pragma once

// The StaticGroup node: a Group whose subtree does not change, so geometry built below it may free its
// source arrays; it sets the traversal's release-source flag around its children.

#include <cstdint>

#include "nodes/grouping/GvGroup.h"

class GvStaticGroup : public GvGroup {
    RT_DECLARE_TYPE(GvStaticGroup);
    GV_DECLARE_FIELD_TABLE();

    GvStaticGroup();

    int32_t doRender(GTraversal& traversal) override;
    int32_t doBBox(GTraversal& traversal) override;
};
