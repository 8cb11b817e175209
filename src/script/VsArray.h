#pragma once

// The script's Array object: a list of any script values (a GvMFValue) with the list wrapper's length,
// growth and constructor. Reading past the end is an error; writing past it grows the list.

#include <cstdint>

#include "script/VsFieldWrappers.h"

class VsArray : public VsMField {
public:
    VsArray(GvField* field, bool borrowed) : VsMField(kVsArrayTypeId, field, borrowed) {}

    void getElement(VsValue& out, int32_t index, VsContext& context) override;
    void setElement(VsValue& out, const VsValue& value, int32_t index, VsContext& context) override;
};
