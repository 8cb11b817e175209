#pragma once

// The colour wrappers (SFColor, SFColorRGBA): components by index and as "r", "g", "b" (the alpha only as
// element 3), the generic assignment, and the conversions to and from hue, saturation and value.

#include <cstdint>

#include "script/VsVecFields.h"

class VsColorField : public VsComponentField {
public:
    // "setHSV"(h, s, v) assigns the colour (alpha 0) through the wrapper's own assignment; "getHSV"() gives
    // a new SFVec3f of hue, saturation and value. Other names go to the methods every wrapper has.
    void callMethod(VsValue& out, GAtom name, const VsExprList& arguments, VsContext& context) override;

protected:
    using VsComponentField::VsComponentField;
    // "r", "g", "b" for both classes.
    int32_t memberIndex(GAtom name) const override;
};

class VsSFColor : public VsColorField {
public:
    VsSFColor(GvField* field, bool borrowed);
    VsSFColor(float r, float g, float b);
};

class VsSFColorRGBA : public VsColorField {
public:
    VsSFColorRGBA(GvField* field, bool borrowed);
    VsSFColorRGBA(float r, float g, float b, float a);
};
