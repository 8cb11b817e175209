/*
 * Draws a group's shadows before its children. Once emitters, traversal kind and refusal are
 * checked, renderShadows either hands over to the shadow-map branch or makes one planar pass per
 * light. A planar pass turns the light into a homogeneous vector, builds a flattening matrix for
 * each accepted receiver and traverses the emitters under it, clipped to the receiver's outline
 * where possible. Depth state and the traversal's appearance switch are changed for the passes and
 * put back afterwards. The maps' blur context and built state live across frames until a mode
 * change, a lost device or a resource release drops them.
 */
#include "nodes/lighting/GvShadowGroup.h"

#include <algorithm>
#include <string_view>

#include "nodes/geometry/GvFaceHelpers.h"
#include "nodes/geometry3d/GvPolygon.h"
#include "nodes/lighting/GvDirectionalLight.h"
#include "nodes/lighting/GvLightNode.h"
#include "nodes/lighting/GvPointLight.h"
#include "nodes/lighting/GvSpotLight.h"
#include "nodes/lighting/TextureBlurrContext.h"
#include "traversal/GRenderState.h"
#include "traversal/GglRenderTraversal.h"

RT_DEFINE_TYPE(GvShadowGroup, GvGroup)
GV_DEFINE_FIELD_TABLE(GvShadowGroup)

namespace {


// Casts on light and plane entries test the effective node, not the entry itself; a null entry
// stays null.
GvNode* traversalNode(GvNode* node)
{
    return node != nullptr ? node->getEffectiveNode(false) : nullptr;
}

// For a plane and a point with w 1 this is the plane equation, 0 on the plane; with w 0 only the
// normal and the direction count.
float dot4(const Point4<float>& a, const Point4<float>& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}

// Depth state of the planar pass: less-or-equal, no depth writes, the shadows biased towards the viewer.
class PlanarDepthScope {
public:
    // The initializers save the old depth state before the body changes it, so the saving must
    // stay ahead of the three calls.
    explicit PlanarDepthScope(GRenderState& state)
        : state_(state), depthWrite_(state.depthWrite), depthFunc_(state.depthFunc), depthBias_(state.depthBias)
    {
        state.setDepthFunc(GvShadowGroup::kCompareLessEqual);
        state.biasShadows();
        state.setDepthWrite(false);
    }
    ~PlanarDepthScope()
    {
        // drawOntoReceivers leaves the last receiver's clip planes switched on; clearing the mask
        // here keeps them from cutting the children drawn next.
        state_.setClipPlaneMask(0);
        state_.setDepthFunc(depthFunc_);
        state_.setDepthWrite(depthWrite_);
        state_.restoreShadowBias(depthBias_);
    }
    PlanarDepthScope(const PlanarDepthScope&) = delete;
    PlanarDepthScope& operator=(const PlanarDepthScope&) = delete;

private:
    GRenderState& state_;
    bool depthWrite_;
    int32_t depthFunc_;
    int32_t depthBias_;
};

}  // namespace

GvShadowGroup::GvShadowGroup()
{
    clearFlag(kGrouping);
    constexpr int32_t kExposed = GvFieldEntry::kExposedField;
    shadowMapBlurrFactor.setValue(1.0f);
    shadowMapSplitDistance.setValue(0.5f);
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    addBoxFields(table);
    table.addField(L"light", light, kExposed);
    table.addField(L"plane", plane, kExposed);
    table.addField(L"appearance", appearance, kExposed);
    table.addField(L"emitter", emitter, kExposed);
    table.addField(L"mode", mode, kExposed);
    table.addField(L"children", children, kExposed);
    addChildrenEvents(table);
    table.addField(L"shadowMap", shadowMap, kExposed);
    table.addField(L"shadowMapGenAppearance", shadowMapGenAppearance, kExposed);
    table.addField(L"shadowMapUseAppearance", shadowMapUseAppearance, kExposed);
    table.addField(L"shadowMapBlurr", shadowMapBlurr, kExposed);
    table.addField(L"shadowMapBlurrFactor", shadowMapBlurrFactor, kExposed);
    table.addField(L"shadowMapSplitDistance", shadowMapSplitDistance, kExposed);
    table.addField(L"splitDistance", splitDistance, GvFieldEntry::kEventOut);
}

// Defined here, where TextureBlurrContext is a complete type: the header only declares it, and the
// unique_ptr needs the full type to delete it.
GvShadowGroup::~GvShadowGroup() = default;

void GvShadowGroup::releaseDeviceObjects()
{
    // The budget charge stands for the blur target's bytes, so the two go together. Clearing
    // mapsBuilt makes the next shadow-map render set up again.
    blur.reset();
    blurCharge.release();
    mapsBuilt = false;
}

void GvShadowGroup::deviceLost(GRenderState* renderState)
{
    releaseDeviceObjects();
    GvGroup::deviceLost(renderState);
}

void GvShadowGroup::releaseResources(GRenderState* renderState)
{
    releaseDeviceObjects();
    GvGroup::releaseResources(renderState);
}

int32_t GvShadowGroup::fieldChanged(GvField* field)
{
    // splitDistance is an output of the node, so a change to it does not count as a change of the
    // group. New emitters make the scene box stale, and a new mode drops what was built for the
    // old one.
    if (field == &splitDistance)
        return 0;
    if (field == &emitter)
        boxDirty = true;
    else if (field == &mode)
        releaseDeviceObjects();
    return GvGroup::fieldChanged(field);
}

GvShadowGroup::MapMode GvShadowGroup::mapMode() const
{
    // The match is exact and case-sensitive; any other word selects the planar mode.
    const std::wstring_view word(mode.getValue().text());
    if (word == L"shadowMap")
        return MapMode::shadowMap;
    if (word == L"shadowDepthMap")
        return MapMode::depthMap;
    if (word == L"shadowDepthMapAtlas")
        return MapMode::depthMapAtlas;
    return MapMode::planar;
}

bool GvShadowGroup::isDepthMode() const
{
    const MapMode m = mapMode();
    return m == MapMode::depthMap || m == MapMode::depthMapAtlas;
}

void GvShadowGroup::makePlanarShadowMatrix(Matrix& out, const Point4<float>& plane, const Point4<float>& lightVector)
{
    const float p[4] = {plane.x, plane.y, plane.z, plane.w};
    const float l[4] = {lightVector.x, lightVector.y, lightVector.z, lightVector.w};
    // The matrix is d * I - p * l, so a row vector v becomes d * v - (v . p) * l, and points on
    // the plane stay in place. With the floor (0, 1, 0, 0) and a light at (0, 10, 0, 1), d is 10
    // and (2, 5, 0, 1) becomes (20, 0, 0, 5), which is the point (4, 0, 0).
    const float d = dot4(plane, lightVector);
    for (int32_t i = 0; i < 4; ++i) {
        for (int32_t j = 0; j < 4; ++j)
            out.m[i][j] = (i == j ? d : 0.0f) - p[i] * l[j];
    }
    // Scaling all elements alike leaves the projected point the same but brings m[3][3] to 1. For
    // a light direction (0, -1, 0, 0) on the floor, d is -1 and w would come out negative, which
    // clipping rejects. A zero is left alone to avoid the division.
    if (const float w = out.m[3][3]; w != 0.0f) {
        const float scale = 1.0f / w;
        for (auto& row : out.m) {
            for (float& element : row)
                element *= scale;
        }
    }
    out.kind = Matrix::kGeneral;
}

bool GvShadowGroup::lightVectorOf(GvNode* source, Point4<float>& vector, bool& directional)
{
    directional = false;
    if (auto* point = rtCast<GvPointLight>(source)) {
        const Point3<float>& p = point->location.getValue();
        vector = {p.x, p.y, p.z, 1.0f};
        return true;
    }
    if (auto* spot = rtCast<GvSpotLight>(source)) {
        const Point3<float>& p = spot->location.getValue();
        vector = {p.x, p.y, p.z, 1.0f};
        return true;
    }
    if (auto* sun = rtCast<GvDirectionalLight>(source)) {
        const Point3<float>& d = sun->direction.getValue();
        // The direction is kept as the light travels. Its sign does not matter to the shadow
        // matrix, where the scaling cancels it, but receiverPlane has to reverse it for its side
        // test.
        vector = {d.x, d.y, d.z, 0.0f};
        directional = true;
        return true;
    }
    return false;
}

bool GvShadowGroup::receiverPlane(GglRenderTraversal& traversal, GvPolygon& receiver, const Point4<float>& lightVector,
                                  bool directional, Point4<float>& p)
{
    p = receiver.getPlane();
    const bool solidReceiver = receiver.solid.getValue() != 0;
    const bool ccwReceiver = receiver.ccw.getValue() != 0;
    // This test takes the plane as the polygon gives it, with the winding passed separately, so it
    // must come before the flip below.
    if (solidReceiver && !isEyeOnPlaneSide(traversal, !ccwReceiver, Plane{{p.x, p.y, p.z}, p.w}))
        return false;
    if (!traversal.isBoxVisible(receiver.getBox()))
        return false;
    if (ccwReceiver)
        p = {-p.x, -p.y, -p.z, -p.w};
    // A directional light stands at infinity against its direction.
    const Point4<float> position =
        directional ? Point4<float>{-lightVector.x, -lightVector.y, -lightVector.z, 0.0f} : lightVector;
    // After the flip a light in front gives a negative value: for a counter-clockwise floor p is
    // (0, -1, 0, 0), and a light at height 10 gives -10. A light lying in the plane gives 0 and
    // casts nothing on a solid receiver.
    return !solidReceiver || dot4(position, p) < 0.0f;
}

int32_t GvShadowGroup::doRender(GTraversal& traversal)
{
    return renderShadows(traversal);
}

int32_t GvShadowGroup::renderShadows(GTraversal& traversal)
{
    // Without emitters the group ends here, before its children are drawn or any traversal state
    // is touched.
    if (emitter.getCount() == 0)
        return kCulled;
    auto* render = rtCast<GglRenderTraversal>(&traversal);
    if (render == nullptr || render->renderState == nullptr)
        return GvGroup::doRender(traversal);
    if (const int32_t refused = renderRefusal(traversal); refused != 0)
        return refused;

    const bool applyAppearances = render->applyAppearances;
    // From here on each path must reach popRenderAttributes and the restored applyAppearances at
    // the end; an early return would leave both wrong for the nodes that follow.
    ++traversal.depth;
    int32_t result = 0;
    if (mapMode() != MapMode::planar) {
        result = renderShadowMaps(*render);
    } else {
        // Keeps the emitters' own appearances from replacing the shadow appearance; the children
        // get theirs back below.
        render->applyAppearances = false;
        for (int32_t i = 0; i < light.getCount(); ++i) {
            if (auto* source = rtCast<GvLightNode>(traversalNode(light.get1Value(i))))
                drawPlanarShadows(*render, source);
        }
        render->applyAppearances = true;
        // The next shape applies its own appearance, not the shadow appearance.
        render->currentAppearance = nullptr;
        render->appearanceApplied = 0;
        result = renderChildren(traversal);
    }
    render->popRenderAttributes();
    render->applyAppearances = applyAppearances;
    return result;
}

void GvShadowGroup::drawFlattenedEmitters(GglRenderTraversal& traversal, const Matrix& projection)
{
    ++traversal.depth;
    // The plane and the light are in the group's coordinates, so the projection goes on at the
    // group's level, before the emitters add transforms of their own.
    traversal.pushMatrix(projection);
    for (int32_t i = 0; i < emitter.getCount(); ++i) {
        if (GvNode* node = emitter.get1Value(i))
            node->traverse(traversal);
    }
    traversal.popRenderAttributes();
}

void GvShadowGroup::drawPlanarShadows(GglRenderTraversal& traversal, GvLightNode* source)
{
    if (source == nullptr || !source->on.getValue())
        return;
    Point4<float> lightVector{};
    bool directional = false;
    if (!lightVectorOf(source, lightVector, directional))
        return;
    GRenderState& state = *traversal.renderState;
    // Created after the early returns, so a skipped light leaves the device state alone, and kept
    // until the receivers are drawn; it ends before the children are rendered.
    const PlanarDepthScope depth(state);
    if (GvNode* look = appearance.get1Value(0))
        look->traverse(traversal);
    drawOntoReceivers(traversal, lightVector, directional, true);
}

void GvShadowGroup::drawOntoReceivers(GglRenderTraversal& traversal, const Point4<float>& lightVector,
                                      bool directional, bool clip)
{
    Matrix projection;
    // The floor stands in only when plane has no entries at all; if every entry is rejected,
    // nothing is drawn. It has no outline, so its shadow is not clipped.
    if (plane.getCount() == 0) {
        makePlanarShadowMatrix(projection, {0.0f, 1.0f, 0.0f, 0.0f}, lightVector);
        drawFlattenedEmitters(traversal, projection);
        return;
    }
    GRenderState& state = *traversal.renderState;
    Array<Plane> edgePlanes;
    for (int32_t i = 0; i < plane.getCount(); ++i) {
        auto* receiver = rtCast<GvPolygon>(traversalNode(plane.get1Value(i)));
        Point4<float> p{};
        if (receiver == nullptr || !receiverPlane(traversal, *receiver, lightVector, directional, p))
            continue;
        makePlanarShadowMatrix(projection, p, lightVector);
        const PointArray* outline = clip && state.maxClipPlanes > 0 ? receiver->getOutlinePoints() : nullptr;
        if (outline != nullptr) {
            // Dropping w loses the difference between a point and a direction, so directional is
            // passed along.
            receiver->computeEdgeClipPlanes({lightVector.x, lightVector.y, lightVector.z}, *outline, directional,
                                            edgePlanes);
            // The mask has 32 bits, which bounds k along with the device's limit; edges beyond k
            // do not clip.
            const int32_t k = std::min(edgePlanes.getCount(), std::min(state.maxClipPlanes, 32));
            // The planes are in the group's coordinates: the device takes them under the current matrix.
            traversal.loadModelMatrix(state);
            for (int32_t edge = 0; edge < k; ++edge)
                state.setClipPlane(edge, edgePlanes[edge]);
            // One bit for each plane: k = 4 gives 0xF. Shifting a 32-bit value by 32 is undefined,
            // so a full mask is written out.
            state.setClipPlaneMask(k >= 32 ? 0xFFFFFFFFu : (1u << k) - 1u);
        }
        drawFlattenedEmitters(traversal, projection);
    }
}
