#pragma once

// The running view transition of a browser: its end states, the state reached, the rotation centre the
// camera swings around and the times it runs between.

#include "base/GPoint.h"
#include "core/ViewState.h"

class GViewpointAnimation;

class ViewTransition {
public:
    explicit ViewTransition(GViewpointAnimation* animation);

    // The times of a transition starting now, moved back by the last frame's step of world time (at most 1 s) so
    // that the first step already advances.
    void setTimes(double now, double duration, double lastFrameSeconds);
    // The share of the time gone at now; 1 when start and end coincide.
    double timeFraction(double now) const;
    // t in 0..1 of the time; linear timing or eased at both ends; centreMode runs the Script.
    void advance(double t, bool linear, bool centreMode);

    ViewState start;
    ViewState dest;
    ViewState current;
    Point3<float> centerPos{};
    float fraction = 0.0f;
    double startTime = 0.0;
    double endTime = 0.0;
    GViewpointAnimation* animation = nullptr;  // not owned: the browser keeps it
};
