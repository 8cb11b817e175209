#include "traversal/GTransparentElement.h"

#include <cstring>

#include "traversal/GGvglRenderTraversal.h"
#include "traversal/GRenderState.h"

RT_DEFINE_TYPE(GTransparentElement, RTRoot)

namespace {

uint32_t wordOf(float value)
{
    uint32_t word = 0;
    std::memcpy(&word, &value, sizeof word);
    return word;
}

uint32_t identityOf(const GvNode* node)
{
    const auto address = reinterpret_cast<uintptr_t>(node);
    return static_cast<uint32_t>(address) ^ static_cast<uint32_t>(static_cast<uint64_t>(address) >> 32);
}

}  // namespace

GTransparentElement::GTransparentElement(GvNode* appearanceNode, GvNode* geometryNode, const BBox& box,
                                         const Matrix& modelMatrix, float globalAlpha)
    : sequenceValue(globalAlpha), matrix(modelMatrix), appearance(appearanceNode), geometry(geometryNode)
{
    if (!box.isEmpty()) {
        const Point3<float> localCentre = (box.minimum + box.maximum) * 0.5f;
        matrix.transformPoint(localCentre, centre);
        worldBox.setTransformed(box, matrix);
    }
    const float* m = &matrix.m[0][0];
    hash = wordOf(m[1]) ^ wordOf(m[5]) ^ wordOf(m[10]) ^ wordOf(m[12]) ^ wordOf(m[13]) ^ wordOf(m[14]) ^
           identityOf(appearanceNode) ^ identityOf(geometryNode);
}

int32_t GTransparentElement::draw(GGvglRenderTraversal& traversal)
{
    GRenderState* state = traversal.renderState;
    ++traversal.depth;
    const int32_t savedHighestLight = state != nullptr ? state->highestLight : -1;
    for (auto slot = lights.rbegin(); slot != lights.rend(); ++slot)
        traversal.reapplyCapturedLight(*slot, matrix);
    traversal.loadMatrix(matrix);
    const float savedAlpha = state != nullptr ? state->globalAlpha() : 1.0f;
    if (state != nullptr)
        state->setGlobalAlpha(sequenceValue);
    if (appearance)
        traversal.visit(*appearance);
    // For the effect the appearance makes current, now or when the geometry applies it.
    if (state != nullptr)
        state->effects().lightEffectAt(centre);
    const int32_t result = geometry ? traversal.visit(*geometry) : -1;
    if (state != nullptr) {
        state->effects().endLightEffect();
        state->disableLightsAbove(savedHighestLight);
        state->setGlobalAlpha(savedAlpha);
    }
    traversal.popAttributes();
    return result;
}
