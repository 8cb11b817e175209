#include "device/dx9/GDX9RenderState.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

// How long endQuery waits for a query's answer before it counts the box visible.
constexpr std::chrono::milliseconds kQueryWait{500};

}  // namespace

void GDX9RenderState::OcclusionQuery::release()
{
    if (query != nullptr)
        query->Release();
    query = nullptr;
}

// The query is made on first use after each release; a device without occlusion queries is asked once.
bool GDX9RenderState::canQueryOcclusion() const
{
    return d3dDevice_ != nullptr && !occlusion_.unsupported;
}

bool GDX9RenderState::makeOcclusionQuery()
{
    if (occlusion_.query != nullptr)
        return true;
    if (d3dDevice_ == nullptr || occlusion_.unsupported)
        return false;
    if (d3dDevice_->CreateQuery(D3DQUERYTYPE_OCCLUSION, nullptr) == D3DERR_NOTAVAILABLE ||
        FAILED(d3dDevice_->CreateQuery(D3DQUERYTYPE_OCCLUSION, &occlusion_.query)) || occlusion_.query == nullptr) {
        occlusion_.query = nullptr;
        occlusion_.unsupported = true;
        return false;
    }
    return true;
}

bool GDX9RenderState::beginQuery(bool suppressWrites)
{
    if (!makeOcclusionQuery() || FAILED(occlusion_.query->Issue(D3DISSUE_BEGIN)))
        return false;
    if (suppressWrites) {
        occlusion_.savedDepthWrite = depthWrite;
        occlusion_.savedColorWriteMask = colorWriteMask;
        depthWrite = false;
        applyDepthWrite();
        setColorWriteMask(0);
    }
    ++occlusion_.issued;
    return true;
}

// A query the device cannot answer (an error, or no answer in time) hides nothing: samples is then
// INT32_MAX, as without queries.
bool GDX9RenderState::endQuery(int32_t& samples, bool restoreWrites)
{
    if (occlusion_.query == nullptr)
        return GRenderState::endQuery(samples, restoreWrites);
    HRESULT answer = occlusion_.query->Issue(D3DISSUE_END);
    uint32_t count = 0;
    const auto deadline = std::chrono::steady_clock::now() + kQueryWait;
    if (SUCCEEDED(answer)) {
        while ((answer = occlusion_.query->GetData(&count, sizeof(count), D3DGETDATA_FLUSH)) == S_FALSE &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
    }
    if (restoreWrites) {
        setDepthWrite(occlusion_.savedDepthWrite);
        setColorWriteMask(occlusion_.savedColorWriteMask);
    }
    if (answer != S_OK) {
        samples = INT32_MAX;
        return true;
    }
    samples = static_cast<int32_t>(std::min<uint32_t>(count, INT32_MAX));
    if (samples == 0)
        ++occlusion_.hidden;
    return true;
}
