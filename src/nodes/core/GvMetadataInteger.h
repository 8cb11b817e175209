#pragma once

// The metadata node whose value is a list of integer values.

#include "vrml/GvMetadataObject.h"
#include "vrml/GvScalarFields.h"

class GvMetadataInteger : public GvMetadataObject {
    RT_DECLARE_TYPE(GvMetadataInteger);
    GV_DECLARE_FIELD_TABLE();

    GvMetadataInteger();

    GvMFInt32 value;
};
