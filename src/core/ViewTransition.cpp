#include "core/ViewTransition.h"

#include <algorithm>
#include <cmath>
#include <numbers>

ViewTransition::ViewTransition(GViewpointAnimation* animationIn) : animation(animationIn)
{
    for (ViewState* state : {&start, &dest, &current}) {
        state->hasDistance = false;
        state->distanceValid = false;
    }
}

void ViewTransition::setTimes(double now, double duration, double lastFrameSeconds)
{
    startTime = now;
    endTime = now + duration;
    if (lastFrameSeconds > 0.0)
        startTime -= std::min(lastFrameSeconds, 1.0);
}

double ViewTransition::timeFraction(double now) const
{
    const double span = endTime - startTime;
    if (!(span > 0.0))
        return 1.0;
    return (now - startTime) / span;
}

void ViewTransition::advance(double t, bool linear, bool centreMode)
{
    const double f = linear ? t : (1.0 - std::cos(std::numbers::pi * t)) / 2.0;
    fraction = static_cast<float>(f);
    if (centreMode)
        current.interpolateByScript(start, dest, centerPos, f, animation);
    else
        current.interpolate(start, dest, f);
}
