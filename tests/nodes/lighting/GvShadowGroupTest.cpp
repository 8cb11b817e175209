// ShadowGroup and FloorShadow on a recording render state: planar shadows (projection, receivers, clip
// planes, depth state), the split scheme, the shadow-map set-up and the floor shadow's arrangement.

#include "nodes/lighting/GvShadowGroup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "device/dx9/Dx9StateOnDevice.h"
#include "geometry/GShell.h"
#include "nodes/geometry/GvGeometryNode.h"
#include "nodes/geometry3d/GvIndexedFaceSet.h"
#include "nodes/geometry3d/GvPolygon.h"
#include "nodes/lighting/GvDirectionalLight.h"
#include "nodes/lighting/GvFloorShadow.h"
#include "nodes/navigation/GvViewVolume.h"
#include "nodes/geometry/GvCoordinate.h"
#include "nodes/shaders/GvShaderAppearance.h"
#include "nodes/shaders/GvVertexShader.h"
#include "nodes/shape/GvAppearance.h"
#include "nodes/shape/GvMaterial.h"
#include "nodes/shape/GvShape.h"
#include "nodes/texturing/GvCompositeTexture3D.h"
#include "support/RecordingBrowserServices.h"
#include "traversal/GGvglRenderTraversal.h"
#include "traversal/GTexture.h"
#include "traversal/RecordingRenderState.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvRotationFields.h"
#include "vrml/GvScalarFields.h"
#include "vrml/GvTextParser.h"
#include "vrml/GvVectorFields.h"

namespace {

class TargetTexture final : public GTexture {
public:
    TargetTexture()
    {
        allocatedWidth = usedWidth = 1024;
        allocatedHeight = usedHeight = 1024;
        flags &= ~kInvalid;
    }
    void releaseDeviceTexture() override {}
    bool isValid() const override { return true; }
};

Point3<float> projected(const Matrix& m, const Point3<float>& p)
{
    Point4<float> out{};
    transformVec4(m, Point4<float>{p.x, p.y, p.z, 1.0f}, out);
    return {out.x / out.w, out.y / out.w, out.z / out.w};
}

class ShadowRender : public ::testing::Test {
protected:
    static inline const Point3<float> kTriangle[3] = {{1.0f, 2.0f, 3.0f}, {2.0f, 2.0f, 3.0f}, {1.0f, 2.0f, 4.0f}};

    ShadowRender()
    {
        traversal.initStacks();
        traversal.viewCulling = false;
        traversal.browser = &browser;
        camera.eye = {0.0f, 10.0f, 0.0f};
        camera.target = {0.0f, 0.0f, 0.0f};
        camera.up = {0.0f, 0.0f, -1.0f};
        camera.nearDistance = 1.0;
        camera.farDistance = 101.0;
        camera.updateMatrices();
        traversal.setViewContext(&camera);
        traversal.setViewFrustum(&camera, 0);
        state.renderTargetAnswer = 1;
        state.setRenderTargetsAnswer = 1;
        state.renderTargetTexture = &target;
        state.setViewport(0, 0, 64, 64);
        browser.time = 1.0;
    }

    // A shape around a triangle, by default at height 2.
    GvNode* emitterShape(const Point3<float> (&points)[3] = kTriangle)
    {
        const int32_t faces[] = {3, 0, 1, 2};
        auto* geometry = new GvGeometryNode;
        held.emplace_back(geometry);
        geometry->setShell(new GShell(3, points, 4, faces));
        auto* shape = new GvShape;
        held.emplace_back(shape);
        shape->geometry.setValue(geometry);
        return shape;
    }

    GvShadowGroup& group(const wchar_t* mode, const Point3<float>& sunDirection)
    {
        auto* made = new GvShadowGroup;
        held.emplace_back(made);
        made->setBrowser(&browser);
        made->mode.setValue(mode);
        auto* sun = new GvDirectionalLight;
        held.emplace_back(sun);
        sun->direction.setValue(sunDirection);
        made->light.append(sun);
        made->emitter.append(emitterShape());
        return *made;
    }

    // A square floor polygon at y = 0, counter-clockwise seen from above, with n outline points.
    GvPolygon& floorPolygon(int32_t n)
    {
        auto* polygon = new GvPolygon;
        held.emplace_back(polygon);
        auto* coordinate = new GvCoordinate;
        held.emplace_back(coordinate);
        std::vector<Point3<float>> points;
        for (int32_t i = 0; i < n; ++i) {
            const double a = -2.0 * M_PI * i / n;
            points.push_back({static_cast<float>(5.0 * std::cos(a)), 0.0f, static_cast<float>(5.0 * std::sin(a))});
        }
        coordinate->point.setValues(n, points.data());
        polygon->coord.setValue(coordinate);
        return *polygon;
    }

    RecordingRenderState state;
    GGvglRenderTraversal traversal{&state};
    RecordingBrowserServices browser;
    GCamera camera;
    TargetTexture target;
    std::vector<GvNodeHandle> held;
};

TEST_F(ShadowRender, ADownwardSunFlattensTheEmitterOntoTheFloorAndRestoresTheDepthState)
{
    GvShadowGroup& shadows = group(L"", {0.0f, -1.0f, 0.0f});
    shadows.children.append(emitterShape());
    const int32_t func = state.depthFunc;
    const bool write = state.depthWrite;
    const int32_t bias = state.depthBias;
    shadows.traverse(traversal);
    ASSERT_EQ(state.drawnShells.size(), 2u) << "the shadow, then the child";
    const Point3<float> flat = projected(state.drawnShells[0].worldMatrix, {1.0f, 2.0f, 3.0f});
    EXPECT_NEAR(flat.x, 1.0f, 1e-5f);
    EXPECT_NEAR(flat.y, 0.0f, 1e-5f);
    EXPECT_NEAR(flat.z, 3.0f, 1e-5f);
    const Point3<float> child = projected(state.drawnShells[1].worldMatrix, {1.0f, 2.0f, 3.0f});
    EXPECT_NEAR(child.y, 2.0f, 1e-5f) << "children draw unflattened";
    EXPECT_EQ(state.depthFunc, func);
    EXPECT_EQ(state.depthWrite, write);
    EXPECT_EQ(state.depthBias, bias);
}

// Direct3D 9 offsets the flattened emitters by its own float bias, slope 0, and sets both back to 0.
TEST(ShadowRenderDirect3D, PlanarShadowsUseTheFloatDepthBiasAndClearItAfterwards)
{
    Dx9StateOnDevice device(D3D9Description{}, 64, 64);
    ASSERT_TRUE(device.initialized);
    GGvglRenderTraversal traversal{device.state.get()};
    traversal.initStacks();
    traversal.viewCulling = false;
    GvNodeHandle group(new GvShadowGroup);
    auto& shadows = static_cast<GvShadowGroup&>(*group);
    GvNodeHandle sun(new GvDirectionalLight);
    static_cast<GvDirectionalLight&>(*sun).direction.setValue(Point3<float>{0.0f, -1.0f, 0.0f});
    device.state->setDepthBias(3);
    device.clearLog();
    shadows.drawPlanarShadows(traversal, static_cast<GvLightNode*>(sun.get()));

    auto call = [](D3DRENDERSTATETYPE id, float value) {
        uint32_t bits = 0;
        std::memcpy(&bits, &value, sizeof(bits));
        char text[48];
        std::snprintf(text, sizeof(text), "state=%u, value=0x%x", id, bits);
        return std::string(text);
    };
    auto isBias = [](const std::string& text) {
        for (D3DRENDERSTATETYPE id : {D3DRS_DEPTHBIAS, D3DRS_SLOPESCALEDEPTHBIAS})
            if (text.rfind("state=" + std::to_string(id) + ",", 0) == 0)
                return true;
        return false;
    };
    std::vector<std::string> biases;
    for (const std::string& text : device.calls("SetRenderState"))
        if (isBias(text))
            biases.push_back(text);
    EXPECT_EQ(biases, (std::vector<std::string>{call(D3DRS_DEPTHBIAS, -0.0001f), call(D3DRS_SLOPESCALEDEPTHBIAS, 0.0f),
                                                call(D3DRS_DEPTHBIAS, 0.0f), call(D3DRS_SLOPESCALEDEPTHBIAS, 0.0f)}));
}

TEST_F(ShadowRender, ModeWordsDifferingInCaseAreThePlanarMode)
{
    GvShadowGroup& shadows = group(L"ShadowMap", {0.0f, -1.0f, 0.0f});
    shadows.traverse(traversal);
    EXPECT_EQ(state.renderTargetsSet, 0);
    ASSERT_EQ(state.drawnShells.size(), 1u);
    EXPECT_NEAR(projected(state.drawnShells[0].worldMatrix, {1.0f, 2.0f, 3.0f}).y, 0.0f, 1e-5f);
}

TEST_F(ShadowRender, AGroupWithoutEmittersDrawsNothing)
{
    auto* shadows = new GvShadowGroup;
    held.emplace_back(shadows);
    shadows->children.append(emitterShape());
    EXPECT_EQ(shadows->traverse(traversal), GvGroup::kCulled);
    EXPECT_TRUE(state.drawnShells.empty());
}

TEST_F(ShadowRender, SolidReceiversTakeShadowsOnlyFromLightsOnTheirFront)
{
    struct Case {
        bool solid;
        float sunY;
        size_t shadows;
    };
    for (const Case c : {Case{true, -1.0f, 1}, Case{true, 1.0f, 0}, Case{false, 1.0f, 1}}) {
        state.drawnShells.clear();
        GvShadowGroup& shadows = group(L"", {0.0f, c.sunY, 0.0f});
        GvPolygon& floor = floorPolygon(4);
        floor.solid.setValue(c.solid);
        shadows.plane.append(&floor);
        shadows.traverse(traversal);
        EXPECT_EQ(state.drawnShells.size(), c.shadows) << "solid " << c.solid << " sun y " << c.sunY;
    }
}

TEST_F(ShadowRender, AFivePointReceiverIsClippedByItsFirstFourEdges)
{
    state.maxClipPlanes = 4;
    GvShadowGroup& shadows = group(L"", {0.0f, -1.0f, 0.0f});
    GvPolygon& floor = floorPolygon(5);
    shadows.plane.append(&floor);
    shadows.traverse(traversal);
    ASSERT_EQ(state.drawnShells.size(), 1u);
    EXPECT_EQ(state.drawnShells[0].clipPlaneMask, 0x0Fu);
    EXPECT_EQ(state.clipPlaneMask, 0u) << "clip planes off after the group";
    ASSERT_EQ(state.clipPlanes.size(), 4u);
    // Plane 0 runs along the edge from the last point to the first; the outline's centre lies inside.
    const Point3<float>* points = static_cast<GvCoordinate*>(floor.coord.getValue())->point.storage().data();
    const Plane& first = state.clipPlanes[0].second;
    EXPECT_NEAR(first.distance(points[4]), 0.0f, 1e-4f);
    EXPECT_NEAR(first.distance(points[0]), 0.0f, 1e-4f);
    EXPECT_NEAR(std::fabs(first.normal.y), 0.0f, 1e-5f) << "a sun straight down gives vertical edge planes";
}

TEST(ShadowSplits, PracticalSplitScheme)
{
    struct Case {
        float lambda;
        float expected[5];
    };
    for (const Case& c : {Case{0.0f, {1, 26, 51, 76, 101}}, Case{1.0f, {1, 3.1702f, 10.0499f, 31.8597f, 101}},
                          Case{0.5f, {1, 14.5851f, 30.5249f, 53.9298f, 101}},
                          Case{2.0f, {1, 3.1702f, 10.0499f, 31.8597f, 101}}}) {
        float splits[5] = {};
        GvShadowGroup::computeSplitDistances(splits, c.lambda, 1.0f, 101.0f, 4);
        for (int32_t i = 0; i < 5; ++i)
            EXPECT_NEAR(splits[i], c.expected[i], 1e-3f) << "lambda " << c.lambda << " split " << i;
    }
}

class ShadowMaps : public ShadowRender {
protected:
    GvCompositeTexture3D& addMap(GvShadowGroup& shadows)
    {
        auto* map = new GvCompositeTexture3D;
        held.emplace_back(map);
        map->setBrowser(&browser);
        map->pixelWidth.setValue(1024);
        map->pixelHeight.setValue(1024);
        shadows.shadowMap.append(map);
        return *map;
    }
    ~ShadowMaps() override
    {
        for (GvNodeHandle& node : held) {
            if (auto* map = rtCast<GvCompositeTexture3D>(node.get()))
                map->handle.release();
        }
    }
};

TEST_F(ShadowMaps, FourMapsSplitTheViewAndSendFiveDistances)
{
    GvShadowGroup& shadows = group(L"shadowMap", {0.0f, -1.0f, 0.0f});
    for (int32_t i = 0; i < 4; ++i)
        addMap(shadows);
    shadows.traverse(traversal);
    ASSERT_EQ(shadows.splitDistance.getCount(), 5);
    EXPECT_NEAR(shadows.splitDistance.get1Value(0), 1.0f, 1e-4f);
    EXPECT_NEAR(shadows.splitDistance.get1Value(2), 30.5249f, 1e-3f);
    EXPECT_NEAR(shadows.splitDistance.get1Value(4), 101.0f, 1e-4f);
    EXPECT_EQ(state.renderTargetsSet, 4);
}

TEST_F(ShadowMaps, AnAtlasOfThreeSplitsDoublesBothSidesAndKeepsOneMap)
{
    GvShadowGroup& shadows = group(L"shadowDepthMapAtlas", {0.0f, -1.0f, 0.0f});
    GvCompositeTexture3D& first = addMap(shadows);
    addMap(shadows);
    addMap(shadows);
    shadows.traverse(traversal);
    EXPECT_EQ(first.pixelWidth.getValue(), 2048);
    EXPECT_EQ(first.pixelHeight.getValue(), 2048);
    ASSERT_EQ(shadows.shadowMap.getCount(), 1);
    EXPECT_EQ(shadows.shadowMap.get1Value(0), &first);
    EXPECT_EQ(shadows.splitCount, 3);
}

TEST_F(ShadowMaps, AMapUpdatedNoneRendersOnceAndItsEventsStop)
{
    GvShadowGroup& shadows = group(L"shadowMap", {0.0f, -1.0f, 0.0f});
    GvCompositeTexture3D& map = addMap(shadows);
    map.update.setValue(L"NONE");
    shadows.traverse(traversal);
    EXPECT_EQ(state.renderTargetsSet, 1);
    const Matrix sent = map.viewMatrix.getValue();
    map.viewMatrix.setValue(Matrix());
    browser.time = 2.0;
    shadows.traverse(traversal);
    EXPECT_EQ(state.renderTargetsSet, 1);
    EXPECT_EQ(map.viewMatrix.getValue().kind, Matrix().kind) << "no new view matrix";
    EXPECT_NE(sent.kind, Matrix::kIdentity);
}

TEST_F(ShadowMaps, AnEmptyShadowMapRendersNoMapButDrawsTheChildren)
{
    GvShadowGroup& shadows = group(L"shadowMap", {0.0f, -1.0f, 0.0f});
    shadows.children.append(emitterShape());
    shadows.traverse(traversal);
    EXPECT_EQ(state.renderTargetsSet, 0);
    EXPECT_EQ(state.drawnShells.size(), 1u);
}

// The receivers' vertex shader gets each split's parameters in the fields it declares: names with the
// split index keep each map's values, the others end with the last split's; a name declared only for
// index 0 takes every split's value, and a field of another type is left alone.
TEST_F(ShadowMaps, TheReceiverShaderGetsEachSplitsParametersInItsDeclaredFields)
{
    GvShadowGroup& shadows = group(L"shadowDepthMap", {0.0f, -1.0f, 0.0f});
    GvCompositeTexture3D& nearMap = addMap(shadows);
    GvCompositeTexture3D& farMap = addMap(shadows);
    shadows.shadowMapBlurrFactor.setValue(2.7f);
    // A receiver with depth along the light, so that each slice's fit has a depth range of its own.
    static constexpr Point3<float> kSlope[3] = {{0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}, {2.0f, 0.0f, 1.0f}};
    shadows.children.append(emitterShape(kSlope));
    auto* vertex = new GvVertexShader;
    held.emplace_back(vertex);
    GvTextParser parser;
    parser.setInputString(L"field SFMatrix lightViewProjection0 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1 "
                          L"field SFMatrix lightViewProjection1 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1 "
                          L"field SFMatrix shadowTextureTransform 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1 "
                          L"field SFNode shadowDepthTexture0 NULL field SFNode shadowDepthTexture1 NULL "
                          L"field SFFloat SplitDistance0 0 field SFFloat SplitDistanceNear 0 "
                          L"field SFInt32 MapIndex -1 field SFInt32 shadowMapSize 0 field SFInt32 PCFBlurSize 0 "
                          L"field SFVec3f lightDirection 0 0 0 field SFFloat lightPosition 7 }");
    ASSERT_TRUE(vertex->readBody(parser));
    auto* look = new GvShaderAppearance;
    held.emplace_back(look);
    look->vertexShader.setValue(vertex);
    shadows.appearance.append(look);

    shadows.traverse(traversal);
    const auto field = [&](const wchar_t* name) { return vertex->getFieldByName(name); };
    const Matrix& first = static_cast<GvSFMatrix*>(field(L"lightViewProjection0"))->getValue();
    const Matrix& second = static_cast<GvSFMatrix*>(field(L"lightViewProjection1"))->getValue();
    EXPECT_NE((first.kind & Matrix::kProjective), 0) << "marked as a light matrix";
    const auto same = [](const Matrix& a, const Matrix& b) { return std::equal(&a.m[0][0], &a.m[0][0] + 16, &b.m[0][0]); };
    EXPECT_FALSE(same(first, second)) << "each split fits its own slice";
    EXPECT_TRUE(same(static_cast<GvSFMatrix*>(field(L"shadowTextureTransform"))->getValue(), second));
    EXPECT_EQ(static_cast<GvSFNode*>(field(L"shadowDepthTexture0"))->getValue(), &nearMap);
    EXPECT_EQ(static_cast<GvSFNode*>(field(L"shadowDepthTexture1"))->getValue(), &farMap);
    EXPECT_FLOAT_EQ(static_cast<GvSFFloat*>(field(L"SplitDistance0"))->getValue(), shadows.splits[2]);
    EXPECT_FLOAT_EQ(static_cast<GvSFFloat*>(field(L"SplitDistanceNear"))->getValue(), shadows.splits[1]);
    EXPECT_EQ(static_cast<GvSFInt32*>(field(L"MapIndex"))->getValue(), 1);
    EXPECT_EQ(static_cast<GvSFInt32*>(field(L"shadowMapSize"))->getValue(), 1024);
    EXPECT_EQ(static_cast<GvSFInt32*>(field(L"PCFBlurSize"))->getValue(), 2);
    const Point3<float> direction = static_cast<GvSFVec3f*>(field(L"lightDirection"))->getValue();
    EXPECT_NEAR(direction.y, -1.0f, 1e-5f) << "a flat emitter still gets a light camera looking down";
    EXPECT_FLOAT_EQ(static_cast<GvSFFloat*>(field(L"lightPosition"))->getValue(), 7.0f);
}

// A flat emitter under a downward light gives a box without depth along it: the light camera still
// stands above it, looking down.
TEST_F(ShadowMaps, AFlatEmitterStillGetsALightCameraAboveIt)
{
    GvShadowGroup& shadows = group(L"shadowMap", {0.0f, -1.0f, 0.0f});
    GvCompositeTexture3D& map = addMap(shadows);
    shadows.traverse(traversal);
    auto* volume = rtCast<GvViewVolume>(map.viewpoint.getValue());
    ASSERT_NE(volume, nullptr);
    EXPECT_GT(volume->position.getValue().y, 2.5f);
}

class FloorShadowArrangement : public ShadowMaps {
protected:
    GvFloorShadow& floorShadow()
    {
        auto* made = new GvFloorShadow;
        held.emplace_back(made);
        made->setBrowser(&browser);
        const Point3<float> box[3] = {{-1.0f, 0.0f, -1.0f}, {1.0f, 2.0f, 1.0f}, {1.0f, 0.0f, -1.0f}};
        GvNode* shape = emitterShape(box);
        made->emitter.append(shape);
        return *made;
    }
};

TEST_F(FloorShadowArrangement, OneEmitterBoxGetsAFloorQuadAMapAndItsViewpoint)
{
    GvFloorShadow& shadow = floorShadow();
    shadow.traverse(traversal);
    ASSERT_EQ(shadow.plane.getCount(), 1);
    auto* floor = rtCast<GvIndexedFaceSet>(shadow.plane.get1Value(0));
    ASSERT_NE(floor, nullptr);
    const auto* coordinate = static_cast<GvCoordinate*>(floor->coord.getValue());
    ASSERT_EQ(coordinate->point.getCount(), 4);
    EXPECT_NEAR(coordinate->point[0].x, -1.2f, 1e-5f);
    EXPECT_NEAR(coordinate->point[0].y, -0.1f, 1e-5f);
    EXPECT_NEAR(coordinate->point[2].z, 1.2f, 1e-5f);
    auto* map = rtCast<GvCompositeTexture3D>(shadow.shadowMap.get1Value(0));
    ASSERT_NE(map, nullptr);
    auto* volume = rtCast<GvViewVolume>(map->viewpoint.getValue());
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(std::wstring(volume->description.getValue().text()), L"Shadow Viewpoint");
    // The map pass moves the viewpoint to the light camera; what was built shows in the first frame's
    // values only through the box the light camera was fitted to.
    EXPECT_NEAR(map->childrenBox.minimum.y, -0.1f, 1e-5f);
    EXPECT_NEAR(map->childrenBox.maximum.x, 1.1f, 1e-5f);
    map->handle.release();
}

TEST_F(FloorShadowArrangement, TheBuiltViewpointBeforeAnyMapPass)
{
    GvFloorShadow& shadow = floorShadow();
    state.setRenderTargetsAnswer = -1;
    shadow.traverse(traversal);
    auto* map = rtCast<GvCompositeTexture3D>(shadow.shadowMap.get1Value(0));
    ASSERT_NE(map, nullptr);
    auto* volume = rtCast<GvViewVolume>(map->viewpoint.getValue());
    ASSERT_NE(volume, nullptr);
    EXPECT_NEAR(volume->position.getValue().y, 2.2f, 1e-5f);
    EXPECT_NEAR(volume->size.getValue().x, 1.8f, 1e-5f);
    EXPECT_NEAR(volume->size.getValue().y, 1.8f, 1e-5f);
    EXPECT_NEAR(volume->nearDistance.getValue(), 0.00012f, 1e-8f);
    EXPECT_NEAR(volume->farDistance.getValue(), 2.4f, 1e-5f);
    map->handle.release();
}

TEST_F(FloorShadowArrangement, AShadowColourChangeShowsOnlyAfterEnabledIsToggled)
{
    GvFloorShadow& shadow = floorShadow();
    shadow.traverse(traversal);
    const auto colourNow = [&] {
        auto* look = static_cast<GvAppearance*>(shadow.appearance.get1Value(0));
        return static_cast<GvMaterial*>(look->material.getValue())->emissiveColor.getValue();
    };
    shadow.shadowColor.setValue(Point3<float>{1.0f, 0.0f, 0.0f});
    shadow.traverse(traversal);
    EXPECT_NEAR(colourNow().x, 0.3f, 1e-6f);
    shadow.enabled.setValue(false);
    EXPECT_EQ(shadow.traverse(traversal), GvGroup::kCulled);
    shadow.enabled.setValue(true);
    shadow.traverse(traversal);
    EXPECT_NEAR(colourNow().x, 1.0f, 1e-6f);
    static_cast<GvCompositeTexture3D*>(shadow.shadowMap.get1Value(0))->handle.release();
}

TEST_F(FloorShadowArrangement, WithoutEmittersNothingIsBuilt)
{
    auto* shadow = new GvFloorShadow;
    held.emplace_back(shadow);
    EXPECT_EQ(shadow->traverse(traversal), GvFloorShadow::kEmptyEmitters);
    EXPECT_EQ(shadow->shadowMap.getCount(), 0);
    EXPECT_EQ(shadow->plane.getCount(), 0);
}

}  // namespace
