#include "traversal/GglTextureMatrixStack.h"

#include "traversal/GRenderState.h"
#include "traversal/GRenderTraversal.h"

RT_DEFINE_TYPE(GglTextureMatrixStack, GTextureMatrixStack)

namespace {

// Not the identity serial: the unit holds whatever the scene's texture transforms made of it.
constexpr int32_t kStackTag = -1;

}  // namespace

void GglTextureMatrixStack::apply(GTraversal& traversal)
{
    auto* render = rtCast<GRenderTraversal>(&traversal);
    GRenderState* state = render != nullptr ? render->queryRenderState() : nullptr;
    if (state == nullptr || textureUnit < 0 || textureUnit >= state->textureUnitCount())
        return;
    const int32_t current = state->textureUnit;
    if (textureUnit != current)
        state->setTextureUnit(textureUnit);
    state->setTextureMatrix(matrix, kStackTag);
    if (textureUnit != current)
        state->setTextureUnit(current);
    // Appearances skip a transform they applied last; the unit's matrix is no longer theirs.
    traversal.currentTextureTransform = GTraversal::reapplyMarker();
}

GStackableAttribute* GglTextureMatrixStack::allocate(GStackableAttribute*& freeList)
{
    GglTextureMatrixStack* element = takeFree<GglTextureMatrixStack>(freeList);
    element->textureUnit = 0;
    return element;
}
