#pragma once

// The startTime and stopTime events of a time-dependent node (TimeSensor, AudioClip, MovieTexture). A start
// that arrives while the node runs is held; a stop of the same value in the same frame applies it first, so
// start and stop sent together end the run at that time and leave the new start in place.

#include "vrml/GvTimeFields.h"

class GvStartStopEvents {
public:
    enum class Stop { kStored, kRefused, kAccepted };

    // A start event at world time now: marks the field received. True when the node applies it now, false
    // when it is held because the node runs (holds).
    bool start(GvSFTimeAbs& startTime, double value, bool holds, double now)
    {
        startTime.received = true;
        if (!holds)
            return true;
        heldStart_ = value;
        heldAt_ = now;
        return false;
    }

    // A stop event at world time now. A node that does not run stores it (kStored). A running node first
    // applies a start held in this frame with the same value (applyStart), then refuses a stop before its
    // start, or at it when the start must stay inside the run (atStartRefused); otherwise the stop is set
    // (kAccepted) and the node goes on from there.
    template <class ApplyStart>
    Stop stop(GvSFTime& stopTime, const GvSFTime& startTime, double value, bool running, double now,
              bool atStartRefused, ApplyStart applyStart)
    {
        if (!running) {
            stopTime.setValue(value);
            return Stop::kStored;
        }
        if (heldAt_ == now && heldStart_ == value)
            applyStart(value);
        const double start = startTime.getValue();
        if (value < start || (atStartRefused && value == start))
            return Stop::kRefused;
        stopTime.setValue(value);
        return Stop::kAccepted;
    }

    // The start held last (0 before any).
    double heldStart() const { return heldStart_; }

private:
    double heldStart_ = 0.0;
    double heldAt_ = -1.0;
};
