#include "traversal/GRenderDevice.h"

HRESULT GRenderDevice::captureBackBuffer(int32_t, std::vector<uint8_t>&)
{
    return E_NOTIMPL;
}

HRESULT GRenderDevice::saveBackBuffer(const wchar_t*, int32_t)
{
    return E_NOTIMPL;
}

void GRenderDevice::onSizeChanged(int32_t, int32_t) {}

bool GRenderDevice::resize(int32_t, int32_t)
{
    return true;
}
