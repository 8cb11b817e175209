#pragma once

// The NodeSequencer node: sends the "keyValue" node the fraction selects. Its "keyValue" nodes belong to the
// scene graph for the walks that visit every node (unloading, writing, listing), never for rendering.

#include <cstdint>

#include "nodes/eventutilities/GvSequencerNode.h"
#include "vrml/GvNodeFields.h"

struct GPathLink;

class GvNodeSequencer : public GvSequencerNode {
    RT_DECLARE_TYPE(GvNodeSequencer);
    GV_DECLARE_FIELD_TABLE();

    static constexpr int32_t kNodeTag = 309;

    GvNodeSequencer();

    void evaluate(float fraction) override;

    // With the traversal's visit-all flag: each "keyValue" node in order, the last result; else 0. Past the
    // traversal's depth limit -1.
    int32_t doGeneric(GTraversal& traversal) override;
    // The same with a path link naming "keyValue" and each element's index.
    int32_t doPath(GTraversal& traversal) override;

    GvMFNode keyValue;
    GvSFNode value;

private:
    int32_t visitKeyValues(GTraversal& traversal, GPathLink* link);
};
