#include "traversal/GvglLightElement.h"

#include "traversal/GRenderState.h"
#include "traversal/GglRenderTraversal.h"
#include "traversal/GvLightSource.h"
#include "vrml/GvNode.h"

RT_DEFINE_TYPE(GvglLightElement, GvLightElement)

namespace {

GvLightSource* lightSourceOf(GvNode* node)
{
    return dynamic_cast<GvLightSource*>(node);
}

}  // namespace

GStackableAttribute* GvglLightElement::allocate(GStackableAttribute*& freeList)
{
    GvglLightElement* element = takeFree<GvglLightElement>(freeList);
    element->node = nullptr;
    element->lightIndex = -1;
    element->sequence = 0;
    return element;
}

void GvglLightElement::apply(GTraversal& traversal)
{
    auto* render = rtCast<GglRenderTraversal>(&traversal);
    if (render == nullptr || render->renderState == nullptr)
        return;
    GRenderState& state = *render->renderState;
    GvLightSource* light = lightSourceOf(node);
    if (light != nullptr && lightIndex >= state.highestLight) {
        if (const Matrix* current = render->getMatrix())
            matrix = *current;
        sequence = ++render->lightSequence;
        light->setLight(state, lightIndex, matrix);
        state.highestLight = lightIndex;
    } else {
        state.disableLightsAbove(lightIndex);
    }
}

void GvglLightElement::reapply(GglRenderTraversal& traversal, const Matrix& atMatrix) const
{
    if (traversal.renderState == nullptr)
        return;
    GRenderState& state = *traversal.renderState;
    GvLightSource* light = lightSourceOf(node);
    if (light != nullptr && lightIndex >= state.highestLight) {
        light->setLight(state, lightIndex, atMatrix);
        state.highestLight = lightIndex;
    } else {
        state.disableLightsAbove(lightIndex);
    }
}
