#pragma once

// The metadata node whose value is a list of integer values.

#include "vrml/GvScalarFields.h"
#include "vrml/GvMetadataObject.h"

class GvMetadataInteger : public GvMetadataObject {
    RT_DECLARE_TYPE(GvMetadataInteger);
    GV_DECLARE_FIELD_TABLE();

    GvMetadataInteger();

    GvMFInt32 value;
};
