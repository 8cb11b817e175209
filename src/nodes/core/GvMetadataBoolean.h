#pragma once

// The metadata node whose value is a list of boolean values.

#include "vrml/GvBoolEnumFields.h"
#include "vrml/GvMetadataObject.h"

class GvMetadataBoolean : public GvMetadataObject {
    RT_DECLARE_TYPE(GvMetadataBoolean);
    GV_DECLARE_FIELD_TABLE();

    GvMetadataBoolean();

    GvMFBool value;
};
