#include "nodes/navigation/GvLayerPlacement.h"

#include <cmath>
#include <memory>

#include "base/GString.h"
#include "nodes/navigation/GvSceneBackdrop.h"
#include "traversal/GCamera.h"
#include "traversal/GLayerEntry.h"
#include "traversal/GglRenderTraversal.h"
#include "traversal/GRenderState.h"
#include "vrml/GvNode.h"

int32_t layerFitMode(const GString& aspectMode, int32_t fallback)
{
    const std::wstring_view text(aspectMode.text());
    if (text == L"FITX")
        return GCamera::kFitModeFitX;
    if (text == L"FITY")
        return GCamera::kFitModeFitY;
    if (text == L"FIT")
        return GCamera::kFitModeFit;
    if (text == L"STRETCH")
        return GCamera::kFitModeStretch;
    return fallback;
}

void computeLayerRect(const GRect& parent, const Point2d<float>& size, const Point2d<float>& translation,
                      bool pixelMode, GRect& out)
{
    // Conversions truncate toward zero; values beyond the int range are clamped, not wrapped.
    auto toInt = [](double v) {
        if (!(v > -2147483648.0))
            return INT32_MIN;
        if (!(v < 2147483647.0))
            return INT32_MAX;
        return static_cast<int32_t>(v);
    };
    out.x = toInt(static_cast<double>(parent.width) * translation.x + parent.x);
    out.y = toInt(static_cast<double>(parent.height) * translation.y + parent.y);
    if (pixelMode) {
        out.width = toInt(size.x);
        out.height = toInt(size.y);
    } else {
        const double sx = toInt(size.x) == -1 ? 1.0 : size.x;
        const double sy = toInt(size.y) == -1 ? 1.0 : size.y;
        out.width = toInt(parent.width * sx);
        out.height = toInt(parent.height * sy);
    }
    if (out.width < 0) {
        out.x = toInt(static_cast<double>(out.x) + out.width);
        out.width = toInt(-static_cast<double>(out.width));
    }
    if (out.height < 0) {
        out.y = toInt(static_cast<double>(out.y) + out.height);
        out.height = toInt(-static_cast<double>(out.height));
    }
    if (out.height == 0)
        out.height = out.width;
}

int32_t placeLayerRect(const GGeometryTraversal& traversal, const GRect& parent, const GRect& clip, GRect& rect)
{
    if (rectsDisjoint(rect, clip))
        return -4;
    if (traversal.renderingTile) {
        const GRect tile{traversal.tileRect[0], traversal.tileRect[1], traversal.tileRect[2], traversal.tileRect[3]};
        if (rectsDisjoint(rect, tile) || (traversal.clampLayer && !rectContainsRect(tile, rect)))
            return -4;
        return 0;
    }
    if (traversal.clampLayer)
        clipRect(rect, parent);
    return 0;
}

GRect currentLayerRect(const GGeometryTraversal& traversal)
{
    return GRect{traversal.viewportRect[0], traversal.viewportRect[1], traversal.viewportRect[2],
                 traversal.viewportRect[3]};
}

GRect layerClipRect(const GGeometryTraversal& traversal)
{
    const auto* render = rtCast<GRenderTraversal>(&traversal);
    if (render == nullptr || render->clipLayersToParent)
        return currentLayerRect(traversal);
    return GRect{render->layerClipRect[0], render->layerClipRect[1], render->layerClipRect[2],
                 render->layerClipRect[3]};
}

void setCurrentLayerRect(GGeometryTraversal& traversal, const GRect& rect)
{
    traversal.viewportRect[0] = rect.x;
    traversal.viewportRect[1] = rect.y;
    traversal.viewportRect[2] = rect.width;
    traversal.viewportRect[3] = rect.height;
}

bool cameraInPixels(const GGeometryTraversal& traversal)
{
    return traversal.viewCamera != nullptr && traversal.viewCamera->pixelWindow;
}

void setLayerWindow(GCamera& camera, const GRect& rect, bool orthographic, bool pixelMode, int32_t fitMode)
{
    if (pixelMode)
        camera.setWindow(orthographic, true, false, fitMode, -rect.width / 2.0, rect.width / 2.0,
                         -rect.height / 2.0, rect.height / 2.0);
    else
        camera.setWindow(orthographic, false, false, fitMode, -1.0, 1.0, -1.0, 1.0);
    camera.pixelWidth = rect.width;
    camera.pixelHeight = rect.height;
    camera.pixelAspect = rect.height > 0 ? static_cast<double>(rect.width) / rect.height : 1.0;
}

GvBackdrop* resolveBackground(GvNode* node)
{
    return backdropOf(node);
}

GvLayerPass::GvLayerPass(GglRenderTraversal& traversal, const GRect& rect, const GRect& parent)
    : traversal_(traversal),
      state_(*traversal.renderState),
      parent_(parent),
      viewCamera_(traversal.viewCamera),
      frustumCamera_(traversal.frustumCamera),
      projectionKind_(traversal.projectionKind),
      viewCulling_(traversal.viewCulling),
      clearColor_(state_.clearColor),
      fog_(state_.fog),
      currentFog_(traversal.currentFog),
      depthWrite_(state_.depthWrite),
      depthTest_(state_.depthTest),
      depthFunc_(state_.depthFunc)
{
    state_.getViewport(viewport_.x, viewport_.y, viewport_.width, viewport_.height);
    setCurrentLayerRect(traversal_, rect);
    state_.setViewport(rect.x - traversal.tileOriginX(), rect.y - traversal.tileOriginY(), rect.width, rect.height);
    ++traversal_.depth;
    traversal_.loadMatrix(Matrix());
}

GvLayerPass::~GvLayerPass()
{
    state_.setClearColor(clearColor_);
    state_.setViewport(viewport_.x, viewport_.y, viewport_.width, viewport_.height);
    setCurrentLayerRect(traversal_, parent_);
    traversal_.setViewContext(viewCamera_);
    if (frustumCamera_ != nullptr) {
        state_.setCamera(*frustumCamera_, 0);
        traversal_.setViewFrustum(frustumCamera_, projectionKind_);
    }
    traversal_.viewCulling = viewCulling_;
    if (auto* fog = fogOf(currentFog_)) {
        fog->apply(traversal_);
    } else {
        state_.setFog(fog_);
        traversal_.currentFog = nullptr;
    }
    state_.setDepthWrite(depthWrite_);
    state_.setDepthTest(depthTest_);
    state_.setDepthFunc(depthFunc_);
    traversal_.popRenderAttributes();
}

void GvLayerPass::noDepth()
{
    state_.setDepthWrite(false);
    state_.setDepthTest(false);
}

void GvLayerPass::clear(GvBackdrop* background, bool clearDepth)
{
    bool clearColor = false;
    if (background != nullptr) {
        background->renderBackground(traversal_, true);
        clearColor = !background->coversView();
    }
    if (!clearColor && !clearDepth)
        return;
    // Both back ends bound a clear by the viewport, which is the layer's rectangle: a scissor rectangle set
    // here would have to be in the device's rows, which run the other way on Direct3D 9.
    // Depth writes must be on for the depth clear to reach the buffer.
    const bool depthWrite = state_.depthWrite;
    if (clearDepth)
        state_.setDepthWrite(true);
    state_.clear(clearColor, clearDepth, false, false);
    state_.setDepthWrite(depthWrite);
}

void GvLayerPass::useCamera(GCamera& camera)
{
    traversal_.viewCulling = false;
    camera.updateMatrices();
    state_.setCamera(camera, 0);
    // What the pass draws outside a shape (a post-processing quad) sits in the camera's space, not where
    // the scene's last shape was.
    state_.loadIdentityWorld();
    traversal_.setViewContext(&camera);
    traversal_.setViewFrustum(&camera, 0);
}

void queueLayerEntry(GGeometryTraversal& traversal, float key, GvNode& node, const GRect& rect,
                     const GBaseUrl& baseUrl)
{
    auto entry = std::make_unique<GLayerEntry>();
    entry->key = key;
    entry->sequence = static_cast<int32_t>(traversal.layerEntries.size());
    entry->node = &node;
    entry->viewportRect[0] = rect.x;
    entry->viewportRect[1] = rect.y;
    entry->viewportRect[2] = rect.width;
    entry->viewportRect[3] = rect.height;
    entry->baseUrl = baseUrl;
    traversal.layerEntries.push_back(std::move(entry));
}

GvLayerPick::GvLayerPick(GGeometryTraversal& traversal, GvNode& layer, const GRect& rect, GCamera* camera,
                         bool opaque)
    : traversal_(traversal),
      layer_(layer),
      parent_(currentLayerRect(traversal)),
      viewCamera_(traversal.viewCamera),
      frustumCamera_(traversal.frustumCamera),
      projectionKind_(traversal.projectionKind)
{
    setCurrentLayerRect(traversal_, rect);
    ++traversal_.depth;
    traversal_.loadMatrix(Matrix());
    auto* picker = rtCast<GRaySelectTraversal>(&traversal_);
    if (picker == nullptr || camera == nullptr || rect.width <= 1 || rect.height <= 1)
        return;
    picking_ = true;
    rayStart_ = picker->rayStart;
    rayDirection_ = picker->rayDirection;
    rayNear_ = picker->rayNear;
    rayFar_ = picker->rayFar;
    camera->updateMatrices();
    traversal_.setViewContext(camera);
    traversal_.setViewFrustum(camera, 0);
    Point3<float> from;
    Point3<float> to;
    camera->unprojectPoint(static_cast<float>(picker->pointer[0] - rect.x) / static_cast<float>(rect.width - 1),
                           static_cast<float>(picker->pointer[1] - rect.y) / static_cast<float>(rect.height - 1),
                           from, to);
    picker->setRay(from, to);
    // A layer with a background hides what lies behind it.
    if (!opaque)
        setAside_ = std::move(picker->hits);
    picker->hits.clear();
}

GvLayerPick::~GvLayerPick()
{
    auto* picker = rtCast<GRaySelectTraversal>(&traversal_);
    if (picking_ && picker != nullptr) {
        for (GRayHit& hit : picker->hits) {
            if (hit.layer == nullptr)
                hit.layer = &layer_;
        }
        if (picker->hits.empty())
            picker->hits = std::move(setAside_);
        picker->rayStart = rayStart_;
        picker->rayDirection = rayDirection_;
        picker->rayNear = rayNear_;
        picker->rayFar = rayFar_;
        traversal_.setViewContext(viewCamera_);
        traversal_.setViewFrustum(frustumCamera_, projectionKind_);
    }
    setCurrentLayerRect(traversal_, parent_);
    traversal_.popAttributes();
}

void layerPickRay(GCamera& camera, const Point2d<float>& size, const Point2d<float>& translation, float x, float y,
                  Point3<float>& from, Point3<float>& to)
{
    const float sx = static_cast<int32_t>(size.x) == -1 ? 1.0f : size.x;
    const float sy = static_cast<int32_t>(size.y) == -1 ? 1.0f : size.y;
    const float u = ((x + 1.0f) / 2.0f - translation.x) / sx;
    const float v = ((y + 1.0f) / 2.0f - translation.y) / sy;
    if (!camera.matricesValid)
        camera.updateMatrices();
    camera.unprojectPoint(u, v, from, to);
}

int32_t placeLayer(GGeometryTraversal& traversal, GvNode& layer, float key, const GRect& computed,
                   const GBaseUrl& baseUrl, int32_t disjointResult, GRect& rect)
{
    const GRect parent = currentLayerRect(traversal);
    auto* picker = rtCast<GRaySelectTraversal>(&traversal);
    rect = computed;
    if (traversal.layerPass == 1) {
        if (placeLayerRect(traversal, parent, layerClipRect(traversal), rect) == 0)
            queueLayerEntry(traversal, key, layer, rect, baseUrl);
        return -3;
    }
    if (traversal.layerPass == 2) {
        rect = parent;
    } else if (picker != nullptr) {
        if (rectsDisjoint(rect, parent))
            return disjointResult;
    } else if (placeLayerRect(traversal, parent, layerClipRect(traversal), rect) != 0) {
        return -4;
    }
    if (picker != nullptr && rectExcludesPoint(rect, picker->pointer[0], picker->pointer[1]))
        return -4;
    return 0;
}

void GvLayerBaseUrl::take(GTraversal& traversal)
{
    if (taken)
        return;
    taken = true;
    if (const GBaseUrl* base = traversal.currentBaseUrl())
        url = *base;
}

void setScreenPassCamera(GCamera& camera, const GRect& rect, bool orthographic)
{
    setLayerWindow(camera, rect, orthographic, false, GCamera::kFitModeStretch);
    camera.eye = Point3<float>{0.0f, 0.0f, 1.0f};
    camera.target = Point3<float>{0.0f, 0.0f, 0.0f};
    camera.up = Point3<float>{0.0f, 1.0f, 0.0f};
    camera.nearDistance = 0.1;
    camera.farDistance = 1000.0;
}
