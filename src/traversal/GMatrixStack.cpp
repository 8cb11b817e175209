#include "traversal/GMatrixStack.h"

#include "traversal/GGeometryTraversal.h"

RT_DEFINE_TYPE(GMatrixStack, GStackableAttribute)

GStackIndex GMatrixStack::index_;

GMatrixStack::GMatrixStack()
{
    matrix.kind = Matrix::kGeneral;
    inverse.kind = Matrix::kGeneral;
}

void GMatrixStack::apply(GTraversal& traversal)
{
    // A traversal that is being destroyed is no longer a geometry traversal: nothing to make current.
    if (auto* geometry = rtCast<GGeometryTraversal>(&traversal)) {
        geometry->currentMatrixElement = this;
        geometry->matrixLoaded = false;
    }
}

GStackableAttribute* GMatrixStack::allocate(GStackableAttribute*& freeList)
{
    GMatrixStack* element = takeFree<GMatrixStack>(freeList);
    element->cacheBits &= ~kAllCacheBits;
    return element;
}

const Matrix& GMatrixStack::getInverse()
{
    if ((cacheBits & kInverseValid) == 0) {
        inverse.setInverse(matrix);
        cacheBits |= kInverseValid;
    }
    return inverse;
}

void GMatrixStack::setLocalEyePoint(const Point3<float>& worldPoint)
{
    getInverse().transformPoint(worldPoint, localEyePoint);
    cacheBits |= kLocalEyePointValid;
}
