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

    // Set by the node when a value arrives as an event; a value read with the world stays unmarked.
    bool received = false;
};

// Whether a node that does not loop stays inactive because its start, read with the world and not sent since,
// lies at or before the world's load (loadTime): the standards count world time from 1970, so such a start
// names a run that ended before the world was there, whatever time the browser's clock starts at.
inline bool startsBeforeLoad(const GvSFTimeAbs& start, bool loop, double loadTime)
{
    return !loop && !start.received && start.getValue() <= loadTime;
}
