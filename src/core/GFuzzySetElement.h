#pragma once

// A fuzzy set of the tessellation controller. The base set is empty: it never fires and has no area.

class GFuzzySetElement {
public:
    // The degree to which the set is currently fired.
    float activation = 0.0f;
    // The area under the set clipped at activation, written by centroid. (The name area is taken by the
    // operation that answers the whole set's area.)
    float clippedArea = 0.0f;

    GFuzzySetElement() = default;
    GFuzzySetElement(const GFuzzySetElement&) = delete;
    GFuzzySetElement& operator=(const GFuzzySetElement&) = delete;
    virtual ~GFuzzySetElement() = default;

    virtual float membership(float x) const;
    virtual float area() const;
    // The centroid of the set clipped at activation; also stores that clipped area.
    virtual float centroid();
};
