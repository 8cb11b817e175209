#include "traversal/GGeometryTraversal.h"

#include <algorithm>
#include <cmath>

#include "traversal/GCamera.h"
#include "traversal/GTextureMatrixStack.h"
#include "vrml/GvWWWInlineElement.h"
#include "vrml/GvNode.h"

RT_DEFINE_TYPE(GGeometryTraversal, GTraversal)

namespace {

Plane planeThrough(const Point3<float>& a, const Point3<float>& b, const Point3<float>& c)
{
    Plane plane;
    plane.setFromPoints(a, b, c);
    return plane;
}

// Clears the caches that depend on the frustum in the current element and every element it hides.
void invalidateLocalFrustum(GMatrixStack* element, uint32_t bits)
{
    for (GStackableAttribute* e = element; e != nullptr; e = e->previous) {
        if (auto* matrix = rtCast<GMatrixStack>(e))
            matrix->cacheBits &= ~bits;
    }
}

}  // namespace

GGeometryTraversal::GGeometryTraversal() = default;

GGeometryTraversal::~GGeometryTraversal()
{
    // The elements re-applied while they are popped still find this traversal whole.
    releaseAttributes();
    currentMatrixElement = nullptr;
}

void GGeometryTraversal::initStacks()
{
    createStacks();
}

void GGeometryTraversal::createStacks()
{
    // A kind a derived traversal registered already (its own matrix stacks) is not made again.
    const auto registered = [this](int32_t kind) { return kind != 0 && currentElement(kind) != nullptr; };
    if (!registered(GMatrixStack::stackIndex())) {
        auto matrix = std::make_unique<GMatrixStack>();
        matrix->matrix.setIdentity();
        matrix->inverse.setIdentity();
        matrix->cacheBits = GMatrixStack::kInverseValid;
        registerAttribute(std::move(matrix));
    }
    if (currentMatrixElement == nullptr)
        currentMatrixElement = rtCast<GMatrixStack>(currentElement(GMatrixStack::stackIndex()));

    if (!registered(GTextureMatrixStack::stackIndex())) {
        auto texture = std::make_unique<GTextureMatrixStack>();
        texture->matrix.setIdentity();
        registerAttribute(std::move(texture));
    }
}

GSkinMatrixStack* GGeometryTraversal::skinElement() const
{
    auto* element = rtCast<GSkinMatrixStack>(currentElement(GSkinMatrixStack::stackIndex()));
    return element != nullptr && element->active ? element : nullptr;
}

GSkinMatrixStack* GGeometryTraversal::pushSkinMatrix(const Matrix& local, const GSkinMatrixStack* base)
{
    // The skin kind gets its base at the first push: a walk without humanoids makes nothing for it.
    const int32_t kind = GSkinMatrixStack::stackIndex();
    if (kind == 0 || currentElement(kind) == nullptr)
        registerAttribute(std::make_unique<GSkinMatrixStack>());
    auto* element = allocateElement<GSkinMatrixStack>();
    if (element == nullptr)
        return nullptr;
    if (base != nullptr)
        element->matrix.setProduct(local, base->matrix);
    else
        element->matrix = local;
    element->active = true;
    pushAttribute(GSkinMatrixStack::stackIndex(), element);
    return element;
}

GMatrixStack* GGeometryTraversal::getMatrixElement()
{
    if (currentMatrixElement == nullptr)
        currentMatrixElement = rtCast<GMatrixStack>(currentElement(GMatrixStack::stackIndex()));
    return currentMatrixElement;
}

const Matrix* GGeometryTraversal::getMatrix()
{
    GMatrixStack* current = getMatrixElement();
    return current != nullptr ? &current->matrix : nullptr;
}

const Matrix* GGeometryTraversal::getInverseMatrix()
{
    GMatrixStack* current = getMatrixElement();
    return current != nullptr ? &current->getInverse() : nullptr;
}

GMatrixStack* GGeometryTraversal::pushMatrix(const Matrix& local)
{
    GMatrixStack* current = getMatrixElement();
    GMatrixStack* element = current != nullptr ? allocateElement<GMatrixStack>() : nullptr;
    if (element == nullptr)
        return nullptr;
    element->matrix.setProduct(local, current->matrix);
    pushAttribute(GMatrixStack::stackIndex(), element);
    return element;
}

GMatrixStack* GGeometryTraversal::loadMatrix(const Matrix& matrix)
{
    GMatrixStack* element = allocateElement<GMatrixStack>();
    if (element == nullptr)
        return nullptr;
    element->matrix = matrix;
    pushAttribute(GMatrixStack::stackIndex(), element);
    return element;
}

GMatrixStack* GGeometryTraversal::pushMatrixCopy()
{
    GMatrixStack* current = getMatrixElement();
    return current != nullptr ? loadMatrix(current->matrix) : nullptr;
}

Point3<float> GGeometryTraversal::localEyePoint()
{
    GMatrixStack* current = getMatrixElement();
    if (current == nullptr)
        return eye;
    if ((current->cacheBits & GMatrixStack::kLocalEyePointValid) == 0)
        current->setLocalEyePoint(eye);
    return current->localEyePoint;
}

Point3<float> GGeometryTraversal::viewerPosition() const
{
    if (viewerPositionOverride != nullptr)
        return *viewerPositionOverride;
    return viewCamera != nullptr ? viewCamera->eye : Point3<float>{0.0f, 0.0f, 0.0f};
}

void GGeometryTraversal::cacheLocalFrustumPoints(GMatrixStack& element)
{
    const Matrix& inverse = element.getInverse();
    const int32_t count = frustumPoints.getCount();
    element.localFrustumPoints.resize(count);
    Point3<float>* points = element.localFrustumPoints.writableData();
    for (int32_t i = 0; i < count; ++i)
        inverse.transformPoint(frustumPoints[i], points[i]);
    element.cacheBits |= GMatrixStack::kLocalFrustumPointsValid;
}

void GGeometryTraversal::cacheLocalFrustumPlanes(GMatrixStack& element)
{
    const int32_t count = frustumPlanes.getCount();
    element.localFrustumPlanes.resize(count);
    Plane* planes = element.localFrustumPlanes.writableData();
    for (int32_t i = 0; i < count; ++i)
        transformVec4(element.matrix, frustumPlanes[i], planes[i]);
    element.cacheBits |= GMatrixStack::kLocalFrustumPlanesValid;
}

// View.

void GGeometryTraversal::setViewContext(GCamera* camera)
{
    viewCamera = camera;
}

void GGeometryTraversal::setViewFrustum(GCamera* camera, int32_t kind)
{
    projectionKind = kind;
    frustumCamera = camera;
    if (camera == nullptr)
        return;
    // Without a view direction there is no frustum to speak of: the last one stays.
    computeFrustum(*camera, frustumPoints.getCount() > 0);
}

bool GGeometryTraversal::computeFrustum(const GCamera& camera, bool requireDirection)
{
    const Point3<float> p = camera.eye;
    Point3<float> dir = camera.target - p;
    float len = dir.length();
    const float f = static_cast<float>(camera.farDistance);
    if (!(len > 0.0f) || !std::isfinite(f / len)) {
        if (requireDirection)
            return false;
        dir = {0.0f, 0.0f, -1.0f};
        len = 1.0f;
    }
    const Point3<float>& up = camera.up;
    Point3<float> side = up.cross((-dir).normalized());
    side.normalize();

    const bool perspective = camera.perspective;
    // The view the projection shows: the window widened or heightened to the viewport's aspect.
    double fittedWidth = 0.0;
    double fittedHeight = 0.0;
    camera.fittedWindow(fittedWidth, fittedHeight);
    const bool fitted = std::isfinite(fittedWidth) && std::isfinite(fittedHeight) && fittedWidth > 0.0 &&
                        fittedHeight > 0.0;
    const auto w = static_cast<float>(fitted ? fittedWidth : camera.windowWidth);
    const auto h = static_cast<float>(fitted ? fittedHeight : camera.windowHeight);
    const float sx = perspective ? (f / 2.0f) * w / len : w * 0.5f;
    const float sy = perspective ? (f / 2.0f) * h / len : h * 0.5f;
    const Point3<float> s = side * sx;
    const Point3<float> v = up * sy;
    const Point3<float> farCentre = p + dir * (f / len);

    frustumPoints.resize(perspective ? 4 : 8);
    Point3<float>* points = frustumPoints.writableData();
    points[0] = farCentre + s + v;
    points[1] = farCentre + s - v;
    points[2] = farCentre - s - v;
    points[3] = farCentre - s + v;
    if (!perspective) {
        points[4] = p + s + v;
        points[5] = p + s - v;
        points[6] = p - s - v;
        points[7] = p - s + v;
    }

    frustumPlanes.resize(noDepthPlanes ? 4 : 6);
    Plane* planes = frustumPlanes.writableData();
    if (perspective) {
        planes[0] = planeThrough(p, points[1], points[0]);
        planes[1] = planeThrough(p, points[2], points[1]);
        planes[2] = planeThrough(p, points[3], points[2]);
        planes[3] = planeThrough(p, points[0], points[3]);
    } else {
        planes[0] = planeThrough(p + s, points[1], points[0]);
        planes[1] = planeThrough(p - v, points[2], points[1]);
        planes[2] = planeThrough(p - s, points[3], points[2]);
        planes[3] = planeThrough(p + v, points[0], points[3]);
    }
    if (!noDepthPlanes) {
        planes[4] = planeThrough(points[0], points[1], points[2]);
        const auto n = static_cast<float>(camera.nearDistance);
        const Point3<float> nearCentre = p + dir * (n / len);
        const Point3<float> sn = perspective ? side * ((n / 2.0f) * w / len) : s;
        const Point3<float> vn = perspective ? up * ((n / 2.0f) * h / len) : v;
        planes[5] = planeThrough(nearCentre + sn + vn, nearCentre - sn - vn, nearCentre + sn - vn);
    }

    uint32_t stale = GMatrixStack::kLocalFrustumPointsValid | GMatrixStack::kLocalFrustumPlanesValid;
    if (p.differs(eye))
        stale |= GMatrixStack::kLocalEyePointValid;
    eye = p;
    invalidateLocalFrustum(getMatrixElement(), stale);
    return true;
}

double GGeometryTraversal::getFarDistance()
{
    return frustumCamera != nullptr ? frustumCamera->farDistance : 0.0;
}

void GGeometryTraversal::setFarDistance(float value)
{
    if (GMatrixStack* current = getMatrixElement())
        current->cacheBits &= ~(GMatrixStack::kLocalFrustumPointsValid | GMatrixStack::kLocalFrustumPlanesValid);
    if (frustumCamera == nullptr)
        return;
    frustumCamera->farDistance = value;
    setViewFrustum(frustumCamera, projectionKind);
}

int32_t GGeometryTraversal::transparentCount()
{
    return 0;
}

int32_t GGeometryTraversal::drawTransparentQueue(int32_t)
{
    return -1;
}

int32_t GGeometryTraversal::drawLayers(int32_t)
{
    return -1;
}

int32_t GGeometryTraversal::pickLayerEntries(int32_t)
{
    return -1;
}

// Layer entries.

void GGeometryTraversal::enterLayerEntry(const GLayerEntry& entry)
{
    layerPass = 2;
    std::copy(std::begin(entry.viewportRect), std::end(entry.viewportRect), viewportRect);
    ++depth;
    if (auto* element = allocateElement<GvWWWInlineElement>()) {
        element->baseUrl = entry.baseUrl;
        pushAttribute(GvWWWInlineElement::stackIndex(), element);
    }
}

int32_t GGeometryTraversal::traverseLayerEntries(int32_t start)
{
    const auto count = static_cast<int32_t>(layerEntries.size());
    if (start < 0 || start >= count)
        return 0;
    std::sort(layerEntries.begin() + start, layerEntries.end(), [](const auto& a, const auto& b) {
        return a->key < b->key || (a->key == b->key && a->sequence < b->sequence);
    });
    const int32_t savedLayerPass = layerPass;
    appearanceApplied = 0;
    int32_t result = 0;
    // A layer's own content may add entries; only those present now are traversed.
    for (int32_t i = start; i < count && static_cast<size_t>(i) < layerEntries.size(); ++i) {
        const GLayerEntry& entry = *layerEntries[static_cast<size_t>(i)];
        enterLayerEntry(entry);
        if (GvNode* node = entry.node)
            result = visit(*node);
        popAttributes();
    }
    layerPass = savedLayerPass;
    return result;
}

void GGeometryTraversal::clearLayerEntries(int32_t start)
{
    if (start < 0)
        start = 0;
    if (static_cast<size_t>(start) < layerEntries.size())
        layerEntries.resize(static_cast<size_t>(start));
}
