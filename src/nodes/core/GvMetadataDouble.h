#pragma once

// The metadata node whose value is a list of double values.

#include "vrml/GvMetadataObject.h"
#include "vrml/GvScalarFields.h"

class GvMetadataDouble : public GvMetadataObject {
    RT_DECLARE_TYPE(GvMetadataDouble);
    GV_DECLARE_FIELD_TABLE();

    GvMetadataDouble();

    GvMFDouble value;
};
