#pragma once

// The Group node: children with add and remove events and an explicit bounding box.

#include <cstdint>

#include "vrml/GvGroupingNode.h"

class GvGroup : public GvGroupingNode {
    RT_DECLARE_TYPE(GvGroup);
    GV_DECLARE_FIELD_TABLE();

    static constexpr int32_t kNodeTag = 45;

    GvGroup();
    ~GvGroup() override;
};
