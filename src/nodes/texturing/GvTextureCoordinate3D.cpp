/*
 * Registers the node and hands its points to the renderer as a flat float array that still belongs
 * to the point field.
 */
#include "nodes/texturing/GvTextureCoordinate3D.h"

RT_DEFINE_TYPE(GvTextureCoordinate3D, GvTextureCoordinateNode)
GV_DEFINE_FIELD_TABLE(GvTextureCoordinate3D)

GvTextureCoordinate3D::GvTextureCoordinate3D()
{
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    table.addField(L"metadata", metadata, GvFieldEntry::kExposedField);
    table.addField(L"point", point, GvFieldEntry::kExposedField);
}

bool GvTextureCoordinate3D::getVertexArray(int32_t& count, int32_t& components, int32_t& stride,
                                           const float*& data) const
{
    const PointArray& points = point.storage();
    count = points.getCount();
    components = 3;
    stride = static_cast<int32_t>(sizeof(Point3<float>));
    // Without storage there is no first point whose x could be addressed, so data becomes null and
    // the answer is false, as for a count of 0.
    data = points.data() != nullptr ? &points.data()->x : nullptr;
    return count > 0 && data != nullptr;
}
