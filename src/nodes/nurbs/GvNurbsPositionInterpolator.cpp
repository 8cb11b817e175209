/*
 * Turns a fraction into a point on a rational B-spline curve and sends it through value. evaluate
 * validates the fields through check_, maps and clamps the fraction to the curve's range and
 * evaluates there; when the check fails it returns before touching value, which keeps its last
 * point. The verdict is kept until an input field changes, so a stream of fractions costs one
 * check.
 */
#include "nodes/nurbs/GvNurbsPositionInterpolator.h"

#include <algorithm>

#include "nodes/nurbs/GvNurbsBasis.h"
#include "nodes/nurbs/GvNurbsCurveCheck.h"
#include "vrml/GvFieldTable.h"

RT_DEFINE_TYPE(GvNurbsPositionInterpolator, GvInterpolatorNode)
GV_DEFINE_FIELD_TABLE(GvNurbsPositionInterpolator)

GvNurbsPositionInterpolator::GvNurbsPositionInterpolator()
{
    order.setValue(3);
    fractionAbsolute.setValue(true);
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    table.addField(L"metadata", metadata, kExposed);
    table.addField(L"dimension", dimension, kExposed);
    table.addField(L"knot", knot, kExposed);
    table.addField(L"order", order, kExposed);
    table.addField(L"fractionAbsolute", fractionAbsolute, kExposed);
    table.addField(L"keyWeight", keyWeight, kExposed);
    table.addField(L"keyValue", keyValue, kExposed);
    table.addEventIn(L"set_fraction", GvSFFloat::rtTypeInfo, GvFieldTypeId::SFFloat,
                     static_cast<GvEventHandler>(&GvInterpolatorNode::setFraction));
    table.addField(L"value", value, GvFieldEntry::kEventOut);
    value.clearFlag(GvField::kStreamable);
}

void GvNurbsPositionInterpolator::evaluate(float fraction)
{
    const int32_t n = keyValue.getCount();
    static constexpr GvNurbsCurveCheck::Words kWords{
        .order = L"NurbsPositionInterpolator: Unsupported order",
        .knotLength = L"NurbsPositionInterpolator: Bad length of knot vector",
        .repairKnots = true,
        .decreasing = L"NurbsCurve: not increasing elements!",
        .weightLength = L"NurbsPositionInterpolator: Bad length of keyWeight"};
    // May store a uniform knot vector, so the knot values are read only after it.
    if (!check_.passes(GvNurbsCurveCheck::reporterOf(*this), n, order.getValue(), knot, keyWeight, kWords))
        return;
    const Evaluation running(*this);
    const int32_t p = order.getValue() - 1;
    const float* knots = knot.getValues();
    const float a = knots[p];
    const float b = knots[n];
    // An absolute fraction is the curve parameter itself; otherwise 0 .. 1 spans the range, so
    // 0.25 on a range from 2 to 4 gives t = 2.5.
    float t = fractionAbsolute.getValue() != 0 ? fraction : a + fraction * (b - a);
    // A fraction that is no number starts the curve.
    t = t >= a ? std::min(t, b) : a;
    const float* weights = keyWeight.getCount() == n ? keyWeight.getValues() : nullptr;
    value.setValue(GvNurbsBasis::evaluateCurve3D(n, p, knots, keyValue.storage().data(), weights, t));
}

int32_t GvNurbsPositionInterpolator::fieldChanged(GvField* field)
{
    // value is the output and no part of what is checked, so a change of it leaves the verdict
    // standing.
    if (field != &value)
        check_.reset();
    return 0;
}
