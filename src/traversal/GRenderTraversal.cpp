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

const Array<Plane>* GRenderTraversal::localFrustumPlanes(bool checkMirror)
{
    GMatrixStack* element = getMatrixElement();
    if (element == nullptr)
        return nullptr;
    if (checkMirror && element->matrix.determinant() < 0.0) {
        mirroredMatrix = true;
        return nullptr;
    }
    if ((element->cacheBits & GMatrixStack::kLocalFrustumPlanesValid) == 0)
        cacheLocalFrustumPlanes(*element);
    return &element->localFrustumPlanes;
}

namespace {

BBox centerSizeBox(const Point3<float>& center, const Point3<float>& size)
{
    BBox box;
    box.minimum = Point3<float>{center.x - size.x * 0.5f, center.y - size.y * 0.5f, center.z - size.z * 0.5f};
    box.maximum = Point3<float>{center.x + size.x * 0.5f, center.y + size.y * 0.5f, center.z + size.z * 0.5f};
    return box;
}

// Outside when the box lies wholly in front of one plane; crossing when it is not behind every plane.
bool outsidePlanes(const BBox& box, const Array<Plane>& planes, bool& crossing)
{
    return boxOutsidePlanes(box, std::span<const Plane>(planes.data(), static_cast<size_t>(planes.getCount())),
                            crossing);
}

}  // namespace

bool GRenderTraversal::isShellVisible(const BBox& box)
{
    if (!viewCulling || frustumPlanes.getCount() == 0)
        return true;
    const Array<Plane>* planes = localFrustumPlanes(false);
    bool crossing = false;
    return planes == nullptr || !outsidePlanes(box, *planes, crossing);
}

void GRenderTraversal::setCulling(int32_t solidValue, int32_t ccw)
{
    solid = solidValue;
    clockwise = ccw;
    if (!applyCullingNow)
        return;
    if (GRenderState* state = queryRenderState())
        state->setCulling(solidValue != 0, ccw != 0);
}

bool GRenderTraversal::isTransparentShape() const
{
    if (sortTransparent == 2)
        return true;
    return sortTransparent > 0 && ((materialFlags | textureFlags) & kTransparentMark) != 0;
}

bool GRenderTraversal::isCenterSizeBoxVisible(const Point3<float>& center, const Point3<float>& size,
                                              bool mayClearCulling)
{
    if (!viewCulling || size.x < 0.0f)
        return true;
    const Array<Plane>* planes = localFrustumPlanes(true);
    if (planes == nullptr)
        return true;
    bool crossing = false;
    if (outsidePlanes(centerSizeBox(center, size), *planes, crossing))
        return false;
    if (!crossing && mayClearCulling)
        viewCulling = false;
    return true;
}

bool GRenderTraversal::isBoxVisible(const BBox& box)
{
    if (!viewCulling)
        return true;
    const Array<Plane>* planes = localFrustumPlanes(true);
    bool crossing = false;
    return planes == nullptr || !outsidePlanes(box, *planes, crossing);
}

GRenderState* GRenderTraversal::queryRenderState()
{
    return nullptr;
}

bool GRenderTraversal::isBoxOccluded(const Point3<float>& center, const Point3<float>& size, bool cullFaces)
{
    return isMinMaxBoxOccluded(centerSizeBox(center, size), cullFaces);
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
