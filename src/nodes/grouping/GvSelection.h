#pragma once

// The Selection node: a Group with separate switches for pointer picking (select) and for collisions
// (collide), and a proxy picked and measured in place of the children. It draws as a Group.

#include <cstdint>

#include "nodes/grouping/GvGroup.h"
#include "vrml/GvBoolEnumFields.h"
#include "vrml/GvNodeFields.h"

class GvSelection : public GvGroup {
    RT_DECLARE_TYPE(GvSelection);
    GV_DECLARE_FIELD_TABLE();

    GvSelection();

    int32_t doRaySelect(GTraversal& traversal) override;
    // With declared boxes taken: the declared box, else the proxy's box; otherwise as a Group.
    int32_t doBBox(GTraversal& traversal) override;

    GvSFBool collide;
    GvSFBool select;
    GvSFNode proxy;
};
