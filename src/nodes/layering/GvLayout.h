#pragma once

// The Layout node: the fields of a 2D flow layout; it lays nothing out and draws, picks and bounds as a
// Group. Made only through its type record.

#include "nodes/grouping/GvGroup.h"
#include "vrml/GvBoolEnumFields.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvStringFields.h"
#include "vrml/GvVectorFields.h"

class GvLayout : public GvGroup {
    RT_DECLARE_TYPE(GvLayout);
    GV_DECLARE_FIELD_TABLE();

    static constexpr int32_t kNodeTag = 55;

    GvLayout();

    GvSFBool wrap;
    GvSFVec2f size;
    GvSFBool horizontal;
    GvMFString justify;
    GvSFBool leftToRight;
    GvSFBool topToBottom;
    GvSFFloat spacing;
    GvSFBool smoothScroll;
    GvSFBool loop;
    GvSFBool scrollVertical;
    GvSFFloat scrollRate;
};
