// The shadow-map branch of ShadowGroup: split distances, the scene box, a light camera per light, the map
// of each split rendered into a composite texture (optionally blurred) and the receivers drawn with it.

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <cstring>
#include <numbers>
#include <string_view>

#include "base/GRect.h"
#include "io/GUrl.h"
#include "nodes/environment/GvFog.h"
#include "nodes/geometry3d/GvPolygon.h"
#include "nodes/navigation/GvLayerPlacement.h"
#include "nodes/lighting/GvDirectionalLight.h"
#include "nodes/lighting/GvPointLight.h"
#include "nodes/lighting/GvShadowGroup.h"
#include "nodes/lighting/GvSpotLight.h"
#include "nodes/lighting/TextureBlurrContext.h"
#include "nodes/navigation/GvViewVolume.h"
#include "nodes/shaders/GvShaderAppearance.h"
#include "nodes/shaders/GvVertexShader.h"
#include "nodes/shape/GvAppearance.h"
#include "nodes/texturing/GvCompositeTexture3D.h"
#include "nodes/texturing/GvTextureMatrixTransform.h"
#include "traversal/GCamera.h"
#include "traversal/GGvBBoxTraversal.h"
#include "traversal/GRenderState.h"
#include "traversal/GglRenderTraversal.h"
#include "vrml/GvBrowserServices.h"
#include "vrml/GvBrowserViewServices.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvRotationFields.h"
#include "vrml/GvScalarFields.h"
#include "vrml/GvVectorFields.h"

namespace {

// The edge length given to a map that setUpMaps has to make itself, and the width told to receiver
// shaders when the texture can't report its own.
constexpr int32_t kDefaultMapSize = 1024;
// Steps of the snapping grid across a slice's diagonal in fitOrthographicProjection. It is a fixed
// number and does not follow the pixel size of the map.
constexpr float kTexelDivisions = 1024.0f;

// Null passes straight through, so the result can go into rtCast and one test there covers both an
// unset field and a node of another type.
GvNode* mapNode(GvNode* node)
{
    return node != nullptr ? node->getEffectiveNode(false) : nullptr;
}

// Exact comparison, so case counts: "none" is not L"NONE". The view is built from a bare pointer,
// so text() has to give a terminated string.
bool isWord(const GvSFString& field, std::wstring_view word)
{
    return std::wstring_view(field.getValue().text()) == word;
}

// Corner i of a box: bit 0 chooses min x, bit 1 min y, bit 2 min z.
Point3<float> boxCorner(const BBox& box, int32_t i)
{
    // Index 0 is the maximum corner and index 7 the minimum one; index 5 (binary 101) takes min x,
    // max y and min z.
    return {(i & 1) != 0 ? box.minimum.x : box.maximum.x, (i & 2) != 0 ? box.minimum.y : box.maximum.y,
            (i & 4) != 0 ? box.minimum.z : box.maximum.z};
}

// Rounds towards minus infinity, so negative coordinates snap in the same direction as positive
// ones: -150.65 becomes -151, where a cast would give -150.
Point3<float> floorPoint(const Point3<float>& p)
{
    return {std::floor(p.x), std::floor(p.y), std::floor(p.z)};
}

// The target along the view at the box's largest extent (2 for an empty or vanishing box, a fifth of that
// with the eye inside the box).
void setTargetDistanceFromBox(GCamera& camera, const BBox& box)
{
    // A box of 10 x 4 x 2 puts the target 10 units from the eye, or 2 units when the eye lies
    // inside it. The bounds count as inside.
    double distance = 2.0;
    if (!box.isEmpty()) {
        const Point3<float> size = box.maximum - box.minimum;
        const double extent = std::max({size.x, size.y, size.z});
        if (extent > 1e-20) {
            distance = extent;
            const Point3<float>& e = camera.eye;
            if (e.x >= box.minimum.x && e.x <= box.maximum.x && e.y >= box.minimum.y && e.y <= box.maximum.y &&
                e.z >= box.minimum.z && e.z <= box.maximum.z)
                distance /= 5.0;
        }
    }
    Point3<float> direction = camera.target - camera.eye;
    // Eye and target in one place give no direction to normalize, so the view falls back to -z.
    // The negated test catches a NaN length as well.
    if (!(direction.length() > 0.0f))
        direction = {0.0f, 0.0f, -1.0f};
    // The eye stays and the target moves along the existing direction. The camera has to be
    // invalidated because its fields were changed directly.
    camera.target = camera.eye + direction.normalized() * static_cast<float>(distance);
    camera.invalidate();
}

// The box of the nodes of a list, through the bounding-box walk.
BBox nodesBox(const GvMFNode& nodes, GvBrowserServices* browser)
{
    // Null nodes and nodes for which nodeBBox reports no box are skipped, so one of them can't
    // spoil the union. If no node contributes, the box stays as constructed, which updateSceneBox
    // tests with isEmpty.
    BBox box;
    for (int32_t i = 0; i < nodes.getCount(); ++i) {
        BBox part;
        if (GvNode* node = nodes.get1Value(i); node != nullptr && GGvBBoxTraversal::nodeBBox(*node, browser, nullptr, nullptr, part))
            box.extendByBox(part);
    }
    return box;
}

// The render state's values a receiver pass changes and puts back.
struct ReceiverState {
    // Takes a copy of the state at construction, so it has to be made before the pass changes its
    // first value. Nothing is put back on destruction: the pass must reach its restore call.
    explicit ReceiverState(GRenderState& state)
        : depthWrite(state.depthWrite), depthFunc(state.depthFunc), blending(state.blending),
          depthTest(state.depthTest), alphaTest(state.alphaTest), depthBias(state.depthBias),
          blendSource(state.blendSource), blendDestination(state.blendDestination), blendOp(state.blendOp)
    {
    }
    void restore(GRenderState& state) const
    {
        // The clip plane mask and the shaders are not saved: they are reset instead, so what was
        // bound before the pass is not bound again after it.
        state.setClipPlaneMask(0);
        state.setDepthFunc(depthFunc);
        state.setDepthWrite(depthWrite);
        state.setDepthTest(depthTest);
        state.setBlending(blending);
        state.setAlphaTest(alphaTest);
        state.setBlendFunc(blendSource, blendDestination);
        state.setBlendOp(blendOp);
        state.clearShaders();
        // The counterpart of biasShadows in drawReceivers, given the depth bias that was read
        // before that call.
        state.restoreShadowBias(depthBias);
    }

    bool depthWrite;
    int32_t depthFunc;
    bool blending;
    bool depthTest;
    bool alphaTest;
    int32_t depthBias;
    int32_t blendSource;
    int32_t blendDestination;
    int32_t blendOp;
};

// A field the shader declares under name with the type Field takes the value; others are left alone.
template <class Field, class Value>
void setDeclared(GvShaderNode& shader, const wchar_t* name, const Value& value)
{
    // A shader declares just the parameters it uses, so a missing name is normal and not an error.
    // A field declared with another type is left alone too, as the cast then gives null.
    if (!shader.hasField(name))
        return;
    if (auto* field = rtCast<Field>(shader.getFieldByName(name)))
        field->setValue(value);
}

// setDeclared under pattern formatted with the split index, else with index 0.
template <class Field, class Value>
void setDeclaredForSplit(GvShaderNode& shader, const wchar_t* pattern, int32_t split, const Value& value)
{
    // The pattern needs exactly one %d, and the formatted name with its terminator has to fit this
    // length.
    constexpr size_t kNameLength = 123;
    wchar_t name[kNameLength];
    std::swprintf(name, kNameLength, pattern, split);
    // For split 2, "SplitDistance%d" is first tried as SplitDistance2 and then as SplitDistance0.
    // A shader that declares index 0 alone therefore gets the value of the split being drawn,
    // overwritten from split to split.
    if (!shader.hasField(name))
        std::swprintf(name, kNameLength, pattern, 0);
    setDeclared<Field>(shader, name, value);
}

void clearAppearanceReferences(GTraversal& traversal)
{
    // Passes set shaders and textures behind the traversal's back, so its record of what is
    // applied no longer holds afterwards. Resetting it keeps later shapes from skipping their own
    // appearance, material or texture.
    traversal.currentAppearance = nullptr;
    traversal.appearanceApplied = 0;
    traversal.currentMaterial = GTraversal::reapplyMarker();
    traversal.currentTexture = GTraversal::reapplyMarker();
}

}  // namespace

void GvShadowGroup::computeSplitDistances(float* out, float lambda, float nearDistance, float farDistance,
                                          int32_t count)
{
    // Fills count + 1 distances, so out needs room for one more than count; split i then runs from
    // out[i] to out[i + 1]. The near distance must be above zero because the far one is divided by
    // it. A count below 1 leaves out untouched.
    if (count < 1)
        return;
    lambda = std::clamp(lambda, 0.0f, 1.0f);
    const double n = nearDistance;
    const double f = farDistance;
    for (int32_t i = 0; i < count; ++i) {
        // Lambda blends logarithmic spacing (1) with even spacing (0). With near 1, far 100, two
        // splits and lambda 0.5, the middle border has t = 0.5, logarithmic 10 and uniform 50.5,
        // which gives 30.25.
        const double t = static_cast<double>(i) / count;
        const double logarithmic = n * std::pow(f / n, t);
        const double uniform = n + (f - n) * t;
        out[i] = static_cast<float>(lambda * logarithmic + (1.0 - lambda) * uniform);
    }
    // The ends are written directly so that they match the camera's range without rounding error.
    // The loop stops before out[count], so the last border comes from here alone.
    out[0] = nearDistance;
    out[count] = farDistance;
}

void GvShadowGroup::makeLightMatrix(Matrix& out, GCamera& lightCamera, bool raw, bool flip, float mapHeight)
{
    // Gives the matrix from world space to the light's projection (raw, for the depth modes) or on
    // to texture coordinates. Points are row vectors, so the view comes first in the product and
    // translations sit in row 3.
    lightCamera.updateMatrices();
    multiplyMatrices(out, lightCamera.viewMatrix, lightCamera.projectionMatrix);
    if (raw)
        return;
    Matrix bias;
    // Scales the projected range -1..1 to a width of 1, and the offset below moves it to start
    // near 0. The flip negates y for maps whose rows run the other way; a raw matrix has returned
    // before this and ignores it.
    bias.m[0][0] = 0.5f;
    bias.m[1][1] = flip ? -0.5f : 0.5f;
    bias.m[2][2] = 1.0f;
    bias.m[3][3] = 1.0f;
    // Adds half a texel to the centre: a height of 1024 gives 0.5 + 0.00048828125. The height
    // serves both axes, and a height of zero leaves out the half texel instead of dividing by it.
    const float offset = mapHeight != 0.0f ? 0.5f + 0.5f / mapHeight : 0.5f;
    bias.m[3][0] = offset;
    bias.m[3][1] = offset;
    // The elements were written one by one, so the kind flags must be set by hand to match them.
    bias.kind = Matrix::kScale | Matrix::kTranslation | Matrix::kNonUniformScale;
    // The result is written over one of its own factors, so this relies on multiplyMatrices
    // allowing that.
    multiplyMatrices(out, out, bias);
}

void GvShadowGroup::fitOrthographicProjection(GCamera& lightCamera, const PointArray& sliceCorners,
                                              const PointArray& corners)
{
    // Replaces the light's projection by one that encloses a slice of the viewer's frustum
    // sideways and the scene's corners in depth. Each early return leaves the projection as it
    // was.
    if (sliceCorners.getCount() < 8)
        return;
    lightCamera.updateMatrices();
    const Matrix& view = lightCamera.viewMatrix;
    Point3<float> lo{};
    Point3<float> hi{};
    for (int32_t i = 0; i < 8; ++i) {
        Point3<float> p{};
        view.transformPoint(sliceCorners[i], p);
        if (i == 0) {
            lo = hi = p;
            continue;
        }
        lo.set(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
        hi.set(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
    }
    // Measured between the untransformed corners, so the length stays the same while the viewer or
    // the light merely turns. Using it as the window's width and height keeps the map's scale
    // steady from frame to frame.
    const float diagonal = (sliceCorners[0] - sliceCorners[6]).length();
    // Both divide below: a slice without extent keeps the projection there is.
    if (!(diagonal > 0.0f))
        return;
    const float texel = diagonal / kTexelDivisions;
    // Pads both sides equally up to the diagonal: an extent of 12 with a diagonal of 20 gets 4 on
    // each side.
    const float borderX = (diagonal - (hi.x - lo.x)) / 2.0f;
    const float borderY = (diagonal - (hi.y - lo.y)) / 2.0f;
    lo.x -= borderX;
    hi.x += borderX;
    lo.y -= borderY;
    hi.y += borderY;
    // Moves the window in whole grid steps, so shadow edges don't crawl as the viewer moves. A
    // diagonal of 20.48 gives a step of 0.02, and a border at -3.013 goes to -3.02. Both borders
    // are rounded down, so the width is kept.
    const Point3<float> loSnapped = floorPoint(lo * (1.0f / texel)) * texel;
    const Point3<float> hiSnapped = floorPoint(hi * (1.0f / texel)) * texel;
    lo.set(loSnapped.x, loSnapped.y, lo.z);
    hi.set(hiSnapped.x, hiSnapped.y, hi.z);

    float nearDistance = static_cast<float>(lightCamera.nearDistance);
    float farDistance = static_cast<float>(lightCamera.farDistance);
    // The depth range comes from the scene's corners and not from the slice, so that casters
    // outside the slice but between it and the light stay in the map. The first corner replaces
    // the camera's old range; without corners that range is kept.
    if (corners.getCount() > 0) {
        for (int32_t i = 0; i < corners.getCount(); ++i) {
            Point3<float> p{};
            view.transformPoint(corners[i], p);
            nearDistance = i == 0 ? p.z : std::min(nearDistance, p.z);
            farDistance = i == 0 ? p.z : std::max(farDistance, p.z);
        }
    }
    // The projection divides by these three extents, so a flat one keeps the previous projection.
    if (!(hi.x - lo.x != 0.0f) || !(hi.y - lo.y != 0.0f) || !(farDistance - nearDistance != 0.0f))
        return;
    Matrix projection;
    // Maps x from lo..hi to 1..-1 (mirrored), y from lo..hi to -1..1 and z from near..far to 0..1.
    // With x from -3 to 5, x = -3 gives 0.75 + 0.25 = 1 and x = 5 gives -1.25 + 0.25 = -1. With
    // near 2 and far 10, z = 2 gives 0.25 - 0.25 = 0.
    projection.m[0][0] = -2.0f / (hi.x - lo.x);
    projection.m[1][1] = 2.0f / (hi.y - lo.y);
    projection.m[2][2] = 1.0f / (farDistance - nearDistance);
    projection.m[3][0] = (lo.x + hi.x) / (hi.x - lo.x);
    projection.m[3][1] = (lo.y + hi.y) / (lo.y - hi.y);
    projection.m[3][2] = nearDistance / (nearDistance - farDistance);
    projection.m[3][3] = 1.0f;
    projection.kind = GCamera::kProjectionKind;
    // Stored in the camera with its flag, so that later updateMatrices calls, such as those in
    // renderMap and makeLightMatrix, keep this matrix instead of building one from the window.
    lightCamera.explicitProjection = projection;
    lightCamera.explicitProjectionSet = true;
    lightCamera.nearDistance = nearDistance;
    lightCamera.farDistance = farDistance;
    lightCamera.invalidate();
    lightCamera.updateMatrices();
}

void GvShadowGroup::setUpMaps(GglRenderTraversal& traversal)
{
    // Taken before an atlas removes entries below, so it keeps the number of splits when one map
    // is left. An empty shadowMap gives 0, makes no default texture and so renders no split.
    splitCount = shadowMap.getCount();
    auto* first = rtCast<GvCompositeTexture3D>(mapNode(shadowMap.get1Value(0)));
    GvBrowserServices* browser = getBrowser() != nullptr ? getBrowser() : traversal.browser;
    if (first == nullptr && shadowMap.getCount() > 0) {
        // The handle holds the new node until the block ends; from then on the shadowMap field has
        // to keep it alive.
        GvNodeHandle made(new GvCompositeTexture3D);
        auto* texture = static_cast<GvCompositeTexture3D*>(made.get());
        // The world's map like any other: its target is charged to the world's budget.
        texture->setBrowser(browser);
        texture->pixelWidth.setValue(kDefaultMapSize);
        texture->pixelHeight.setValue(kDefaultMapSize);
        shadowMap.set1Value(0, texture);
        first = texture;
    }
    // The blur target has the first map's size, in colour and depth.
    const auto blurBytes = [](const GvCompositeTexture3D& map) {
        // Eight bytes a pixel, so a 1024 x 1024 map is charged 8,388,608 bytes. The product starts
        // in 64 bits because 16384 x 16384 x 8 would already overflow 32 bits, and negative sizes
        // count as zero.
        return int64_t{std::max(map.pixelWidth.getValue(), 0)} * std::max(map.pixelHeight.getValue(), 0) * 8;
    };
    // The charge comes last in the condition, so it is taken just when a blur target is really
    // going to be made. If create then fails, the charge is released and the maps stay unblurred.
    if (shadowMapBlurr.getValue() && first != nullptr && blur == nullptr &&
        blurCharge.take(*this, -1, blurBytes(*first), GvMemoryBudget::Refusal::kTexture, L"its shadow blur target")) {
        GvBrowserViewServices* view = browser != nullptr ? browser->getViewServices() : nullptr;
        const GString folder = view != nullptr ? view->installDirectory() : GString();
        auto context = std::make_unique<TextureBlurrContext>();
        resolveUrl(folder.text(), L"BlurrShader", context->basePath);
        context->reporter = traversal.getReporter();
        if (context->create(*traversal.renderState, first->pixelWidth.getValue(), first->pixelHeight.getValue()) >= 0)
            blur = std::move(context);
        else
            blurCharge.release();
    }
    // An atlas packs the splits into the first map, which grows to hold them: with four splits a
    // 1024 x 1024 map becomes 2048 x 2048. Running this twice would double it again, which
    // mapsBuilt prevents.
    if (mapMode() == MapMode::depthMapAtlas && first != nullptr) {
        if (splitCount == 2) {
            first->pixelWidth.setValue(first->pixelWidth.getValue() * 2);
        } else if (splitCount == 3 || splitCount == 4) {
            first->pixelHeight.setValue(first->pixelHeight.getValue() * 2);
            first->pixelWidth.setValue(first->pixelWidth.getValue() * 2);
        }
        // Goes from the back so that a removal doesn't shift the entries still to be removed.
        for (int32_t i = 3; i >= 1; --i)
            shadowMap.removeAt(i);
    }
    mapsBuilt = true;
}

void GvShadowGroup::updateSceneBox()
{
    // A size with x of zero or more is an explicit box and is read again on each call: centre 0
    // and size 4 give -2..2. A negative x means the box is computed from the children, or from the
    // emitters if there are no children.
    const Point3<float>& size = bboxSize.getValue();
    if (size.x >= 0.0f) {
        const Point3<float>& centre = bboxCenter.getValue();
        sceneBox.minimum = centre - size * 0.5f;
        sceneBox.maximum = centre + size * 0.5f;
    } else if (sceneBox.isEmpty() && boxDirty) {
        sceneBox = nodesBox(children.getCount() > 0 ? children : emitter, getBrowser());
    }
    // The corners are filled once, for the depth range in fitOrthographicProjection. While the box
    // is still empty boxDirty stays set, so a later frame tries again.
    if (boxCorners.getCount() == 0 && boxDirty && !sceneBox.isEmpty()) {
        for (int32_t i = 0; i < 8; ++i)
            boxCorners.setAt(i, boxCorner(sceneBox, i));
        boxDirty = false;
    }
}

int32_t GvShadowGroup::renderShadowMaps(GglRenderTraversal& traversal)
{
    // Controls a frame of the map branch: set-up on the first call, split distances, scene box,
    // then for each lit light and split a map and its receivers, and at the end finalPass.
    if (!mapsBuilt)
        setUpMaps(traversal);
    // Limited so that the n + 1 borders fit the splits array; maps beyond the limit are not
    // rendered.
    const int32_t n = std::min(splitCount, kMaxSplits);
    GCamera* viewCamera = traversal.frustumCamera != nullptr ? traversal.frustumCamera : traversal.viewCamera;
    if (n >= 1) {
        const float nearDistance = viewCamera != nullptr ? static_cast<float>(viewCamera->nearDistance) : 0.1f;
        const float farDistance = viewCamera != nullptr ? static_cast<float>(viewCamera->farDistance) : 100.0f;
        computeSplitDistances(splits, shadowMapSplitDistance.getValue(), nearDistance, farDistance, n);
        // Writes made while this object lives are the group's own and are not meant to count as
        // scene changes. If they did, the change count compared in renderSplitMap would differ
        // each frame and the maps would be drawn again each time.
        const GvOwnFieldChanges own;
        splitDistance.setValues(n + 1, splits);
    }
    updateSceneBox();

    GCamera lightCamera;
    lightCamera.nearDistance = 0.1;
    lightCamera.farDistance = 5.0;
    setTargetDistanceFromBox(lightCamera, sceneBox);
    int32_t result = 0;
    for (int32_t l = 0; l < light.getCount(); ++l) {
        auto* source = rtCast<GvLightNode>(mapNode(light.get1Value(l)));
        if (source == nullptr || !source->on.getValue())
            continue;
        if (auto* spot = rtCast<GvSpotLight>(source)) {
            // The eye is placed first, because the direction, the distance and the window size
            // below are all taken from it.
            lightCamera.eye = spot->location.getValue();
            lightCamera.invalidate();
            lightCamera.updateMatrices();
            lightCamera.setDirection(spot->direction.getValue());
            const double d = (lightCamera.target - lightCamera.eye).length();
            const double aspect = lightCamera.windowHeight != 0.0 ? lightCamera.windowWidth / lightCamera.windowHeight : 1.0;
            // The cut-off angle is measured from the axis, so the cone is twice as wide: at
            // distance 10 and an angle of pi/4 the window is 20 high. The width follows with the
            // aspect the window had before.
            lightCamera.windowHeight = 2.0 * d * std::tan(spot->cutOffAngle.getValue());
            lightCamera.windowWidth = lightCamera.windowHeight * aspect;
            lightCamera.invalidate();
            lightCamera.updateMatrices();
            lightCamera.farDistance = 50.0;
        } else if (auto* sun = rtCast<GvDirectionalLight>(source)) {
            lightCamera.perspective = false;
            lightCamera.orthographic = true;
            lightCamera.setDirection(sun->direction.getValue());
            // An empty box has nothing to fit to, so the camera then gets just the light's
            // direction.
            if (!sceneBox.isEmpty()) {
                lightCamera.fitToBox(sceneBox.minimum, sceneBox.maximum, GCamera::kViewCurrent, lightCamera.fitMode,
                                     0, false, false, nullptr, static_cast<float>(std::numbers::pi / 2.0), 1.0);
                // A box without depth along the light leaves the eye on the target, with no view to render.
                if (!((lightCamera.target - lightCamera.eye).length() > 0.0f)) {
                    const float back = std::max((sceneBox.maximum - sceneBox.minimum).length(), 1.0f);
                    lightCamera.eye = lightCamera.target - sun->direction.getValue().normalized() * back;
                    lightCamera.invalidate();
                }
                // The fixed far distance would cut off a box deeper than it.
                const Point3<float> view = (lightCamera.target - lightCamera.eye).normalized();
                // Starting at zero ignores corners behind the eye. A deepest corner at 80 moves
                // the far distance to 80.8, the margin keeping that corner from lying exactly on
                // the far plane.
                double deepest = 0.0;
                for (int32_t i = 0; i < 8; ++i)
                    deepest = std::max(deepest, static_cast<double>(view.dot(boxCorner(sceneBox, i) - lightCamera.eye)));
                if (deepest > lightCamera.farDistance)
                    lightCamera.farDistance = deepest * 1.01;
            }
        }
        for (int32_t i = 0; i < n; ++i)
            result = renderSplitMap(traversal, source, i, splits[i], splits[i + 1], lightCamera);
    }
    return finalPass(traversal, result);
}

int32_t GvShadowGroup::renderSplitMap(GglRenderTraversal& traversal, GvLightNode* source, int32_t split,
                                      float splitNear, float splitFar, GCamera& lightCamera)
{
    // Brings one split's map up to date and then draws the receivers with it. Returns -1 if there
    // is no usable texture and -4 if it can't be bound as a render target; in both cases no
    // receivers are drawn.
    const bool atlas = mapMode() == MapMode::depthMapAtlas;
    const int32_t index = atlas ? 0 : split;
    if (index >= shadowMap.getCount())
        return -1;
    auto* texture = rtCast<GvCompositeTexture3D>(mapNode(shadowMap.get1Value(index)));
    if (texture == nullptr)
        return -1;
    bool renderNeeded = !isWord(texture->update, L"NONE");
    // The record is kept per split and not per light. With two lights the second finds the first
    // one's matrices here and draws the map again, which it needs because both share the texture.
    MapSource& drawn = mapSources_[std::clamp(split, 0, kMaxSplits - 1)];
    const GTexture* device = texture->handle.texture();
    // A texture that is new or made again holds no map yet, so it is drawn even if update is
    // "NONE", and the old record is dropped.
    if (device == nullptr || !texture->handle.isValid() || texture->recreateRequested || !texture->renderTargetValid) {
        if (texture->load(traversal) == 0)
            return -1;
        renderNeeded = true;
        drawn = MapSource{};
    }
    int32_t width = 0;
    int32_t height = 0;
    texture->handle.getTextureSize(width, height);

    GCamera* viewCamera = traversal.frustumCamera != nullptr ? traversal.frustumCamera : traversal.viewCamera;
    // A copy, so narrowing near and far to the split leaves the viewer's camera alone. Split
    // distances that aren't positive keep the camera's own.
    GCamera slice = viewCamera != nullptr ? *viewCamera : GCamera();
    if (splitNear > 0.0f)
        slice.nearDistance = splitNear;
    if (splitFar > 0.0f)
        slice.farDistance = splitFar;
    slice.updateMatrices();

    int32_t tile[4] = {0, 0, width, height};
    if (atlas) {
        // Each split gets a quarter of the atlas. In a 2048 x 2048 texture, splits 0 to 3 start at
        // (0, 0), (1024, 0), (0, 1024) and (1024, 1024).
        tile[2] = width / 2;
        tile[3] = height / 2;
        tile[0] = split % 2 == 0 ? 0 : width / 2;
        tile[1] = split < 2 ? 0 : height / 2;
    }
    lightCamera.pixelWidth = tile[2];
    lightCamera.pixelHeight = tile[3];
    lightCamera.pixelAspect = tile[3] != 0 ? static_cast<double>(static_cast<float>(tile[2]) / static_cast<float>(tile[3])) : 1.0;
    // Has to come before the sources are recorded, since the fit changes the projection they are
    // compared by. A perspective light keeps its cone for every split.
    if (isDepthMode()) {
        PointArray sliceCorners;
        slice.getSliceCorners(sliceCorners);
        if (!lightCamera.perspective)
            fitOrthographicProjection(lightCamera, sliceCorners, boxCorners);
    }
    // A map whose sources are as when it was drawn is still current: it is drawn only after a change.
    lightCamera.updateMatrices();
    MapSource sources;
    sources.valid = true;
    // Without the browser's lock on this thread the changes are not counted: the map is drawn each time.
    GvBrowserServices* counter = GvBrowserServices::lockedOnThisThread();
    sources.changes = counter != nullptr ? counter->sceneChangeCount() : 0;
    std::memcpy(sources.view, lightCamera.viewMatrix.m, sizeof(sources.view));
    std::memcpy(sources.projection, lightCamera.projectionMatrix.m, sizeof(sources.projection));
    std::copy(tile, tile + 4, sources.tile);
    // With sceneLOD the emitters are drawn as seen from the viewer's place, so the viewer's
    // movement changes the map too. Otherwise the position stays out of the comparison and moving
    // doesn't force a redraw through it.
    if (texture->sceneLOD && traversal.viewCamera != nullptr) {
        const Point3<float>& eye = traversal.viewCamera->eye;
        sources.viewer[0] = eye.x;
        sources.viewer[1] = eye.y;
        sources.viewer[2] = eye.z;
    }
    // "ALWAYS" draws after every change of what the map shows; the same sources again reuse the map.
    if (counter != nullptr && drawn == sources && isWord(texture->update, L"ALWAYS")) {
        renderNeeded = false;
        // Current for this frame too: the texture does not draw its own sub-scene over the map.
        GvBrowserServices* browser = getBrowser() != nullptr ? getBrowser() : traversal.browser;
        texture->lastRenderTime = browser != nullptr ? browser->getTime() : texture->lastRenderTime;
    }
    int32_t result = 0;
    if (renderNeeded) {
        // Cleared first, so a failed drawing doesn't leave the map marked as current. The change
        // count in sources was read before drawing, so what the emitters change meanwhile leads to
        // a new map next time.
        drawn = MapSource{};
        result = renderMap(traversal, *texture, tile, lightCamera);
        if (result == -4)
            return -4;
        drawn = sources;
    }
    Matrix lightMatrix;
    const bool flip = traversal.renderState->renderTargetsTopDown() || !lightCamera.perspective;
    makeLightMatrix(lightMatrix, lightCamera, isDepthMode(), flip, static_cast<float>(texture->pixelHeight.getValue()));
    lightMatrix.kind |= Matrix::kProjective;
    if (source != nullptr) {
        // Covers the receiver's shader parameters and texture matrix, which drawReceivers writes
        // for each split; counted as scene changes they would make the maps out of date at once.
        const GvOwnFieldChanges own;
        drawReceivers(traversal, source, lightCamera, lightMatrix, *texture, split);
    }
    traversal.applyAppearances = true;
    return result;
}

int32_t GvShadowGroup::renderMap(GglRenderTraversal& traversal, GvCompositeTexture3D& texture, const int32_t tile[4],
                                 GCamera& lightCamera)
{
    GRenderState& state = *traversal.renderState;
    lightCamera.updateMatrices();
    GvBrowserServices* browser = getBrowser() != nullptr ? getBrowser() : traversal.browser;
    // A local that viewerPositionOverride may point to further down, so the old pointer must be
    // put back before this method returns.
    const Point3<float> viewerEye = traversal.viewCamera != nullptr ? traversal.viewCamera->eye : Point3<float>{};
    const Point3<float>* viewerOverride = traversal.viewerPositionOverride;
    const bool lighting = state.lighting;
    const bool blending = state.blending;
    const bool applyAppearances = traversal.applyAppearances;
    {
        GvLayerPass pass(traversal, GRect{tile[0], tile[1], tile[2], tile[3]},
                         GRect{traversal.viewportRect[0], traversal.viewportRect[1], traversal.viewportRect[2],
                               traversal.viewportRect[3]});
        // Bound after the pass keeps the frame's viewport: binding a target may reset the device's.
        GRenderTargets targets;
        targets.target = &texture.handle;
        // Lighting, blending and the traversal's fields haven't been changed yet, so this return
        // has nothing to put back besides the pass, which ends with its scope.
        if (state.setRenderTargets(targets) <= 0)
            return -4;
        {  // The map's own fields: what the emitters change while they are drawn counts.
            const GvOwnFieldChanges own;
            // The previous matrices are copied before the new ones overwrite them. They belong to
            // the last time this texture was drawn, which can be several frames ago if the map was
            // reused.
            texture.previousViewMatrix.setValue(texture.viewMatrix.getValue());
            texture.viewMatrix.setValue(lightCamera.viewMatrix);
            texture.previousProjectionsMatrix.setValue(texture.projectionsMatrix.getValue());
            texture.projectionsMatrix.setValue(lightCamera.projectionMatrix);
            texture.nearFar.setValue(static_cast<float>(lightCamera.nearDistance),
                                     static_cast<float>(lightCamera.farDistance));

            // Made once and then kept in the texture. The clamp keeps the fit mode within the four
            // names.
            if (texture.viewpoint.getValue() == nullptr) {
                static constexpr const wchar_t* kAspectModes[] = {L"FIT", L"FITX", L"FITY", L"STRETCH"};
                GvNodeHandle made(new GvViewVolume);
                auto* volume = static_cast<GvViewVolume*>(made.get());
                volume->aspectMode.setValue(kAspectModes[std::clamp(lightCamera.fitMode, 0, 3)]);
                texture.viewpoint.setValue(volume);
            }
            if (auto* volume = rtCast<GvViewVolume>(mapNode(texture.viewpoint.getValue()))) {
                const double distance = (lightCamera.eye - lightCamera.target).length();
                volume->perspective.setValue(false);
                volume->position.setValue(lightCamera.eye);
                volume->size.setValue(static_cast<float>(lightCamera.windowWidth),
                                      static_cast<float>(lightCamera.windowHeight));
                volume->nearDistance.setValue(static_cast<float>(lightCamera.nearDistance));
                volume->farDistance.setValue(static_cast<float>(lightCamera.farDistance));
                volume->focalDistance.setValue(static_cast<float>(distance));
                volume->centerOfRotation.setValue(lightCamera.center());
                // The angle that spans the window's height at the target: a height of 20 at
                // distance 10 gives 2 * atan(1), about 1.571. atan2 also copes with a distance of
                // zero.
                volume->fieldOfView.setValue(
                    static_cast<float>(2.0 * std::atan2(lightCamera.windowHeight / 2.0, distance)));
                volume->orientation.setValue(
                    computeLookAtOrientation(lightCamera.eye, lightCamera.target, lightCamera.up));
            }
        }
        state.setViewport(tile[0], tile[1], tile[2], tile[3]);
        state.setDepthWrite(true);
        state.setDepthTest(true);
        state.setDepthFunc(GRenderState::kCompareLess);
        state.setBlending(false);
        state.setLighting(false);
        if (mapMode() == MapMode::shadowMap) {
            state.setClearColor({1.0f, 1.0f, 1.0f, 0.0f});
            texture.textureFlags |= GvTexture::kGreyscale;
        } else {
            // In the depth modes white equals 1, the far end of the range that
            // fitOrthographicProjection maps to, so places without an emitter count as farthest
            // away.
            state.setClearColor({1.0f, 1.0f, 1.0f, 1.0f});
        }
        state.clear(true, true, false, false);
        pass.useCamera(lightCamera);
        if (texture.sceneLOD)
            traversal.viewerPositionOverride = &viewerEye;
        // The map's appearance is applied once and appearances are then switched off, so the
        // emitters' own can't replace it. Without one, the emitters are drawn with theirs.
        if (auto* look = rtCast<GvAppearance>(mapNode(shadowMapGenAppearance.getValue()))) {
            traversal.currentAppearance = look;
            traversal.appearanceApplied = 0;
            look->applyAppearance(traversal);
            traversal.appearanceApplied = 1;
            traversal.applyAppearances = false;
        }
        // Marks what the frame has already queued. Drawing from the marks puts just the emitters'
        // transparent shapes and layers into the map, and this has to happen while the map is
        // still the render target.
        const int32_t queueMark = traversal.transparentCount();
        const auto layerMark = static_cast<int32_t>(traversal.layerEntries.size());
        for (int32_t i = 0; i < emitter.getCount(); ++i) {
            if (GvNode* node = emitter.get1Value(i))
                node->traverse(traversal);
        }
        traversal.drawTransparentQueue(queueMark);
        traversal.drawLayers(layerMark);
        state.restoreRenderTargets(targets);
        // Inside the pass: the blur's viewport and matrices go back with the pass's.
        if (blur != nullptr)
            blur->blur(state, texture.handle, shadowMapBlurrFactor.getValue());
    }
    traversal.viewerPositionOverride = viewerOverride;
    traversal.applyAppearances = applyAppearances;
    // The map was drawn with the light's matrices, so the traversal must load its own again before
    // the next shape.
    traversal.matrixLoaded = false;
    clearAppearanceReferences(traversal);
    texture.renderRequested = false;
    texture.lastRenderTime = browser != nullptr ? browser->getTime() : 0.0;
    // Such a request is used up by one drawing. The change to "NONE" is the group's own and must
    // not count as a scene change.
    if (isWord(texture.update, L"NEXT_FRAME_ONLY")) {
        const GvOwnFieldChanges done;
        texture.update.setValue(L"NONE");
    }
    state.setLighting(lighting);
    state.setBlending(blending);
    return 0;
}

void GvShadowGroup::setReceiverParameters(GvVertexShader& shader, const GRenderState& state, GCamera& lightCamera,
                                          const Matrix& lightMatrix, GvCompositeTexture3D& texture,
                                          int32_t split) const
{
    // Offers the shader every value under its known names; setDeclared drops those it doesn't
    // declare. The split must be below the number of splits, because splits[split + 1] is read.
    lightCamera.updateMatrices();
    const Point3<float> eye = lightCamera.eye;
    const Point3<float> direction = (lightCamera.target - lightCamera.eye).normalized();
    Point3<float> eyeInView{};
    // The position is transformed as a point and the direction as a vector, so that the view's
    // translation doesn't enter the direction.
    state.viewMatrix.transformPoint(eye, eyeInView);
    Point3<float> directionInView{};
    state.viewMatrix.transformVector(direction, directionInView);
    int32_t mapWidth = 0;
    int32_t mapHeight = 0;
    if (!texture.handle.getTextureSize(mapWidth, mapHeight) || mapWidth < 1)
        mapWidth = kDefaultMapSize;

    setDeclared<GvSFMatrix>(shader, L"shadowTextureTransform", lightMatrix);
    setDeclared<GvSFNode>(shader, L"shadowTexture", static_cast<GvNode*>(&texture));
    setDeclared<GvSFNode>(shader, L"shadowDepthTexture", static_cast<GvNode*>(&texture));
    setDeclared<GvSFVec3f>(shader, L"lightPosition", eye);
    setDeclared<GvSFVec3f>(shader, L"lightPositionView", eyeInView);
    setDeclared<GvSFVec3f>(shader, L"lightDirection", direction);
    setDeclared<GvSFVec3f>(shader, L"lightDirectionView", directionInView);
    // The field of view spans the whole cone, so half of it is the angle from the axis: pi/2 gives
    // cos(pi/4), about 0.7071.
    const auto spotAngleCos = static_cast<float>(std::cos(lightCamera.getFieldOfView() / 2.0));
    setDeclared<GvSFFloat>(shader, L"lightSpotAngleCos", spotAngleCos);
    setDeclaredForSplit<GvSFMatrix>(shader, L"lightViewProjection%d", split, lightMatrix);
    setDeclared<GvSFMatrix>(shader, L"lightViewProjection", lightMatrix);
    setDeclaredForSplit<GvSFNode>(shader, L"shadowDepthTexture%d", split, static_cast<GvNode*>(&texture));
    // The far border of this split, while SplitDistanceNear below is its near one.
    setDeclaredForSplit<GvSFFloat>(shader, L"SplitDistance%d", split, splits[split + 1]);
    setDeclared<GvSFFloat>(shader, L"SplitDistanceNear", splits[split]);
    setDeclared<GvSFInt32>(shader, L"shadowMapSize", mapWidth);
    setDeclared<GvSFInt32>(shader, L"PCFBlurSize", static_cast<int32_t>(shadowMapBlurrFactor.getValue()));
    setDeclared<GvSFInt32>(shader, L"MapIndex", split);
}

int32_t GvShadowGroup::drawReceivers(GglRenderTraversal& traversal, GvLightNode* source, GCamera& lightCamera,
                                     const Matrix& lightMatrix, GvCompositeTexture3D& texture, int32_t split)
{
    Point4<float> lightVector{};
    bool directional = false;
    // Nothing has been changed up to here, so this return needs no restore. Further down, each
    // path has to reach the end of the method, where the state and traversal.shadowMap are put
    // back.
    if (!source->on.getValue() || !lightVectorOf(source, lightVector, directional))
        return 0;
    GRenderState& state = *traversal.renderState;
    const ReceiverState saved(state);
    const MapMode kind = mapMode();
    if (kind == MapMode::shadowMap) {
        state.setBlending(true);
        state.setAlphaTest(true);
        state.setBlendFunc(GRenderState::kBlendSourceAlpha, GRenderState::kBlendOne);
        state.setBlendOp(GRenderState::kBlendOpAdd);
    }
    // Receivers lying on other surfaces win their depth test on every back end.
    state.biasShadows();
    traversal.shadowMap = &texture;
    traversal.shadowMatrix = lightMatrix;
    // A receiver shader gets the map through its own parameters, not as the shape's texture.
    GvVertexShader* receiverShader = nullptr;
    if (GvNode* look = appearance.get1Value(0)) {
        traversal.applyAppearances = true;
        if (auto* shaded = rtCast<GvShaderAppearance>(mapNode(look)))
            receiverShader = rtCast<GvVertexShader>(mapNode(shaded->vertexShader.getValue()));
        // A GLSL receiver samples the map as OpenGL stores textures, which a top-down target holds the
        // other way up: its matrix turns the map's rows the other way. It is compiled here on its first frame,
        // so that its language is known before its matrix is made.
        if (receiverShader != nullptr) {
            if (!receiverShader->isCompiled() && !receiverShader->hasLoadFailed())
                receiverShader->loadSource(traversal);
            Matrix matrix = lightMatrix;
            if (state.renderTargetsTopDown() && receiverShader->glShader() != nullptr) {
                makeLightMatrix(matrix, lightCamera, isDepthMode(), lightCamera.perspective,
                                static_cast<float>(texture.pixelHeight.getValue()));
                matrix.kind |= Matrix::kProjective;
            }
            // The parameters have to be in place before look is traversed below, as that is where
            // the appearance is applied.
            setReceiverParameters(*receiverShader, state, lightCamera, matrix, texture, split);
        }
        if (auto* plain = rtCast<GvAppearance>(mapNode(look))) {
            if (auto* transform = rtCast<GvTextureMatrixTransform>(mapNode(plain->textureTransform.getValue())))
                transform->matrix.setValue(lightMatrix);
        }
        look->traverse(traversal);
    }
    // An atlas matches neither branch below: this call then just hands the split's parameters to
    // the shader, and finalPass draws the children once after the last split.
    int32_t result = 0;
    if (kind == MapMode::depthMap) {
        traversal.applyAppearances = true;
        state.setDepthFunc(GRenderState::kCompareLess);
        state.setBlending(false);
        state.setBlendFunc(GRenderState::kBlendSourceAlpha, GRenderState::kBlendOne);
        state.setAlphaTest(false);
        state.setBlendOp(GRenderState::kBlendOpAdd);
        // Every child draws through the receiver's program where the state keeps an override.
        GShader* program = receiverShader != nullptr ? receiverShader->hlslProgram() : nullptr;
        // The override is taken back just when it was accepted. Left in place, it would draw later
        // shapes with the receiver's program too.
        const bool overridden = program != nullptr && state.effects().setOverrideProgram(program);
        result = renderChildren(traversal);
        if (overridden)
            state.effects().setOverrideProgram(nullptr);
    } else if (kind == MapMode::shadowMap) {
        // Without receiver planes the emitters are flattened onto the plane y = 0, given here by
        // its normal (0, 1, 0) and distance 0.
        if (plane.getCount() == 0) {
            Matrix projection;
            makePlanarShadowMatrix(projection, {0.0f, 1.0f, 0.0f, 0.0f}, lightVector);
            drawFlattenedEmitters(traversal, projection);
        }
        for (int32_t i = 0; i < plane.getCount(); ++i) {
            GvNode* node = mapNode(plane.get1Value(i));
            if (node == nullptr)
                continue;
            if (auto* receiver = rtCast<GvPolygon>(node)) {
                Point4<float> p{};
                // A polygon for which receiverPlane finds no usable plane for this light gets no
                // shadow pass.
                if (!receiverPlane(traversal, *receiver, lightVector, directional, p))
                    continue;
            } else {
                state.setBlending(true);
                state.setBlendFunc(GRenderState::kBlendSourceAlpha, GRenderState::kBlendInverseSourceAlpha);
                state.setAlphaTest(true);
            }
            traversal.applyAppearance(nullptr, false);
            // The map becomes the shape's own texture unless a receiver shader already has it as a
            // parameter. Polygons get it in either case.
            if (receiverShader == nullptr || rtCast<GvPolygon>(node) != nullptr)
                traversal.textureFlags |= static_cast<uint32_t>(texture.apply(traversal));
            result = node->traverse(traversal);
        }
    }
    clearAppearanceReferences(traversal);
    saved.restore(state);
    traversal.shadowMap = nullptr;
    return result;
}

int32_t GvShadowGroup::finalPass(GglRenderTraversal& traversal, int32_t result)
{
    GRenderState& state = *traversal.renderState;
    const MapMode kind = mapMode();
    if (kind == MapMode::depthMapAtlas) {
        GShader* program = nullptr;
        if (auto* shaded = rtCast<GvShaderAppearance>(mapNode(appearance.get1Value(0)))) {
            if (auto* vertex = rtCast<GvVertexShader>(mapNode(shaded->vertexShader.getValue()))) {
                // drawReceivers cleared its shaders after each split, so the appearance is applied
                // again here, now with the parameters of all splits set.
                shaded->traverse(traversal);
                program = vertex->hlslProgram();
            }
        }
        const bool overridden = program != nullptr && state.effects().setOverrideProgram(program);
        result = renderChildren(traversal);
        if (overridden)
            state.effects().setOverrideProgram(nullptr);
        clearAppearanceReferences(traversal);
    } else if (kind == MapMode::shadowMap) {
        const ReceiverState saved(state);
        // The children may cover surfaces that are already in the depth buffer at the same depth;
        // a strict less would reject them there.
        state.setDepthFunc(kCompareLessEqual);
        state.setAlphaTest(true);
        state.setBlending(true);
        state.setBlendFunc(GRenderState::kBlendSourceAlpha, GRenderState::kBlendOne);
        state.setBlendOp(GRenderState::kBlendOpAdd);
        result = renderChildren(traversal);
        saved.restore(state);
    }
    // Depth-map mode comes straight here, as its children were drawn split by split in
    // drawReceivers, and its result is passed on unchanged. The reset leaves no shader or
    // appearance of the group to the shapes that follow.
    state.setClipPlaneMask(0);
    state.clearShaders();
    clearAppearanceReferences(traversal);
    traversal.applyAppearances = true;
    return result;
}
