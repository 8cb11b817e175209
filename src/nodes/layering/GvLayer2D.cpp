/*
 * Supplies the flat variant of the layer: an orthographic camera, an optional pixel scale and the
 * drawing of its content. The base class runs the render and pick walks and calls these overrides.
 */
#include "nodes/layering/GvLayer2D.h"

#include "traversal/GGvglRenderTraversal.h"

RT_DEFINE_TYPE(GvLayer2D, GvGroup)
GV_DEFINE_FIELD_TABLE(GvLayer2D)

GvLayer2D::GvLayer2D()
    : GvLayerGroup(L"FITX")
{
    using E = GvFieldEntry;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kNodeTag, 4, 6, 4, 1);
    addMpeg4GroupingFields(table);
    table.addFieldWithCodes(L"size", size, E::kExposedField, 0, 1, 3, 1, 0);
    table.addFieldWithCodes(L"background", background, E::kExposedField, 0, 2, 4, 2, -1);
    table.addFieldWithCodes(L"viewport", viewport, E::kExposedField, 0, 3, 5, 3, -1);
    // Fields with -1 in each column have no code and are left out of the column sizes 4, 6, 4 and
    // 1.
    table.addFieldWithCodes(L"translation", translation, E::kExposedField, 0, -1, -1, -1, -1);
    table.addFieldWithCodes(L"pixelMetric", pixelMetric, E::kExposedField, 0, -1, -1, -1, -1);
    table.addFieldWithCodes(L"aspectMode", aspectMode, E::kExposedField, 0, -1, -1, -1, -1);
    table.completeCoding();
}

bool GvLayer2D::pixelMode(const GGeometryTraversal& traversal) const
{
    // Pixel units apply if either the layer's own field or the traversal asks for them.
    return pixelMetric.getValue() != 0 || cameraInPixels(traversal);
}

void GvLayer2D::setUpCamera(GTraversal&, const GRect& rect, bool pixels, bool)
{
    setLayerWindow(camera, rect, true, pixels, layerFitMode(aspectMode.getValue(), GCamera::kFitModeFitX));
}

int32_t GvLayer2D::renderContent(GglRenderTraversal& render)
{
    // Nested layers draw at once; transparent shapes of the layer are drawn before it ends.
    const auto entryMark = static_cast<int32_t>(render.layerEntries.size());
    // The marks record what was queued before this layer, so its end draws only what its children
    // added: with 5 shapes waiting, drawing starts at the sixth.
    const int32_t queueMark = render.transparentCount();
    const int32_t sort = render.sortTransparent;
    const int32_t layerPass = render.layerPass;
    render.sortTransparent = 1;
    render.layerPass = 0;
    // A counter rather than a flag, so that a nested flat layer ending does not end the outer one.
    ++render.flatLayers;
    const int32_t result = renderChildren(render);
    --render.flatLayers;
    render.sortTransparent = sort;
    render.drawTransparentQueue(queueMark);
    render.drawLayers(entryMark);
    render.layerPass = layerPass;
    return result;
}
