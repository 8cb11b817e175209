#include "nodes/geometry2d/GvBitmap.h"

#include <cmath>

#include "base/BBox.h"
#include "geometry/GShell.h"
#include "nodes/geometry2d/GvRectangle.h"
#include "nodes/shape/GvAppearance.h"
#include "nodes/texturing/GvTexture.h"
#include "traversal/GBBoxTraversal.h"
#include "traversal/GCamera.h"
#include "traversal/GRaySelectTraversal.h"
#include "traversal/GRenderState.h"
#include "traversal/GTexture.h"
#include "traversal/GglRenderTraversal.h"
#include "traversal/GvAppearanceApply.h"
#include "vrml/GTraversal.h"
#include "vrml/GvFieldTable.h"

RT_DEFINE_TYPE(GvBitmap, GvGeometryNode)
GV_DEFINE_FIELD_TABLE(GvBitmap)

namespace {

// The traversal's "apply again" marker is no node.
GvNode* bitmapResolved(GvNode* node)
{
    if (node == nullptr || node == GTraversal::reapplyMarker())
        return nullptr;
    return node->getEffectiveNode(false);
}

Point3<float> unitOf(const Point3<float>& v)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return length > 0.0f ? Point3<float>{v.x / length, v.y / length, v.z / length} : v;
}

Point3<float> crossOf(const Point3<float>& a, const Point3<float>& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

}  // namespace

GvBitmap::GvBitmap()
{
    scale.setValue(-1.0f, -1.0f);
    pixelMetric.setValue(true);
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    const int32_t none = -1;
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kNodeTag, 1, 1, 1, 1);
    table.addFieldWithCodes(L"scale", scale, kExposed, 0, 0, 0, 0, 0);
    table.addFieldWithCodes(L"pixelMetric", pixelMetric, kExposed, 0, none, none, none, none);
    addMetadataEntry(table, metadata);
    table.completeCoding();
}

void GvBitmap::updateSize(const GTraversal& traversal)
{
    auto* texture = rtCast<GvTexture>(bitmapResolved(traversal.currentTexture));
    const GTexture* image = texture != nullptr ? texture->handle.texture() : nullptr;
    if (image == nullptr || image->usedWidth <= 0 || image->usedHeight <= 0)
        return;
    const float w = image->usedWidth;
    const float h = image->usedHeight;
    const float newWidth = pixelMetric.getValue() != 0 ? w : w / h;
    const float newHeight = pixelMetric.getValue() != 0 ? h : 1.0f;
    if (newWidth == width_ && newHeight == height_)
        return;
    width_ = newWidth;
    height_ = newHeight;
    setShell(nullptr);
    invalidate();
}

int32_t GvBitmap::buildShell(GTraversal&)
{
    setShell(nullptr);
    if (width_ <= 0.0f)
        return 0;
    const Point2d<float>& s = scale.getValue();
    float hx = width_ / 2.0f;
    float hy = height_ / 2.0f;
    if (s.x >= 0.0f)
        hx *= s.x;
    if (s.y >= 0.0f)
        hy *= s.y;
    GvNodeHandle built(GvRectangle::makeQuad(hx, hy));
    setShell(static_cast<GShell*>(built.get()));
    return 1;
}

void GvBitmap::clampDefaultRepeat(GTraversal& traversal)
{
    auto* appearance = rtCast<GvAppearance>(bitmapResolved(traversal.currentAppearance));
    if (appearance == nullptr || appearance->textureTransform.getValue() != nullptr)
        return;
    auto* texture = rtCast<GvTexture>(bitmapResolved(appearance->texture.getValue()));
    if (texture == nullptr || !texture->repeatS.isDefault() || !texture->repeatT.isDefault())
        return;
    texture->repeatS.setValue(false);
    texture->repeatT.setValue(false);
}

void GvBitmap::pushScreenAligned(GGeometryTraversal& traversal)
{
    ++traversal.depth;
    const GCamera* camera = traversal.viewCamera;
    const Matrix* inverse = traversal.getInverseMatrix();
    if (camera == nullptr || inverse == nullptr)
        return;
    Point3<float> side;
    Point3<float> up;
    inverse->transformVector(camera->getSideVector(), side);
    inverse->transformVector(camera->up, up);
    side = unitOf(side);
    up = unitOf(up);
    Matrix frame;
    // Rows are the images of the local axes: the quad's x runs along the screen's right, y up.
    frame.setRows(side, up, unitOf(crossOf(side, up)));
    traversal.pushMatrix(frame);
}

int32_t GvBitmap::doRender(GTraversal& traversal)
{
    auto* render = rtCast<GglRenderTraversal>(&traversal);
    if (render == nullptr || render->renderState == nullptr)
        return 0;
    if (render->appearanceApplied == 0)
        clampDefaultRepeat(traversal);
    if (getShell() == nullptr)
        buildShell(traversal);
    const int32_t marks = render->applyAppearance(getShell(), true) | static_cast<int32_t>(render->materialFlags);
    if ((marks & GvAppearanceApply::kInvisible) != 0)
        return 0;
    updateSize(traversal);
    if (width_ <= 0.0f)
        return -1;
    if (getShell() == nullptr)
        buildShell(traversal);
    GShell* shell = getShell();
    if (shell == nullptr)
        return -1;
    pushScreenAligned(*render);
    int32_t result = 0;
    if (!render->isShellVisible(shell->boundingBox())) {
        result = -4;
    } else if (queueIfTransparent(*render, *shell)) {
        result = kQueuedTransparent;
    } else {
        render->renderState->setCulling(false, false);
        auto* texture = rtCast<GvTexture>(bitmapResolved(traversal.currentTexture));
        GTextureTiling tiling;
        if (texture != nullptr && render->renderState->deviceTextures().textureTiling(texture->handle, tiling))
            result = drawTiles(*render, *texture, tiling);
        else
            result = shell->render(*render, *render->renderState);
    }
    traversal.popAttributes();
    return result;
}

int32_t GvBitmap::drawTiles(GglRenderTraversal& render, GvTexture& texture, const GTextureTiling& tiling)
{
    GRenderState& state = *render.renderState;
    state.setTextureWrap(false, false);
    if (const Matrix* matrix = render.getMatrix())
        state.setWorldMatrix(*matrix);
    const Point2d<float>& s = scale.getValue();
    const float w = width_ * (s.x >= 0.0f ? s.x : 1.0f);
    const float h = height_ * (s.y >= 0.0f ? s.y : 1.0f);
    // Image pixels to local units; image rows run down while local y runs up.
    const float sx = tiling.imageWidth > 0 ? w / static_cast<float>(tiling.imageWidth) : 0.0f;
    const float sy = tiling.imageHeight > 0 ? h / static_cast<float>(tiling.imageHeight) : 0.0f;
    const auto imageHeight = static_cast<float>(tiling.imageHeight);
    state.setColor(1.0f, 1.0f, 1.0f, 1.0f);
    const int32_t count = tiling.across * tiling.down;
    for (int32_t tile = 0; tile < count; ++tile) {
        int32_t rect[4] = {};
        if (!state.deviceTextures().textureTileRect(texture.handle, tile, rect))
            continue;
        const float x0 = static_cast<float>(rect[0]) * sx - w / 2.0f;
        const float x1 = static_cast<float>(rect[2]) * sx - w / 2.0f;
        const float y0 = (imageHeight - static_cast<float>(rect[3])) * sy - h / 2.0f;
        const float y1 = (imageHeight - static_cast<float>(rect[1])) * sy - h / 2.0f;
        BBox box;
        box.extendByPoint({x0, y0, 0.0f});
        box.extendByPoint({x1, y1, 0.0f});
        if (render.isBoxVisible(box) && state.deviceTextures().bindTextureTile(texture.handle, tile))
            state.drawTexturedRect(x0, y0, x1, y1, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f);
    }
    state.setTexturing(false);
    return 0;
}

int32_t GvBitmap::doRaySelect(GTraversal& traversal)
{
    auto* picker = rtCast<GRaySelectTraversal>(&traversal);
    if (picker == nullptr)
        return 0;
    if (width_ < 0.0f && traversal.currentAppearance != nullptr && traversal.currentTexture != nullptr) {
        updateSize(traversal);
        buildShell(traversal);
    }
    if (width_ <= 0.0f || getShell() == nullptr)
        return 0;
    pushScreenAligned(*picker);
    const int32_t result = GvGeometryNode::doRaySelect(traversal);
    traversal.popAttributes();
    return result;
}

int32_t GvBitmap::doBBox(GTraversal& traversal)
{
    if (width_ <= 0.0f)
        return 0;
    return GvGeometryNode::doBBox(traversal);
}
