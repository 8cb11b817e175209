/*
 * Turns the fog fields into render state settings. apply serves a traversal and applyToPlayer a
 * bare render state, and both end in applyTo, which reads start and radial mode through the
 * virtual fogStart and fogRadial so that a subclass can supply them.
 */
#include "nodes/environment/GvFog.h"

#include <cmath>

#include "base/Matrix.h"
#include "traversal/GRenderState.h"
#include "traversal/GglRenderTraversal.h"

RT_DEFINE_TYPE(GvFog, GvBindableNode)
GV_DEFINE_FIELD_TABLE(GvFog)

float scaledLength(const Matrix& matrix, float d)
{
    // Only the matrix's first row counts, so translation is ignored and a non-uniform scale is
    // measured along x alone. With a uniform scale of 2, a d of 10 gives 20.
    double x = static_cast<double>(d) * matrix(0, 0);
    double y = static_cast<double>(d) * matrix(0, 1);
    double z = static_cast<double>(d) * matrix(0, 2);
    const double w = static_cast<double>(d) * matrix(0, 3);
    // An affine matrix has 0 in this element, which makes w zero and must not be divided by.
    if (w != 0.0 && w != 1.0) {
        x /= w;
        y /= w;
        z /= w;
    }
    return static_cast<float>(std::sqrt(x * x + y * y + z * z));
}

GvFog::GvFog()
{
    color.setValue(1.0f, 1.0f, 1.0f);
    color.setDefault(true);
    fogType.setValue(L"LINEAR");
    fogType.setDefault(true);
    using E = GvFieldEntry;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kNodeTag, 3, 4, 4, 2);
    table.addFieldWithCodes(L"color", color, E::kExposedField, 0, 0, 0, 0, 0);
    table.addFieldWithCodes(L"fogType", fogType, E::kExposedField, 0, 1, 1, 1, -1);
    table.addFieldWithCodes(L"visibilityRange", visibilityRange, E::kExposedField, 0, 2, 2, 2, 1);
    addSetBind(table, 3);
    table.addFieldWithCodes(L"isBound", isBound, E::kEventOut, 0, -1, -1, 3, -1);
    table.completeCoding();
}

void GvFog::onSetBind(GvField* value)
{
    requestBind(value);
}

int32_t GvFog::fieldChanged(GvField* field)
{
    if (isBound.getValue() != 0 && field != &isBound)
        setRedraw();
    return GvBindableNode::fieldChanged(field);
}

void GvFog::applyTo(GRenderState& state, const Matrix* viewpointMatrix)
{
    const float range = visibilityRange.getValue();
    // Written as a negated comparison so that NaN also switches the fog off, along with zero and
    // negative ranges. It also protects the division below: a range of 50 gives a density of 0.02.
    if (!(range > 0.0f)) {
        state.setFog(false);
        return;
    }
    const float density = 1.0f / range;
    float start = fogStart();
    float end = range;
    if (viewpointMatrix != nullptr) {
        start = scaledLength(*viewpointMatrix, start);
        end = scaledLength(*viewpointMatrix, end);
    }
    state.setFog(fogType.getValue().text(), false, color.getValue(), start, end, density, fogRadial());
    state.setFog(true);
}

int32_t GvFog::apply(GTraversal& traversal)
{
    auto* render = rtCast<GglRenderTraversal>(&traversal);
    if (render == nullptr || render->renderState == nullptr)
        return 1;
    applyTo(*render->renderState, nullptr);
    render->currentFog = this;
    return 1;
}

int32_t GvFog::applyToPlayer(GRenderState* state, const Matrix* viewpointMatrix)
{
    if (state != nullptr)
        applyTo(*state, viewpointMatrix);
    return 1;
}
