#include "nodes/texturing/GvTextureTransformNode.h"

#include "traversal/GRenderState.h"
#include "traversal/GRenderTraversal.h"
#include "traversal/GTextureMatrixStack.h"
#include "vrml/GTraversal.h"

RT_DEFINE_ABSTRACT_TYPE(GvTextureTransformNode, GvAttribute)
GV_DEFINE_FIELD_TABLE(GvTextureTransformNode)

GvTextureTransformNode::GvTextureTransformNode()
{
    clearFlag(kGrouping);
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addMetadataField(table, metadata);
}

int32_t GvTextureTransformNode::doGeneric(GTraversal& traversal)
{
    return accumulate(traversal);
}

GRenderState* GvTextureTransformNode::renderStateOf(GTraversal& traversal)
{
    auto* render = rtCast<GRenderTraversal>(&traversal);
    return render != nullptr ? render->queryRenderState() : nullptr;
}

int32_t GvTextureTransformNode::setTextureMatrix(GTraversal& traversal, const Matrix& matrix, int32_t tag)
{
    GRenderState* state = renderStateOf(traversal);
    if (state == nullptr)
        return 0;
    state->setTextureMatrix(matrix, tag);
    return 1;
}

int32_t GvTextureTransformNode::setCombinedMatrix(GTraversal& traversal, const Matrix& own,
                                                  const Matrix& textureMatrix)
{
    GRenderState* state = renderStateOf(traversal);
    if (state == nullptr)
        return 0;
    Matrix combined;
    multiplyMatrices(combined, own, textureMatrix);
    state->setTextureMatrix(combined, kOtherTag);
    return 1;
}

int32_t GvTextureTransformNode::accumulate(GTraversal& traversal)
{
    const int32_t kind = GTextureMatrixStack::stackIndex();
    auto* current = rtCast<GTextureMatrixStack>(traversal.currentElement(kind));
    if (current == nullptr)
        return 0;
    const Matrix* own = getTextureMatrix();
    if (own == nullptr)
        return 0;
    // The registered base element has no predecessor: it holds the identity for every later walk and is
    // never changed in place.
    if (current->previous != nullptr && current->depth == traversal.depth) {
        current->matrix.preMultiply(*own);
        current->apply(traversal);
        return 1;
    }
    GTextureMatrixStack* element = traversal.allocateElement<GTextureMatrixStack>();
    if (element == nullptr)
        return 0;
    element->matrix.setProduct(*own, current->matrix);
    traversal.pushAttribute(kind, element);
    return 1;
}
