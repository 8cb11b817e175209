#include "core/GFuzzySetElement.h"

float GFuzzySetElement::membership(float /*x*/) const
{
    return 0.0f;
}

float GFuzzySetElement::area() const
{
    return 0.0f;
}

float GFuzzySetElement::centroid()
{
    return 0.0f;
}
