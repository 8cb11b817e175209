/*
 * Draws a flat backdrop from an appearance or an image url and keeps the built Shape until
 * something it depends on changes. A change of url, appearance or parameter clears built and the
 * recorded image size; renderBackground also clears built once the texture's size becomes known,
 * or when the viewport changes under a fit mode. buildShapes then refills the list and records the
 * sizes it used, and drawShapes renders it. The staleness checks must come before the build, or a
 * frame would draw with outdated scales.
 */
#include "nodes/environment/GvBackground2D.h"

#include "nodes/environment/GvBackground.h"
#include "nodes/shape/GvAppearance.h"
#include "nodes/texturing/GvTexture.h"
#include "traversal/GCamera.h"
#include "traversal/GGvglRenderTraversal.h"
#include "traversal/GRenderState.h"
#include "traversal/GTexture.h"
#include "vrml/GvMetadataObject.h"

RT_DEFINE_TYPE(GvBackground2D, GvBackgroundNode)
GV_DEFINE_FIELD_TABLE(GvBackground2D)

namespace {

constexpr Point3<float> kQuadCorners[4] = {{1, -1, 1}, {-1, -1, 1}, {-1, 1, 1}, {1, 1, 1}};

// The image size of the texture's device texture; false while it has none.
bool textureSize(const GvTexture& texture, int32_t& width, int32_t& height)
{
    const GTexture* device = texture.handle.texture();
    if (device == nullptr || !texture.handle.isValid())
        return false;
    // Each axis prefers the used size and falls back on the allocated one. The outputs are written
    // even when the result is false, so a caller must test the result before using them.
    width = device->usedWidth > 0 ? device->usedWidth : device->allocatedWidth;
    height = device->usedHeight > 0 ? device->usedHeight : device->allocatedHeight;
    return width > 0 && height > 0;
}

}  // namespace

GvBackground2D::GvBackground2D()
{
    using E = GvFieldEntry;
    // The counts 2, 3, 3 and 1 must agree with the last four code columns below: the first holds 0
    // and 1, the second 1 and 2 beside the 0 given to set_bind, the third 0 to 2, the fourth only
    // 0. A field has -1 where it takes no code in a column.
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable, kNodeTag, 2, 3, 3, 1);
    addSetBind(table, 0);
    table.addFieldWithCodes(L"backColor", backColor, E::kExposedField, 0, 0, 1, 0, 0);
    table.addFieldWithCodes(L"url", url, E::kExposedField, 0, 1, 2, 1, -1);
    table.addFieldWithCodes(L"isBound", isBound, E::kEventOut, 0, -1, -1, 2, -1);
    table.addFieldWithCodes(L"appearance", appearance, E::kExposedField, 0, -1, -1, -1, -1);
    table.addFieldWithCodes(L"parameter", parameter, E::kExposedField, 0, -1, -1, -1, -1);
    table.completeCoding();
}

bool GvBackground2D::addChild(GvNode* child)
{
    if (rtCast<GvMetadataObject>(child) != nullptr)
        return GvBackgroundNode::addChild(child);
    if (rtCast<GvAppearanceNode>(child) != nullptr) {
        appearance.setValue(child);
        return true;
    }
    return false;
}

int32_t GvBackground2D::fieldChanged(GvField* field)
{
    if (isBound.getValue() != 0 && field != &isBound)
        setRedraw();
    // Bound or not, a new image or fit is built on the next draw.
    if (field == &url || field == &appearance || field == &parameter) {
        built = false;
        imageWidth = 0.0f;
        imageHeight = 0.0f;
    }
    // parseFitMode leaves the mode alone when no key matches, so an earlier fit has to be dropped
    // here or it would outlive its removal from parameter.
    if (field == &parameter) {
        fittedAxis = 1;
        fitMode = kFitNone;
    }
    return GvBackgroundNode::fieldChanged(field);
}

void GvBackground2D::parseFitMode()
{
    if (parameter.getCount() == 0)
        return;
    GString value;
    // With several keys present FitX wins over FitY, and FitY over Fit. Fit puts 3 into fittedAxis
    // for the moment; buildShapes replaces it with 1 or 2 once the image size is known.
    if (parameter.findParameter(L"FitX", value))
        fitMode = fittedAxis = kFitX;
    else if (parameter.findParameter(L"FitY", value))
        fitMode = fittedAxis = kFitY;
    else if (parameter.findParameter(L"Fit", value))
        fitMode = fittedAxis = kFitBoth;
}

GvTexture* GvBackground2D::appearanceTexture() const
{
    GvNode* node = appearance.getValue();
    auto* look = rtCast<GvAppearance>(node != nullptr ? node->getEffectiveNode(false) : nullptr);
    GvNode* texture = look != nullptr ? look->texture.getValue() : nullptr;
    return rtCast<GvTexture>(texture != nullptr ? texture->getEffectiveNode(false) : nullptr);
}

bool GvBackground2D::buildShapes(GglRenderTraversal& traversal, GvTexture* texture, int32_t width, int32_t height)
{
    // Set even when nothing gets built, so that the next draw skips the build and stops at the
    // empty shape list.
    built = true;
    shapes.removeAll();
    GvNode* look = appearance.getValue();
    look = look != nullptr ? look->getEffectiveNode(false) : nullptr;
    if (url.getCount() == 0 && look == nullptr)
        return false;
    GvBrowserServices* browser = traversal.browser;
    // An appearance takes precedence over url; the keys in parameter have no effect on this quad.
    if (look == nullptr) {
        shapes.append(GvBackground::makeImageFace(kQuadCorners, url, browser));
        return true;
    }
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    parseFitMode();
    // Without a texture of the texture family no image size is read: the quad stays unscaled.
    int32_t w = 0;
    int32_t h = 0;
    const bool sized = texture != nullptr && textureSize(*texture, w, h);
    if (fitMode != kFitNone && texture != nullptr) {
        // The size is not known yet, so another frame is requested; while the recorded image size
        // is zero, renderBackground tries again.
        if (!sized) {
            setRedraw();
        } else {
            const auto fw = static_cast<float>(w);
            const auto fh = static_cast<float>(h);
            const auto vw = static_cast<float>(width);
            const auto vh = static_cast<float>(height);
            // Each factor scales one axis while the other stays at 1. A 200 x 100 image in a 400 x
            // 400 viewport gives fy = 0.5 and fx = 2; Fit then picks kFitX and scaleY becomes 0.5,
            // which keeps the 2:1 shape. The factors are reciprocals, so Fit ends up with the one
            // that does not exceed 1.
            const float fy = (fh / fw) * (vw / vh);
            const float fx = (fw / fh) * (vh / vw);
            if (fitMode == kFitBoth)
                fittedAxis = fy > fx ? kFitY : kFitX;
            if (fittedAxis == kFitX)
                scaleY = fy;
            else
                scaleX = fx;
        }
    }
    if (sized) {
        imageWidth = static_cast<float>(w);
        imageHeight = static_cast<float>(h);
    }
    viewportWidth = static_cast<float>(width);
    viewportHeight = static_cast<float>(height);
    quadScaleX = scaleX;
    quadScaleY = scaleY;
    const Point3<float> corners[4] = {{-0.5f * scaleX, -0.5f * scaleY, 1.0f},
                                      {0.5f * scaleX, -0.5f * scaleY, 1.0f},
                                      {0.5f * scaleX, 0.5f * scaleY, 1.0f},
                                      {-0.5f * scaleX, 0.5f * scaleY, 1.0f}};
    GvNodeHandle quad(makeTexturedQuad(corners));
    shapes.append(makeShellShape(quad.get(), look, browser));
    return true;
}

int32_t GvBackground2D::renderBackground(GTraversal& traversal, bool clearOnly)
{
    GglRenderTraversal* render = renderWalk(traversal);
    if (render == nullptr)
        return 0;
    applyClearColor(*render);
    if (clearOnly)
        return 1;
    GRenderState* state = render->renderState;

    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    state->getViewport(x, y, width, height);
    if (GvTexture* texture = appearanceTexture()) {
        // Both sizes are zero until a build has seen a sized texture, so this forces one rebuild
        // when the size arrives and none after it.
        if (imageWidth == 0.0f && imageHeight == 0.0f) {
            int32_t w = 0;
            int32_t h = 0;
            if (!texture->handle.isValid())
                setRedraw();
            else if (textureSize(*texture, w, h))
                built = false;
        }
        if (fitMode != kFitNone &&
            (static_cast<float>(width) != viewportWidth || static_cast<float>(height) != viewportHeight))
            built = false;
    }
    if (!built && !buildShapes(*render, appearanceTexture(), width, height))
        return 0;
    if (shapes.getCount() == 0 || width < 1 || height < 1)
        return 0;

    GCamera camera;
    camera.setWindow(false, false, false, GCamera::kFitModeFit, -1.0, 1.0, -1.0, 1.0);
    camera.pixelWidth = width;
    camera.pixelHeight = height;
    Matrix identity;
    return drawShapes(*render, camera, identity, false);
}
