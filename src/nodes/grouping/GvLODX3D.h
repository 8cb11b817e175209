#pragma once

// The X3D LOD: a Group whose children are the levels. A level that is an Inline still loading passes the
// frame on to the next coarser level that is ready, and the level output follows the level tried last.
// With dynamicLoad an Inline level left behind is unloaded.

#include <cstdint>

#include "nodes/grouping/GvGroup.h"
#include "vrml/GvBoolEnumFields.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvScalarFields.h"
#include "vrml/GvVectorFields.h"

class GvLODX3D : public GvGroup {
    RT_DECLARE_TYPE(GvLODX3D);
    GV_DECLARE_FIELD_TABLE();

    GvLODX3D();

    int32_t doEvents(GTraversal& traversal) override;
    int32_t doRaySelect(GTraversal& traversal) override;
    int32_t doRender(GTraversal& traversal) override;
    int32_t doGeneric(GTraversal& traversal) override;
    GvNode* getEffectiveNode(bool self) override;
    int32_t fieldChanged(GvField* field) override;

    int32_t currentLevel() const { return current_; }

    GvSFVec3f center;
    GvMFFloat range;
    // The output "level".
    GvSFInt32 levelChanged;
    GvSFBool forceTransitions;
    GvSFBool dynamicLoad;

private:
    int32_t current_ = -1;
};
