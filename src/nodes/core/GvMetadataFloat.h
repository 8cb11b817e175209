#pragma once

// The metadata node whose value is a list of float values.

#include "vrml/GvMetadataObject.h"
#include "vrml/GvNumericFields.h"

class GvMetadataFloat : public GvMetadataObject {
    RT_DECLARE_TYPE(GvMetadataFloat);
    GV_DECLARE_FIELD_TABLE();

    GvMetadataFloat();

    GvMFFloat value;
};
