#include "traversal/GRenderTraversal.h"

#include <span>

#include "traversal/GRenderState.h"
#include "vrml/GvNode.h"

RT_DEFINE_TYPE(GRenderTraversal, GGeometryTraversal)

GRenderTraversal::GRenderTraversal()
{
    visitGeometry = true;
    viewCulling = true;
    saveRenderOps = false;
}

int32_t GRenderTraversal::visit(GNode& node)
{
    return node.doGeneric(*this);
}

void GRenderTraversal::initStacks()
{
    createStacks();
}

void GRenderTraversal::loadModelMatrix(GRenderState& renderState)
{
    if (matrixLoaded)
        return;
    if (const Matrix* matrix = getMatrix())
        renderState.setWorldMatrix(*matrix);
    else
        renderState.loadIdentityWorld();
    matrixLoaded = true;
}

bool GRenderTraversal::isShellVisible(const BBox& box)
{
    if (!viewCulling || frustumPlanes.getCount() == 0)
        return true;
    GMatrixStack* element = getMatrixElement();
    if (element == nullptr)
        return true;
    if ((element->cacheBits & GMatrixStack::kLocalFrustumPlanesValid) == 0)
        cacheLocalFrustumPlanes(*element);
    bool crossing = false;
    const Array<Plane>& planes = element->localFrustumPlanes;
    return !boxOutsidePlanes(box, std::span<const Plane>(planes.data(), static_cast<size_t>(planes.getCount())),
                             crossing);
}

namespace {

enum class BoxSide { kInside, kStraddles, kOutside };

constexpr float kPlaneTolerance = 1e-5f;

// The positive side of a plane is outside the view.
BoxSide classifyBox(const BBox& box, const Array<Plane>& planes)
{
    BoxSide result = BoxSide::kInside;
    for (const Plane& plane : planes) {
        const Point3<float>& n = plane.normal;
        const Point3<float> farthest{n.x >= 0.0f ? box.maximum.x : box.minimum.x,
                                     n.y >= 0.0f ? box.maximum.y : box.minimum.y,
                                     n.z >= 0.0f ? box.maximum.z : box.minimum.z};
        if (plane.distance(farthest) < kPlaneTolerance)
            continue;
        const Point3<float> nearest{n.x <= 0.0f ? box.maximum.x : box.minimum.x,
                                    n.y <= 0.0f ? box.maximum.y : box.minimum.y,
                                    n.z <= 0.0f ? box.maximum.z : box.minimum.z};
        if (plane.distance(nearest) >= -kPlaneTolerance)
            return BoxSide::kOutside;
        result = BoxSide::kStraddles;
    }
    return result;
}

}  // namespace

bool GRenderTraversal::isCenterSizeBoxVisible(const Point3<float>& center, const Point3<float>& size,
                                              bool mayClearCulling)
{
    if (!viewCulling || size.x < 0.0f)
        return true;
    BBox box;
    box.minimum = Point3<float>{center.x - size.x * 0.5f, center.y - size.y * 0.5f, center.z - size.z * 0.5f};
    box.maximum = Point3<float>{center.x + size.x * 0.5f, center.y + size.y * 0.5f, center.z + size.z * 0.5f};
    GMatrixStack* element = getMatrixElement();
    if (element == nullptr)
        return true;
    if (element->matrix.determinant() < 0.0) {
        mirroredMatrix = true;
        return true;
    }
    if ((element->cacheBits & GMatrixStack::kLocalFrustumPlanesValid) == 0)
        cacheLocalFrustumPlanes(*element);
    const BoxSide side = classifyBox(box, element->localFrustumPlanes);
    if (side == BoxSide::kOutside)
        return false;
    if (side == BoxSide::kInside && mayClearCulling)
        viewCulling = false;
    return true;
}

bool GRenderTraversal::isBoxVisible(const BBox& box)
{
    if (!viewCulling)
        return true;
    GMatrixStack* element = getMatrixElement();
    if (element == nullptr)
        return true;
    if (element->matrix.determinant() < 0.0) {
        mirroredMatrix = true;
        return true;
    }
    if ((element->cacheBits & GMatrixStack::kLocalFrustumPlanesValid) == 0)
        cacheLocalFrustumPlanes(*element);
    return classifyBox(box, element->localFrustumPlanes) != BoxSide::kOutside;
}

GRenderState* GRenderTraversal::queryRenderState()
{
    return nullptr;
}

bool GRenderTraversal::isBoxOccluded(const Point3<float>& center, const Point3<float>& size, bool cullFaces)
{
    BBox box;
    box.minimum = Point3<float>{center.x - size.x * 0.5f, center.y - size.y * 0.5f, center.z - size.z * 0.5f};
    box.maximum = Point3<float>{center.x + size.x * 0.5f, center.y + size.y * 0.5f, center.z + size.z * 0.5f};
    return isMinMaxBoxOccluded(box, cullFaces);
}

bool GRenderTraversal::isMinMaxBoxOccluded(const BBox& box, bool cullFaces)
{
    GRenderState* state = queryRenderState();
    if (state == nullptr || !state->beginQuery(true))
        return false;
    const Point3<float>& lo = box.minimum;
    const Point3<float>& hi = box.maximum;
    const Point3<float> corners[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z},
                                      {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
    // Faces wound counter-clockwise seen from outside.
    static constexpr int32_t kFaces[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4},
                                             {2, 3, 7, 6}, {0, 4, 7, 3}, {1, 2, 6, 5}};
    state->setCulling(cullFaces, false);
    loadModelMatrix(*state);
    for (const auto& face : kFaces) {
        const Point3<float> points[4] = {corners[face[0]], corners[face[1]], corners[face[2]], corners[face[3]]};
        state->drawPolygon(0, 4, points, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr);
    }
    int32_t samples = 0;
    if (!state->endQuery(samples, true))
        return true;
    return samples < occlusionVisiblePixels;
}
