#include "device/dx9/GDX9FXShader.h"
#include "device/dx9/GDX9InstanceBuffers.h"
#include "device/dx9/GDX9Light.h"
#include "device/dx9/GDX9RenderState.h"
#include "device/dx9/GDX9ShellDrawer.h"
#include "device/dx9/GDX9VertexBuffer.h"

#include <cmath>

const GDX9Light* GDX9RenderState::nearestLight(const Point3<float>& point) const
{
    const GDX9Light* nearest = nullptr;
    float nearestDistance = 0.0f;
    for (const GDX9Light* light : activeLights_) {
        if (light == nullptr || !light->enabled)
            continue;
        const D3DLIGHT9& d = light->d3dLight;
        if (d.Type == D3DLIGHT_DIRECTIONAL) {
            // Reaches everything: taken when nothing nearer came first, and the search ends.
            return nearest != nullptr ? nearest : light;
        }
        const float dx = d.Position.x - point.x;
        const float dy = d.Position.y - point.y;
        const float dz = d.Position.z - point.z;
        const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
        if (d.Range < distance)
            continue;
        if (nearest == nullptr || distance < nearestDistance) {
            nearest = light;
            nearestDistance = distance;
        }
    }
    return nearest;
}

void GDX9RenderState::lightEffectAt(const Point3<float>& point)
{
    effectLightPending_ = true;
    effectLightPoint_ = point;
    if (currentEffect_ != nullptr)
        handNearestLight(*currentEffect_);
}

void GDX9RenderState::endLightEffect()
{
    effectLightPending_ = false;
}

void GDX9RenderState::handNearestLight(GDX9FXShader& effect)
{
    if (const GDX9Light* light = nearestLight(effectLightPoint_))
        effect.setLight(0, 0, true, light->shaderLight(), viewMatrix);
    else
        effect.setLight(0, 0, false, GShaderLight{}, viewMatrix);
}

GShader* GDX9RenderState::currentEffectShader() const
{
    return currentEffect_;
}

void GDX9RenderState::restoreCurrentEffect(GShader* effect)
{
    auto* fx = dynamic_cast<GDX9FXShader*>(effect);
    if (fx == currentEffect_)
        return;
    if (fx == nullptr)
        clearCurrentEffect();
    else
        setCurrentEffect(fx);
}

std::unique_ptr<GInstanceBuffers> GDX9RenderState::createInstanceBuffers()
{
    // Copies read from a second stream by a vertex shader of model 3.
    if (d3dDevice_ == nullptr || caps_.MaxStreams < 2 || caps_.VertexShaderVersion < 0xFFFE0300u)
        return nullptr;
    return std::make_unique<GDX9InstanceBuffers>();
}

int32_t GDX9RenderState::drawShellInstances(GGeometryTraversal&, GShellDrawData& shell, GInstanceDraw& draw)
{
    const auto answer = [&draw](int32_t code) {
        draw.result = code;
        return code;
    };
    auto* buffers = dynamic_cast<GDX9InstanceBuffers*>(draw.buffers);
    auto* effect = dynamic_cast<GDX9FXShader*>(draw.effect);
    const auto copies = static_cast<uint32_t>(draw.records.size() / GInstanceDraw::kRecordFloats);
    if (buffers == nullptr || effect == nullptr || !effect->isValid() || d3dDevice_ == nullptr || copies == 0)
        return answer(GInstanceDraw::kRefused);
    const wchar_t* technique = unitTexturing[0] ? draw.texturedTechnique : draw.plainTechnique;
    draw.techniqueAsked = technique;
    if (technique != nullptr && !effect->setTechnique(draw.reporter, technique))
        return answer(GInstanceDraw::kNoTechnique);

    GDX9ShellDrawer drawer(*this, shell);
    GDX9VertexBuffer* buffer = drawer.facesBuffer();
    if (buffer == nullptr)
        return answer(GInstanceDraw::kRefused);
    if (buffer->vertexCount == 0)
        return answer(GInstanceDraw::kDrawn);
    lastResult = buffers->prepareDeclaration(*d3dDevice_, buffer->fvf);
    if (FAILED(lastResult)) {
        reportD3DError(L"CreateVertexDeclaration failed:!", lastResult, __FILE__, __LINE__);
        return answer(GInstanceDraw::kFailed);
    }
    lastResult = buffers->fill(*d3dDevice_, D3DPOOL_MANAGED, draw.capacity, draw.records);
    if (FAILED(lastResult))
        return answer(GInstanceDraw::kRefused);

    // The lights the fixed stages would use; a missing first one is a black light.
    for (size_t i = 0; i < activeLights_.size(); ++i) {
        if (const GDX9Light* light = activeLights_[i])
            effect->setLight(0, static_cast<int32_t>(i), true, light->shaderLight(), viewMatrix);
        else if (i == 0)
            effect->setLight(0, 0, true, GDX9Light().shaderLight(), viewMatrix);
    }

    IDirect3DDevice9& device = *d3dDevice_;
    device.SetVertexDeclaration(buffers->declaration());
    device.SetStreamSource(0, buffer->vertexBuffer, 0, buffers->vertexStride());
    device.SetStreamSourceFreq(0, D3DSTREAMSOURCE_INDEXEDDATA | copies);
    device.SetIndices(buffer->indexBuffer);
    device.SetStreamSource(1, buffers->copies(), 0, GDX9InstanceBuffers::kRecordBytes);
    device.SetStreamSourceFreq(1, D3DSTREAMSOURCE_INSTANCEDATA | 1u);
    if (draw.setter != nullptr)
        effect->applyStandardParameters(*this, *draw.setter);
    const auto primitives = static_cast<uint32_t>(buffer->indexCount / 3);
    HRESULT drawn = D3D_OK;
    uint32_t passes = 0;
    if (SUCCEEDED(effect->begin(passes, 0))) {
        for (uint32_t pass = 0; pass < passes; ++pass) {
            if (FAILED(effect->beginPass(pass)))
                continue;
            effect->commitChanges();
            const HRESULT result = device.DrawIndexedPrimitive(
                D3DPT_TRIANGLELIST, 0, 0, static_cast<uint32_t>(buffer->vertexCount), 0, primitives);
            if (FAILED(result))
                drawn = result;
            effect->endPass();
        }
        effect->end();
    }
    // Back to one plain stream in the state's vertex format.
    device.SetStreamSourceFreq(0, 1);
    device.SetStreamSourceFreq(1, 1);
    device.SetStreamSource(1, nullptr, 0, 0);
    device.SetStreamSource(0, nullptr, 0, 0);
    device.SetIndices(nullptr);
    device.SetFVF(currentFvf_);
    ++drawCalls;
    primitivesDrawn += static_cast<int32_t>(static_cast<int64_t>(buffer->indexCount) * copies / 3);
    lastResult = drawn;
    return answer(FAILED(drawn) ? GInstanceDraw::kFailed : GInstanceDraw::kDrawn);
}
