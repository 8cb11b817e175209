#include "nodes/texturing/GvTextureTransformMatrix3D.h"

RT_DEFINE_TYPE(GvTextureTransformMatrix3D, GvTextureTransformNode)
GV_DEFINE_FIELD_TABLE(GvTextureTransformMatrix3D)

GvTextureTransformMatrix3D::GvTextureTransformMatrix3D()
{
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    table.addField(L"matrix", matrix, GvFieldEntry::kExposedField);
    // Written to VRML97 too, unlike the metadata of the other texture transforms.
    table.addField(L"metadata", metadata, GvFieldEntry::kExposedField);
}

int32_t GvTextureTransformMatrix3D::applyCombined(GTraversal& traversal, const Matrix& textureMatrix)
{
    return setCombinedMatrix(traversal, matrix.getValue(), textureMatrix);
}

int32_t GvTextureTransformMatrix3D::apply(GTraversal& traversal)
{
    return setTextureMatrix(traversal, matrix.getValue(), kOtherTag);
}

const Matrix* GvTextureTransformMatrix3D::getTextureMatrix()
{
    return &matrix.getValue();
}

int32_t GvTextureTransformMatrix3D::doRender(GTraversal& traversal)
{
    return apply(traversal);
}

bool GvTextureTransformMatrix3D::getMatrix(Matrix& out)
{
    out = matrix.getValue();
    return true;
}
