#pragma once

// The time field types: seconds as doubles. A fresh GvSFTime holds -1, the time of no event.

#include <cstdint>

#include "vrml/GvNumericFields.h"

class GvSFTime : public GvSFNumber<double> {
    RT_DECLARE_TYPE(GvSFTime);

    // A new tear-off for each request (GvFieldAutomation.cpp).
    class GvSFTimeTearOff;
    HRESULT QueryInterface(REFIID iid, void** object) override;

    GvSFTime() : GvSFNumber(-1.0) {}
    explicit GvSFTime(double value) : GvSFNumber(value) {}

    int32_t getTypeId() const override { return GvFieldTypeId::SFTime; }
};

// startTime and stopTime of the time-dependent nodes: absolute world times. It keeps GvSFTime's type
// record, so it is typed, routed, written and cloned as SFTime.
class GvSFTimeAbs : public GvSFTime {
public:
    GvSFTimeAbs() = default;
    explicit GvSFTimeAbs(double value) : GvSFTime(value) {}
};
