#include "traversal/GglRenderTraversal.h"

#include <memory>

#include "traversal/GCamera.h"
#include "traversal/GRenderOpStack.h"
#include "traversal/GRenderState.h"
#include "traversal/GglMatrixStack.h"
#include "traversal/GglTextureMatrixStack.h"
#include "vrml/GvAbstractNodes.h"
#include "vrml/GvNode.h"

RT_DEFINE_TYPE(GglRenderTraversal, GRenderTraversal)

GglRenderTraversal::GglRenderTraversal(GRenderState* state) : renderState(state)
{
    for (int32_t& level : loadLevel)
        level = 2;
}

GglRenderTraversal::~GglRenderTraversal()
{
    releaseAttributes();
}

int32_t GglRenderTraversal::visit(GNode& node)
{
    return node.doRender(*this);
}

void GglRenderTraversal::initStacks()
{
    auto matrix = std::make_unique<GglMatrixStack>();
    matrix->matrix.setIdentity();
    matrix->inverse.setIdentity();
    matrix->cacheBits = GMatrixStack::kInverseValid;
    registerAttribute(std::move(matrix));
    getMatrixElement();

    auto texture = std::make_unique<GglTextureMatrixStack>();
    texture->matrix.setIdentity();
    registerAttribute(std::move(texture));

    registerAttribute(std::make_unique<GRenderOpStack>());

    // The plain kinds share the indexes registered above, so they are dropped and the GL kinds stay.
    createStacks();
}

int32_t GglRenderTraversal::applyAppearance(GShell*, bool)
{
    return 0;
}

bool GglRenderTraversal::setRenderPath(const GString& path)
{
    const bool changed = !(path == renderPath);
    if (changed)
        appearanceApplied = 0;
    renderPath = path;
    return changed;
}

int32_t GglRenderTraversal::applyMaterialNode(GvNode*)
{
    return -1;
}

int32_t GglRenderTraversal::applyTextureNode(GvNode*)
{
    return applyTextures ? -1 : 0;
}

int32_t GglRenderTraversal::applyTextureTransformNode(GvNode* node)
{
    auto* attribute = rtCast<GvAttribute>(node);
    const int32_t result =
        attribute != nullptr ? attribute->applyTextureTransform(*this) : GvAttribute::kNotATextureTransform;
    if (result != GvAttribute::kNotATextureTransform) {
        currentTextureTransform = node;
        return result;
    }
    if (renderState != nullptr)
        renderState->resetTextureMatrix();
    currentTextureTransform = nullptr;
    return 1;
}

// Render options.

int32_t GglRenderTraversal::setRenderOption(int32_t id, int32_t value)
{
    switch (id) {
    case kOptionApplyAppearances: applyAppearances = value != 0; return 1;
    case kOptionApplyTextures: applyTextures = value != 0; return 1;
    case kOptionViewCulling: viewCulling = value != 0; return 1;
    case kOptionOcclusionCulling: occlusionCulling = value != 0; return 1;
    case kOptionOcclusionCullingGeometry: occlusionCullingGeometry = value != 0; return 1;
    case kOptionOcclusionVisiblePixels: occlusionVisiblePixels = value; return 1;
    case kOptionOcclusionCullingVertexLimit: occlusionCullingVertexLimit = value; return 1;
    case kOptionSpatialSortMode: spatialSortMode = value; return 1;
    case kOptionSolidCulling: solidCulling = value != 0; return 1;
    case kOptionTextureAlpha: textureAlpha = value != 0; return 1;
    default: break;
    }
    return renderState != nullptr ? renderState->setAttribute(id, value) : -1;
}

int32_t GglRenderTraversal::setRenderOptionValue(int32_t id, const float* value)
{
    if (value == nullptr)
        return -1;
    const float first = value[0];
    switch (id) {
    case kOptionApplyAppearances:
    case kOptionApplyTextures:
    case kOptionViewCulling:
    case kOptionOcclusionCulling:
    case kOptionOcclusionCullingGeometry:
    case kOptionOcclusionVisiblePixels:
    case kOptionOcclusionCullingVertexLimit:
    case kOptionSpatialSortMode:
    case kOptionSolidCulling:
    case kOptionTextureAlpha:
        return setRenderOption(id, static_cast<int32_t>(first));
    case kOptionLodScale:
        lodScale = first;
        lodScaleDiffers = first != 1.0f;
        return 1;
    case kOptionEyeDistance:
    case kOptionEyeVertDistance:
        setCameraDistance(id, first);
        return 1;
    case kOptionFarDistance:
        setFarDistance(first);
        return 1;
    default: break;
    }
    return renderState != nullptr ? renderState->setAttributeValue(id, value) : -1;
}

void GglRenderTraversal::setCameraDistance(int32_t id, float value)
{
    if (frustumCamera == nullptr)
        return;
    if (id == kOptionEyeDistance)
        frustumCamera->eyeDistance = value;
    else
        frustumCamera->eyeVertDistance = value;
    frustumCamera->invalidate();
    if (renderState != nullptr)
        renderState->setCamera(*frustumCamera, projectionKind);
}

bool GglRenderTraversal::getRenderOption(int32_t id, int32_t& value)
{
    switch (id) {
    case kOptionApplyAppearances: value = applyAppearances; return true;
    case kOptionApplyTextures: value = applyTextures; return true;
    case kOptionViewCulling: value = viewCulling; return true;
    case kOptionOcclusionCulling: value = occlusionCulling; return true;
    case kOptionOcclusionCullingGeometry: value = occlusionCullingGeometry; return true;
    case kOptionOcclusionVisiblePixels: value = occlusionVisiblePixels; return true;
    case kOptionOcclusionCullingVertexLimit: value = occlusionCullingVertexLimit; return true;
    case kOptionSpatialSortMode: value = spatialSortMode; return true;
    case kOptionSolidCulling: value = solidCulling; return true;
    case kOptionTextureAlpha: value = textureAlpha; return true;
    case kOptionLodScale:
    case kOptionEyeDistance:
    case kOptionEyeVertDistance:
    case kOptionFarDistance:
    case kOptionFarDistanceScale:
        return false;
    default: break;
    }
    return renderState != nullptr && renderState->getAttribute(id, value);
}

bool GglRenderTraversal::getRenderOptionValue(int32_t id, float* value)
{
    if (value == nullptr)
        return false;
    switch (id) {
    case kOptionLodScale: value[0] = lodScale; return true;
    case kOptionEyeDistance:
    case kOptionEyeVertDistance:
        if (frustumCamera == nullptr)
            return false;
        value[0] = static_cast<float>(id == kOptionEyeDistance ? frustumCamera->eyeDistance
                                                               : frustumCamera->eyeVertDistance);
        return true;
    case kOptionFarDistance: value[0] = static_cast<float>(getFarDistance()); return true;
    default: break;
    }
    return renderState != nullptr && renderState->getAttributeValue(id, value);
}

bool GglRenderTraversal::saveRenderOption(int32_t id)
{
    if (id == kOptionFarDistanceScale)
        id = kOptionFarDistance;
    int32_t intValue = 0;
    float floatValue[4] = {};
    bool isFloat = false;
    if (!getRenderOption(id, intValue)) {
        if (!getRenderOptionValue(id, floatValue))
            return false;
        isFloat = true;
    }
    GRenderOpStack* element = allocateElement<GRenderOpStack>();
    if (element == nullptr)
        return false;
    element->isFloat = isFloat;
    element->attributeId = id;
    element->intValue = intValue;
    for (int32_t i = 0; i < 4; ++i)
        element->floatValue[i] = floatValue[i];
    pushAttribute(GRenderOpStack::stackIndex(), element);
    return true;
}

void GglRenderTraversal::popRenderAttributes()
{
    while (GStackableAttribute* top = pushedTop()) {
        if (top->depth < depth)
            break;
        if (auto* saved = rtCast<GRenderOpStack>(top)) {
            if (saved->isFloat)
                setRenderOptionValue(saved->attributeId, saved->floatValue);
            else
                setRenderOption(saved->attributeId, saved->intValue);
        }
        popAttribute(top);
    }
    --depth;
}

void GglRenderTraversal::resetState()
{
    currentAppearance = nullptr;
    appearanceApplied = 0;
    currentMaterial = reapplyMarker();
    currentTexture = reapplyMarker();
    currentTextureTransform = reapplyMarker();
}
