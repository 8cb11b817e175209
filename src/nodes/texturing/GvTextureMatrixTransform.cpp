/*
 * Uses the matrix field's value directly as the texture matrix, whether applied alone, combined
 * with another or merely read. Nothing is derived from it, so there is no kept result to
 * invalidate.
 */
#include "nodes/texturing/GvTextureMatrixTransform.h"

RT_DEFINE_TYPE(GvTextureMatrixTransform, GvTextureTransformNode)
GV_DEFINE_FIELD_TABLE(GvTextureMatrixTransform)

GvTextureMatrixTransform::GvTextureMatrixTransform()
{
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    table.addField(L"matrix", matrix, GvFieldEntry::kExposedField);
    addMetadataField(table, metadata);
}

int32_t GvTextureMatrixTransform::applyCombined(GTraversal& traversal, const Matrix& textureMatrix)
{
    return setCombinedMatrix(traversal, matrix.getValue(), textureMatrix);
}

int32_t GvTextureMatrixTransform::apply(GTraversal& traversal)
{
    return setTextureMatrix(traversal, matrix.getValue(), kOtherTag);
}

const Matrix* GvTextureMatrixTransform::getTextureMatrix()
{
    // Points at the field's own value, whereas getMatrix hands out a copy that later changes leave
    // alone.
    return &matrix.getValue();
}

int32_t GvTextureMatrixTransform::doRender(GTraversal& traversal)
{
    return apply(traversal);
}

bool GvTextureMatrixTransform::getMatrix(Matrix& out)
{
    out = matrix.getValue();
    return true;
}
