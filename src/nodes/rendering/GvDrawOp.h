#pragma once

// The DrawOp node: a list of render attribute settings (id and integer value pairs, with float arguments
// taken in order from args) that a render traversal applies where it meets the node.

#include <cstdint>

#include "vrml/GvAbstractNodes.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvScalarFields.h"

class GvDrawOp : public GvNodeMetadata {
    RT_DECLARE_TYPE(GvDrawOp);
    GV_DECLARE_FIELD_TABLE();

    GvDrawOp();

    // Runs the operations on a render traversal; 1.
    int32_t doRender(GTraversal& traversal) override;

    GvMFInt32 op;
    GvMFFloat args;
};
