/*
 * Evaluates a triangular fuzzy set and reduces it to a centroid; activation must be set before
 * centroid() runs, which also leaves the cut area in clippedArea.
 */
#include "core/GFuzzySetLinearElement.h"

GFuzzySetLinearElement::GFuzzySetLinearElement(float leftIn, float peakIn, float rightIn, float heightIn)
    : left(leftIn), peak(peakIn), right(rightIn), height(heightIn)
{
}

float GFuzzySetLinearElement::membership(float x) const
{
    // The strict bounds keep a flank of zero width from dividing by zero.
    if (peak < x && x < right)
        return height * (right - x) / (right - peak);
    if (left < x && x <= peak)
        return height * (x - left) / (peak - left);
    return 0.0f;
}

float GFuzzySetLinearElement::area() const
{
    return height / 2.0f * (peak - left) + height / 2.0f * (right - peak);
}

float GFuzzySetLinearElement::centroid()
{
    // With left 0, peak 2, right 4 and activation 0.5 the plateau runs from 1 to 3, the three
    // pieces have areas 0.25, 1 and 0.25, and the centroid comes out at about 2.
    const float a = activation;
    const float plateauRight = right - (right - peak) * a;
    const float plateauLeft = (peak - left) * a + left;
    const float plateau = (plateauRight - plateauLeft) * a;
    const float leftFlank = (plateauLeft - left) * 0.5f * a;
    const float rightFlank = (right - plateauRight) * 0.5f * a;
    clippedArea = plateau + leftFlank + rightFlank;
    // Zero activation or a set of zero width leaves no area to divide by.
    if (clippedArea == 0.0f)
        return 0.0f;
    const float weighted = ((plateauLeft - left) * 0.666f + left) * leftFlank +
                           ((plateauRight - plateauLeft) * 0.5f + plateauLeft) * plateau +
                           ((right - plateauRight) * 0.333f + plateauRight) * rightFlank;
    return weighted / clippedArea;
}
