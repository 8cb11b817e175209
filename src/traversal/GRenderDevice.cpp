#include "traversal/GRenderDevice.h"

#include "traversal/GRenderState.h"

HRESULT GRenderDevice::captureBackBuffer(int32_t, std::vector<uint8_t>&)
{
    return E_NOTIMPL;
}

HRESULT GRenderDevice::saveBackBuffer(const wchar_t*, int32_t)
{
    return E_NOTIMPL;
}

void GRenderDevice::onSizeChanged(int32_t, int32_t) {}

void GRenderDevice::releaseRenderState(std::unique_ptr<GRenderState>) {}

bool GRenderDevice::resize(int32_t, int32_t)
{
    return true;
}
