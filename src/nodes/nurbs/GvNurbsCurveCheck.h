#pragma once

// The validation the curve-like NURBS nodes share: point count, order, knot vector and weights, each
// with the wording of the node that checks.

#include <cstdint>

class GReporter;
class GvField;
class GvMFFloat;
class GvNode;

namespace GvNurbsCurveCheck {

struct Words {
    // Null: the check fails without a message.
    const wchar_t* tooFewPoints = nullptr;
    const wchar_t* order = nullptr;
    const wchar_t* knotLength = nullptr;
    // Knots of the wrong length are replaced by the uniform vector (with "take default knot vector
    // instead!") rather than failing.
    bool repairKnots = false;
    const wchar_t* decreasing = nullptr;
    const wchar_t* weightLength = nullptr;
    // Empty weights become count ones; otherwise empty weights mean none.
    bool fillWeights = false;
};

// Whether count control points of order with knot and weight make a curve that can be evaluated: also
// false for fewer points than the order and for an empty parameter range (knot[order - 1] = knot[count]).
// Repairs and fills are stored without events.
bool check(GReporter* reporter, int32_t count, int32_t order, GvMFFloat& knot, GvMFFloat& weight,
           const Words& words);

// check, run once until reset (a field change of the node).
class Once {
public:
    bool passes(GReporter* reporter, int32_t count, int32_t order, GvMFFloat& knot, GvMFFloat& weight,
                const Words& words)
    {
        if (!validated_) {
            valid_ = check(reporter, count, order, knot, weight, words);
            validated_ = true;
        }
        return valid_;
    }
    void reset() { validated_ = false; }

private:
    bool validated_ = false;
    bool valid_ = false;
};

// The reporter of node's browser; null without one.
GReporter* reporterOf(const GvNode& node);

// Runs set with field's events off: the value changes and nothing is sent or reported to the node.
template <class Set>
void storeQuietly(GvField& field, Set set);

}  // namespace GvNurbsCurveCheck

#include "vrml/GvField.h"

template <class Set>
void GvNurbsCurveCheck::storeQuietly(GvField& field, Set set)
{
    const bool propagates = field.hasFlag(GvField::kPropagate);
    field.clearFlag(GvField::kPropagate);
    set();
    if (propagates)
        field.setFlag(GvField::kPropagate);
}
