/*
 * Registers the node and lends out its four-component points as a vertex array; the floats stay in
 * the point field's storage.
 */
#include "nodes/texturing/GvTextureCoordinate4D.h"

RT_DEFINE_TYPE(GvTextureCoordinate4D, GvTextureCoordinateNode)
GV_DEFINE_FIELD_TABLE(GvTextureCoordinate4D)

GvTextureCoordinate4D::GvTextureCoordinate4D()
{
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    table.addField(L"metadata", metadata, GvFieldEntry::kExposedField);
    table.addField(L"point", point, GvFieldEntry::kExposedField);
}

bool GvTextureCoordinate4D::getVertexArray(int32_t& count, int32_t& components, int32_t& stride,
                                           const float*& data) const
{
    const auto& points = point.storage();
    // The outputs are filled in even when the answer is false: an empty field gives count 0 with
    // components 4 and stride 16.
    count = points.getCount();
    components = 4;
    stride = static_cast<int32_t>(sizeof(Point4<float>));
    data = points.data() != nullptr ? &points.data()->x : nullptr;
    return count > 0 && data != nullptr;
}
