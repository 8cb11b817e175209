#pragma once

// The metadata node whose value is a list of strings.

#include "vrml/GvMetadataObject.h"
#include "vrml/GvStringFields.h"

class GvMetadataString : public GvMetadataObject {
    RT_DECLARE_TYPE(GvMetadataString);
    GV_DECLARE_FIELD_TABLE();

    GvMetadataString();

    GvMFString value;
};
