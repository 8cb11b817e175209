#pragma once

// The Form node: the fields of a 2D form; it lays nothing out and draws, picks and bounds as a Group. Made
// only through its type record.

#include "nodes/grouping/GvGroup.h"
#include "vrml/GvScalarFields.h"
#include "vrml/GvStringFields.h"
#include "vrml/GvVectorFields.h"

class GvForm : public GvGroup {
    RT_DECLARE_TYPE(GvForm);
    GV_DECLARE_FIELD_TABLE();

    static constexpr int32_t kNodeTag = 44;

    GvForm();

    GvSFVec2f size;
    GvMFInt32 groups;
    GvMFString constraints;
    GvMFInt32 groupsIndex;
};
