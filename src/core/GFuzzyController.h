#pragma once

// The fuzzy controller that nudges the NURBS tessellation scale after every frame so that the frame rate
// settles near a target: three rules map the measured frame rate (too slow, on target, too fast) to a change
// of the scale. It owns its rules and their sets, holds no reference to the browser and is fed by the caller.

#include <memory>
#include <vector>

#include "core/GFuzzySetElement.h"

class GFuzzyController {
public:
    // The range a target frame rate is clamped to.
    static constexpr float kMinTargetFps = 10.0f;
    static constexpr float kMaxTargetFps = 80.0f;
    // The range of the tessellation scale, and the share of the controller's answer applied per frame.
    static constexpr float kMinScale = 0.01f;
    static constexpr float kMaxScale = 50.0f;
    static constexpr float kScaleStep = 0.2f;

    // An input set over the frame rate and an output set over the scale change, both owned.
    struct Rule {
        std::unique_ptr<GFuzzySetElement> input;
        std::unique_ptr<GFuzzySetElement> output;
    };

    // Without rules: every answer is 0.
    GFuzzyController() = default;
    // The three rules for the target frame rate, clamped to 10..80 (a rate that is not a number takes 10).
    explicit GFuzzyController(float targetFps);
    GFuzzyController(const GFuzzyController&) = delete;
    GFuzzyController& operator=(const GFuzzyController&) = delete;

    // Replaces the controller in slot (its rules and sets go with it) by one built for the target; answers
    // the clamped target.
    static float build(std::unique_ptr<GFuzzyController>& slot, float targetFps);
    static float clampTarget(float targetFps);

    // The crisp change of the scale for the frame rate; 0 without rules or when no set fires.
    float evaluate(float frameRate);
    // The frame step's use: the scale moved by a fifth of the answer for 1 / frameSeconds, within 0.01..50.
    float adaptScale(float scale, float frameSeconds);

private:
    void addRule(float inLeft, float inPeak, float inRight, float outLeft, float outPeak, float outRight);

    std::vector<Rule> rules_;
};
