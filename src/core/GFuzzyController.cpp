#include "core/GFuzzyController.h"

#include "core/GFuzzySetLinearElement.h"

GFuzzyController::GFuzzyController(float targetFps)
{
    const float t = clampTarget(targetFps);
    rules_.reserve(3);
    addRule(-20.0f, (t - 22.0f) / 2.0f, t - 2.0f, -1.5f, -1.0f, -0.5f);
    addRule(t - 20.0f, t, t + 20.0f, -0.5f, 0.0f, 0.5f);
    addRule(t + 2.0f, (t + 152.0f) / 2.0f, 150.0f, 0.5f, 1.0f, 1.5f);
}

void GFuzzyController::addRule(float inLeft, float inPeak, float inRight, float outLeft, float outPeak,
                               float outRight)
{
    rules_.push_back({std::make_unique<GFuzzySetLinearElement>(inLeft, inPeak, inRight),
                      std::make_unique<GFuzzySetLinearElement>(outLeft, outPeak, outRight)});
}

float GFuzzyController::clampTarget(float targetFps)
{
    // Written so that a rate that is not a number takes the lower bound.
    if (!(targetFps >= kMinTargetFps))
        return kMinTargetFps;
    if (targetFps > kMaxTargetFps)
        return kMaxTargetFps;
    return targetFps;
}

float GFuzzyController::build(std::unique_ptr<GFuzzyController>& slot, float targetFps)
{
    slot.reset();
    slot = std::make_unique<GFuzzyController>(targetFps);
    return clampTarget(targetFps);
}

float GFuzzyController::evaluate(float frameRate)
{
    for (Rule& rule : rules_)
        rule.output->activation = rule.input->membership(frameRate);
    float areaSum = 0.0f;
    float momentSum = 0.0f;
    for (Rule& rule : rules_) {
        const float c = rule.output->centroid();
        areaSum += rule.output->clippedArea;
        momentSum += rule.output->clippedArea * c;
    }
    if (areaSum == 0.0f)
        return 0.0f;
    return momentSum / areaSum;
}

float GFuzzyController::adaptScale(float scale, float frameSeconds)
{
    // A zero duration gives an infinite rate, which no set covers: the scale then stays.
    float next = scale + evaluate(1.0f / frameSeconds) * kScaleStep;
    if (!(next >= kMinScale))
        next = kMinScale;
    else if (next > kMaxScale)
        next = kMaxScale;
    return next;
}
