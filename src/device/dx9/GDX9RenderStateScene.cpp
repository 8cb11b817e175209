#include "device/dx9/GDX9RenderState.h"

#include "base/GRect.h"
#include "device/dx9/GDX9FXShader.h"
#include "device/dx9/GDX9Light.h"
#include "device/dx9/GDX9Material.h"
#include "device/dx9/GDX9ShaderProgram.h"
#include "device/opengl/GglShaderProgram.h"
#include "platform/d3d9/D3DX9.h"
#include "traversal/GCamera.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

// Transforms, camera and viewport, fixed-function lights, materials and fog.

namespace {

constexpr float kLargestRange = 1.8446743e19f;  // 0x5F7FFFFF
constexpr float kPi = std::numbers::pi_v<float>;

constexpr GCodeName kFogTypes[] = {
    {0, L"none"}, {3, L"linear"}, {1, L"exp"}, {2, L"exp2"},
    {0, L"NONE"}, {3, L"LINEAR"}, {1, L"EXPONENTIAL"}, {2, L"EXPONENTIAL2"},
    {0, nullptr},
};

D3DMATRIX toD3D(const Matrix& matrix)
{
    D3DMATRIX out{};
    std::memcpy(out.m, matrix.m, sizeof(out.m));
    return out;
}

Matrix fromD3D(const D3DMATRIX& matrix, uint8_t kind)
{
    Matrix out;
    out.setValues(&matrix.m[0][0]);
    out.kind = kind;
    return out;
}

float unitClamp(float value)
{
    return value > 0.0f ? std::min(value, 1.0f) : 0.0f;
}

D3DCOLORVALUE clampedColor(const Point3<float>& color, float scale)
{
    return {unitClamp(color.x * scale), unitClamp(color.y * scale), unitClamp(color.z * scale), 1.0f};
}

Point4<float> asPoint(const D3DCOLORVALUE& c)
{
    return {c.r, c.g, c.b, c.a};
}

D3DCOLORVALUE withAlpha(const Point3<float>& color, float alpha)
{
    return {color.x, color.y, color.z, alpha};
}

// The object of this state a handle holds; with nothing yet, or an object this state did not make, the
// handle gets a new one (its reference), kept in list.
template <class T>
T* heldObject(GRefCnt*& held, std::vector<T*>& list)
{
    auto* object = dynamic_cast<T*>(held);
    if (object != nullptr && !object->orphaned)
        return object;
    refReleaseObject(held);
    object = new T;
    object->refCount = 1;
    list.push_back(object);
    held = object;
    return object;
}

}  // namespace

int32_t GDX9RenderState::windowWidth() const
{
    return backBufferWidth > 0 ? backBufferWidth : std::max(viewportWidth, 0);
}

int32_t GDX9RenderState::windowHeight() const
{
    return backBufferHeight > 0 ? backBufferHeight : std::max(viewportHeight, 0);
}

// Direct3D 9 puts pixel centres on whole screen coordinates, half a pixel left of and above OpenGL's: the
// projection sent moves the picture back by half a pixel of the device viewport, so both back ends cover
// the same pixels.
namespace {

// Moves what matrix projects half a pixel of a width x height viewport left and up.
template <class M>
void movePixelCentres(M& matrix, uint32_t width, uint32_t height)
{
    if (width == 0 || height == 0)
        return;
    const float dx = 1.0f / static_cast<float>(width);
    const float dy = 1.0f / static_cast<float>(height);
    for (int r = 0; r < 4; ++r) {
        matrix.m[r][0] -= matrix.m[r][3] * dx;
        matrix.m[r][1] += matrix.m[r][3] * dy;
    }
}

}  // namespace

void GDX9RenderState::sendTransform(D3DTRANSFORMSTATETYPE state, const Matrix& matrix)
{
    if (d3dDevice_ == nullptr)
        return;
    D3DMATRIX m = toD3D(matrix);
    if (state == D3DTS_PROJECTION)
        movePixelCentres(m, deviceViewportWidth_, deviceViewportHeight_);
    lastResult = d3dDevice_->SetTransform(state, &m);
}

const Matrix* GDX9RenderState::programMatrix(int32_t kind)
{
    const bool projected = (kind >= kMatrixWorldViewProjection && kind < kMatrixWorldViewProjection + 4) ||
                           (kind >= kMatrixProjection && kind < kMatrixViewProjection + 4);
    if (!projected || deviceViewportWidth_ == 0 || deviceViewportHeight_ == 0)
        return getMatrix(kind);
    // The plain matrix of the kind's group moved, then inverted and transposed as the kind asks.
    Matrix moved = *getMatrix(kind - kind % 4);
    movePixelCentres(moved, deviceViewportWidth_, deviceViewportHeight_);
    programMatrix_ = moved;
    if ((kind & 1) != 0)
        programMatrix_.setInverse(moved);
    if ((kind & 2) != 0) {
        const Matrix plain = programMatrix_;
        programMatrix_.setTranspose(plain);
    }
    return &programMatrix_;
}

void GDX9RenderState::sendViewport(const D3DVIEWPORT9& deviceViewport)
{
    if (d3dDevice_ == nullptr)
        return;
    lastResult = d3dDevice_->SetViewport(&deviceViewport);
    if (deviceViewport.Width == deviceViewportWidth_ && deviceViewport.Height == deviceViewportHeight_)
        return;
    deviceViewportWidth_ = deviceViewport.Width;
    deviceViewportHeight_ = deviceViewport.Height;
    const HRESULT viewportResult = lastResult;
    sendTransform(D3DTS_PROJECTION, projectionMatrix);
    writeStateMatrices(kMatrixWorldViewProjection, kMatrixViewProjection + 4);
    lastResult = viewportResult;
}

void GDX9RenderState::loadIdentityWorld()
{
    GRenderState::loadIdentityWorld();
    sendTransform(D3DTS_WORLDMATRIX(0), worldMatrix);
    writeStateMatrices();
}

void GDX9RenderState::setWorldMatrix(const Matrix& matrix)
{
    GRenderState::setWorldMatrix(matrix);
    sendTransform(D3DTS_WORLDMATRIX(0), worldMatrix);
    writeStateMatrices();
}

void GDX9RenderState::setViewMatrix(const Matrix& matrix)
{
    GRenderState::setViewMatrix(matrix);
    sendTransform(D3DTS_VIEW, viewMatrix);
    writeStateMatrices();
}

void GDX9RenderState::setProjectionMatrix(const Matrix& matrix)
{
    GRenderState::setProjectionMatrix(matrix);
    sendTransform(D3DTS_PROJECTION, projectionMatrix);
    writeStateMatrices();
}

void GDX9RenderState::writeStateMatrices(int32_t first, int32_t end)
{
    for (GShader* bound : {boundVertexShader_, boundPixelShader_})
        if (auto* program = dynamic_cast<GDX9ShaderProgram*>(bound))
            program->writeStateMatrices(*this, first, end);
    if (currentEffect_ != nullptr)
        currentEffect_->writeStateMatrices(*this, first, end);
    if (boundGlslProgram_ != nullptr && d3d9MakeGlCurrent(d3dDevice_)) {
        for (const GglShaderProgram::ParameterBinding& binding : boundGlslProgram_->parameterBindings)
            if (binding.parameter >= first && binding.parameter < end)
                boundGlslProgram_->applyStateParameter(*this, binding);
    }
}

bool GDX9RenderState::setCamera(const GCamera& cameraIn, int32_t eye)
{
    GCamera camera(cameraIn);
    if (!camera.matricesValid)
        camera.updateMatrices();
    const double d = (camera.eye - camera.target).length();
    const double separation = camera.eyeDistance;
    const double vertical = camera.eyeVertDistance;
    double s = 0.0;
    double t = 0.0;
    double a = 0.0;
    switch (eye) {
    case 1:
        s = -0.5 * separation;
        t = -0.5 * vertical;
        a = -std::atan(d / (0.5 * separation));
        break;
    case 2:
        s = 0.5 * separation;
        t = 0.5 * vertical;
        a = std::atan(d / (0.5 * separation));
        break;
    case 3:
        s = separation * camera.stereoFactor;
        t = vertical * camera.stereoFactor;
        a = camera.stereoFactor < 0.0 ? -std::atan(d / -s) : std::atan(d / s);
        break;
    default:
        break;
    }
    if (!std::isfinite(a))
        a = 0.0;
    const Point3<float> side = camera.getSideVector().normalized();
    const Point3<float> up = camera.up.normalized();
    const Point3<float> offset = side * static_cast<float>(s) + up * static_cast<float>(t);

    const double nearDistance = camera.nearDistance;
    const double farDistance = camera.farDistance;
    const double w = camera.effectiveWidth;
    const double h = camera.effectiveHeight;
    Matrix projection;
    if (camera.explicitProjectionSet) {
        projection = camera.explicitProjection;
    } else if (!camera.orthographic && camera.perspective) {
        if (d > 0.0 && nearDistance > 0.0 && farDistance > nearDistance && w != 0.0 && h != 0.0) {
            const double q = nearDistance / d;
            const double c = stereoProjectionMode == 3 ? s * q : 0.0;
            const double shiftX = camera.windowOffsetX * q;
            const double shiftY = camera.windowOffsetY * q;
            D3DXMATRIX m{};
            D3DXMatrixPerspectiveOffCenterLH(&m, static_cast<float>(w * q * 0.5 - c - shiftX),
                                             static_cast<float>(-w * q * 0.5 - c - shiftX),
                                             static_cast<float>(q * t - h * q * 0.5 + shiftY),
                                             static_cast<float>(q * t + h * q * 0.5 + shiftY),
                                             static_cast<float>(nearDistance), static_cast<float>(farDistance));
            projection = fromD3D(m, 51);
        }
    } else if (w != 0.0 && h != 0.0 && nearDistance != farDistance) {
        D3DXMATRIX m{};
        D3DXMatrixOrthoOffCenterLH(&m, static_cast<float>(s - w / 2 + camera.windowOffsetX),
                                   static_cast<float>(s + w / 2 + camera.windowOffsetX),
                                   static_cast<float>(t - h / 2 + camera.windowOffsetY),
                                   static_cast<float>(t + h / 2 + camera.windowOffsetY),
                                   static_cast<float>(nearDistance), static_cast<float>(farDistance));
        m.m[0][0] = -m.m[0][0];
        projection = fromD3D(m, 35);
    }

    Matrix view;
    switch (stereoProjectionMode) {
    case 1: {
        Matrix look;
        look.setLookAt(camera.target, camera.eye, camera.up, false);
        Matrix move;
        move.setTranslation({static_cast<float>(s), 0.0f, 0.0f});
        Matrix turn;
        turn.setAxisAngle({0.0f, 1.0f, 0.0f}, a);
        view.setProduct(move, turn);
        view.setProduct(view, look);
        break;
    }
    case 2: {
        view.setLookAt(camera.target, camera.eye, camera.up, false);
        Matrix shear;
        shear.m[2][0] = static_cast<float>(std::sin(a));
        shear.m[3][0] = static_cast<float>(-std::sin(a) * d);
        shear.kind = 63;
        projection.setProduct(projection, shear);
        break;
    }
    case 3:
        view.setLookAt(camera.target + offset, camera.eye + offset, camera.up, false);
        break;
    default:
        view.setLookAt(camera.target, camera.eye + offset, camera.up, false);
        break;
    }
    if (projectViewport_)
        projection.setProduct(projection, viewportProjection_);
    GRenderState::setViewMatrix(view);
    GRenderState::setProjectionMatrix(projection);
    if (d3dDevice_ == nullptr)
        return false;
    sendTransform(D3DTS_VIEW, viewMatrix);
    sendTransform(D3DTS_PROJECTION, projectionMatrix);
    return true;
}

void GDX9RenderState::resetViewport() {}

void GDX9RenderState::setViewport(int32_t x, int32_t y, int32_t width, int32_t height)
{
    const int32_t windowW = windowWidth();
    const int32_t windowH = windowHeight();
    const GRect window{0, 0, windowW, windowH};
    const GRect requested{x, y, width, height};
    GRect clipped = requested;
    clipRect(clipped, window);
    viewportRect_ = {clipped.x, clipped.y, clipped.width, clipped.height};
    D3DVIEWPORT9 deviceViewport{};
    if (rectContainsRect(window, requested)) {
        projectViewport_ = false;
        viewportProjection_.setIdentity();
        if (projectionAdjusted_) {
            setScissorTest(false);
            projectionAdjusted_ = false;
        }
        deviceViewport = {static_cast<uint32_t>(std::max(x, 0)),
                          static_cast<uint32_t>(std::max(windowH - y - height, 0)),
                          static_cast<uint32_t>(std::max(width, 0)), static_cast<uint32_t>(std::max(height, 0)),
                          0.0f, 1.0f};
    } else {
        deviceViewport = {0, 0, static_cast<uint32_t>(std::max(windowW, 0)), static_cast<uint32_t>(std::max(windowH, 0)),
                          0.0f, 1.0f};
        viewportProjection_.setIdentity();
        if (windowW > 0 && windowH > 0) {
            const float halfW = static_cast<float>(windowW) / 2.0f;
            const float halfH = static_cast<float>(windowH) / 2.0f;
            viewportProjection_.m[0][0] = static_cast<float>(width) / static_cast<float>(windowW);
            viewportProjection_.m[1][1] = static_cast<float>(height) / static_cast<float>(windowH);
            viewportProjection_.m[3][0] = (static_cast<float>(width) / 2.0f + static_cast<float>(x) - halfW) / halfW;
            viewportProjection_.m[3][1] = (static_cast<float>(height) / 2.0f + static_cast<float>(y) - halfH) / halfH;
            viewportProjection_.kind = 3;
        }
        projectViewport_ = true;
        if (d3dDevice_ != nullptr && clipped.width > 0 && clipped.height > 0) {
            const RECT scissor{clipped.x, windowH - clipped.height - clipped.y, clipped.x + clipped.width,
                               windowH - clipped.y};
            lastResult = d3dDevice_->SetScissorRect(&scissor);
        }
        setScissorTest(true);
        projectionAdjusted_ = true;
    }
    viewport = {x, y, width, height};
    sendViewport(deviceViewport);
}

void GDX9RenderState::applyViewport(int32_t x, int32_t y, int32_t width, int32_t height)
{
    setDeviceViewport(x, y, width, height);
}

void GDX9RenderState::setDeviceViewport(int32_t x, int32_t y, int32_t width, int32_t height)
{
    projectViewport_ = false;
    viewportProjection_.setIdentity();
    if (projectionAdjusted_) {
        setScissorTest(false);
        projectionAdjusted_ = false;
    }
    const int32_t top = windowHeight() - y - height;
    viewport = {x, top, width, height};
    if (d3dDevice_ == nullptr)
        return;
    const D3DVIEWPORT9 deviceViewport{static_cast<uint32_t>(std::max(x, 0)), static_cast<uint32_t>(std::max(top, 0)),
                                      static_cast<uint32_t>(std::max(width, 0)),
                                      static_cast<uint32_t>(std::max(height, 0)), 0.0f, 1.0f};
    sendViewport(deviceViewport);
}

void GDX9RenderState::getViewport(int32_t& x, int32_t& y, int32_t& width, int32_t& height)
{
    D3DVIEWPORT9 deviceViewport{};
    if (d3dDevice_ == nullptr || FAILED(d3dDevice_->GetViewport(&deviceViewport))) {
        x = viewport.x;
        y = viewport.y;
        width = viewport.width;
        height = viewport.height;
        return;
    }
    x = static_cast<int32_t>(deviceViewport.X);
    y = windowHeight() - static_cast<int32_t>(deviceViewport.Y) - static_cast<int32_t>(deviceViewport.Height);
    width = static_cast<int32_t>(deviceViewport.Width);
    height = static_cast<int32_t>(deviceViewport.Height);
}

void GDX9RenderState::setAmbient(const Point4<float>& color)
{
    ambient = color;
    const uint32_t packed = packColorArgb(color.x, color.y, color.z, color.w);
    if (packed == ambientArgb_)
        return;
    ambientArgb_ = packed;
    setRenderState(D3DRS_AMBIENT, packed);
}

// Lights.

GDX9Light* GDX9RenderState::lightOf(GLightHandle& handle)
{
    return heldObject(handle.object, lightList_);
}

void GDX9RenderState::fillLightColors(GDX9Light& light, float ambientIntensity, float intensity,
                                      const Point3<float>& color)
{
    D3DLIGHT9& d = light.d3dLight;
    d.Diffuse = d.Specular = clampedColor(color, intensity);
    d.Ambient = clampedColor(color, ambientIntensity);
    light.color = asPoint(d.Diffuse);
    light.ambient = asPoint(d.Ambient);
}

bool GDX9RenderState::setDirectionalLight(GLightHandle& handle, int32_t index, float ambientIntensity,
                                          float intensity, const Point3<float>& color,
                                          const Point3<float>& direction)
{
    if (index < 0 || index >= maxLights || (caps_.VertexProcessingCaps & D3DVTXPCAPS_DIRECTIONALLIGHTS) == 0)
        return false;
    GDX9Light& light = *lightOf(handle);
    D3DLIGHT9& d = light.d3dLight;
    d.Type = D3DLIGHT_DIRECTIONAL;
    fillLightColors(light, ambientIntensity, intensity, color);
    d.Position = {0.0f, 0.0f, 0.0f};
    d.Direction = {direction.x, direction.y, direction.z};
    d.Falloff = 1.0f;
    d.Attenuation0 = 1.0f;
    d.Attenuation1 = d.Attenuation2 = 0.0f;
    d.Theta = d.Phi = kPi;
    d.Range = kLargestRange;
    return enableLight(index, handle);
}

bool GDX9RenderState::setPointLight(GLightHandle& handle, int32_t index, float ambientIntensity, float intensity,
                                    const Point3<float>& color, const Point3<float>& location,
                                    const Point3<float>& direction, int32_t radius,
                                    const Point3<float>& attenuation, float beamWidth, float cutOffAngle)
{
    if (index < 0 || index >= maxLights || (caps_.VertexProcessingCaps & D3DVTXPCAPS_POSITIONALLIGHTS) == 0)
        return false;
    GDX9Light& light = *lightOf(handle);
    D3DLIGHT9& d = light.d3dLight;
    d.Type = cutOffAngle >= kPi ? D3DLIGHT_POINT : D3DLIGHT_SPOT;
    fillLightColors(light, ambientIntensity, intensity, color);
    d.Position = {location.x, location.y, location.z};
    d.Direction = {direction.x, direction.y, direction.z};
    const bool noAttenuation = attenuation.x == 0.0f && attenuation.y == 0.0f && attenuation.z == 0.0f;
    d.Attenuation0 = noAttenuation ? 1.0f : attenuation.x;
    d.Attenuation1 = attenuation.y;
    d.Attenuation2 = attenuation.z;
    d.Falloff = 1.0f;
    // The range arrives as a whole number; none (0 or less) lights without bound.
    const float range = radius <= 0 ? kLargestRange : static_cast<float>(radius);
    d.Range = std::min(range, kLargestRange);
    d.Theta = std::clamp(beamWidth, 0.0f, kPi);
    d.Phi = std::clamp(cutOffAngle, 0.0f, kPi);
    if (d.Theta > d.Phi)
        d.Theta = d.Phi;
    return enableLight(index, handle);
}

bool GDX9RenderState::enableLight(int32_t index, GLightHandle& handle)
{
    auto* light = dynamic_cast<GDX9Light*>(handle.object);
    if (light == nullptr || light->orphaned || index < 0 || index >= maxLights)
        return false;
    if (collectingLights_)
        collectLight(*light);
    const auto slot = static_cast<size_t>(index);
    if (slot >= activeLights_.size())
        activeLights_.resize(slot + 1, nullptr);
    GDX9Light*& held = activeLights_[slot];
    if (held != nullptr && held != light)
        held->enabled = false;
    held = light;
    bool sent = false;
    if (d3dDevice_ != nullptr) {
        lastResult = d3dDevice_->SetLight(static_cast<uint32_t>(index), &light->d3dLight);
        sent = SUCCEEDED(lastResult);
        lastResult = d3dDevice_->LightEnable(static_cast<uint32_t>(index), 1);
        sent = sent && SUCCEEDED(lastResult);
    }
    light->enabled = sent;
    highestLight = std::max(highestLight, index);
    recomputeAmbient();
    return sent;
}

bool GDX9RenderState::disableLight(int32_t index)
{
    if (index < 0 || static_cast<size_t>(index) >= activeLights_.size())
        return false;
    GDX9Light*& light = activeLights_[static_cast<size_t>(index)];
    const bool wasEnabled = light != nullptr && light->enabled;
    if (d3dDevice_ != nullptr)
        lastResult = d3dDevice_->LightEnable(static_cast<uint32_t>(index), 0);
    if (light != nullptr)
        light->enabled = false;
    light = nullptr;
    if (wasEnabled)
        recomputeAmbient();
    return wasEnabled;
}

bool GDX9RenderState::isLightOn(int32_t index) const
{
    const GDX9Light* light = activeLight(index);
    return light != nullptr && light->enabled;
}

void GDX9RenderState::switchLight(int32_t index, bool on)
{
    if (d3dDevice_ != nullptr && index >= 0)
        lastResult = d3dDevice_->LightEnable(static_cast<uint32_t>(index), on ? 1 : 0);
}

void GDX9RenderState::disableLightsAbove(int32_t index)
{
    for (int32_t i = std::max(index + 1, 0); i < static_cast<int32_t>(activeLights_.size()); ++i)
        disableLight(i);
    highestLight = index;
}

void GDX9RenderState::beginLightCollection()
{
    collectedLights_.clear();
    collectedIndex_.clear();
    collectingLights_ = true;
    // The lights on already (the frame's global lights) light the pass too.
    for (const GDX9Light* light : activeLights_) {
        if (light != nullptr && light->enabled)
            collectLight(*light);
    }
}

void GDX9RenderState::endLightCollection()
{
    collectingLights_ = false;
    collectedIndex_.clear();
}

namespace {

// As many records as the largest active-light limit: a collection never grows past it.
constexpr size_t kMaxCollectedLights = 32000;

bool sameLight(const GShaderLight& a, const GShaderLight& b)
{
    const auto same = [](const Point3<float>& p, const Point3<float>& q) {
        return p.x == q.x && p.y == q.y && p.z == q.z;
    };
    return a.kind == b.kind && same(a.diffuseColor, b.diffuseColor) && same(a.specularColor, b.specularColor) &&
           same(a.ambientColor, b.ambientColor) && same(a.position, b.position) && same(a.direction, b.direction) &&
           a.range == b.range && a.falloff == b.falloff && a.attenuation[0] == b.attenuation[0] &&
           a.attenuation[1] == b.attenuation[1] && a.attenuation[2] == b.attenuation[2] && a.theta == b.theta &&
           a.phi == b.phi;
}

}  // namespace

// A light enabled again for a later shape adds nothing; one set up again with another description (a light
// used in two places) adds its new record.
void GDX9RenderState::collectLight(const GDX9Light& light)
{
    const GShaderLight record = light.shaderLight();
    const auto found = collectedIndex_.find(&light);
    if (found != collectedIndex_.end() && sameLight(collectedLights_[found->second], record))
        return;
    if (collectedLights_.size() >= kMaxCollectedLights)
        return;
    collectedIndex_[&light] = collectedLights_.size();
    collectedLights_.push_back(record);
}

GDX9Light* GDX9RenderState::activeLight(int32_t index) const
{
    return index >= 0 && static_cast<size_t>(index) < activeLights_.size() ? activeLights_[static_cast<size_t>(index)]
                                                                            : nullptr;
}

// Each enabled light carries its own ambient part to the device (attenuated and cut by its cone as its
// diffuse part); D3DRS_AMBIENT stays the scene's own ambient light. The sum is kept for effects.
void GDX9RenderState::recomputeAmbient()
{
    Point4<float> sum{0.0f, 0.0f, 0.0f, 0.0f};
    for (const GDX9Light* light : activeLights_) {
        if (light == nullptr || !light->enabled)
            continue;
        sum.x += light->ambient.x;
        sum.y += light->ambient.y;
        sum.z += light->ambient.z;
    }
    lightAmbient_ = {std::min(sum.x, 1.0f), std::min(sum.y, 1.0f), std::min(sum.z, 1.0f), 0.0f};
}

Point4<float> GDX9RenderState::effectAmbient() const
{
    return {std::min(ambient.x + lightAmbient_.x, 1.0f), std::min(ambient.y + lightAmbient_.y, 1.0f),
            std::min(ambient.z + lightAmbient_.z, 1.0f), ambient.w};
}

// Drops the lights' device state before a reset; the nodes set them again.
void GDX9RenderState::disableAllLights()
{
    disableLightsAbove(-1);
}

// The world's lights and materials go with it: every light off and no longer on the device, every material
// to be sent again; the purge that follows deletes those no node holds.
void GDX9RenderState::releaseSceneResources()
{
    disableAllLights();
    for (GDX9Light* light : lightList_)
        light->enabled = false;
    invalidateMaterials();
}

void GDX9RenderState::purgeLights()
{
    std::erase_if(lightList_, [this](GDX9Light* light) {
        if (light->refCount > 0)
            return false;
        for (GDX9Light*& active : activeLights_) {
            if (active == light)
                active = nullptr;
        }
        delete light;
        return true;
    });
}

void GDX9RenderState::releaseLight(GLightHandle* handle)
{
    if (handle == nullptr)
        return;
    refReleaseObject(handle->object);
    handle->object = nullptr;
}

// Materials.

GDX9Material* GDX9RenderState::materialOf(GMaterialHandle& handle)
{
    return heldObject(handle.object, materialList_);
}

void GDX9RenderState::sendMaterial(GDX9Material& material)
{
    if (d3dDevice_ != nullptr)
        lastResult = d3dDevice_->SetMaterial(&material.d3dMaterial);
    currentMaterial_ = &material;
    materialChanged_ = true;
    setSpecular(material.hasSpecular);
}

bool GDX9RenderState::setMaterial(GMaterialHandle& handle, const Point3<float>& ambientColor,
                                  const Point3<float>& diffuse, const Point3<float>& specularColor,
                                  const Point3<float>& emissive, float alpha, float shininess, bool diffuseWhite)
{
    const Point3<float> shown = diffuseWhite ? Point3<float>{1.0f, 1.0f, 1.0f} : diffuse;
    const float a = alpha * globalAlphaFactor;
    currentColor = {shown.x, shown.y, shown.z, a};
    colorArgb_ = packColorArgb(shown.x, shown.y, shown.z, a);
    currentAlpha = alpha;
    GDX9Material& material = *materialOf(handle);
    D3DMATERIAL9& m = material.d3dMaterial;
    m.Diffuse = withAlpha(shown, a);
    m.Ambient = withAlpha(ambientColor, a);
    m.Specular = withAlpha(specularColor, a);
    m.Emissive = withAlpha(emissive, a);
    material.hasSpecular = specularColor.x > 0.0f || specularColor.y > 0.0f || specularColor.z > 0.0f;
    // Shininess 0 is an exponent of 0: the specular colour over the whole lit side.
    m.Power = material.hasSpecular && std::isfinite(shininess) ? std::max(shininess, 0.0f) : 0.0f;
    material.valid = true;
    material.whiteDiffuse = diffuseWhite;
    material.alphaScaled = globalAlphaActive;
    sendMaterial(material);
    return true;
}

bool GDX9RenderState::setMaterialColor(GMaterialHandle* handle, const Point4<float>& color)
{
    setColor(color.x, color.y, color.z, color.w);
    setLightingAllowed(false);
    GDX9Material& material = handle != nullptr ? *materialOf(*handle) : colorMaterialObject_;
    D3DMATERIAL9& m = material.d3dMaterial;
    m.Diffuse = m.Emissive = {currentColor.x, currentColor.y, currentColor.z, currentColor.w};
    m.Ambient = m.Specular = {0.0f, 0.0f, 0.0f, 0.0f};
    m.Power = 0.0f;
    material.hasSpecular = false;
    material.valid = true;
    material.whiteDiffuse = false;
    material.alphaScaled = globalAlphaActive;
    sendMaterial(material);
    return true;
}

bool GDX9RenderState::applyMaterial(GMaterialHandle& handle, bool whiteDiffuse)
{
    auto* material = dynamic_cast<GDX9Material*>(handle.object);
    if (material == nullptr || material->orphaned || !material->valid || material->whiteDiffuse != whiteDiffuse ||
        globalAlphaActive || material->alphaScaled)
        return false;
    sendMaterial(*material);
    return true;
}

bool GDX9RenderState::applyMaterialObject(GMaterialHandle& handle)
{
    auto* material = dynamic_cast<GDX9Material*>(handle.object);
    if (material == nullptr || material->orphaned || !material->valid || globalAlphaActive)
        return false;
    sendMaterial(*material);
    return true;
}

// The default material: white diffuse, no other colour.
bool GDX9RenderState::applyCurrentMaterial()
{
    GDX9Material& material = defaultMaterialObject_;
    D3DMATERIAL9& m = material.d3dMaterial;
    m = {};
    m.Diffuse = {0.8f, 0.8f, 0.8f, 1.0f};
    m.Ambient = {0.2f, 0.2f, 0.2f, 1.0f};
    material.valid = true;
    sendMaterial(material);
    currentColor = {0.8f, 0.8f, 0.8f, 1.0f};
    colorArgb_ = packColorArgb(0.8f, 0.8f, 0.8f, 1.0f);
    return true;
}

void GDX9RenderState::resetMaterials()
{
    invalidateMaterials();
}

void GDX9RenderState::invalidateMaterials()
{
    for (GDX9Material* material : materialList_)
        material->invalidate();
}

void GDX9RenderState::purgeMaterials()
{
    if (currentMaterial_ != nullptr && currentMaterial_ != &defaultMaterialObject_ && currentMaterial_->refCount <= 0) {
        currentMaterial_ = nullptr;
        materialChanged_ = true;
    }
    std::erase_if(materialList_, [](GDX9Material* material) {
        if (material->refCount > 0)
            return false;
        delete material;
        return true;
    });
}

// Fog.

bool GDX9RenderState::setFog(const wchar_t* typeName, bool useClearColor, const Point3<float>& color, float start,
                             float end, float density, bool rangeBased)
{
    fogColor_ = {color.x, color.y, color.z, 1.0f};
    fogUseClearColor_ = useClearColor;
    const int32_t type = codeTableFind(kFogTypes, typeName);
    if (type >= 0)
        fogType_ = type;
    fogStart_ = start;
    fogEnd_ = end;
    fogDensity_ = density;
    fog = true;
    fogRadial_ = rangeBased;
    applyFogSettings();
    return fog;
}

void GDX9RenderState::applyFogSettings()
{
    if (!fixedFunctionFog_) {
        GRenderState::setFog(false);
        return;
    }
    const Point4<float>& shown = fogUseClearColor_ ? clearColor : fogColor_;
    const uint32_t fogColor = packColorArgb(shown.x, shown.y, shown.z, shown.w);
    const bool rangeFog = (caps_.RasterCaps & 0x10000u) != 0;  // D3DPRASTERCAPS_FOGRANGE
    auto sendRange = [&] {
        setRenderState(D3DRS_FOGSTART, std::bit_cast<uint32_t>(fogStart_));
        setRenderState(D3DRS_FOGEND, std::bit_cast<uint32_t>(fogEnd_));
        setRenderState(D3DRS_FOGDENSITY, std::bit_cast<uint32_t>(fogDensity_));
        if (rangeFog)
            setRenderState(D3DRS_RANGEFOGENABLE, fogRadial_ ? 1u : 0u);
    };
    if (fogType_ > 3 && (caps_.RasterCaps & D3DPRASTERCAPS_FOGTABLE) != 0) {
        setRenderState(D3DRS_FOGENABLE, fog ? 1u : 0u);
        setRenderState(D3DRS_FOGCOLOR, fogColor);
        setRenderState(D3DRS_FOGVERTEXMODE, 0);
        setRenderState(D3DRS_FOGTABLEMODE, fog ? static_cast<uint32_t>(fogType_) : 0u);
        sendRange();
    }
    if ((caps_.RasterCaps & D3DPRASTERCAPS_FOGVERTEX) != 0) {
        setRenderState(D3DRS_FOGENABLE, fog ? 1u : 0u);
        setRenderState(D3DRS_FOGCOLOR, fogColor);
        setRenderState(D3DRS_FOGTABLEMODE, 0);
        // Vertex fog takes each kind as named (linear, exp, exp2), as OpenGL's fog does.
        setRenderState(D3DRS_FOGVERTEXMODE, fog ? static_cast<uint32_t>(fogType_) : 0u);
        sendRange();
    } else {
        GRenderState::setFog(false);
    }
}
