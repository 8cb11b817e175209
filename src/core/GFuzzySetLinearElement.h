#pragma once

// A triangular fuzzy set: zero at left and right, height at peak (left <= peak <= right).

#include "core/GFuzzySetElement.h"

class GFuzzySetLinearElement : public GFuzzySetElement {
public:
    float left = 0.0f;
    float peak = 0.0f;
    float right = 0.0f;
    float height = 1.0f;

    GFuzzySetLinearElement(float left, float peak, float right, float height = 1.0f);

    float membership(float x) const override;
    float area() const override;
    // The trapezoid under min(membership, activation). The factors 0.666 and 0.333 stand in for two
    // thirds and one third on purpose: the controller's answers are defined with them.
    float centroid() override;
};
