#pragma once

// Colour-key parameters; stored as fields only, nothing keys textures by them yet.

#include <cstdint>

#include "vrml/GvAbstractNodes.h"
#include "vrml/GvBoolEnumFields.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvVectorFields.h"

class GvMaterialKey : public GvAttribute {
    RT_DECLARE_TYPE(GvMaterialKey);
    GV_DECLARE_FIELD_TABLE();

    static constexpr int32_t kNodeTag = 110;

    GvMaterialKey();

    GvSFBool isKeyed;
    GvSFBool isRGB;
    GvSFColor keyColor;
    GvSFFloat lowThreshold;
    GvSFFloat highThreshold;
    GvSFFloat transparency;
};
